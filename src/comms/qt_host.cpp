/*
 * Implements the engine's Host by passing sends, key presses and line leases to the
 * SerialTransport and by running Qt's event loop for the engine's waits. Messages and line
 * failures go to optional handler callbacks; a message with no handler is logged as a warning
 * instead. MonitorTimer fires every 20 ms while started, polling the transport's ports for line
 * errors and draining received bytes into the monitor for the session.
 */
#include "comms/qt_host.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include "comms/event_wait.h"
#include "comms/logging.h"
#include "comms/monitor_history.h"
#include "comms/serial_transport.h"

namespace kv3 {

QtHost::QtHost(Session& session, SerialTransport& transport) : m_session(session), m_transport(transport) {}

void QtHost::sendToSection(const std::string& bytes, Section section) { m_transport.SendToSection(bytes, section); }

// Failed, and any result the switch does not list, both end up as KeyOutcome::Failed.
KeyOutcome QtHost::sendKey(std::uint8_t byte, Section section) {
    switch (m_transport.SendKey(byte, section)) {
    case SerialTransport::KeyResult::Sent: return KeyOutcome::Sent;
    case SerialTransport::KeyResult::Dropped: return KeyOutcome::Dropped;
    case SerialTransport::KeyResult::Failed: break;
    }
    return KeyOutcome::Failed;
}

Lease QtHost::acquireLine(Activity activity, Section section, const std::string& label, std::string* refusal) {
    return m_transport.AcquireLine(activity, section, label, refusal);
}

void QtHost::releaseLine(const Lease& lease) { m_transport.arbiter().release(lease); }

void QtHost::cancelLease(const Lease& lease) { m_transport.CancelLease(lease); }

void QtHost::processEvents() { QCoreApplication::processEvents(); }

void QtHost::waitForEvents(std::int64_t maxWaitUs) { WaitForEvents(maxWaitUs); }

void QtHost::processEventsUntil(std::int64_t deadlineUs) {
    // The lowered slack holds until return, so it covers the final WaitUntil as well.
    TimerSlackScope slack;
    // deadlineUs counts from PaceClock's epoch, as tickUs does, so this time point names the same
    // instant.
    const PaceClock::time_point deadline{std::chrono::microseconds(deadlineUs)};
    for (;;) {
        const std::int64_t left = deadlineUs - tickUs();
        // The last stretch is timed by WaitUntil; before it, events are
        // waited for a slice at a time.
        if (left <= kEventSliceUs + SleepMarginUs()) break;
        // Capping the wait at left minus one slice keeps each round out of the final stretch. Once
        // left is within a slice plus the sleep margin, the loop stops and WaitUntil times the
        // rest.
        waitForEvents(std::min(kEventSliceUs, left - kEventSliceUs));
    }
    // Pending events run once more, so none are left waiting through the precise final sleep.
    processEvents();
    WaitUntil(deadline);
}

std::int64_t QtHost::tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(PaceClock::now().time_since_epoch()).count();
}

std::int64_t QtHost::tickUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(PaceClock::now().time_since_epoch()).count();
}

void QtHost::showMessage(const std::string& text) {
    // With no handler set, the text is logged under lcComms; noquote keeps it free of added
    // quotes.
    if (messageHandler)
        messageHandler(text);
    else
        qCWarning(lcComms).noquote() << QString::fromStdString(text);
}

void QtHost::lineFailed() {
    if (lineFailedHandler) lineFailedHandler();
}

MonitorTimer::MonitorTimer(Session& session, MonitorModel& monitor, SerialTransport* transport, QObject* parent)
    : QObject(parent), m_session(session), m_monitor(monitor), m_transport(transport) {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MonitorTimer::tick);
}

void MonitorTimer::tick() {
    // The transport is optional; without one, only the receive ring is drained.
    if (m_transport) m_transport->PollLineErrors();
    m_monitor.DrainReceiveRing(m_session);
}

}  // namespace kv3
