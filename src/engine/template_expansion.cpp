/*
 * Turns the current run line's HEX template into the bytes it sends. ExpandTemplate scans the
 * template left to right: it hands bitmap markers to InsertBitmap, resolves each placeholder with
 * PlaceholderNumber and FindParam and encodes it with EncodeParam, turns "!" plus two hex digits
 * into one byte, and copies every other character. EncodeParam picks the encoding by parameter
 * type, using NumberTextValue for number texts and AppendWordBytes for the two 16-bit types.
 * last16BitValue is a local of ExpandTemplate passed by reference through every EncodeParam call,
 * so NBLH/NBHL parameters share it for that one template only.
 */
#include "engine/template_expansion.h"

#include <limits>

#include "document/number_rules.h"
#include "engine/bitmap.h"
#include "engine/escapes.h"

namespace kv3 {

namespace {

// Out-of-range values are dropped rather than truncated: 300 and -1 each append nothing.
void AppendByteIfInRange(std::string& out, std::int32_t value) {
    if (value >= 0 && value <= 255) out += static_cast<char>(value);
}

void AppendExpanded(std::string& out, std::string_view text, std::string_view hexEscape, std::string_view decEscape,
                    const std::array<double, 26>& variables) {
    // When ExpandEscapes rejects the text (nullopt), nothing is added and the caller's scan goes
    // on.
    if (const std::optional<std::string> bytes = ExpandEscapes(text, hexEscape, decEscape, variables)) out += *bytes;
}

// Only the first character counts, as in NumberTextValue, which ignores the rest of a variable
// text.
bool VariableBeyond32Bits(std::string_view text, const std::array<double, 26>& variables) {
    if (text.empty() || text[0] < 'A' || text[0] > 'Z') return false;
    const double r = RoundHalfEven(variables[static_cast<std::size_t>(text[0] - 'A')]);
    // Negating the range test also catches NaN, since every comparison with NaN is false.
    return !(r >= -2147483648.0 && r <= 2147483647.0);
}

// A digit run beyond 32 bits: its value divided by 256 is far outside a byte
// and dropped, so only the remainder goes; the digits give it exactly
// however many there are.
std::optional<std::int32_t> LongDigitRunRemainder(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t remainder = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Reducing at each digit keeps remainder below 256, so remainder * 10 + 9 never overflows
        // whatever the length. "4294967551" ends at 255, because 4294967296 is a multiple of 256.
        remainder = (remainder * 10 + (c - '0')) % 256;
    }
    return remainder;
}

}  // namespace

std::optional<std::int32_t> NumberTextValue(std::string_view text, const std::array<double, 26>& variables) {
    bool allDigits = true;
    for (char c : text)
        if (c < '0' || c > '9') allDigits = false;
    // Empty text passes the all-digits test and gives 0; this also means text is non-empty when
    // text[0] is read below.
    if (allDigits) {
        std::int64_t value = 0;
        for (char c : text) {
            value = value * 10 + (c - '0');
            // Checking after each digit keeps value at most INT32_MAX before the next * 10 + 9, so
            // the int64 never overflows; "2147483648" gives nullopt.
            if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }
    const char first = text[0];
    if (first >= 'A' && first <= 'Z') return ToInt32(variables[static_cast<std::size_t>(first - 'A')]);
    if (first == '&' && text.size() >= 2) {
        const char base = text[1];
        if (base == 'h' || base == 'H') return HexTextValue(text.substr(2));
        if (base == 'b' || base == 'B') return BinaryTextValue(text.substr(2));
    }
    return std::nullopt;
}

int PlaceholderNumber(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    // Cast through unsigned char so bytes above 127 give positive numbers; 'A' (65) gives 10.
    // Other characters give numbers that FindParam may not match.
    return static_cast<int>(static_cast<unsigned char>(c)) - 55;
}

const ParamDef* FindParam(const RunLine& line, int number) {
    for (const ParamDef& p : line.params)
        if (p.number == number) return &p;
    return nullptr;
}

void AppendWordBytes(std::string& out, std::int32_t value, ParamType type) {
    // Both operations truncate toward zero. 4660 (0x1234) gives high 0x12 and low 0x34, sent 34 12
    // for NBLH. 70000 gives high 273, which is dropped, so only low 112 goes. -1 gives high 0 and
    // low -1, so only 0 goes.
    const std::int32_t high = value / 256;
    const std::int32_t low = value % 256;
    AppendByteIfInRange(out, type == ParamType::NBLH ? low : high);
    AppendByteIfInRange(out, type == ParamType::NBLH ? high : low);
}

std::string EncodeParam(const ParamDef& param, const std::array<double, 26>& variables, std::int32_t& last16BitValue) {
    std::string out;
    switch (param.type) {
    case ParamType::DD: {
        const int chosen = param.chosenIndex();
        // An out-of-range choice sends nothing. Entries are expanded with the fixed "!" and "#"
        // escapes, not the parameter's own.
        if (chosen >= 0 && chosen < param.ddCount())
            AppendExpanded(out, param.ddEntryValue(chosen), "!", "#", variables);
        break;
    }
    case ParamType::TB:
    case ParamType::MB: AppendExpanded(out, param.text(), param.hexEscape(), param.decimalEscape(), variables); break;
    case ParamType::NB:
        if (const std::optional<std::int32_t> v = NumberTextValue(param.nbValueText(), variables))
            AppendByteIfInRange(out, *v);
        break;
    case ParamType::NBLH:
    case ParamType::NBHL: {
        // A variable beyond 32 bits has no true low byte; the saturated value's would be a wrong one.
        if (VariableBeyond32Bits(param.nbValueText(), variables)) break;
        const std::optional<std::int32_t> value = NumberTextValue(param.nbValueText(), variables);
        if (!value) {
            // Only an all-digit text reaches this remainder path. Any other text without a value
            // falls through to repeat last16BitValue.
            if (const std::optional<std::int32_t> low = LongDigitRunRemainder(param.nbValueText())) {
                out += static_cast<char>(*low);
                // Remembered as a value that encodes to the same one byte, so
                // a parameter without a number repeats what was sent.
                last16BitValue = 256 * 256 + *low;
                break;
            }
        }
        // A parameter without a number repeats the previous 16-bit value; the first one in a
        // template repeats 0.
        const std::int32_t v = value.value_or(last16BitValue);
        AppendWordBytes(out, v, param.type);
        last16BitValue = v;
        break;
    }
    case ParamType::GB: {
        // A malformed file may store fewer bytes than the size asks for: send what is there.
        const std::size_t count = static_cast<std::size_t>(param.gbByteCount());
        // Bounded by both the declared count and the stored bytes.
        for (std::size_t i = 0; i < count && i < param.gbStoredBytes(); ++i)
            AppendByteIfInRange(out, ToInt32(param.gbByte(i)));
        break;
    }
    case ParamType::FP:
    default: break;
    }
    return out;
}

std::string ExpandTemplate(const std::string& hexTemplate, const Document& doc, const RunContext& run) {
    const std::string_view t = hexTemplate;
    const RunLine& line = run.CurrentRunLine;
    std::int32_t last16BitValue = 0;
    std::string out;
    out.reserve(t.size() + 16);
    std::size_t p = 0;
    while (p < t.size()) {
        const char c = t[p];
        if (c == '!' && p + 1 < t.size() && t[p + 1] == '?') {
            // Only "!?B" followed by 1-9 inserts a bitmap. Any other "!?" marker is skipped, with
            // its text, and adds nothing.
            if (p + 3 < t.size() && t[p + 2] == 'B' && t[p + 3] >= '1' && t[p + 3] <= '9')
                InsertBitmap(t[p + 3] - '0', out, doc, run);
            const std::size_t close = t.find("!?", p + 2);
            // An unclosed marker ends the scan, so the rest of the template is not sent.
            if (close == std::string_view::npos) break;
            // Skips the closing "!?" and the one character after it.
            p = close + 3;
            continue;
        }
        if (c == '#') {
            // A lone "#" at the end ends the scan without sending it.
            if (p + 1 >= t.size()) break;
            const char name = t[p + 1];
            // For "##", the first "#" falls through and goes out as a byte; the second is then
            // read as the start of its own placeholder.
            if (name != '#') {
                if (name == 'X') {
                    AppendExpanded(out, run.XValue, "!", "#", run.Variables);
                } else if (const ParamDef* param = FindParam(line, PlaceholderNumber(name))) {
                    out += EncodeParam(*param, run.Variables, last16BitValue);
                }
                p += 2;
                continue;
            }
        }
        // A "!" without two hex digits after it is copied as a literal byte.
        if (c == '!' && p + 2 < t.size() && IsHexDigit(t[p + 1]) && IsHexDigit(t[p + 2])) {
            out += static_cast<char>(HexPairValue(t[p + 1], t[p + 2]));
            p += 3;
            continue;
        }
        out += c;
        ++p;
    }
    return out;
}

}  // namespace kv3
