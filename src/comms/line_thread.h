#pragma once

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "comms/pacing.h"

namespace kv3 {

class SerialLink;

/// The thread every serial link lives on: opening, reading, writing, pacing
/// and stamping happen here, so none of it waits for the window, and the
/// window never waits for a device while it paces. It runs its own event
/// loop; a send job that waits between bytes runs the loop itself (and
/// sleeps until a line has bytes to read), so received bytes are read and
/// stamped the moment they arrive. Other threads hand it work through a
/// queue and an eventfd it watches.
class LineThread {
public:
    LineThread();
    ~LineThread();
    LineThread(const LineThread&) = delete;
    LineThread& operator=(const LineThread&) = delete;

    /// Whether the caller runs on the line thread.
    bool isCurrent() const { return QThread::currentThread() == m_thread.get(); }

    /// Runs `f` on the line thread and returns what it returns. The caller
    /// blocks; the line thread answers between two looks at its lines, so
    /// only calls that do not wait for a device belong here.
    template <typename F>
    auto call(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) return f();
        if constexpr (std::is_void_v<R>) {
            callAndWait([&f] { f(); });
        } else {
            R result{};
            callAndWait([&f, &result] { result = f(); });
            return result;
        }
    }
    /// Queues `f` to run on the line thread; returns at once. Calls run in
    /// the order they were queued.
    void post(std::function<void()> f);

    /// Line thread only: runs its pending events, then sleeps until `until`,
    /// waking early for bytes to read on a registered link or a call from
    /// another thread (which it then runs). Returns after one such round;
    /// a long wait's round may end before `until` (callers loop).
    void serviceUntil(PaceClock::time_point until);
    /// Line thread only: the links whose readable descriptors end a sleep.
    void registerLink(SerialLink* link);
    void unregisterLink(SerialLink* link);

private:
    // The handover goes through a standard mutex and an eventfd, not Qt's
    // queued calls, so the thread sanitizer sees what each side hands the
    // other (Qt is not instrumented).
    void callAndWait(const std::function<void()>& f);
    void run();
    void runQueued();
    void wake();

    std::unique_ptr<QThread> m_thread;
    int m_eventFd = -1;
    bool m_quit = false;  // line thread only
    std::mutex m_doneMutex;
    std::condition_variable m_doneCv;
    bool m_done = false;
    std::vector<SerialLink*> m_links;  // line thread only
    std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_queue;
};

}  // namespace kv3
