// The sending half of the serial transport: SendToSection and its pacing,
// typed keys, and cancelling. The window's thread checks a send and hands
// it to the line thread as a job; the job writes and paces the bytes there.

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

#include "comms/event_wait.h"
#include "comms/line_thread.h"
#include "comms/monitor_history.h"
#include "comms/send_job.h"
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

void SerialTransport::echo(std::uint8_t byte, bool suppressed) {
    if (!m_monitor) return;
    m_monitor->lightTx();
    m_monitor->echoSent(byte, suppressed);
}

/// A job run on the caller's thread: its waits run the caller's events, as
/// every wait of the window did before there was a line thread.
class SerialTransport::CallerEnv final : public SendEnv {
public:
    CallerEnv(SerialTransport& t, const SendContext& context, const SendJob& job)
        : m_t(t), m_context(context), m_job(job) {}
    bool stopped() override { return m_context.stopped(m_t.m_session); }
    bool lineLost() override { return m_job.lease && m_job.lease->lost; }
    void pump() override { m_t.pump(); }
    bool pumpDue() override { return PaceClock::now() - m_t.m_lastPump >= kUnpacedPumpInterval; }
    void waitForEvents(std::int64_t maxWaitUs) override { m_t.waitForEvents(maxWaitUs); }
    void sleepUntil(PaceClock::time_point until, microseconds limit) override { SleepUntil(until, limit); }
    void waitAfterByte(PaceClock::time_point deadline) override {
        // A long wait runs events in slices up to its last stretch, which
        // WaitUntil times: a second's delay per byte keeps the window alive
        // and the next byte on time. A short one runs them once.
        auto left = [&] { return std::chrono::duration_cast<microseconds>(deadline - PaceClock::now()).count(); };
        if (left() > kLongByteWaitUs) {
            while (left() > kEventSliceUs + SleepMarginUs()) {
                m_t.waitForEvents(std::min(kEventSliceUs, left() - kEventSliceUs));
                // Nothing of this send follows: no need to hold the line to the end.
                if (stopped()) return;
            }
        }
        m_t.pump();
        WaitUntil(deadline);
    }
    void waitBusy(PaceClock::time_point deadline) override { WaitUntil(deadline); }
    void echo(std::uint8_t byte) override { m_t.echo(byte, m_job.echoSuppressed); }
    void showCtsWait(bool waiting) override {
        if (!m_job.lease) return;
        m_job.lease->waitingForCts = waiting;
        m_t.m_arbiter.leaseChanged(m_job.lease);
    }
    void lightTx() override {
        if (m_t.m_monitor) m_t.m_monitor->lightTx();
    }

private:
    SerialTransport& m_t;
    const SendContext& m_context;
    const SendJob& m_job;
};

/// A job run on the line thread: its waits read and stamp the lines as
/// bytes arrive and run what the window's thread asks of the links; what
/// the window shows is reported to it.
class SerialTransport::ThreadEnv final : public SendEnv {
public:
    ThreadEnv(SerialTransport& t, SendJob& job) : m_t(t), m_job(job), m_line(*t.m_line) {}
    bool stopped() override { return m_job.cancelled.load(std::memory_order_acquire); }
    bool lineLost() override { return m_job.lineLost.load(std::memory_order_acquire); }
    void pump() override { service(PaceClock::now()); }
    bool pumpDue() override { return PaceClock::now() - m_lastService >= kUnpacedPumpInterval; }
    void waitForEvents(std::int64_t maxWaitUs) override {
        service(PaceClock::now() + microseconds(std::clamp<std::int64_t>(maxWaitUs, 0, kEventSliceUs)));
    }
    void sleepUntil(PaceClock::time_point until, microseconds limit) override {
        service(std::min(until, PaceClock::now() + limit));
    }
    void waitAfterByte(PaceClock::time_point deadline) override {
        const bool longWait = deadline - PaceClock::now() > microseconds(kLongByteWaitUs);
        // Once at least, however short the wait: a call from the window's
        // thread (which blocks until it runs) must not wait for the whole send.
        service(PaceClock::now());
        // Sleeps on the lines until the last stretch, which WaitUntil times.
        for (;;) {
            const auto wake = deadline - microseconds(SleepMarginUs());
            if (PaceClock::now() >= wake) break;
            service(wake);
            if (longWait && stopped()) return;
        }
        WaitUntil(deadline);
    }
    void waitBusy(PaceClock::time_point deadline) override {
        service(PaceClock::now());
        for (;;) {
            const auto wake = deadline - microseconds(SleepMarginUs());
            if (PaceClock::now() >= wake) break;
            service(wake);
        }
        WaitUntil(deadline);
    }
    void echo(std::uint8_t byte) override {
        m_t.postEvent({LineEvent::Kind::Echo, 0, QByteArray(1, static_cast<char>(byte)), m_job.echoSuppressed});
    }
    void showCtsWait(bool waiting) override {
        if (m_job.lease) m_t.postEvent({LineEvent::Kind::CtsWait, 0, {}, waiting, {}, {}, m_job.lease});
    }
    void lightTx() override { m_t.postEvent({LineEvent::Kind::LightTx, 0}); }

private:
    void service(PaceClock::time_point until) {
        m_line.serviceUntil(until);
        m_lastService = PaceClock::now();
    }

    SerialTransport& m_t;
    SendJob& m_job;
    LineThread& m_line;
    PaceClock::time_point m_lastService = PaceClock::now();
};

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
    // The job stops before what it queued is thrown away, so nothing it
    // writes after the discard goes out.
    for (SendJob* job : m_jobs)
        if (job->lease == lease) job->cancelled.store(true, std::memory_order_release);
    const int entry = lease->portNumber < 0 ? 0 : FindPortEntry(lease->portNumber);
    if (entry == 0) return;
    if (Port* port = portOf(entry - 1)) {
        SerialLink* link = port->link.get();
        const int number = lease->portNumber;
        // On the line, at once: the capture takes back what was thrown away
        // before anything else is recorded there.
        lease->discarded += onLine([this, link, number] {
            const std::int64_t thrown = link->isOpen() ? link->discardOutput() : 0;
            if (const std::shared_ptr<Capture> capture = captureRef(); capture && thrown > 0)
                capture->retractSent(number, static_cast<std::uint64_t>(thrown));
            return thrown;
        });
    }
}

SerialTransport::Outcome SerialTransport::fail(const SendContext& context, const std::string& reason) {
    m_session.SendFailed = true;
    if (context.lease && !context.lease->ended()) {
        context.lease->failed = true;
        context.lease->endReason = reason;
    }
    return Outcome::Failed;
}

int SerialTransport::sectionEntry(Section section) const {
    const int s = static_cast<int>(section);
    if (s < 0 || s > 3) return -1;
    const std::int16_t number = SectionPort[static_cast<std::size_t>(s)];
    const int entry = number == -1 ? 0 : FindPortEntry(number);
    if (entry == 0 || !portOf(entry - 1)) return -1;
    return entry - 1;
}

bool SerialTransport::reopenForSend(int entryIndex, Section section, const SendContext& context, bool waitForConnect) {
    Port* port = portOf(entryIndex);
    // A port closed on purpose (port or USB setup) stays closed until its
    // owner opens it.
    if (!port->lost) return false;
    // What a lease started on the old connection does not go on on a new
    // one: a controller restarted meanwhile would get a transfer's rest
    // without its announcement.
    if (context.lease && context.lease->lost) return false;
    const std::uint64_t id = port->id;
    if (section == Section::Runlist && m_session.BusyFlag) {
        // A run that finds its port gone does not go on without it, and a
        // port that answers again is only taken before the run has lost it.
        if (ConfigurePort(entryIndex) && (!waitForConnect || awaitOpen(id, context))) return true;
        if (const int entry = entryOfId(id); entry >= 0 && !IsPortConnecting(entry)) runPortGone(entry);
        return false;
    }
    // Tried again now and then, so a device plugged back in works without a
    // restart.
    if (PaceClock::now() - port->lastOpenAttempt < kReopenInterval) return false;
    return ConfigurePort(entryIndex) && (!waitForConnect || awaitOpen(id, context));
}

void SerialTransport::runPortGone(int entryIndex) {
    if (m_session.LostRunPort.empty())
        m_session.LostRunPort = PortTable[static_cast<std::size_t>(entryIndex)].device.toStdString();
    m_session.BusyFlag = false;
}

bool SerialTransport::awaitOpen(std::uint64_t portId, const SendContext& context) {
    for (;;) {
        const int entry = entryOfId(portId);
        if (entry < 0) return false;
        if (!IsPortConnecting(entry)) return IsPortOpen(entry);
        if (context.stopped(m_session) || (context.lease && context.lease->lost)) return false;
        // The line thread rings when the outcome is in.
        if (m_wait || m_pump)
            waitForEvents(kEventSliceUs);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        drainLineEvents();
    }
}

// The job's side, on the line thread (or the caller's, in Caller mode):
// only the job, its link and the capture are touched here.

SerialTransport::Outcome SerialTransport::waitForCts(SendJob& job, SendEnv& env) {
    SerialLink& link = *job.link;
    bool waiting = false;
    auto show = [&](bool now) {
        if (waiting == now) return;
        waiting = now;
        env.showCtsWait(now);
    };
    // A key never waits longer than the line needs for one byte: a held
    // line must not hold the keyboard.
    const auto keyUntil =
        PaceClock::now() + std::max<PaceClock::duration>(microseconds(link.byteTimeUs()), kMinKeyWait);
    for (;;) {
        // A line that went away takes no byte; a cancel lets the awaited one go.
        if (!link.isOpen() || env.lineLost()) {
            show(false);
            return Outcome::Failed;
        }
        if (link.ctsHolding() || !job.ctsHolds || env.stopped()) {
            show(false);
            return Outcome::Sent;
        }
        if (job.kind == SendKind::Key && PaceClock::now() >= keyUntil) {
            show(false);
            return Outcome::Dropped;
        }
        show(true);
        // Modem lines raise no event: look again after at most a millisecond.
        // A key's short wait runs no events, so nothing (a Run) starts inside it.
        if (job.kind == SendKind::Key)
            env.sleepUntil(keyUntil, microseconds(100));
        else
            env.waitForEvents(kEventSliceUs);
        env.lightTx();
    }
}

SerialTransport::Outcome SerialTransport::writeOne(SendJob& job, SendEnv& env, std::uint8_t byte,
                                                   std::int64_t& handedNs) {
    SerialLink& link = *job.link;
    if (!link.isOpen()) return Outcome::Failed;
    // Bytes a second are about baud / 10.
    const std::int64_t limit = std::max<std::int64_t>(kMinQueued, link.lineSettings().baud * kQueuedMs / 10000);
    if (job.kind == SendKind::Key) {
        // A key must not hang the window on a line that does not move.
        if (link.pendingOutput() >= limit) {
            const auto until =
                PaceClock::now() + std::max<PaceClock::duration>(microseconds(link.byteTimeUs()), kMinKeyWait);
            while (link.pendingOutput() >= limit) {
                if (PaceClock::now() >= until) return Outcome::Dropped;
                link.flush();
                SleepUntil(until, microseconds(100));
            }
        }
        // Stamped as it is handed over: the far end may read it before
        // writeByte returns.
        handedNs = CaptureNowNs();
        return link.writeByte(byte) ? Outcome::Sent : Outcome::Failed;
    }
    // Every sender waits for room, one byte per call ones (file sends) too,
    // or a file would pile up here at once and its progress and cancel would
    // mean nothing. The end of the send's own lease ends the wait; this byte
    // still goes.
    while (link.pendingOutput() >= limit) {
        if (env.stopped()) break;
        link.flush();
        env.waitForEvents(kEventSliceUs);
        if (!link.isOpen()) return Outcome::Failed;
    }
    // Stamped as it is handed over: the far end may read it before
    // writeByte returns.
    handedNs = CaptureNowNs();
    return link.writeByte(byte) ? Outcome::Sent : Outcome::Failed;
}

std::optional<PaceClock::time_point> SerialTransport::awaitGone(SendJob& job, SendEnv& env) {
    SerialLink& link = *job.link;
    // Stamped as the byte is handed over: the far end may have it before
    // the write returns.
    const auto written = PaceClock::now();
    link.flush();
    const auto onTheLine = written + microseconds(link.byteTimeUs());
    auto step = microseconds(50);
    for (;;) {
        const DrainState state = link.drainStatus();
        const auto now = PaceClock::now();
        if (state == DrainState::Failed) return std::nullopt;
        // The driver answers a little after the byte has gone; on an idle
        // line the byte's own time says better when that was.
        if (state == DrainState::Drained) return now <= onTheLine + kDrainTolerance ? onTheLine : now;
        if (now - written >= kHeldLimit || env.stopped()) return now;
        if (now < onTheLine) {
            env.sleepUntil(onTheLine, microseconds(kEventSliceUs));
        } else if (now - written < milliseconds(1)) {
            env.sleepUntil(now + step, step);
            step = std::min<microseconds>(step * 2, microseconds(kEventSliceUs));
        } else {
            // Held back: the window keeps working while it waits.
            env.waitForEvents(kEventSliceUs);
        }
    }
}

SerialTransport::Outcome SerialTransport::runJob(SendJob& job, SendEnv& env) {
    SerialLink& link = *job.link;
    const auto failed = [&] {
        job.linkClosed = !link.isOpen();
        return Outcome::Failed;
    };
    if (job.bytes.empty()) {
        // No byte to pace, but the command's own busy time still holds the
        // line, as for a command whose template gave nothing.
        if (job.commandBusyUs > 0) {
            auto start = PaceClock::now();
            if (link.isOpen()) {
                const auto gone = awaitGone(job, env);
                if (!gone) return failed();
                start = *gone;
            }
            env.waitBusy(start + microseconds(job.commandBusyUs));
        }
        return Outcome::Sent;
    }
    auto lastEnd = PaceClock::now();
    // The deadline the pacing set for the next byte: the capture's due time.
    std::optional<PaceClock::time_point> due = job.due;
    for (char c : job.bytes) {
        if (job.ctsWait) {
            const Outcome cts = waitForCts(job, env);
            if (cts == Outcome::Dropped) return cts;
            if (cts == Outcome::Failed) return failed();
        }
        const auto byte = static_cast<std::uint8_t>(c);
        std::int64_t handedNs = 0;
        const Outcome written = writeOne(job, env, byte, handedNs);
        if (written == Outcome::Dropped) return written;
        if (written == Outcome::Failed) return failed();
        if (job.capture) captureSent(job, byte, handedNs, due);
        if (job.byteWaitUs > 0) {
            const auto gone = awaitGone(job, env);
            // The echo after the byte is out: it is for the eye, and the
            // gap should not carry its cost.
            env.echo(byte);
            if (!gone) return failed();
            lastEnd = *gone + microseconds(job.byteWaitUs);
            due = lastEnd;
            job.lastDue = lastEnd;
            env.waitAfterByte(lastEnd);
        } else {
            env.echo(byte);
        }
        if (env.stopped()) break;
        if (job.byteWaitUs == 0 && env.pumpDue()) env.pump();
        if (env.stopped()) break;
    }
    // The port went away under the send: what is left of it was not sent.
    if (!link.isOpen() || env.lineLost()) {
        job.linkClosed = true;
        job.unplugged = true;
        return Outcome::Failed;
    }
    if (job.commandBusyUs > 0) {
        if (job.byteWaitUs == 0) {
            const auto gone = awaitGone(job, env);
            if (!gone) return failed();
            lastEnd = *gone;
        }
        env.waitBusy(lastEnd + microseconds(job.commandBusyUs));
    } else {
        link.flush();
    }
    return Outcome::Sent;
}

void SerialTransport::waitForJob(SendJob& job, const SendContext& context) {
    // Nothing to wait for but the job's end and the window's own events:
    // the line thread wakes this loop when it is done.
    while (!job.done.load(std::memory_order_acquire)) {
        if (m_wait || m_pump)
            waitForEvents(kEventSliceUs);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        drainLineEvents();
        if (context.stopped(m_session)) job.cancelled.store(true, std::memory_order_release);
        if (context.lease && context.lease->lost) job.lineLost.store(true, std::memory_order_release);
    }
    drainLineEvents();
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
    int index = sectionEntry(section);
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
    if (bytes.empty() && commandBusyUs == 0) return Outcome::Sent;
    if (!bytes.empty()) {
        // A key never waits for a network line to connect; any other send
        // waits for the outcome with the window's events running.
        const bool waits = kind != SendKind::Key;
        const std::uint64_t id = portOf(index)->id;
        const bool wasConnecting = IsPortConnecting(index);
        bool ready = wasConnecting ? waits && awaitOpen(id, context)
                                   : IsPortOpen(index) || reopenForSend(index, section, context, waits);
        index = entryOfId(id);
        if (index >= 0 && IsPortConnecting(index)) {
            if (!waits) return Outcome::Dropped;
            ready = false;
        }
        if (!ready) {
            const Port* port = portOf(index);
            // A run whose port never connected ends as one whose port went.
            if (wasConnecting && port && port->lost && section == Section::Runlist && m_session.BusyFlag)
                runPortGone(index);
            return fail(context, !port || port->lost ? device + " is not there (unplugged?)" : device + " is closed");
        }
    }

    const PortAssignment choices = PortTable[static_cast<std::size_t>(index)];
    SendJob job;
    job.link = portOf(index)->link;
    job.bytes = bytes;
    job.kind = kind;
    job.byteWaitUs = DelayMicroseconds(choices.delayChoice) + byteBusyUs;
    job.commandBusyUs = commandBusyUs;
    job.ctsWait = section != Section::Runlist && SettingsChoiceHandshake(choices.settingsChoice);
    // Without a lease only a run's send waits in software (BusyFlag).
    job.ctsHolds = context.lease || m_session.BusyFlag;
    job.portNumber = choices.portNumber;
    job.device = device;
    job.capture = captureRef() != nullptr;
    if (job.capture) job.activity = captureActivity(context, kind, section);
    job.echoSuppressed = context.lease ? !context.lease->echo : m_session.EchoSuppressed;
    job.lease = context.lease;
    // A file or a transfer goes one byte a send: the deadline carries over.
    const bool carriesDue = context.lease && (context.lease->activity == Activity::FileSend ||
                                              context.lease->activity == Activity::Transfer);
    if (job.capture && carriesDue && m_carriedDue.lease.lock() == context.lease && m_carriedDue.entry == index)
        job.due = m_carriedDue.at;

    m_jobs.push_back(&job);
    if (m_line) {
        m_line->post([this, &job] {
            ThreadEnv env(*this, job);
            TimerSlackScope lineSlack;
            job.outcome = runJob(job, env);
            job.done.store(true, std::memory_order_release);
            // Wakes the window's thread if it sleeps waiting for this.
            ringReport();
        });
        waitForJob(job, context);
    } else {
        CallerEnv env(*this, context, job);
        job.outcome = runJob(job, env);
    }
    std::erase(m_jobs, &job);

    if (carriesDue && job.lastDue) m_carriedDue = {context.lease, index, *job.lastDue};
    if (job.outcome == Outcome::Dropped) return Outcome::Dropped;
    // The port went away under the send: what is left of it was not sent.
    const Port* port = portOf(index);
    const bool gone = !port || port->link != job.link || port->lost;
    if (job.outcome == Outcome::Failed)
        return fail(context,
                    job.unplugged || (job.linkClosed && gone) ? device + " was unplugged" : device + " failed");
    if (gone && !bytes.empty()) return fail(context, device + " was unplugged");
    return Outcome::Sent;
}

}  // namespace kv3
