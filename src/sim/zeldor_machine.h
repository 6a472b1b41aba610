#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/session.h"

namespace kv3 {

/// The standalone controller playing a program, one item per step, with no
/// clock and no port of its own: the caller sends what a step gives, waits
/// out its delays and hands over the bytes the module sends back.
///
/// Variables are 16-bit signed and wrap around (32767 + 1 is -32768); a
/// division truncates toward zero. Variable data is sent as a run sends a
/// parameter of the same kind: one byte only when the value is 0 to 255; two
/// bytes low-high or high-low, each only when it lies in 0 to 255 (so -1
/// gives just the high byte 00); decimal text zero-padded to its width; hex
/// text in upper case, zero-padded, negative values as 32-bit two's complement.
/// Waits look for their byte among the unread received bytes as a run's wait
/// looks for a one-byte text, taking it out and leaving the others unread.
class ZeldorMachine {
public:
    enum class StepKind { Continue, Output, Delay, Wait, End, Fault };
    struct Step {
        StepKind kind = StepKind::Continue;
        std::string bytes;  ///< Output
        int delayMs = 0;    ///< Delay
        std::string fault;  ///< Fault: what went wrong, for the log
    };

    /// Starts `program` from offset 0 with every variable 0 and nothing
    /// received. The program should have passed CheckProgram; one that has
    /// not ends in a Fault where it breaks.
    void start(std::string program);
    /// Executes the item at the current offset. A wait that finds nothing
    /// gives Wait and stays on the item; End and Fault stop the machine.
    Step step();
    /// Bytes from the module, for the waits.
    void receive(std::string_view bytes);

    bool running() const { return m_running; }
    std::size_t offset() const { return m_pc; }
    const std::string& program() const { return m_program; }
    const std::array<std::int16_t, 26>& variables() const { return m_vars; }
    /// The byte the wait at the current offset looks for (0 elsewhere).
    std::uint8_t expectedByte() const;
    /// Received bytes no wait has taken yet.
    std::string unread() const { return m_rx.unread(); }

private:
    Step fault(const std::string& why);
    int word(std::size_t at) const;
    std::int16_t signedWord(std::size_t at) const;
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(m_program[at]); }
    bool jumpTo(int target);

    std::string m_program;
    std::size_t m_pc = 0;
    std::array<std::int16_t, 26> m_vars{};
    ByteRing m_rx;
    bool m_running = false;
};

/// The bytes a variable-data item with `formatCode` sends for `value`; empty
/// for an unknown code.
std::string VariableDataBytes(std::int16_t value, std::uint8_t formatCode);

}  // namespace kv3
