/*
 * Text rules for the command file's comma-separated run list. Commas inside text become the
 * protected byte, so fields can be split on every comma. Multi-line text is written as a count
 * followed by one escaped field per line. A label that would start with a digit gets a leading
 * space, so it is not taken for a code. Number helpers decide what reads as a number and parse
 * plain integers directly, falling back to LeadingNumber. Each encoder here has a matching
 * decoder, and the two must change together.
 */
#include "document/command_file_text.h"

#include <algorithm>
#include <charconv>

#include "document/number_rules.h"

namespace kv3 {

namespace {

constexpr char kEscape = static_cast<char>(0xFE);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDigitOfBase(char c, int base) {
    if (base == 8) return c >= '0' && c <= '7';
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Commas become the protected byte. The protected byte, the escape byte, CR and LF become the
// escape byte followed by "f", "e", "r" or "n". An escaped line thus holds no comma or line end
// and decodes back exactly.
void AppendEscapedLine(std::string& out, std::string_view line) {
    for (char c : line) {
        switch (c) {
        case ',': out += kProtectedComma; break;
        case kProtectedComma:
            out += kEscape;
            out += 'f';
            break;
        case kEscape:
            out += kEscape;
            out += 'e';
            break;
        case '\r':
            out += kEscape;
            out += 'r';
            break;
        case '\n':
            out += kEscape;
            out += 'n';
            break;
        default: out += c;
        }
    }
}

// The inverse of AppendEscapedLine. An escape byte at the end of the field, or followed by any
// other byte, is kept as it is.
void AppendUnescapedLine(std::string& out, std::string_view field) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == kProtectedComma) {
            out += ',';
        } else if (c == kEscape && i + 1 < field.size()) {
            switch (field[i + 1]) {
            case 'f':
                out += kProtectedComma;
                ++i;
                break;
            case 'e':
                out += kEscape;
                ++i;
                break;
            case 'r':
                out += '\r';
                ++i;
                break;
            case 'n':
                out += '\n';
                ++i;
                break;
            default: out += c;
            }
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string ProtectCommas(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), ',', kProtectedComma);
    return out;
}

std::string RestoreCommas(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), kProtectedComma, ',');
    return out;
}

// At least one character is kept: "   " gives " " and "  ab" gives "ab".
std::string TrimLeadingSpaces(std::string_view text) {
    std::size_t i = 0;
    while (i + 1 < text.size() && text[i] == ' ') ++i;
    return std::string(text.substr(i));
}

// Blanks anywhere are removed first, so "1 2" reads as "12". Accepts "&H" or "&O" followed by at
// least one digit of that base. Otherwise accepts an optional sign, digits with at most one dot,
// and an optional exponent led by e, E, d or D that has at least one digit. "-1.5D+3" and "&HFF"
// pass, while ".", "1e" and "&H" fail.
bool IsNumberText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!IsBlank(c)) s += c;
    std::size_t i = 0;
    if (s.size() >= 2 && s[0] == '&') {
        const char kind = s[1];
        int base = 0;
        if (kind == 'h' || kind == 'H')
            base = 16;
        else if (kind == 'o' || kind == 'O')
            base = 8;
        if (base == 0 || s.size() == 2) return false;
        for (i = 2; i < s.size(); ++i)
            if (!IsDigitOfBase(s[i], base)) return false;
        return true;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false;
    bool dot = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i]))
            digits = true;
        else if (s[i] == '.' && !dot)
            dot = true;
        else
            break;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool expDigits = false;
        for (; i < s.size() && IsDigit(s[i]); ++i) expDigits = true;
        if (!expDigits) return false;
    }
    return i == s.size();
}

// A fast path for up to nine characters of digits with an optional leading minus; these always fit
// in an int32 (at most 999999999). "-42" gives -42. Empty text, "-" alone, "+7" and "1.5" all go
// to LeadingNumber.
double PlainNumber(std::string_view text) {
    if (!text.empty() && text.size() <= 9) {
        std::size_t i = text[0] == '-' ? 1 : 0;
        std::int32_t value = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
        if (i == text.size() && text != "-") return text[0] == '-' ? -value : value;
    }
    return LeadingNumber(text);
}

// Width and height may be stored as text or as numbers. An empty or non-text orientation passes
// '\0'.
int BitmapBytesOf(const ParamDef& param) {
    const auto number = [&](std::size_t i) {
        const Prop& p = param.prop(i);
        const std::string* text = p.textIfText();
        return ToInt16(text ? PlainNumber(*text) : p.number());
    };
    const std::string* letter = param.prop(slot::kGbOrientation).textIfText();
    return BitmapByteCount(number(slot::kGbWidth), number(slot::kGbHeight),
                           letter && !letter->empty() ? (*letter)[0] : '\0');
}

std::string OneLineField(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

namespace {
// readRunLine takes a line whose first byte is a digit as starting with a code, so a label that
// starts with a digit, after spaces, must not stand first.
bool ReadsAsCode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return i < text.size() && IsDigit(text[i]);
}
}  // namespace

std::string EncodeLabel(std::string_view label) {
    std::string out = ProtectCommas(OneLineField(label));
    // "12 V" is written as " 12 V". A label that already starts " 12" becomes "  12", and
    // DecodeLabel removes only one space, which restores it.
    if (ReadsAsCode(out)) out.insert(out.begin(), ' ');
    return out;
}

// One leading space is removed only when the rest still reads as a code, so " x" stays " x".
std::string DecodeLabel(std::string_view field) {
    std::string out = RestoreCommas(field);
    if (!out.empty() && out[0] == ' ' && ReadsAsCode(out)) out.erase(out.begin());
    return out;
}

// Writes ",=" and the number of CR LF separated lines, then each line as its own escaped field.
// "a\r\nb,c" becomes ",=2,a,b" followed by the protected byte and "c". Empty text is one empty
// line, ",=1,". A lone CR or LF stays inside its line and is escaped.
void AppendMultiLineFields(std::string& out, std::string_view text) {
    std::size_t lines = 1;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++lines;
    out += ",=";
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, lines).ptr);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        out += ',';
        AppendEscapedLine(out,
                          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
}

// Reads starting at fields[k] and leaves k past every field it used. With "=N" it takes N escaped
// lines, or as many fields as are left if fewer: "=2","a","b" gives "a\r\nb". A count of zero or
// below gives empty text. The cap of 1e9 keeps the conversion from double to size_t in range.
std::string ReadMultiLineFields(const std::vector<std::string_view>& fields, std::size_t& k) {
    if (k >= fields.size()) return {};
    const std::string_view head = fields[k++];
    const std::size_t available = fields.size() - k;
    std::string text;

    if (!head.empty() && head[0] == '=') {
        const double wanted = PlainNumber(head.substr(1));
        const std::size_t count =
            wanted <= 0 ? 0 : std::min(available, static_cast<std::size_t>(std::min(wanted, 1e9)));
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += "\r\n";
            AppendUnescapedLine(text, fields[k++]);
        }
        return text;
    }

    // The older form: the line count, directly followed by the first line.
    const double wanted = PlainNumber(head);
    std::size_t p = 0;
    while (p < head.size() && IsBlank(head[p])) ++p;
    while (p < head.size() && IsDigit(head[p])) ++p;
    text.assign(head.substr(p));
    const std::size_t more = wanted <= 1 ? 0 : std::min(available, static_cast<std::size_t>(std::min(wanted, 1e9)) - 1);
    for (std::size_t i = 0; i < more; ++i) {
        text += "\r\n";
        text.append(fields[k++]);
    }
    return text;
}

}  // namespace kv3
