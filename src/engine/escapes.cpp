/*
 * Turns the escape syntax of a text into bytes. ExpandEscapes resolves them at once with variable
 * values, and CompileEscapes turns them into a token stream for the controller. Both scanners walk
 * the text once: they try an embedded-data escape through ParseEmbedded first, then a hex or
 * decimal byte escape through ParseByteEscape, and copy any other character as it is. The compiler
 * gathers literal and escaped bytes into a pending run and writes it with AppendLiteralRun before
 * each embedded-data token and at the end.
 */
#include "engine/escapes.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "document/number_rules.h"

namespace kv3 {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// First character of an escape text, or 0 with `on` false when the text is empty.
struct EscapeChar {
    // An empty escape text never matches because `on` is false; `c` is then '\0' and goes unused.
    explicit EscapeChar(std::string_view text) : on(!text.empty()), c(on ? text[0] : '\0') {}
    bool matches(char x) const { return on && x == c; }
    bool on;
    char c;
};

// The parts of an embedded-data escape "![format type sep letter]".
struct EmbeddedData {
    std::string_view format;
    char type = 0;
    char letter = 0;       // upper-cased
    std::size_t next = 0;  // position after the "]"
};

enum class Step { Done, Failed, NotHere };

// Parses "![...]" at i. Failed for a missing "]" or a content under three characters.
Step ParseEmbedded(std::string_view text, std::size_t i, EmbeddedData& out) {
    if (text.compare(i, 2, "![") != 0) return Step::NotHere;
    // The first "]" closes the escape, so a format cannot contain one.
    const std::size_t j = text.find(']', i + 2);
    if (j == std::string_view::npos) return Step::Failed;
    const std::string_view content = text.substr(i + 2, j - i - 2);
    if (content.size() < 3) return Step::Failed;
    // The content ends with type, separator and letter: "00d A" gives letter 'A', type 'd' and
    // format "00"; the separator is never checked.
    out.letter = UpperAscii(content.back());
    out.type = content[content.size() - 3];
    out.format = content.substr(0, content.size() - 3);
    out.next = j + 1;
    return Step::Done;
}

// Hex and decimal escapes at i, shared by both scanners: appends the byte (or
// the lone hex escape character) and advances i.
Step ParseByteEscape(std::string_view text, std::size_t& i, const EscapeChar& hex, const EscapeChar& dec,
                     std::string& out) {
    const char c = text[i];
    // The hex escape is tested first, so when both escape texts start with the same character the
    // decimal branch never runs.
    if (hex.matches(c)) {
        // With hex escape "$", "$1B" gives byte 27. "$G1", or a "$" with fewer than two characters
        // after it, gives "$" itself, and the scan goes on at the next character.
        if (i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            out += static_cast<char>(HexPairValue(text[i + 1], text[i + 2]));
            i += 3;
        } else {
            out += c;
            i += 1;
        }
        return Step::Done;
    }
    // Without a digit right after it, the decimal character falls through as NotHere and is
    // copied. Once the escape starts, three characters must follow: "#065" gives byte 65, while
    // "#06" at the end fails the whole text.
    if (dec.matches(c) && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        if (i + 3 >= text.size()) return Step::Failed;
        const std::optional<int> v = DecimalTripleValue(text.substr(i + 1, 3));
        if (!v) return Step::Failed;
        out += static_cast<char>(*v);
        i += 4;
        return Step::Done;
    }
    return Step::NotHere;
}

bool IsVariableLetter(char c) { return c >= 'A' && c <= 'Z'; }

void AppendLiteralRun(std::string& out, std::string_view run) {
    // A run longer than its 16-bit length field is written as several runs.
    while (!run.empty()) {
        // Each run holds at most 65535 bytes: 70000 pending bytes become runs of 65535 and 4465.
        // An empty run writes nothing.
        const std::size_t n = run.size() < 0xFFFF ? run.size() : 0xFFFF;
        out += static_cast<char>(kLiteralRunToken);
        out += static_cast<char>((n >> 8) & 0xFF);
        out += static_cast<char>(n & 0xFF);
        out.append(run.substr(0, n));
        run.remove_prefix(n);
    }
}

}  // namespace

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

int HexPairValue(char first, char second) {
    const int hi = HexDigitValue(first);
    const int lo = HexDigitValue(second);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

std::optional<int> DecimalTripleValue(std::string_view threeChars) {
    if (threeChars.size() != 3) return std::nullopt;
    // Each character counts as its code minus 48, so "0:0" gives 100, and "1A0" gives 270 and
    // fails the range test.
    auto code = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(threeChars[k])) - 48; };
    const int v = 100 * code(0) + 10 * code(1) + code(2);
    if (v < 0 || v > 255) return std::nullopt;
    return v;
}

std::string HexByte(std::uint8_t byte) { return std::string{kHexUpper[byte >> 4], kHexUpper[byte & 0x0F]}; }

std::string PadHex(double value, bool upperCase, int width) {
    const char* digits = upperCase ? kHexUpper : kHexLower;
    // NaN has no integer value, so it is rendered as 0.
    double r = std::isnan(value) ? 0.0 : RoundHalfEven(value);
    constexpr double kTwo63 = 9223372036854775808.0;
    std::uint64_t bits = 0;
    if (r >= kTwo63)
        bits = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    else if (r < -kTwo63)
        bits = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    else if (r >= -2147483648.0 && r < 0)
        bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(r));
    else
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(r));
    std::string text;
    // Digits go in at the front, lowest first. The do-while writes at least one, so 0 gives "0".
    do {
        text.insert(text.begin(), digits[bits & 0x0F]);
        bits >>= 4;
    } while (bits != 0);
    // Pads only: 10 with width 4 gives "000A", and a width below the digit count leaves the text
    // uncut.
    if (width > static_cast<int>(text.size())) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

std::optional<std::string> ExpandEscapes(std::string_view text, std::string_view hexEscape,
                                         std::string_view decimalEscape, const std::array<double, 26>& variables) {
    const EscapeChar hex(hexEscape);
    const EscapeChar dec(decimalEscape);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        EmbeddedData data;
        const Step embedded = ParseEmbedded(text, i, data);
        if (embedded == Step::Failed) return std::nullopt;
        if (embedded == Step::Done) {
            // The letter was upper-cased, so "a" reads variable A; any other character fails the
            // text.
            if (!IsVariableLetter(data.letter)) return std::nullopt;
            const double value = variables[static_cast<std::size_t>(data.letter - 'A')];
            switch (data.type) {
            case 'c':
            case 'C': {
                const double r = RoundHalfEven(value);
                // The test is written negated so that a NaN also fails.
                if (!(r >= 0 && r <= 255)) return std::nullopt;
                out += static_cast<char>(static_cast<int>(r));
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'f':
            case 'D':
            case 'I':
            case 'U':
            case 'F': out += FormatPicture(value, data.format); break;
            case 'x':
            case 'X': out += PadHex(value, data.type == 'X', static_cast<int>(data.format.size())); break;
            // An unknown type inserts nothing, but the escape is still consumed.
            default: break;
            }
            i = data.next;
            continue;
        }
        const Step escape = ParseByteEscape(text, i, hex, dec, out);
        if (escape == Step::Failed) return std::nullopt;
        if (escape == Step::NotHere) out += text[i++];
    }
    return out;
}

std::optional<std::string> CompileEscapes(std::string_view text, std::string_view hexEscape,
                                          std::string_view decimalEscape) {
    const EscapeChar hex(hexEscape);
    const EscapeChar dec(decimalEscape);
    std::string out;
    std::string run;
    std::size_t i = 0;
    while (i < text.size()) {
        EmbeddedData data;
        const Step embedded = ParseEmbedded(text, i, data);
        if (embedded == Step::Failed) return std::nullopt;
        if (embedded == Step::Done) {
            // The pending run is written before the token so the bytes keep their text order.
            AppendLiteralRun(out, run);
            run.clear();
            // Only A..Z: any other index would make the controller read past its variables.
            if (!IsVariableLetter(data.letter)) return std::nullopt;
            int code = -1;
            const int formatLength = static_cast<int>(data.format.size());
            switch (data.type) {
            case 'c':
            case 'C': code = 1; break;
            case 'i':
            case 'I':
            case 'u':
            case 'U': code = 2; break;
            case 'd':
            // The format length goes into the high bits: d with "000" gives 3 + 48 = 51, and a
            // 16-character format gives 259, which is rejected below.
            case 'D': code = 3 + 16 * formatLength; break;
            case 'x':
            case 'X': code = 4 + 16 * formatLength; break;
            // Type f and unknown types leave code at -1: the escape writes no token, though the
            // run before it was already flushed.
            default: break;
            }
            if (code > 255) return std::nullopt;
            if (code >= 0) {
                out += static_cast<char>(kEmbeddedDataToken);
                out += static_cast<char>(data.letter - 'A');
                out += static_cast<char>(code);
            }
            i = data.next;
            continue;
        }
        // Byte escapes join the pending run, so they become part of a literal run rather than
        // tokens of their own.
        const Step escape = ParseByteEscape(text, i, hex, dec, run);
        if (escape == Step::Failed) return std::nullopt;
        if (escape == Step::NotHere) run += text[i++];
    }
    AppendLiteralRun(out, run);
    return out;
}

}  // namespace kv3
