#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

class QSocketNotifier;

namespace kv3::cli {

/// Turns the first Ctrl-C (SIGINT), SIGTERM or SIGHUP into a call of
/// `onInterrupt` made from the event loop (so it reaches a send between
/// bytes, or a CTS wait), and the command ends as it does on Ctrl-C: its
/// capture closed whole. The same signal a second time ends the program as
/// usual. The previous handling returns when the watcher is destroyed.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    /// What a signal does from now on (a run that starts replaces the
    /// handler with its own Stop, and puts the old one back when it ends).
    std::function<void()> setHandler(std::function<void()> onInterrupt) {
        return std::exchange(m_onInterrupt, std::move(onInterrupt));
    }
    bool interrupted() const { return m_signal != 0; }
    /// The signal that interrupted, 0 when none did.
    int signal() const { return m_signal; }
    /// 128 plus the signal: 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP.
    int exitCode() const { return 128 + m_signal; }
    /// "Ctrl-C", "SIGTERM" or "SIGHUP".
    std::string signalName() const;

private:
    std::function<void()> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_signal = 0;
};

}  // namespace kv3::cli
