/*
 * Connects a TransferReceiver, a ZeldorMachine and three timers to the PC and module lines. PC
 * bytes go to the receiver, whose events drive the state: an announcement stops playing and enters
 * Loading, acceptance stores the program, optionally saves it, and starts the machine, and
 * rejection returns to Idle. pump runs the machine in batches, turning Delay into a single-shot
 * timer, Wait into the Waiting state that module bytes end, and End or Fault into final states.
 * Every byte and decision is logged with its time.
 */
#include "sim/zeldor_simulator.h"

#include "document/atomic_file.h"
#include "engine/escapes.h"
#include "export/text_export.h"
#include "sim/program_check.h"
#include "sim/sim_clock.h"

namespace kv3 {

ZeldorSimulator::ZeldorSimulator(std::unique_ptr<SimLine> pc, std::unique_ptr<SimLine> module, TrafficLog& log)
    : m_pc(std::move(pc)), m_module(std::move(module)), m_log(log) {
    // The timer is the connection's context, so the lambda cannot fire after the timer is
    // destroyed.
    m_delay.setSingleShot(true);
    QObject::connect(&m_delay, &QTimer::timeout, &m_delay, [this] {
        m_state = State::Playing;
        pump();
    });
    // A program that loops without sending or waiting must not starve the lines.
    m_turn.setSingleShot(true);
    // After a full batch, pump reschedules itself through this 1 ms timer so that line input and
    // other timers run between batches.
    m_turn.setInterval(1);
    QObject::connect(&m_turn, &QTimer::timeout, &m_turn, [this] { pump(); });
    // Polls every 100 ms while a transfer is loading, so that a silent one can be cut short by
    // idle(); it stops itself once loading ends.
    m_silence.setInterval(100);
    QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] {
        const std::int64_t now = SimNowUs();
        handle(m_receiver.idle(now), now);
        if (!m_receiver.loading()) m_silence.stop();
    });
    if (m_pc) {
        m_pc->setWatchful(true);
        m_pc->onReceived = [this](const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs) {
            fromPc(bytes, notBeforeUs, atUs);
        };
        m_pc->onLost = [this](const std::string& reason) {
            m_log.violation("the PC line was lost: " + reason, SimNowUs());
        };
    }
    if (m_module) {
        // Bytes that arrive while the machine is not Waiting stay unread in its ring for a later
        // wait.
        m_module->onReceived = [this](const std::string& bytes, std::int64_t, std::int64_t atUs) {
            m_log.bytes(Direction::FromModule, bytes, atUs);
            m_machine.receive(bytes);
            if (m_state == State::Waiting) {
                m_state = State::Playing;
                pump();
            }
        };
        m_module->onLost = [this](const std::string& reason) {
            m_log.violation("the module line was lost: " + reason, SimNowUs());
        };
    }
}

void ZeldorSimulator::fromPc(const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs) {
    m_log.bytes(Direction::FromPc, bytes, atUs);
    handle(m_receiver.receive(bytes, notBeforeUs, atUs), atUs);
    // The timer is started only when inactive, so each chunk does not restart its 100 ms cycle.
    if (m_receiver.loading() && !m_silence.isActive()) m_silence.start();
}

void ZeldorSimulator::handle(const std::vector<TransferReceiver::Event>& events, std::int64_t atUs) {
    for (const TransferReceiver::Event& e : events) {
        switch (e.kind) {
        case TransferReceiver::EventKind::Announced:
            // Any program being played is stopped before the new transfer takes over.
            stopPlaying();
            m_state = State::Loading;
            m_log.note(e.text, atUs);
            break;
        case TransferReceiver::EventKind::Violation: m_log.violation(e.text, atUs); break;
        case TransferReceiver::EventKind::Rejected:
            // m_stored is untouched, so the previously stored program stays available.
            m_state = State::Idle;
            m_log.note(e.text, atUs);
            break;
        case TransferReceiver::EventKind::Accepted:
            m_log.note(e.text, atUs);
            accept(m_receiver.program(), atUs);
            break;
        }
    }
}

// A failed save is logged as a violation, but the program is still stored in memory and played.
void ZeldorSimulator::accept(const std::string& program, std::int64_t atUs) {
    m_stored = program;
    if (!m_savePath.empty()) {
        const std::string error = WriteFileAtomically(m_savePath, ProgramText(program));
        if (error.empty())
            m_log.note("stored in " + m_savePath, atUs);
        else
            m_log.violation("cannot store the program in " + m_savePath + ": " + error, atUs);
    }
    m_log.note("playing", atUs);
    m_machine.start(program);
    m_state = State::Playing;
    pump();
}

bool ZeldorSimulator::play(const std::string& program) {
    stopPlaying();
    const std::int64_t now = SimNowUs();
    const std::vector<std::string> problems = CheckProgram(program);
    // Oversize alone is only a note; only CheckProgram's problems refuse the program.
    if (program.size() > static_cast<std::size_t>(kControllerMemory))
        m_log.note("the program has " + std::to_string(program.size()) + " bytes; a controller holds " +
                       std::to_string(kControllerMemory),
                   now);
    for (const std::string& p : problems) m_log.violation(p, now);
    if (!problems.empty()) {
        m_state = State::Idle;
        return false;
    }
    accept(program, now);
    return true;
}

void ZeldorSimulator::stopPlaying() {
    // Both timers are stopped first, so a pending timeout cannot resume the old program.
    m_delay.stop();
    m_turn.stop();
    if (m_state == State::Playing || m_state == State::Delaying || m_state == State::Waiting)
        m_log.note("playing stopped", SimNowUs());
    m_state = State::Idle;
}

void ZeldorSimulator::pump() {
    if (m_state != State::Playing) return;
    for (int n = 0; n < kItemsPerTurn; ++n) {
        ZeldorMachine::Step s = m_machine.step();
        // Any step other than Wait re-arms the note, so the next wait is logged again.
        if (s.kind != ZeldorMachine::StepKind::Wait) m_waitNoted = false;
        switch (s.kind) {
        case ZeldorMachine::StepKind::Continue: break;
        case ZeldorMachine::StepKind::Output:
            // A variable-data item can produce no bytes; nothing is written or logged then.
            if (s.bytes.empty()) break;
            // Without a module line the output is only logged.
            if (m_module) m_module->write(s.bytes);
            m_log.bytes(Direction::ToModule, s.bytes, SimNowUs());
            break;
        case ZeldorMachine::StepKind::Delay:
            m_state = State::Delaying;
            m_delay.start(s.delayMs);
            return;
        case ZeldorMachine::StepKind::Wait:
            // Once per wait: bytes that do not match come back here.
            if (!m_waitNoted)
                m_log.note("waiting for " + HexByte(m_machine.expectedByte()) + " from the module", SimNowUs());
            m_waitNoted = true;
            m_state = State::Waiting;
            return;
        case ZeldorMachine::StepKind::End:
            m_state = State::Ended;
            m_log.note("program ended", SimNowUs());
            return;
        case ZeldorMachine::StepKind::Fault:
            m_state = State::Faulted;
            m_log.violation(s.fault, SimNowUs());
            return;
        }
    }
    // Reached only when a full batch ran without delaying, waiting or stopping.
    m_turn.start();
}

}  // namespace kv3
