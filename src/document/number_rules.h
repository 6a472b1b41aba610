#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv3 {

/// The number at the head of a text; blanks (space, tab, LF, CR) are skipped
/// anywhere, "&H"/"&O" read hexadecimal and octal integers. 0 when none.
double LeadingNumber(std::string_view text);

/// Hexadecimal digits read from the right; other characters take their weight
/// and add nothing. 32-bit arithmetic, wrapping like the original integers.
std::int32_t HexTextValue(std::string_view text);

/// Binary digits read from the right; any character other than "1" adds nothing.
std::int32_t BinaryTextValue(std::string_view text);

/// Round half to even, as the rest of the system rounds numbers.
double RoundHalfEven(double value);

/// A number as a 16-bit integer: rounded half to even and saturated at the
/// 16-bit limits, so a file's out-of-range field can never wrap or trap.
std::int16_t ToInt16(double value);

/// A number as a 32-bit integer, rounded half to even and saturated.
std::int32_t ToInt32(double value);

/// Decimal text of a number: no leading zeros, "-" only when negative, the
/// shortest form that reads back to the same value ("12", "2.5", "1E+20").
std::string FormatNumber(double value);

}  // namespace kv3
