#pragma once

#include <string>

#include "engine/session.h"

namespace kv3 {

/// Sends snippets on the Snippet Section. The send holds BusyFlag, so the
/// whole string goes out and a "Handshake" port waits for CTS before each
/// byte; cancel() ends such a wait (which could otherwise last for ever).
class SnippetSender {
public:
    enum class Outcome {
        Sent,       ///< every byte was handed to the Section
        Failed,     ///< the Section has no port or the port failed (SendFailed)
        Cancelled,  ///< cancel() ended the send early
        Busy,       ///< a run or another snippet was already sending; nothing sent
    };
    struct Result {
        Outcome outcome = Outcome::Sent;
        int bytesSent = 0;  ///< calls of SendToSection made
        int byteCount = 0;  ///< bytes the snippet stands for
    };

    SnippetSender(Session& session, Host& host) : m_session(session), m_host(host) {}

    /// `SendSnippet`: sends the snippet with that edit-form data, one
    /// SendToSection call per byte. A pending SendFailed (the cancel of a
    /// file send) is kept; a failure of this send is added to it.
    Result SendSnippet(const std::string& editForm);

    /// Ends a send in progress: the byte being waited for still goes (the
    /// transport's rule when BusyFlag drops during a CTS wait), nothing after
    /// it, and what is still queued is thrown away (Host::cancelSends).
    void cancel();
    bool sending() const { return m_sending; }

private:
    Session& m_session;
    Host& m_host;
    bool m_sending = false;
    bool m_cancelled = false;
};

}  // namespace kv3
