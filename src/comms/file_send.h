#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/session.h"

namespace kv3 {

/// Sends whole files byte by byte on a Section, as "Send File", a dropped
/// file and F1 do. One SendToSection call per byte, so the port's delay paces
/// it, and pending events run after every byte, so the monitors, Esc and
/// "Cancel" keep working. The bytes are not echoed to the transmit monitor.
class FileSender {
public:
    enum class Outcome {
        Sent,        ///< every byte went out
        Empty,       ///< the file has no bytes; nothing was done
        Unreadable,  ///< the file cannot be read; nothing was sent
        Cancelled,   ///< Esc or "Cancel": the byte in flight completed, nothing after it
        Failed,      ///< no port for the Section or the port failed; stopped at that byte
        Busy,        ///< another file send is under way; nothing was done
    };
    struct Result {
        Outcome outcome = Outcome::Sent;
        std::int64_t bytesSent = 0;
        std::int64_t length = 0;
        std::string error;  ///< why the file could not be read
    };

    FileSender(Session& session, Host& host) : m_session(session), m_host(host) {}

    /// `SendFile`: reads the file whole and sends it on `section` (the
    /// Section of the mode the send started in; changing the mode meanwhile
    /// does not move it).
    Result SendFile(const std::string& path, Section section);

    /// Esc or the "Cancel" caption: stops the send in progress after the byte
    /// in flight, and in any case ends every send that waits and throws away
    /// what is queued (Host::cancelSends), file or not.
    void cancel();
    /// True while a file is being sent: the button reads "Cancel".
    bool sending() const { return m_sending; }

    /// The send has started: show the progress bar (1..length) and caption the button "Cancel".
    std::function<void(std::int64_t length)> onStarted;
    /// Byte `position` (1..length) is about to go out.
    std::function<void(std::int64_t position)> onProgress;
    /// The send has ended, however: hide the bar, caption the button "Send File".
    std::function<void(const Result&)> onFinished;

private:
    Session& m_session;
    Host& m_host;
    bool m_sending = false;
    bool m_cancelled = false;
};

}  // namespace kv3
