/*
 * Plays the controller's side of a program upload as a state machine driven one byte at a time.
 * receive walks each chunk through Waiting (matching the announcement), Length (two bytes, high
 * first) and Program (collecting the announced count). Along the way it checks the pause after the
 * announcement and, through PacingCheck, the gaps between program bytes. finish validates the
 * program with CheckProgram and stores it when accepted. idle rejects a transfer left unfinished
 * after a silence. Each call returns its events in the order found.
 */
#include "sim/transfer_receiver.h"

#include "export/controller_transfer.h"
#include "sim/program_check.h"

namespace kv3 {

namespace {

constexpr std::string_view kAnnouncement = kControllerAnnouncement;
constexpr std::int64_t kPauseUs = kAnnouncementPauseMs * 1000;
constexpr std::int64_t kPauseToleranceUs = 8'000;

// Rounds to the nearest millisecond: 1499 us gives "1 ms" and 1500 us gives "2 ms".
std::string Ms(std::int64_t us) { return std::to_string((us + 500) / 1000) + " ms"; }

}  // namespace

std::vector<TransferReceiver::Event> TransferReceiver::receive(std::string_view bytes, std::int64_t notBeforeUs,
                                                               std::int64_t atUs) {
    std::vector<Event> out;
    // idle measures silence from this time.
    if (!bytes.empty()) m_lastByteUs = atUs;
    std::size_t programBytes = 0;
    for (char c : bytes) {
        switch (m_state) {
        case State::Waiting:
            // On a mismatch, matching restarts at 1 when the byte equals the announcement's first
            // character, and at 0 otherwise.
            m_matched = c == kAnnouncement[m_matched] ? m_matched + 1 : (c == kAnnouncement[0] ? 1 : 0);
            if (m_matched == kAnnouncement.size()) {
                m_matched = 0;
                m_state = State::Length;
                m_length.clear();
                // The lower bound of the chunk that finished the announcement is kept. atUs minus
                // it is then the longest the pause can have lasted, which is why the message says
                // "at most".
                m_announcedNotBeforeUs = notBeforeUs;
                out.push_back({EventKind::Announced, "StartDemo B: loading"});
            }
            break;
        case State::Length:
            // This is checked only on the first length byte. It is a violation when even that
            // longest possible pause falls short of the pause minus the 8 ms tolerance.
            if (m_length.empty() && atUs - m_announcedNotBeforeUs < kPauseUs - kPauseToleranceUs)
                out.push_back({EventKind::Violation, "the pause before the length was at most " +
                                                         Ms(atUs - m_announcedNotBeforeUs) + "; the controller needs " +
                                                         Ms(kPauseUs)});
            m_length += c;
            if (m_length.size() < 2) break;
            // The high byte comes first: 0x01 then 0x05 means 261 bytes.
            m_expected = static_cast<std::size_t>(static_cast<std::uint8_t>(m_length[0])) * 256 +
                         static_cast<std::uint8_t>(m_length[1]);
            // An over-long program is still collected, so the transfer stays in step; finish
            // rejects it.
            m_tooLong = m_expected > static_cast<std::size_t>(kControllerMemory);
            if (m_tooLong)
                out.push_back({EventKind::Violation, "the length " + std::to_string(m_expected) + " is above " +
                                                         std::to_string(kControllerMemory)});
            m_program.clear();
            m_pacing.reset();
            m_gapViolations = 0;
            // A length of 0 is rejected at once and matching restarts, since no program bytes
            // follow.
            if (m_expected == 0) {
                out.push_back({EventKind::Violation, "the length is 0: a program ends with 0B at least"});
                out.push_back({EventKind::Rejected, "program rejected"});
                m_state = State::Waiting;
                break;
            }
            m_state = State::Program;
            break;
        case State::Program:
            m_program += c;
            ++programBytes;
            // When the program completes mid-chunk, pacing is given only the program bytes of this
            // chunk so far. The count is then reset, so bytes after the end are not counted as
            // program bytes.
            if (m_program.size() == m_expected) {
                if (const auto f = m_pacing.arrived(static_cast<std::int64_t>(programBytes), notBeforeUs, atUs))
                    reportGap(*f, out);
                programBytes = 0;
                finish(out);
            }
            break;
        }
    }
    // Program bytes of a chunk that did not complete the program go to pacing with the chunk's
    // bounds.
    if (programBytes > 0)
        if (const auto f = m_pacing.arrived(static_cast<std::int64_t>(programBytes), notBeforeUs, atUs))
            reportGap(*f, out);
    return out;
}

// Only the first kShownGapViolations gaps are reported. Later ones are counted and summed up in
// finish. firstByte counts from 0, hence the +1.
void TransferReceiver::reportGap(const PacingCheck::Finding& f, std::vector<Event>& out) {
    ++m_gapViolations;
    if (m_gapViolations > kShownGapViolations) return;
    out.push_back({EventKind::Violation, "program bytes " + std::to_string(f.firstByte + 1) + " to " +
                                             std::to_string(f.firstByte + f.count) + " came within " + Ms(f.spanUs) +
                                             "; the controller needs " + Ms(kProgramBytePauseMs * 1000) +
                                             " after each byte"});
}

// The state returns to Waiting first, whatever the outcome. A length over the limit or any
// CheckProgram problem rejects the program, and m_accepted changes only when the program is
// accepted.
void TransferReceiver::finish(std::vector<Event>& out) {
    m_state = State::Waiting;
    if (m_gapViolations > kShownGapViolations)
        out.push_back({EventKind::Violation, std::to_string(m_gapViolations) + " gaps too short in all"});
    bool ok = !m_tooLong;
    for (const std::string& problem : CheckProgram(m_program)) {
        ok = false;
        out.push_back({EventKind::Violation, problem});
    }
    if (!ok) {
        out.push_back({EventKind::Rejected, "program rejected"});
        return;
    }
    m_accepted = m_program;
    out.push_back({EventKind::Accepted, "program of " + std::to_string(m_program.size()) + " bytes accepted"});
}

std::vector<TransferReceiver::Event> TransferReceiver::idle(std::int64_t nowUs) {
    std::vector<Event> out;
    // Nothing happens while waiting or before the silence limit. Otherwise the message says how
    // far the transfer got, for example "1 of 2 length bytes", and matching starts over.
    if (m_state == State::Waiting || nowUs - m_lastByteUs < m_silenceLimitUs) return out;
    const std::string got = m_state == State::Length ? std::to_string(m_length.size()) + " of 2 length bytes"
                                                     : std::to_string(m_program.size()) + " of " +
                                                           std::to_string(m_expected) + " program bytes";
    out.push_back({EventKind::Violation, "the transfer was cut short: " + got + " arrived"});
    out.push_back({EventKind::Rejected, "program rejected"});
    m_state = State::Waiting;
    return out;
}

}  // namespace kv3
