/*
 * Formats a number through a picture of up to three ";"-separated sections: the first for positive
 * values (and for every value when no other section applies), the second for negative values, the
 * third for values that round to zero at the first section's decimals. A section is parsed into
 * digit places ("0" always shown, "#" optional), a point, commas and literal text, then rendered
 * by walking those items while placing the value's digits. Integer digits beyond the integer
 * places all go out at the first place. An empty picture or a non-finite value falls back to
 * FormatNumber.
 */
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "document/number_rules.h"
#include "engine/escapes.h"

namespace kv3 {

namespace {

struct PictureItem {
    enum Kind { Zero, Hash, Point, Comma, Literal } kind;
    std::string text;  // Literal only
};

struct Picture {
    std::vector<PictureItem> items;
    int intPlaces = 0;
    int fracPlaces = 0;
    int minInt = 0;   // digit places from the first integer "0" on
    int minFrac = 0;  // up to the last fraction "0"
    bool grouping = false;
};

// Splits at ";" outside quotes and backslash escapes.
std::vector<std::string_view> Sections(std::string_view picture) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\\' && !quoted)
            ++i;
        else if (c == ';' && !quoted) {
            out.push_back(picture.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always added, so a picture without ";" gives one section, sections[0]
    // always exists, and a trailing ";" gives an empty last section.
    out.push_back(picture.substr(start));
    return out;
}

Picture Parse(std::string_view section) {
    Picture p;
    bool afterPoint = false;
    auto literal = [&](std::string_view s) {
        if (!p.items.empty() && p.items.back().kind == PictureItem::Literal)
            p.items.back().text += s;
        else
            p.items.push_back({PictureItem::Literal, std::string(s)});
    };
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '0' || c == '#') {
            const bool zero = c == '0';
            p.items.push_back({zero ? PictureItem::Zero : PictureItem::Hash, {}});
            if (afterPoint) {
                ++p.fracPlaces;
                // Set at each fraction "0", so it ends as the position of the last one: "0.0#"
                // gives 1.
                if (zero) p.minFrac = p.fracPlaces;
            } else {
                // The first integer "0" is stored as -1 - its place so that place 0 stays distinct
                // from "unset"; in "#0.0" it stores -2, and the line after the loop turns that
                // into 2 - 1 = 1 required integer digit.
                if (zero && p.minInt == 0) p.minInt = -1 - p.intPlaces;  // remember where, finished below
                ++p.intPlaces;
            }
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            p.items.push_back({PictureItem::Point, {}});
        } else if (c == ',' && !afterPoint) {
            p.items.push_back({PictureItem::Comma, {}});
        } else if (c == '\\') {
            if (i + 1 < section.size()) literal(section.substr(++i, 1));
        } else if (c == '"') {
            // An unclosed quote takes the rest of the section as literal text.
            const std::size_t end = section.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? section.size() : end;
            literal(section.substr(i + 1, stop - i - 1));
            i = stop;
        } else {
            literal(section.substr(i, 1));
        }
    }
    if (p.minInt < 0) p.minInt = p.intPlaces - (-1 - p.minInt);
    // A comma groups only between integer digit places; elsewhere it is shown.
    int placesSeen = 0;
    for (PictureItem& item : p.items) {
        if (item.kind == PictureItem::Zero || item.kind == PictureItem::Hash) ++placesSeen;
        if (item.kind == PictureItem::Point) break;
        if (item.kind == PictureItem::Comma) {
            // In "#,##0" the comma follows 1 of 4 integer places, so it groups; in "0," it follows
            // all of them and is shown instead.
            if (placesSeen > 0 && placesSeen < p.intPlaces)
                p.grouping = true;
            else
                item = {PictureItem::Literal, ","};
        }
    }
    return p;
}

// |value| rounded half to even to `places` decimals, split at the point.
void Digits(double value, int places, std::string& intDigits, std::string& fracDigits) {
    // Room for the roughly 309 integer digits of the largest double plus the requested decimals.
    std::string buf(400 + static_cast<std::size_t>(places), '\0');
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed, places);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t point = buf.find('.');
    intDigits = buf.substr(0, point);
    fracDigits = point == std::string::npos ? std::string() : buf.substr(point + 1);
    // Leading zeros are removed, so 0.5 has no integer digits and "#.##" can render it as ".5".
    const std::size_t nonZero = intDigits.find_first_not_of('0');
    intDigits = nonZero == std::string::npos ? std::string() : intDigits.substr(nonZero);
}

bool RoundsToZero(double value, const Picture& p) {
    std::string i, f;
    Digits(value, p.fracPlaces, i, f);
    return i.empty() && f.find_first_not_of('0') == std::string::npos;
}

std::string Render(double value, const Picture& p, bool withSign) {
    std::string intDigits, fracDigits;
    Digits(value, p.fracPlaces, intDigits, fracDigits);
    // Decided before padding, so the sign test at the end sees the rounded value, not the forced
    // zeros.
    const bool zero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
    if (static_cast<int>(intDigits.size()) < p.minInt)
        intDigits.insert(0, static_cast<std::size_t>(p.minInt) - intDigits.size(), '0');
    while (static_cast<int>(fracDigits.size()) > p.minFrac && fracDigits.back() == '0') fracDigits.pop_back();

    const int count = static_cast<int>(intDigits.size());
    std::string out;
    auto emitDigits = [&](int from, int to) {  // [from, to) of intDigits
        for (int k = from; k < to; ++k) {
            out += intDigits[static_cast<std::size_t>(k)];
            const int left = count - 1 - k;
            if (p.grouping && left > 0 && left % 3 == 0) out += ',';
        }
    };
    int intPlace = 0;
    int fracPlace = 0;
    bool intShown = p.intPlaces > 0;
    for (const PictureItem& item : p.items) {
        switch (item.kind) {
        case PictureItem::Zero:
        case PictureItem::Hash:
            if (intPlace < p.intPlaces) {
                // Maps the place to a digit index counted from the right: 12345 under "#0" gives k
                // = 3 at place 0, which emits "1234", then k = 4 emits "5"; with fewer digits than
                // places k is negative and the place shows nothing.
                const int k = count - p.intPlaces + intPlace;
                if (intPlace == 0)
                    emitDigits(0, k + 1 > 0 ? k + 1 : 0);
                else if (k >= 0)
                    emitDigits(k, k + 1);
                ++intPlace;
            } else {
                if (fracPlace < static_cast<int>(fracDigits.size()))
                    out += fracDigits[static_cast<std::size_t>(fracPlace)];
                ++fracPlace;
            }
            break;
        case PictureItem::Point:
            // A section without integer places still shows any integer digits at the point.
            if (!intShown) {
                emitDigits(0, count);
                intShown = true;
            }
            // The point appears only when fraction digits remain, so 3 under "0.##" renders as
            // "3".
            if (!fracDigits.empty()) out += '.';
            break;
        case PictureItem::Comma: break;
        case PictureItem::Literal: out += item.text; break;
        }
    }
    // Only the first section adds a sign; the negative and zero sections render the absolute value
    // with their own text, and a value that rounds to zero never becomes "-0".
    if (withSign && value < 0 && !zero) out.insert(0, 1, '-');
    return out;
}

}  // namespace

std::string FormatPicture(double value, std::string_view picture) {
    if (picture.empty() || !std::isfinite(value)) return FormatNumber(value);
    const std::vector<std::string_view> sections = Sections(picture);
    const Picture first = Parse(sections[0]);
    if (sections.size() >= 3 && !sections[2].empty() && RoundsToZero(value, first))
        return Render(0.0, Parse(sections[2]), false);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) return Render(value, Parse(sections[1]), false);
    return Render(value, first, true);
}

}  // namespace kv3
