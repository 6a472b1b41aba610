#pragma once
// One send as the line thread carries it out: what the window's thread hands
// over, how it is stopped, and what comes back. Internal to the transport.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "comms/line_thread.h"
#include "comms/serial_transport.h"

namespace kv3 {

struct SerialTransport::SendJob {
    // Handed over; not changed while the job runs.
    std::shared_ptr<SerialLink> link;
    std::string bytes;
    SendKind kind = SendKind::Normal;
    std::int64_t byteWaitUs = 0;
    std::int64_t commandBusyUs = 0;
    /// Wait in software for CTS before each byte, and whether a low CTS
    /// holds this send at all (a lease, or a run without one).
    bool ctsWait = false;
    bool ctsHolds = false;
    /// For the capture and the transmit monitor.
    int portNumber = 0;
    std::string device;
    std::string activity;
    bool capture = false;
    bool echoSuppressed = false;
    /// Shown as waiting for CTS; only passed back, never read on the line.
    Lease lease;
    std::optional<PaceClock::time_point> due;

    // Set by the window's thread while the job runs.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> lineLost{false};

    // Results, read once `done` is set.
    Outcome outcome = Outcome::Sent;
    /// The link was closed when the job failed (unplugged, or closed under it).
    bool linkClosed = false;
    /// The port went away under the send (found after its last byte).
    bool unplugged = false;
    /// The deadline the last paced byte set: the next byte's due time.
    std::optional<PaceClock::time_point> lastDue;
    std::atomic<bool> done{false};
};

/// Where a job's waits go: on the line thread they read and stamp the
/// lines; on the caller's thread they run its events.
class SerialTransport::SendEnv {
public:
    virtual ~SendEnv() = default;
    virtual bool stopped() = 0;
    /// The line went away under the send: it sends nothing more.
    virtual bool lineLost() = 0;
    /// Runs pending events once.
    virtual void pump() = 0;
    /// Whether an unpaced send should run events now: none ran for a while.
    virtual bool pumpDue() = 0;
    /// Runs events and waits up to `maxWaitUs` (at most a millisecond) for more.
    virtual void waitForEvents(std::int64_t maxWaitUs) = 0;
    /// Sleeps to `until`, or for at most `limit`, whichever comes first.
    virtual void sleepUntil(PaceClock::time_point until, std::chrono::microseconds limit) = 0;
    /// The wait after a paced byte: to the deadline exactly; a long one
    /// ends early on a stop.
    virtual void waitAfterByte(PaceClock::time_point deadline) = 0;
    /// The command's busy time: to the deadline exactly, whatever happens.
    virtual void waitBusy(PaceClock::time_point deadline) = 0;
    virtual void echo(std::uint8_t byte) = 0;
    virtual void showCtsWait(bool waiting) = 0;
    virtual void lightTx() = 0;
};

template <typename F>
auto SerialTransport::onLine(F&& f) -> std::invoke_result_t<F&> {
    if (m_line) return m_line->call(f);
    return f();
}

}  // namespace kv3
