#pragma once

#include <QObject>

#include <cstdint>
#include <string>

#include "engine/session.h"

namespace kv3 {

/// Sends whole files byte by byte on a Section, as "Send File", a dropped
/// file and F1 do, under a lease on the Section's line. One SendToSection
/// call per byte, so the port's delay paces it, and pending events run after
/// every byte, so the monitors, Esc and "Cancel" keep working. The bytes are
/// not echoed to the transmit monitor.
class FileSender : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Sent,        ///< every byte went out
        Empty,       ///< the file has no bytes; nothing was done
        Unreadable,  ///< the file cannot be read; nothing was sent
        Cancelled,   ///< Esc or "Cancel": the byte in flight completed, nothing after it
        Failed,      ///< no port for the Section, the port failed or went away; stopped at that byte
        Busy,        ///< another activity holds the line; nothing was done
    };
    struct Result {
        Outcome outcome = Outcome::Sent;
        std::int64_t bytesSent = 0;
        std::int64_t length = 0;
        /// Why the file could not be read, why it stopped ("/dev/ttyUSB0 was
        /// unplugged"), or what holds the line.
        std::string error;
    };

    FileSender(RunContext& run, Host& host, QObject* parent = nullptr) : QObject(parent), m_run(run), m_host(host) {}

    /// `SendFile`: reads the file whole and sends it on `section` (the
    /// Section of the mode the send started in; changing the mode meanwhile
    /// does not move it).
    Result SendFile(const std::string& path, Section section);

    /// Esc or the "Cancel" caption: ends this file send after the byte in
    /// flight and throws away what it has queued. Nothing else is touched,
    /// and with no file going it does nothing.
    void cancel();
    /// True while a file is being sent: the button reads "Cancel".
    bool sending() const { return m_lease != nullptr; }

signals:
    /// The send has started: show the progress bar (1..length) and caption the button "Cancel".
    void started(std::int64_t length);
    /// Byte `position` (1..length) is about to go out.
    void progress(std::int64_t position);
    /// The send has ended, however: hide the bar, caption the button "Send File".
    void finished(const kv3::FileSender::Result& result);

private:
    RunContext& m_run;
    Host& m_host;
    Lease m_lease;
};

/// "Stopped after 1,204 of 4,096 bytes: /dev/ttyUSB0 was unplugged", "File
/// send cancelled after 1,204 of 5,000,000 bytes": what the user is told
/// when a file send ends early; empty when it sent everything or never began.
std::string FileSendEndText(const FileSender::Result& result);

/// 1204 as "1,204".
std::string GroupedNumber(std::int64_t value);

}  // namespace kv3
