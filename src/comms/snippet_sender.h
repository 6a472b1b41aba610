#pragma once

#include <string>

#include "engine/session.h"

namespace kv3 {

/// Sends snippets on the Snippet Section under a lease on its line, so the
/// whole string goes out and a "Handshake" port waits for CTS before each
/// byte; cancel() ends such a wait (which could otherwise last for ever).
class SnippetSender {
public:
    enum class Outcome {
        Sent,       ///< every byte was handed to the Section
        Failed,     ///< the Section has no port, or the port failed or went away
        Cancelled,  ///< cancel() ended the send early
        Busy,       ///< another activity holds the line; nothing sent
    };
    struct Result {
        Outcome outcome = Outcome::Sent;
        int bytesSent = 0;  ///< calls of SendToSection made
        int byteCount = 0;  ///< bytes the snippet stands for
        /// Why it stopped, or what holds the line.
        std::string error;
    };

    SnippetSender(RunContext& run, Host& host) : m_run(run), m_host(host) {}

    /// `SendSnippet`: sends the snippet with that edit-form data, one
    /// SendToSection call per byte. `name` is what the user knows it by.
    Result SendSnippet(const std::string& editForm, const std::string& name = {});

    /// Ends the send in progress: the byte being waited for still goes (the
    /// transport's rule when a CTS wait ends), nothing after it, and what it
    /// has queued is thrown away. Nothing else is touched.
    void cancel();
    bool sending() const { return m_lease != nullptr; }

private:
    RunContext& m_run;
    Host& m_host;
    Lease m_lease;
};

/// "Snippet "Reset" stopped after 3 of 10 bytes: /dev/ttyUSB0 was unplugged"
/// and the like; empty for a snippet that went out whole.
std::string SnippetEndText(const SnippetSender::Result& result, const std::string& name);

}  // namespace kv3
