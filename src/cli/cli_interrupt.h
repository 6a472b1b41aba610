#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kv3::cli {

/// Turns the first Ctrl-C into a call of `onInterrupt` made from the event
/// loop (so it reaches a send between bytes, or a CTS wait); a second Ctrl-C
/// ends the program as usual. The previous handling returns when the watcher
/// is destroyed.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    bool interrupted() const { return m_interrupted; }

private:
    std::function<void()> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_interrupted = false;
};

}  // namespace kv3::cli
