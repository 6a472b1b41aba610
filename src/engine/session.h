#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// The four traffic Sections, each with its own port.
enum class Section : int { Runlist = 0, Terminal = 1, Snippet = 2, Program = 3 };

/// A receive or key ring of 4024 bytes. The writer owns writeIndex, the reader
/// readIndex; both wrap from 4023 to 0. A writer more than a ring ahead
/// overwrites unread bytes, as the hardware path always has.
class ByteRing {
public:
    static constexpr int kSize = 4024;

    void put(std::uint8_t byte) {
        m_data[static_cast<std::size_t>(writeIndex)] = byte;
        writeIndex = static_cast<std::int16_t>(writeIndex + 1 == kSize ? 0 : writeIndex + 1);
    }
    void put(const std::string& bytes) {
        for (char c : bytes) put(static_cast<std::uint8_t>(c));
    }
    /// Both indexes to 0: the ring is empty.
    void clear() { readIndex = writeIndex = 0; }
    bool hasUnread() const { return readIndex != writeIndex; }
    int unreadCount() const { return (writeIndex - readIndex + kSize) % kSize; }
    std::uint8_t at(int index) const { return m_data[static_cast<std::size_t>(((index % kSize) + kSize) % kSize)]; }
    void set(int index, std::uint8_t byte) { m_data[static_cast<std::size_t>(((index % kSize) + kSize) % kSize)] = byte; }
    /// Takes the next unread byte; the ring must have one.
    std::uint8_t take() {
        const std::uint8_t b = m_data[static_cast<std::size_t>(readIndex)];
        readIndex = static_cast<std::int16_t>(readIndex + 1 == kSize ? 0 : readIndex + 1);
        return b;
    }
    /// The unread bytes in ring order, without consuming them.
    std::string unread() const {
        std::string out;
        for (int i = readIndex; i != writeIndex; i = (i + 1) % kSize) out += static_cast<char>(m_data[static_cast<std::size_t>(i)]);
        return out;
    }

    std::int16_t readIndex = 0;
    std::int16_t writeIndex = 0;

private:
    std::array<std::uint8_t, kSize> m_data{};
};

/// Everything the program holds while it runs: the document, the interpreter
/// and run state, the send flags and the rings. One instance, owned by the
/// main window (or the CLI); no widget keeps any of it.
struct Session {
    Document doc;

    // Interpreter
    std::array<double, 26> Variables{};
    std::string XValue;
    std::vector<std::int16_t> ReturnStack;
    std::int16_t returnDepth = 0;
    RunLine CurrentRunLine;

    // Run control and sending
    bool BusyFlag = false;
    bool Paused = false;
    std::int16_t CurrentLine = 0;
    std::int16_t StepGate = 0;
    bool SendFailed = false;
    bool EchoSuppressed = false;

    ByteRing MonitorRxRing;
    ByteRing ScriptRxRing;
    ByteRing KeyRing;

    /// The command of CurrentRunLine, or nullptr when its index is stale.
    const CommandDef* currentCommand() const {
        const auto i = static_cast<std::size_t>(CurrentRunLine.commandIndex);
        return CurrentRunLine.commandIndex >= 0 && i < doc.library.size() ? &doc.library[i] : nullptr;
    }
};

/// How the engine reaches the outside world. The GUI, the CLI and the tests
/// each implement it; the engine itself never touches a port, a clock or a
/// window.
class Host {
public:
    virtual ~Host() = default;
    /// Sends bytes on a Section with its pacing; failures set Session::SendFailed.
    virtual void sendToSection(const std::string& bytes, Section section) = 0;
    /// Lets pending events run (Stop, Pause, received bytes, typed keys, timers).
    virtual void processEvents() = 0;
    /// A monotonic millisecond tick.
    virtual std::int64_t tickMs() = 0;
    /// A message the user must see (a message box in the GUI, stderr in the CLI).
    virtual void showMessage(const std::string& text) = 0;
    /// A line failed and the run has ended: show the port setup and wait for it.
    virtual void lineFailed() = 0;
};

}  // namespace kv3
