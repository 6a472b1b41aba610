// The sending half of the serial transport: SendToSection and its pacing,
// typed keys, and cancelling.

#include <QCoreApplication>

#include <algorithm>

#include "comms/event_wait.h"
#include "comms/monitor_history.h"
#include "comms/serial_transport.h"

namespace kv3 {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Unpaced sends run events at most this often: once per byte would cap the
// line at a few hundred kilobytes a second, and nothing waits on a finer grain.
constexpr auto kUnpacedPumpInterval = microseconds(500);
// A port that went away is tried again at most this often outside a run.
constexpr auto kReopenInterval = milliseconds(500);
// How long a byte may be held back (RTS/CTS, a full adapter) before the send
// leaves it to go when the line allows.
constexpr auto kHeldLimit = std::chrono::seconds(2);
// The drain's answer comes this much after the byte left, at most, when
// nothing held it: the character time then says best when it left.
constexpr auto kDrainTolerance = microseconds(200);
// The unpaced queue holds about this much of the line's time.
constexpr std::int64_t kQueuedMs = 50;
constexpr std::int64_t kMinQueued = 16;
// A key waits for room at least this long, so a queue that is emptying right
// now still takes it.
constexpr auto kMinKeyWait = milliseconds(1);

}  // namespace

void SerialTransport::pump() {
    m_lastPump = PaceClock::now();
    if (m_pump)
        m_pump();
    else
        QCoreApplication::processEvents();
}

void SerialTransport::waitForEvents(std::int64_t maxWaitUs) {
    if (m_wait) {
        m_wait(maxWaitUs);
    } else if (m_pump) {
        m_pump();
        SleepUntil(PaceClock::now() + microseconds(std::min(maxWaitUs, kEventSliceUs)), microseconds(kEventSliceUs));
    } else {
        WaitForEvents(maxWaitUs);
    }
    m_lastPump = PaceClock::now();
}

void SerialTransport::echo(std::uint8_t byte) {
    if (!m_monitor) return;
    m_monitor->lightTx();
    m_monitor->echoSent(byte, m_session.EchoSuppressed);
}

void SerialTransport::CancelSends() {
    ++m_cancelGeneration;
    for (auto& port : m_ports)
        if (port->link->isOpen()) port->link->discardOutput();
}

std::int64_t SerialTransport::queueLimit(int entryIndex) const {
    const Port* port = portOf(entryIndex);
    const std::int64_t baud = port ? port->link->lineSettings().baud : 9600;
    // Bytes a second are about baud / 10.
    return std::max(kMinQueued, baud * kQueuedMs / 10000);
}

int SerialTransport::sectionEntry(Section section) const {
    const int s = static_cast<int>(section);
    if (s < 0 || s > 3) return -1;
    const std::int16_t number = SectionPort[static_cast<std::size_t>(s)];
    const int entry = number == -1 ? 0 : FindPortEntry(number);
    if (entry == 0 || !portOf(entry - 1)) return -1;
    return entry - 1;
}

bool SerialTransport::reopenForSend(int entryIndex, Section section) {
    Port* port = portOf(entryIndex);
    // A port closed on purpose (port or USB setup) stays closed until its
    // owner opens it.
    if (!port->lost) return false;
    if (section == Section::Runlist && m_session.BusyFlag) {
        // A run that finds its port gone does not go on without it, and a
        // port that answers again is only taken before the run has lost it.
        if (ConfigurePort(entryIndex)) return true;
        if (m_session.LostRunPort.empty())
            m_session.LostRunPort = PortTable[static_cast<std::size_t>(entryIndex)].device.toStdString();
        m_session.BusyFlag = false;
        return false;
    }
    // Tried again now and then, so a device plugged back in works without a
    // restart.
    if (PaceClock::now() - port->lastOpenAttempt < kReopenInterval) return false;
    return ConfigurePort(entryIndex);
}

bool SerialTransport::waitForCts(int entryIndex, std::uint64_t generation) {
    for (;;) {
        Port* port = portOf(entryIndex);
        if (!port || !port->link->isOpen()) return false;
        if (port->link->ctsHolding() || !m_session.BusyFlag || cancelled(generation)) return true;
        // Modem lines raise no event: look again after at most a millisecond.
        waitForEvents(kEventSliceUs);
        if (m_monitor) m_monitor->lightTx();
    }
}

SerialTransport::Outcome SerialTransport::writeOne(int entryIndex, std::uint8_t byte, SendKind kind,
                                                   std::uint64_t generation) {
    Port* port = portOf(entryIndex);
    if (!port || !port->link->isOpen()) return Outcome::Failed;
    const std::int64_t limit = queueLimit(entryIndex);
    if (kind == SendKind::Key) {
        // A key must not hang the window on a line that does not move.
        if (port->link->pendingOutput() >= limit) {
            const auto until = PaceClock::now() + std::max<PaceClock::duration>(
                                                      microseconds(port->link->byteTimeUs()), kMinKeyWait);
            while (port->link->pendingOutput() >= limit) {
                if (PaceClock::now() >= until) return Outcome::Dropped;
                port->link->flush();
                SleepUntil(until, microseconds(100));
            }
        }
        return port->link->writeByte(byte) ? Outcome::Sent : Outcome::Failed;
    }
    // Every sender waits for room, idle ones (file sends, one byte per call)
    // too, or a file would pile up here at once and its progress and cancel
    // would mean nothing. Stop ends a busy send's wait, Esc or Cancel
    // (SendFailed, CancelSends) any; either way this byte still goes.
    const bool busy = m_session.BusyFlag;
    while (port->link->pendingOutput() >= limit) {
        if (cancelled(generation) || (busy ? !m_session.BusyFlag : m_session.SendFailed)) break;
        port->link->flush();
        waitForEvents(kEventSliceUs);
        port = portOf(entryIndex);
        if (!port || !port->link->isOpen()) return Outcome::Failed;
    }
    return port->link->writeByte(byte) ? Outcome::Sent : Outcome::Failed;
}

std::optional<PaceClock::time_point> SerialTransport::awaitGone(int entryIndex, std::uint64_t generation) {
    Port* port = portOf(entryIndex);
    if (!port) return std::nullopt;
    port->link->flush();
    const auto written = PaceClock::now();
    const auto onTheLine = written + microseconds(port->link->byteTimeUs());
    auto step = microseconds(50);
    for (;;) {
        port = portOf(entryIndex);
        if (!port) return std::nullopt;
        const DrainState state = port->link->drainStatus();
        const auto now = PaceClock::now();
        if (state == DrainState::Failed) return std::nullopt;
        // The driver answers a little after the byte has gone; on an idle
        // line the byte's own time says better when that was.
        if (state == DrainState::Drained) return now <= onTheLine + kDrainTolerance ? onTheLine : now;
        if (now - written >= kHeldLimit || cancelled(generation)) return now;
        if (now < onTheLine) {
            SleepUntil(onTheLine, microseconds(kEventSliceUs));
        } else if (now - written < milliseconds(1)) {
            SleepUntil(now + step, step);
            step = std::min<microseconds>(step * 2, microseconds(kEventSliceUs));
        } else {
            // Held back: the window keeps working while it waits.
            waitForEvents(kEventSliceUs);
        }
    }
}

void SerialTransport::SendToSection(const std::string& bytes, Section section) {
    send(bytes, section, SendKind::Normal);
}

SerialTransport::KeyResult SerialTransport::SendKey(std::uint8_t byte, Section section) {
    switch (send(std::string(1, static_cast<char>(byte)), section, SendKind::Key)) {
    case Outcome::Sent: return KeyResult::Sent;
    case Outcome::Dropped: return KeyResult::Dropped;
    case Outcome::Failed: break;
    }
    return KeyResult::Failed;
}

SerialTransport::Outcome SerialTransport::send(const std::string& bytes, Section section, SendKind kind) {
    const int index = sectionEntry(section);
    if (index < 0) {
        m_session.SendFailed = true;
        return Outcome::Failed;
    }
    TimerSlackScope slack;
    // Copies, not the command: events run during the send, and a document
    // replaced meanwhile would free it.
    std::int64_t byteBusyUs = 0;
    std::int64_t commandBusyUs = 0;
    if (section == Section::Runlist && kind == SendKind::Normal) {
        if (const CommandDef* command = m_session.currentCommand()) {
            byteBusyUs = std::max<std::int64_t>(0, command->ByteBusyTime);
            commandBusyUs = std::max<std::int64_t>(0, command->CommandBusyTime);
        }
    }
    const std::uint64_t generation = m_cancelGeneration;
    if (bytes.empty()) {
        // No byte to pace, but the command's own busy time still holds the
        // line, as for a command whose template gave nothing.
        if (commandBusyUs > 0) {
            auto start = PaceClock::now();
            if (IsPortOpen(index)) {
                const auto gone = awaitGone(index, generation);
                if (!gone) {
                    m_session.SendFailed = true;
                    return Outcome::Failed;
                }
                start = *gone;
            }
            WaitUntil(start + microseconds(commandBusyUs));
        }
        return Outcome::Sent;
    }
    if (!IsPortOpen(index) && !reopenForSend(index, section)) {
        m_session.SendFailed = true;
        return Outcome::Failed;
    }

    const PortAssignment choices = PortTable[static_cast<std::size_t>(index)];
    const std::int64_t byteWaitUs = DelayMicroseconds(choices.delayChoice) + byteBusyUs;
    const bool ctsWait = section != Section::Runlist && SettingsChoiceHandshake(choices.settingsChoice);
    auto lastEnd = PaceClock::now();

    for (char c : bytes) {
        if (ctsWait && !waitForCts(index, generation)) {
            m_session.SendFailed = true;
            return Outcome::Failed;
        }
        const auto byte = static_cast<std::uint8_t>(c);
        const Outcome written = writeOne(index, byte, kind, generation);
        if (written != Outcome::Sent) {
            if (written == Outcome::Failed) m_session.SendFailed = true;
            return written;
        }
        echo(byte);
        if (byteWaitUs > 0) {
            const auto gone = awaitGone(index, generation);
            if (!gone) {
                m_session.SendFailed = true;
                return Outcome::Failed;
            }
            lastEnd = *gone + microseconds(byteWaitUs);
            // Events run inside the byte's wait, so the next byte still goes
            // at its time; the wait itself processes none.
            pump();
            WaitUntil(lastEnd);
        }
        if (!m_session.BusyFlag || cancelled(generation)) break;
        if (byteWaitUs == 0 && PaceClock::now() - m_lastPump >= kUnpacedPumpInterval) pump();
    }
    if (commandBusyUs > 0) {
        if (byteWaitUs == 0) {
            const auto gone = awaitGone(index, generation);
            if (!gone) {
                m_session.SendFailed = true;
                return Outcome::Failed;
            }
            lastEnd = *gone;
        }
        WaitUntil(lastEnd + microseconds(commandBusyUs));
    } else if (Port* port = portOf(index)) {
        port->link->flush();
    }
    return Outcome::Sent;
}

}  // namespace kv3
