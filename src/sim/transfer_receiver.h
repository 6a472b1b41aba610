#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pacing_check.h"

namespace kv3 {

/// The controller's side of the loading transfer: it waits for "StartDemo"
/// and "B", then the length high byte first and that many program bytes, and
/// checks what a real controller needs: 150 ms of silence before the length,
/// 10 ms after every program byte, a length of at most 4097, a program that
/// ends with 0B and whose structure holds (CheckProgram).
///
/// Timing is judged from the bounds each chunk comes with (see PacingCheck),
/// so a slow simulator never blames a correct sender. A timing violation is
/// reported but the bytes still count (they did arrive); a length, ending or
/// structure violation rejects the program.
class TransferReceiver {
public:
    enum class EventKind { Announced, Violation, Accepted, Rejected };
    struct Event {
        EventKind kind;
        std::string text;
    };

    /// Bytes from the PC, sent after `notBeforeUs` and received by `atUs`.
    std::vector<Event> receive(std::string_view bytes, std::int64_t notBeforeUs, std::int64_t atUs);
    /// A transfer silent for longer than the limit is cut short and rejected.
    std::vector<Event> idle(std::int64_t nowUs);
    void setSilenceLimitUs(std::int64_t us) { m_silenceLimitUs = us; }

    bool loading() const { return m_state != State::Waiting; }
    /// The program of the last accepted transfer.
    const std::string& program() const { return m_accepted; }

    /// Gap violations shown one by one before they are only counted.
    static constexpr int kShownGapViolations = 5;

private:
    enum class State { Waiting, Length, Program };
    void finish(std::vector<Event>& out);
    void reportGap(const PacingCheck::Finding& f, std::vector<Event>& out);

    State m_state = State::Waiting;
    std::size_t m_matched = 0;
    std::int64_t m_announcedNotBeforeUs = 0;
    std::int64_t m_lastByteUs = 0;
    std::int64_t m_silenceLimitUs = 2'000'000;
    std::string m_length;
    std::size_t m_expected = 0;
    std::string m_program;
    std::string m_accepted;
    bool m_tooLong = false;
    int m_gapViolations = 0;
    PacingCheck m_pacing{10'000, 8'000};
};

}  // namespace kv3
