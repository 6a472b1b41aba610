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
// A wait after a byte longer than this runs events all along (the "0.1s" to
// "1s" delays); a shorter one runs them once, which keeps fast pacing tight.
constexpr std::int64_t kLongByteWaitUs = 20000;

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

void SerialTransport::echo(std::uint8_t byte, const Lease& lease) {
    if (!m_monitor) return;
    m_monitor->lightTx();
    m_monitor->echoSent(byte, lease ? !lease->echo : m_session.EchoSuppressed);
}

Lease SerialTransport::AcquireLine(Activity activity, Section section, const std::string& label, std::string* refusal) {
    std::int16_t number = -1;
    std::string device;
    if (!HoldsAllLines(activity)) {
        const int s = static_cast<int>(section);
        if (s >= 0 && s <= 3) number = SectionPort[static_cast<std::size_t>(s)];
        const int entry = number == -1 ? 0 : FindPortEntry(number);
        if (entry > 0)
            device = PortTable[static_cast<std::size_t>(entry - 1)].device.toStdString();
        else
            number = -1;
    }
    return m_arbiter.acquire(activity, number, device, label, refusal);
}

void SerialTransport::CancelLease(const Lease& lease) {
    if (!lease) return;
    m_arbiter.cancel(lease);
    const int entry = lease->portNumber < 0 ? 0 : FindPortEntry(lease->portNumber);
    if (entry == 0) return;
    if (Port* port = portOf(entry - 1); port && port->link->isOpen()) port->link->discardOutput();
}

SerialTransport::Outcome SerialTransport::fail(const SendContext& context, const std::string& reason) {
    m_session.SendFailed = true;
    if (context.lease && !context.lease->ended()) {
        context.lease->failed = true;
        context.lease->endReason = reason;
    }
    return Outcome::Failed;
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

bool SerialTransport::reopenForSend(int entryIndex, Section section, const SendContext& context) {
    Port* port = portOf(entryIndex);
    // A port closed on purpose (port or USB setup) stays closed until its
    // owner opens it.
    if (!port->lost) return false;
    // What a lease started on the old connection does not go on on a new
    // one: a controller restarted meanwhile would get a transfer's rest
    // without its announcement.
    if (context.lease && context.lease->lost) return false;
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

bool SerialTransport::waitForCts(int entryIndex, const SendContext& context) {
    bool waiting = false;
    auto show = [&](bool now) {
        if (waiting == now || !context.lease) return;
        waiting = now;
        context.lease->waitingForCts = now;
        m_arbiter.leaseChanged(context.lease);
    };
    for (;;) {
        Port* port = portOf(entryIndex);
        if (!port || !port->link->isOpen()) {
            show(false);
            return false;
        }
        // A line that went away takes no byte; a cancel lets the awaited one go.
        if (context.lease && context.lease->lost) {
            show(false);
            return false;
        }
        // Without a lease only a run's send waits in software (BusyFlag).
        const bool waits = context.lease || m_session.BusyFlag;
        if (port->link->ctsHolding() || !waits || context.stopped(m_session)) {
            show(false);
            return true;
        }
        show(true);
        // Modem lines raise no event: look again after at most a millisecond.
        waitForEvents(kEventSliceUs);
        if (m_monitor) m_monitor->lightTx();
    }
}

SerialTransport::Outcome SerialTransport::writeOne(int entryIndex, std::uint8_t byte, SendKind kind,
                                                   const SendContext& context) {
    Port* port = portOf(entryIndex);
    if (!port || !port->link->isOpen()) return Outcome::Failed;
    const std::int64_t limit = queueLimit(entryIndex);
    if (kind == SendKind::Key) {
        // A key must not hang the window on a line that does not move.
        if (port->link->pendingOutput() >= limit) {
            const auto until =
                PaceClock::now() + std::max<PaceClock::duration>(microseconds(port->link->byteTimeUs()), kMinKeyWait);
            while (port->link->pendingOutput() >= limit) {
                if (PaceClock::now() >= until) return Outcome::Dropped;
                port->link->flush();
                SleepUntil(until, microseconds(100));
            }
        }
        return port->link->writeByte(byte) ? Outcome::Sent : Outcome::Failed;
    }
    // Every sender waits for room, one byte per call ones (file sends) too,
    // or a file would pile up here at once and its progress and cancel would
    // mean nothing. The end of the send's own lease ends the wait; this byte
    // still goes.
    while (port->link->pendingOutput() >= limit) {
        if (context.stopped(m_session)) break;
        port->link->flush();
        waitForEvents(kEventSliceUs);
        port = portOf(entryIndex);
        if (!port || !port->link->isOpen()) return Outcome::Failed;
    }
    return port->link->writeByte(byte) ? Outcome::Sent : Outcome::Failed;
}

std::optional<PaceClock::time_point> SerialTransport::awaitGone(int entryIndex, const SendContext& context) {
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
        if (now - written >= kHeldLimit || context.stopped(m_session)) return now;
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

void SerialTransport::waitUntilRunningEvents(PaceClock::time_point deadline, const SendContext& context) {
    // A long wait runs events in slices up to its last stretch, which
    // WaitUntil times: a second's delay per byte keeps the window alive and
    // the next byte on time. A short one runs them once, as it always has.
    auto left = [&] { return std::chrono::duration_cast<microseconds>(deadline - PaceClock::now()).count(); };
    if (left() > kLongByteWaitUs) {
        while (left() > kEventSliceUs + SleepMarginUs()) {
            waitForEvents(std::min(kEventSliceUs, left() - kEventSliceUs));
            // Nothing of this send follows: no need to hold the line to the end.
            if (context.stopped(m_session)) return;
        }
    }
    pump();
    WaitUntil(deadline);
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

SerialTransport::Outcome SerialTransport::send(const std::string& bytesIn, Section section, SendKind kind) {
    SendContext context;
    context.lease = m_arbiter.current();
    const bool runSend =
        !context.lease || context.lease->activity == Activity::Run || context.lease->activity == Activity::RunLine;
    context.followsBusy = runSend && kind == SendKind::Normal && (context.lease || m_session.BusyFlag);
    if (context.lease && context.lease->ended()) return Outcome::Failed;
    const int index = sectionEntry(section);
    if (index < 0) return fail(context, "the " + std::string(SectionName(section)) + " Section has no port");
    const PortAssignment& assigned = PortTable[static_cast<std::size_t>(index)];
    // A line held by another activity takes nothing from anyone else.
    if (const Lease holder = m_arbiter.holderOf(assigned.portNumber); holder && holder != context.lease)
        return fail(context, DescribeLease(*holder));
    // Under a lease the whole string goes; without one, only a run's.
    const std::string bytes = context.lease || m_session.BusyFlag || bytesIn.empty() ? bytesIn : bytesIn.substr(0, 1);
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
    const std::string device = assigned.device.toStdString();
    if (bytes.empty()) {
        // No byte to pace, but the command's own busy time still holds the
        // line, as for a command whose template gave nothing.
        if (commandBusyUs > 0) {
            auto start = PaceClock::now();
            if (IsPortOpen(index)) {
                const auto gone = awaitGone(index, context);
                if (!gone) return fail(context, device + " failed");
                start = *gone;
            }
            WaitUntil(start + microseconds(commandBusyUs));
        }
        return Outcome::Sent;
    }
    if (!IsPortOpen(index) && !reopenForSend(index, section, context)) {
        const Port* port = portOf(index);
        return fail(context, port && port->lost ? device + " is not there (unplugged?)" : device + " is closed");
    }

    const PortAssignment choices = PortTable[static_cast<std::size_t>(index)];
    const std::int64_t byteWaitUs = DelayMicroseconds(choices.delayChoice) + byteBusyUs;
    const bool ctsWait = section != Section::Runlist && SettingsChoiceHandshake(choices.settingsChoice);
    auto lastEnd = PaceClock::now();
    const std::string activity = m_capture ? captureActivity(context, kind, section) : std::string();
    // The deadline the pacing set for the next byte: the capture's due time.
    // A file or a transfer goes one byte a send: the deadline carries over.
    std::optional<PaceClock::time_point> due;
    const bool carriesDue = context.lease && (context.lease->activity == Activity::FileSend ||
                                              context.lease->activity == Activity::Transfer);
    if (m_capture && carriesDue && m_carriedDue.lease.lock() == context.lease && m_carriedDue.entry == index)
        due = m_carriedDue.at;

    for (char c : bytes) {
        if (ctsWait && !waitForCts(index, context)) return fail(context, device + " failed");
        const auto byte = static_cast<std::uint8_t>(c);
        const Outcome written = writeOne(index, byte, kind, context);
        if (written == Outcome::Dropped) return written;
        if (written == Outcome::Failed) return fail(context, device + " failed");
        if (m_capture) captureSent(index, device, byte, activity, due);
        echo(byte, context.lease);
        if (byteWaitUs > 0) {
            const auto gone = awaitGone(index, context);
            if (!gone) return fail(context, device + " failed");
            lastEnd = *gone + microseconds(byteWaitUs);
            due = lastEnd;
            if (carriesDue) m_carriedDue = {context.lease, index, lastEnd};
            waitUntilRunningEvents(lastEnd, context);
        }
        if (context.stopped(m_session)) break;
        if (byteWaitUs == 0 && PaceClock::now() - m_lastPump >= kUnpacedPumpInterval) pump();
        if (context.stopped(m_session)) break;
    }
    // The port went away under the send: what is left of it was not sent.
    if (const Port* port = portOf(index); !port || port->lost || !port->link->isOpen())
        return fail(context, device + " was unplugged");
    if (commandBusyUs > 0) {
        if (byteWaitUs == 0) {
            const auto gone = awaitGone(index, context);
            if (!gone) return fail(context, device + " failed");
            lastEnd = *gone;
        }
        WaitUntil(lastEnd + microseconds(commandBusyUs));
    } else if (Port* port = portOf(index)) {
        port->link->flush();
    }
    return Outcome::Sent;
}

}  // namespace kv3
