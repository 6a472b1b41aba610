#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// Operation bytes of the standalone controller's program. Every item starts
/// with one of them; all 16-bit fields are written high byte first.
enum class ControllerOp : std::uint8_t {
    Literal = 0x00,   // n (16-bit), n bytes to send
    Delay = 0x01,     // milliseconds (16-bit)
    Jump = 0x02,      // target offset (16-bit)
    JumpIf = 0x03,    // target (16-bit), variable, value (16-bit), comparison
    WaitByte = 0x04,  // kind (0 wait, 1 look once), byte, target (16-bit)
    SetVar = 0x05,    // variable, value (16-bit)
    AddVar = 0x06,    // variable, operand (16-bit)
    SubVar = 0x07,
    MulVar = 0x08,
    DivVar = 0x09,
    VariableData = 0x0A,  // variable, format code
    End = 0x0B,
};

/// Comparison codes of a conditional jump.
enum class Comparison : std::uint8_t { Less = 0, Greater = 1, LessEqual = 2, GreaterEqual = 3, NotEqual = 4 };

/// The comparison code of an operator text ("<", ">", "<=", ">=", "<>", "!="),
/// nothing for any other text ("=" included: the controller has no equality).
std::optional<Comparison> ComparisonCode(std::string_view op);

/// Largest number a 16-bit field of the program may carry, and largest program.
inline constexpr int kMaxControllerField = 32767;
inline constexpr int kMaxProgramLength = 32767;

/// Size limits of the lines (end byte excluded) for the two exports.
inline constexpr int kControllerLimit = 4096;
inline constexpr int kTextFileLimit = 65535;

inline constexpr const char* kTooMuchData = "Too much data in Run List";

/// Appends a 16-bit number high byte first.
inline void AppendWord(std::string& out, int value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

/// The 16-bit number at `offset`, high byte first (the caller checks bounds).
inline int ReadWord(std::string_view bytes, std::size_t offset) {
    return (static_cast<std::uint8_t>(bytes[offset]) << 8) | static_cast<std::uint8_t>(bytes[offset + 1]);
}

/// One decoded item of a program.
struct ProgramItem {
    std::size_t offset = 0;
    std::size_t length = 0;
    ControllerOp op = ControllerOp::End;
    /// The jump target of items 02, 03 and 04; -1 for the others.
    int target = -1;
};

/// Splits a program into its items; nothing when an item has an unknown
/// operation byte or runs past the end. Used to check programs, never to
/// build them.
std::optional<std::vector<ProgramItem>> DecodeProgram(std::string_view program);

}  // namespace kv3
