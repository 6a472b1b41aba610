#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comms/capture.h"
#include "comms/line_arbiter.h"
#include "comms/pacing.h"
#include "comms/serial_link.h"
#include "engine/session.h"

class QSocketNotifier;

namespace kv3 {

class LineThread;
class MonitorModel;

/// Where the links live. OwnThread: on a line thread of the transport's own
/// (the program). Caller: on the thread that made the transport, and a send
/// paces there while running its events (tests whose fake links the test
/// drives between two rounds of events).
enum class LineMode : std::uint8_t { OwnThread, Caller };

inline constexpr int kSettingsChoiceCount = 30;
inline constexpr int kDelayChoiceCount = 6;
/// Settings choice -1: open the port without touching its line settings.
inline constexpr std::int16_t kViaTamrixChoice = -1;
inline constexpr const char* kViaTamrixCaption = "Via Tamrix device";
/// Port numbers the PortTable can hold.
inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastTablePortNumber = 16;

/// "4800,N,No handshake" ... "115200,E,Handshake"; empty outside 0..29.
std::string SettingsChoiceCaption(int choice);
/// "4800,N,8,1" ... "115200,E,8,1"; empty outside 0..29.
std::string SettingsChoiceString(int choice);
/// Odd choices use RTS/CTS handshake.
inline bool SettingsChoiceHandshake(int choice) { return choice >= 0 && choice % 2 == 1; }
/// The line settings of a choice 0..29 (choice -1 and others: 9600,N, no handshake).
LineSettings LineSettingsForChoice(int choice);
/// The choice for baud, parity and handshake, or -1 when the baud is not one
/// of 4800, 9600, 19200, 38400, 115200.
int SettingsChoiceFor(std::int32_t baud, Parity parity, bool handshake);
/// "0ms", "1ms", "10ms", "0.1s", "0.5s", "1s"; empty outside 0..5.
std::string DelayChoiceCaption(int choice);
/// 0, 1000, 10000, 100000, 500000, 1000000; 0 outside 0..5 (a stored -1 acts as "0ms").
std::int64_t DelayMicroseconds(int choice);
/// The delay choice with that caption, or -1.
int DelayChoiceForCaption(const std::string& caption);

/// One port of the PortTable.
struct PortAssignment {
    std::int16_t portNumber = 0;
    bool present = false;
    std::int16_t settingsChoice = 0;
    std::int16_t delayChoice = 0;
    bool isRS232 = false;
    /// The device behind the number (/dev/ttyUSB0, a by-id link, a socat link).
    QString device;
};

/// A port's choices as stored in the settings ("portbaud<n>", "portdelay<n>").
struct StoredPortChoice {
    std::int16_t portNumber = 0;
    std::int16_t settingsChoice = 0;
    std::int16_t delayChoice = 0;
    bool operator==(const StoredPortChoice&) const = default;
};

/// A device the port catalogue found, with its number.
struct PortCandidate {
    std::int16_t portNumber = 0;
    QString device;
    /// On a USB bus (the catalogue's flag): the entry's isRS232 is its opposite.
    bool usb = false;
    /// The number belonged to another device until this scan: nothing stored
    /// for the number (choices, Sections) is this device's.
    bool reused = false;
};

/// A port that should be open and could not be opened.
struct UnopenedPort {
    std::int16_t portNumber = 0;
    QString device;
    /// Why, as the serial service put it; not part of which port it is.
    QString reason = {};
    bool operator==(const UnopenedPort& o) const { return portNumber == o.portNumber && device == o.device; }
};

/// Owns every serial port: the PortTable, the Section assignments, the open
/// links, the pacing of outgoing bytes and the receive path into the rings.
/// Its functions are called on the user-interface thread; the links live on
/// the line thread, which writes and paces a send's bytes, and reads and
/// stamps received bytes as they arrive. A send waits for its job with the
/// window's events running; received bytes reach the rings and the monitors
/// when the window's thread next runs its events.
class SerialTransport {
public:
    explicit SerialTransport(Session& session, SerialLinkFactory factory = CreateQtSerialLink,
                             LineMode mode = LineMode::OwnThread);
    ~SerialTransport();
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    std::vector<PortAssignment> PortTable;
    /// Port number per Section (Runlist, Terminal, Snippet, Program); -1 is "Off".
    std::array<std::int16_t, 4> SectionPort{-1, -1, -1, -1};

    /// The transmit monitor to echo into and the indicators to light; may be null.
    void setMonitor(MonitorModel* monitor) { m_monitor = monitor; }
    /// Runs pending events between bytes; QCoreApplication::processEvents by default.
    void setEventPump(std::function<void()> pump) { m_pump = std::move(pump); }
    /// Runs pending events and waits up to the given microseconds for more
    /// (never more than a millisecond): the transport's waits for CTS, for
    /// room in a full queue and for a byte held back by the line call it
    /// between two looks. Default: WaitForEvents, or, when only a pump is
    /// set, the pump followed by a short sleep.
    void setEventWait(std::function<void(std::int64_t maxWaitUs)> wait) { m_wait = std::move(wait); }
    /// Where messages the user must see go (permission problems). Each device
    /// is reported once per program run. Default: stderr.
    void setMessageSink(std::function<void(const std::string&)> sink) { m_message = std::move(sink); }
    /// Sees every received byte as it reaches the rings (a headless run's
    /// failure texts).
    void setReceiveTap(std::function<void(const QByteArray&)> tap) { m_receiveTap = std::move(tap); }
    /// Where line errors go as their fixed texts, besides the receive window.
    void setLineErrorSink(std::function<void(const std::string&)> sink) { m_lineError = std::move(sink); }

    /// Empties the table, then, for the candidates numbered 1 to 16 in order of
    /// number, appends an entry for each one that opens (present; isRS232 from
    /// the candidate's USB flag; choices from `stored`, else 0 and 0) and keeps
    /// it open with 9600,N,8,1.
    void OpenPortsAtStartup(const std::vector<PortCandidate>& candidates, const std::vector<StoredPortChoice>& stored);
    /// The port scan of Port Setup (on its opening and on "Refresh Ports"):
    /// closes every port numbered 1 to 16 and marks it absent; then each
    /// candidate numbered 1 to 16 that can be opened now is marked present
    /// (isRS232 from its USB flag), or appended as a new entry with choices 0
    /// and 0 when the table has no entry with its number; finally every present
    /// entry is opened again with its settings (ConfigurePort). Entries keep
    /// their order and choices; absent ones stay closed. A number whose device
    /// changed (the catalogue gave it to another adapter) follows the device
    /// and starts afresh: choices 0 and 0, and every Section on that number is
    /// set to -1, so nothing goes to a device the user never chose. Returns the
    /// entries that were given to another device.
    std::vector<int> RescanPorts(const std::vector<PortCandidate>& candidates);
    /// Adds an entry for a numbered device that is not present now (a
    /// Section's port whose adapter is unplugged), in the order of numbers, with
    /// its stored choices. It stays absent and closed; sends try it again now
    /// and then, so it is used again as soon as the device is back. Does
    /// nothing when the number has an entry. Call it before the first send.
    void AddAbsentPort(std::int16_t portNumber, const QString& device, std::int16_t settingsChoice,
                       std::int16_t delayChoice);
    /// Configures the port of each Section that has an entry (present or not;
    /// an absent one stays closed), or sets the Section to -1 when the table
    /// has no entry with its number.
    void ConfigureSectionPorts();
    /// Closes the port of the entry, applies its settings choice (unless -1)
    /// and reopens it. Returns whether it is open afterwards; `error`, when
    /// given, gets the reason it did not open.
    bool ConfigurePort(int entryIndex, QString* error = nullptr);
    /// Entry index + 1 of the entry with that number, 0 when there is none.
    int FindPortEntry(int portNumber) const;

    /// Sends bytes on a Section with the pacing of its port, under the
    /// arbiter's current lease (the activity whose code runs now). A send
    /// on a line that another activity holds is refused. Under a lease the
    /// whole string goes; without one (a caller that took none) only its
    /// first byte, unless BusyFlag is set. Processes events between bytes.
    /// Failures set Session::SendFailed and mark the lease failed with the
    /// reason; a cancelled or lost lease sends nothing more.
    ///
    /// Pacing: on the Runlist, each byte waits its command's ByteBusyTime plus
    /// the port's delay after it has left the line, and the last one the
    /// command's CommandBusyTime as well (busy times are copied when the send
    /// starts). The per-byte wait runs events until its last stretch, which is
    /// slept and spun to the deadline (WaitUntil); the command's busy time
    /// runs none. A byte counts as gone one character time after it was
    /// written, unless the driver shows it was held back longer (flow
    /// control, a slow adapter): then from when it has gone. Waiting for
    /// that, for CTS and for room in a full queue processes events in steps
    /// of at most a millisecond.
    ///
    /// Without pacing at most about 50 ms of the line's speed is queued, so
    /// progress follows the wire and Stop leaves little behind.
    ///
    /// A run's port that goes away ends the run: BusyFlag is cleared and
    /// Session::LostRunPort names the device. A lease whose port went away
    /// never sends on it again, even when it comes back; a new activity tries
    /// it again (at most every half second).
    void SendToSection(const std::string& bytes, Section section);

    enum class KeyResult { Sent, Dropped, Failed };
    /// A typed key (Terminal, Program): one byte on the Section, under the
    /// current lease as SendToSection sends, but never waiting longer than
    /// the line needs for one byte (at least a millisecond): when the queue
    /// stays full, the key is dropped. Failed sets SendFailed, as
    /// SendToSection does.
    KeyResult SendKey(std::uint8_t byte, Section section);

    /// Records every byte sent and received on every port from now on, with
    /// its activity and stamps, into `path` (see Capture). A capture already
    /// on is stopped first. False with `error` when the file cannot be opened.
    bool StartCapture(const std::string& path, const CaptureOptions& options, std::string* error = nullptr);
    /// Ends the capture and closes its file; what it recorded. Nothing when
    /// no capture was on.
    std::optional<Capture::Summary> StopCapture();
    /// The capture on now, or null.
    const Capture* capture() const {
        const std::lock_guard lock(m_captureMutex);
        return m_capture.get();
    }
    /// A capture whose file failed is ended here, its message sent to the
    /// capture sink (else the message sink). The sends and receives look
    /// themselves; an idle window calls this from a timer.
    void CheckCapture();
    /// Where a capture that stopped by itself says so. Default: the message sink.
    void setCaptureStoppedSink(std::function<void(const std::string&)> sink) { m_captureStopped = std::move(sink); }

    /// The lines' owner: who holds which port.
    LineArbiter& arbiter() { return m_arbiter; }
    const LineArbiter& arbiter() const { return m_arbiter; }
    /// A lease on the port of `section` (every line for Port Setup and USB
    /// I/O Setup); null with `refusal` when another activity holds it.
    Lease AcquireLine(Activity activity, Section section, const std::string& label, std::string* refusal = nullptr);
    /// Stop, Esc or Cancel for one lease: its waits give up, and what is
    /// still queued on its port is thrown away (in the program and in the
    /// driver). The byte being sent completes; nothing of it follows. Every
    /// other lease and port is left alone.
    void CancelLease(const Lease& lease);

    /// Adds an entry for a device outside the catalogue (the CLI's --port,
    /// a device the user names) and opens it with its choices. An entry with
    /// the same number is replaced in place (its port closed first); otherwise
    /// the entry is appended. Returns the entry index, or -1 when the device
    /// could not be opened (`error` says why): the table is then as before, and
    /// a replaced entry's port is open again if it was.
    int AddPort(std::int16_t portNumber, const QString& device, std::int16_t settingsChoice, std::int16_t delayChoice,
                QString* error = nullptr);
    /// Takes an entry out of the table (a device the user no longer wants
    /// listed), closing its port; later entries move up one place. Section
    /// assignments are by number and are not changed.
    void RemovePort(int entryIndex);
    /// Marks every entry absent after closing its port (scans, USB setup).
    void CloseAllPorts();
    /// Closes one entry's port; it stays present. A port closed here stays
    /// closed (its sends fail) until ConfigurePort opens it; only a port that
    /// went away by itself is opened again by the next send.
    void ClosePort(int entryIndex);
    bool IsPortOpen(int entryIndex) const;
    /// A network line whose open is under way: it is neither open nor
    /// failed yet. Sends on it wait for the outcome with the window's events
    /// running; a typed key is dropped.
    bool IsPortConnecting(int entryIndex) const;
    /// Called on the window's thread whenever a port's open ends by itself
    /// (a network line connected or failed); returns a token for
    /// RemovePortStateListener.
    int AddPortStateListener(std::function<void()> listener);
    void RemovePortStateListener(int token);
    /// Writes out everything queued and waits until it has left (end of a CLI
    /// run), for as long as the line keeps taking bytes. False when a port
    /// failed or its line stopped taking bytes with some still queued.
    bool DrainAll();
    /// Asks every open port for line errors counted by the driver; the monitor
    /// timer calls this.
    void PollLineErrors();
    /// Why the last open of the device failed, with the fix; null when its
    /// last open succeeded or it was never tried.
    const PortDiagnosis* OpenFailureOf(const QString& device) const;
    /// Every device whose last open failed, by device path.
    const std::map<QString, PortDiagnosis>& OpenFailures() const { return m_openFailures; }

private:
    struct Port {
        std::shared_ptr<SerialLink> link;
        // Names the port in what the line thread reports: entries move.
        std::uint64_t id = 0;
        PaceClock::time_point lastOpenAttempt{};
        // The device went away by itself (not closed on purpose): sends try
        // to open it again.
        bool lost = false;
        // A network line: its opens are started on the line thread, and the
        // outcome comes back as a report.
        bool slowOpen = false;
        bool connecting = false;
        // Which open a reported outcome belongs to: every close or new open
        // makes the older ones stale.
        std::uint64_t openTicket = 0;
    };
    enum class SendKind { Normal, Key };
    enum class Outcome { Sent, Dropped, Failed };
    struct SendJob;
    class SendEnv;
    class CallerEnv;
    class ThreadEnv;
    /// What the line thread tells the window's thread.
    struct LineEvent {
        enum class Kind : std::uint8_t { Received, Echo, LineError, Lost, CtsWait, LightTx, Opened } kind;
        std::uint64_t port = 0;
        QByteArray bytes = {};
        bool flag = false;
        LineError error = LineError::UnexpectedError;
        QString reason = {};
        Lease lease = {};
        OpenFailure why = OpenFailure::None;
        std::uint64_t ticket = 0;
    };

    Port* portOf(int entryIndex) const;
    int entryOfId(std::uint64_t id) const;
    /// Opens the entry's port; true when it is open or, for a network
    /// line, connecting (its outcome arrives later, see settleOpen).
    bool openEntry(int entryIndex, QString* error = nullptr);
    bool settleOpen(int entryIndex, bool opened, OpenFailure why, const QString& message, QString* error);
    /// Closes the entry's link, abandoning an open under way.
    void closeLink(Port& port);
    void portStateChanged();
    std::shared_ptr<SerialLink> makeLink(const QString& device);
    std::unique_ptr<Port> makePort(const QString& device);
    void attach(int entryIndex);
    void reportOpenFailure(const QString& device, OpenFailure why, const QString& message, const SerialLink& link);
    void rememberOpenFailure(const QString& device, const QString& message, const SerialLink& link);
    /// Runs `f` where the links live and returns its result.
    template <typename F>
    auto onLine(F&& f) -> std::invoke_result_t<F&>;

    // The line's side of receiving: stamped and captured where it is read.
    void lineReceived(std::uint64_t id, int portNumber, const std::string& device, const QByteArray& bytes);
    void postEvent(LineEvent&& event);
    /// The window's side: what the line thread reported, in order.
    void drainLineEvents();
    void deliverReceived(const QByteArray& bytes);
    std::shared_ptr<Capture> captureRef() const;

    void lineError(LineError error);
    void portLost(int entryIndex, const QString& reason);
    /// Whether a send should give up: its lease ended, or, for a run's send
    /// or one without a lease, BusyFlag dropped (Stop, a failed line).
    struct SendContext {
        Lease lease;
        bool followsBusy = false;
        bool stopped(const Session& session) const {
            return (lease && lease->ended()) || (followsBusy && !session.BusyFlag);
        }
    };
    Outcome send(const std::string& bytes, Section section, SendKind kind);
    Outcome runJob(SendJob& job, SendEnv& env);
    void waitForJob(SendJob& job, const SendContext& context);
    std::string captureActivity(const SendContext& context, SendKind kind, Section section) const;
    void captureSent(const SendJob& job, std::uint8_t byte, std::int64_t handedNs,
                     std::optional<PaceClock::time_point> due);
    Outcome fail(const SendContext& context, const std::string& reason);
    int sectionEntry(Section section) const;
    bool reopenForSend(int entryIndex, Section section, const SendContext& context, bool waitForConnect);
    void runPortGone(int entryIndex);
    /// Runs the window's events until the port's open has an outcome or the
    /// send is stopped; whether it is open then.
    bool awaitOpen(std::uint64_t portId, const SendContext& context);
    Outcome waitForCts(SendJob& job, SendEnv& env);
    Outcome writeOne(SendJob& job, SendEnv& env, std::uint8_t byte, std::int64_t& handedNs);
    std::optional<PaceClock::time_point> awaitGone(SendJob& job, SendEnv& env);
    void echo(std::uint8_t byte, bool suppressed);
    void pump();
    void waitForEvents(std::int64_t maxWaitUs);

    Session& m_session;
    SerialLinkFactory m_factory;
    // Before the ports: links are deleted on the line thread.
    std::unique_ptr<LineThread> m_line;
    // The line thread rings this (an eventfd) when it has something to
    // report; a notifier on the window's thread then drains the reports.
    int m_reportFd = -1;
    std::unique_ptr<QSocketNotifier> m_reportNotifier;
    void ringReport();
    std::vector<std::unique_ptr<Port>> m_ports;
    std::uint64_t m_nextPortId = 1;
    MonitorModel* m_monitor = nullptr;
    std::function<void()> m_pump;
    std::function<void(std::int64_t)> m_wait;
    LineArbiter m_arbiter;
    std::function<void(const std::string&)> m_message;
    std::function<void(const std::string&)> m_lineError;
    std::function<void(const QByteArray&)> m_receiveTap;
    std::set<QString> m_reportedDevices;
    std::map<QString, PortDiagnosis> m_openFailures;
    PaceClock::time_point m_lastPump{};
    // Recorded into by the line thread; started and stopped here.
    mutable std::mutex m_captureMutex;
    std::shared_ptr<Capture> m_capture;
    std::mutex m_eventMutex;
    std::vector<LineEvent> m_events;
    bool m_drainPosted = false;
    // The sends under way (nested ones too), so a cancel reaches their jobs.
    std::vector<SendJob*> m_jobs;
    struct CarriedDue {
        std::weak_ptr<LineLease> lease;
        int entry = -1;
        PaceClock::time_point at{};
    } m_carriedDue;
    std::function<void(const std::string&)> m_captureStopped;
    std::map<int, std::function<void()>> m_portStateListeners;
    int m_nextListener = 1;
};

}  // namespace kv3
