#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv3 {

/// Token bytes of the controller form written by CompileEscapes.
inline constexpr std::uint8_t kLiteralRunToken = 0x00;
inline constexpr std::uint8_t kEmbeddedDataToken = 0x0A;

/// Resolves the escapes of a text into the byte string to send now (one char
/// per byte, bytes 0..255 carried as the char of the same value):
///  - hex escape: `hexEscape[0]` followed by two hex digits gives one byte; not
///    followed by two hex digits, the escape character is sent as it is;
///  - decimal escape: `decimalEscape[0]` followed by a digit takes the next
///    three characters as a decimal byte 000..255;
///  - embedded data "![<format><type><separator><letter>]" inserts the value of
///    variable <letter>: type c/C one byte, d/i/u/f (any case) the value through
///    the numeric picture <format> (see FormatPicture), x/X hex digits padded to
///    the length of <format>; any other type inserts nothing.
/// Only the first character of each escape text counts; an empty one switches
/// that escape off. The hex escape is tried before the decimal one.
/// nullopt when the text is malformed: "![" without "]", an embedded-data
/// content shorter than three characters, a decimal escape with fewer than three
/// characters after it or a value outside 0..255, a variable letter outside
/// A..Z, or a "c" value that rounds outside 0..255.
std::optional<std::string> ExpandEscapes(std::string_view text, std::string_view hexEscape,
                                         std::string_view decimalEscape, const std::array<double, 26>& variables);

/// The controller form of a text: literal runs as 00, length high, length low,
/// bytes (a run never exceeds 65535 bytes; a longer one is split into several
/// runs); each embedded-data escape as 0A, variable index, format code (c 1,
/// i/u 2, d 3 + 16 x format length, x 4 + 16 x format length; any other type
/// writes no token). Hex and decimal escapes are resolved as by ExpandEscapes.
/// An empty text gives an empty result. nullopt on the same malformed texts as
/// ExpandEscapes, when the variable letter is not A..Z (the controller has no
/// other variables), or when the format text of a d or x token has 16
/// characters or more (its code would not fit in a byte).
std::optional<std::string> CompileEscapes(std::string_view text, std::string_view hexEscape,
                                          std::string_view decimalEscape);

/// 16 x first + second for two hex digits (either case); -1 when either is not one.
int HexPairValue(char first, char second);

/// 100 x (c0 - '0') + 10 x (c1 - '0') + (c2 - '0') of exactly three characters
/// (only arithmetic, no digit check); nullopt for another length or a result
/// outside 0..255.
std::optional<int> DecimalTripleValue(std::string_view threeChars);

/// Hex digits of the value rounded half to even, zero-padded on the left to
/// `width` (never cut). Negative values from -2^31 give the eight digits of
/// their 32-bit two's complement (lower ones the sixteen of 64 bits); NaN
/// counts as 0 and infinities as the 64-bit limits.
std::string PadHex(double value, bool upperCase, int width);

/// Two upper-case hex digits: 10 gives "0A".
std::string HexByte(std::uint8_t byte);

/// 0-9, a-f, A-F.
bool IsHexDigit(char c);

/// A number through a numeric picture: "0" a digit always shown, "#" a digit
/// shown only when significant, "." the decimal point (the value is rounded
/// half to even to the number of digit places after it, and the point is shown
/// only when a fraction digit follows), "," between integer digit places
/// groups the integer digits by thousands, "\" shows the next character as it
/// is, text in double quotes is shown as it is, ";" separates the pictures for
/// positive, negative and zero values; every other character is copied. The
/// decimal point is always "." whatever the locale, so a device always gets the
/// same bytes. An empty picture gives the shortest general form ("12", "2.5").
std::string FormatPicture(double value, std::string_view picture);

}  // namespace kv3
