/*
 * Reads numbers out of text and writes them back, by rules that do not depend on the process
 * locale. LeadingNumber walks a BlankSkipper, which hides blanks anywhere in the text. It takes
 * either an &H/&O integer or a decimal number with an optional exponent, parses it with from_chars
 * and clamps overflow to the largest finite double. The hex and binary text readers sum digit
 * weights from the right in wrapping 32-bit arithmetic, and the integer conversions round half to
 * even before they saturate.
 */
#include "document/number_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kv3 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Yields the characters of a text with blanks removed, one at a time.
class BlankSkipper {
public:
    // Skips leading blanks at once, so the first peek already sees the first non-blank character.
    explicit BlankSkipper(std::string_view text) : m_text(text) { skip(); }
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end it yields '\0', which matches none of the characters the callers test for, so
    // their loops stop without a separate end check.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void next() {
        ++m_pos;
        skip();
    }

private:
    void skip() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
    }
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digit's value when it is below base, otherwise -1: '8' in base 8, or 'g' in any base, gives
// -1.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

}  // namespace

double LeadingNumber(std::string_view text) {
    BlankSkipper in(text);
    if (in.peek() == '&') {
        in.next();
        int base = 0;
        if (in.peek() == 'h' || in.peek() == 'H')
            base = 16;
        else if (in.peek() == 'o' || in.peek() == 'O')
            base = 8;
        // An '&' not followed by H or O reads as 0.
        if (base == 0) return 0;
        in.next();
        // Integers wrap at 32 bits so a long digit run cannot overflow.
        std::uint32_t value = 0;
        bool any = false;
        for (int d; !in.atEnd() && (d = DigitValue(in.peek(), base)) >= 0; in.next()) {
            value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
            any = true;
        }
        // The wrapped sum is reinterpreted as signed: "&HFFFFFFFF" gives -1, and "&H" with no
        // digits gives 0.
        return any ? static_cast<double>(static_cast<std::int32_t>(value)) : 0.0;
    }

    std::string number;
    if (in.peek() == '+' || in.peek() == '-') {
        number += in.peek();
        in.next();
    }
    // Blanks inside the number vanish, so " 1 2.5" collects "12.5". Only the first point is taken,
    // so "1.2.3" stops at "1.2".
    bool digits = false;
    bool dot = false;
    while (!in.atEnd()) {
        const char c = in.peek();
        if (IsDigit(c))
            digits = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            break;
        number += c;
        in.next();
    }
    if (!digits) return 0;
    // A D exponent is read as E. With no digits after the letter the position is restored, so "3E"
    // reads as 3.
    if (in.peek() == 'e' || in.peek() == 'E' || in.peek() == 'd' || in.peek() == 'D') {
        std::string exponent = "e";
        BlankSkipper save = in;
        in.next();
        if (in.peek() == '+' || in.peek() == '-') {
            exponent += in.peek();
            in.next();
        }
        bool expDigits = false;
        while (!in.atEnd() && IsDigit(in.peek())) {
            exponent += in.peek();
            expDigits = true;
            in.next();
        }
        if (expDigits)
            number += exponent;
        else
            in = save;
    }
    // from_chars ignores the process locale, which a Qt program sets from the
    // environment: strtod would stop at the "." under a decimal-comma locale.
    if (number[0] == '+') number.erase(0, 1);
    // The '+' is dropped just above because from_chars does not accept one.
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars leaves value untouched on overflow, so the result is rebuilt here. A negative
    // exponent is taken as underflow to a zero of the number's sign ("1e-400" gives 0), and
    // anything else as an infinity of that sign.
    if (error == std::errc::result_out_of_range) {
        const bool negative = number[0] == '-';
        const std::size_t e = number.find('e');
        const bool tiny = e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // Infinities become the largest finite double of the same sign, so callers never get inf.
    return std::isfinite(value)
               ? value
               : (value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max());
}

// Every character moves the weight up by 16. "1x" gives 16, since x adds nothing but still takes
// the units place.
std::int32_t HexTextValue(std::string_view text) {
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const int d = DigitValue(*it, 16);
        if (d > 0) sum += static_cast<std::uint32_t>(d) * weight;
        weight *= 16;
    }
    return static_cast<std::int32_t>(sum);
}

// "1021" gives 9: the 2 takes weight 2 and adds nothing.
std::int32_t BinaryTextValue(std::string_view text) {
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it == '1') sum += weight;
        weight *= 2;
    }
    return static_cast<std::int32_t>(sum);
}

// nearbyint follows the current rounding mode. Under the default mode ties go to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

// NaN gives 0, and infinities saturate like any large value: 40000.2 gives 32767 and -1e9 gives
// -32768.
std::int16_t ToInt16(double value) {
    if (std::isnan(value)) return 0;
    const double r = RoundHalfEven(value);
    if (r >= 32767.0) return 32767;
    if (r <= -32768.0) return -32768;
    return static_cast<std::int16_t>(r);
}

// The same rules as ToInt16, at the 32-bit limits.
std::int32_t ToInt32(double value) {
    if (std::isnan(value)) return 0;
    const double r = RoundHalfEven(value);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::string FormatNumber(double value) {
    // Both zeros print as "0", so a negative zero never shows a sign.
    if (value == 0) return "0";
    // to_chars, unlike printf, never writes a decimal comma: a comma would split a run list field.
    char buf[40];
    // General format at 15 significant digits. 1e20 comes out as "1e+20", and the loop below makes
    // it "1E+20".
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

}  // namespace kv3
