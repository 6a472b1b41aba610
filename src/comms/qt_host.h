#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>

#include "engine/session.h"

namespace kv3 {

class SerialTransport;
class MonitorModel;

/// The engine's Host over the serial transport and the Qt event loop. Used
/// by the CLI and the GUI; the GUI turns the message and the line failure
/// into dialogs.
class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    explicit QtHost(SerialTransport& transport);

    void sendToSection(const std::string& bytes, Section section) override;
    /// SerialTransport::SendKey.
    KeyOutcome sendKey(std::uint8_t byte, Section section) override;
    /// The transport's arbiter: SerialTransport::AcquireLine.
    Lease acquireLine(Activity activity, Section section, const std::string& label, std::string* refusal) override;
    void releaseLine(const Lease& lease) override;
    /// SerialTransport::CancelLease.
    void cancelLease(const Lease& lease) override;
    void processEvents() override;
    /// WaitForEvents: returns once events have run, or after at most a millisecond.
    void waitForEvents(std::int64_t maxWaitUs) override;
    /// Waits for events in slices of at most a millisecond (through
    /// waitForEvents, so a subclass sees every round) and ends at the
    /// deadline with WaitUntil's precision. The timer slack is lowered meanwhile.
    void processEventsUntil(std::int64_t deadlineUs) override;
    std::int64_t tickMs() override;
    std::int64_t tickUs() override;
    /// Raises `message`; with nothing connected, the text goes to stderr.
    void showMessage(const std::string& text) override;
    /// Raises `lineFailure`.
    void lineFailed() override;

    SerialTransport& transport() { return m_transport; }

signals:
    /// A message for the user (the run's "Message" line, a refused start).
    void message(const std::string& text);
    /// A run line's send failed; the run has already ended. Handlers run
    /// before the engine goes on, so a modal dialog here holds it.
    void lineFailure();

private:
    SerialTransport& m_transport;
};

/// The 20 ms monitor timer: drains the MonitorRxRing of `rings` into the receive history,
/// counts the indicators down and polls the ports for line errors. Runs
/// whenever events are processed.
class MonitorTimer : public QObject {
    Q_OBJECT
public:
    MonitorTimer(ReceiveRings& rings, MonitorModel& monitor, SerialTransport* transport, QObject* parent = nullptr);
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    /// One tick now (used at the end of a run to show the last bytes).
    void tick();

private:
    ReceiveRings& m_rings;
    MonitorModel& m_monitor;
    SerialTransport* m_transport;
    QTimer m_timer;
};

}  // namespace kv3
