#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// The largest program the controller stores (4096 bytes of lines and the end byte).
inline constexpr int kControllerMemory = 4097;

/// What a format code of a variable-data item asks for.
struct VariableFormat {
    enum class Kind { Byte, LowHigh, HighLow, Decimal, Hex } kind = Kind::Byte;
    /// Digits of Decimal and Hex (0: as many as the value needs).
    int width = 0;
};

/// The format of a variable-data code: 1 one byte, 2 low-high, 3 high-low,
/// 3 + 16 x n decimal text of n digits (n from 1), 4 + 16 x n hex text of n
/// digits (n from 0). Nothing for any other code.
std::optional<VariableFormat> DecodeVariableFormat(std::uint8_t code);

/// Why the controller cannot play a program, one sentence each, in program
/// order; empty when it can. Looks at the structure only: every item complete
/// with a known operation, the last item the end 0B, every jump and wait
/// target the start of an item, and every field in its range (variable A to
/// Z, comparison code, wait kind, format code, no division by zero).
std::vector<std::string> CheckProgram(std::string_view program);

/// The program of an export text file ("StartDemo", the length in four hex
/// digits, then hex pairs). Nothing, with `error` set, when the text is not
/// one or its length line disagrees with its bytes.
std::optional<std::string> ParseProgramText(std::string_view text, std::string* error);

}  // namespace kv3
