/*
 * Runs a dedicated QThread with its own event loop and hands it work from other threads. post
 * appends to a mutex-guarded deque and writes the eventfd; the thread's socket notifier then reads
 * the eventfd and drains the queue. callAndWait blocks the caller until its posted job has run.
 * serviceUntil lets a pacing job on this thread wait while still draining the queue and waking on
 * readable link descriptors. The destructor queues the quit last, so everything posted before it
 * runs first.
 */
#include "comms/line_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "comms/serial_link.h"

namespace kv3 {

namespace {

// A poll this short wakes within a few microseconds of its timeout.
constexpr auto kLastStretch = std::chrono::milliseconds(2);
// The cap on one stretch of a long wait, so serviceUntil returns well before a far deadline and
// callers loop.
constexpr auto kLongStretch = std::chrono::milliseconds(10);

}  // namespace

// A failed eventfd leaves -1; wake and serviceUntil check for that before touching it.
LineThread::LineThread() : m_eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("kelvora3 lines"));
    m_thread->start(QThread::TimeCriticalPriority);
}

LineThread::~LineThread() {
    // What was queued still runs (a link's last close); then the loop ends.
    post([this] { m_quit = true; });
    {
        std::unique_lock lock(m_doneMutex);
        // run sets m_done only after its notifier and loop are destroyed; only then is the thread
        // joined and the eventfd closed.
        m_doneCv.wait(lock, [this] { return m_done; });
    }
    m_thread->wait();
    if (m_eventFd >= 0) ::close(m_eventFd);
}

void LineThread::run() {
    {
        QEventLoop loop;
        QSocketNotifier notifier(m_eventFd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [this] {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter, so one wake stands for any number of posts, and
            // the drain that follows picks up all of them.
            [[maybe_unused]] const auto n = ::read(m_eventFd, &count, sizeof count);
            runQueued();
        });
        // Runs whatever was posted before the notifier existed.
        runQueued();
        while (!m_quit) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const std::lock_guard lock(m_doneMutex);
    m_done = true;
    m_doneCv.notify_all();
}

void LineThread::wake() {
    if (m_eventFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_eventFd, &one, sizeof one);
}

void LineThread::post(std::function<void()> f) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(f));
    }
    wake();
}

void LineThread::runQueued() {
    for (;;) {
        std::function<void()> f;
        {
            const std::lock_guard lock(m_queueMutex);
            if (m_queue.empty()) return;
            // The job is moved out and run with the lock released, so it may itself post more
            // work.
            f = std::move(m_queue.front());
            m_queue.pop_front();
        }
        f();
    }
}

// The mutex, flag and condition variable live on the caller's stack; this holds because the caller
// does not return until the job has set done.
void LineThread::callAndWait(const std::function<void()>& f) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        f();
        const std::lock_guard lock(mutex);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
}

void LineThread::registerLink(SerialLink* link) {
    // Registering a link twice keeps one entry.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end()) m_links.push_back(link);
}

void LineThread::unregisterLink(SerialLink* link) { std::erase(m_links, link); }

void LineThread::serviceUntil(PaceClock::time_point until) {
    runQueued();
    QCoreApplication::processEvents();
    std::vector<pollfd> fds;
    fds.reserve(m_links.size() + 1);
    // The eventfd goes in first, so fds[0] is the one whose revents is checked below.
    if (m_eventFd >= 0) fds.push_back({m_eventFd, POLLIN, 0});
    for (const SerialLink* link : m_links)
        if (const int fd = link->pollFd(); fd >= 0) fds.push_back({fd, POLLIN, 0});
    const auto now = PaceClock::now();
    // Once the deadline has passed, it returns without sleeping, after pending work and events
    // have run.
    if (now >= until) return;
    // The kernel lets a poll wake up to 0.1% of its timeout late (0.5% when
    // nice'd), whatever the timer slack: 5 ms on a second's wait. A long
    // wait sleeps in short stretches, the one before the deadline shortest.
    auto left = until - now;
    const bool last = left <= kLastStretch;
    // Example: with 50 ms left this stretch is min(49, 10) = 10 ms; with 2.5 ms left it is 1.5 ms,
    // leaving 1 ms for a last stretch that sleeps to the deadline itself.
    if (!last) left = std::min<PaceClock::duration>(left - kLastStretch / 2, kLongStretch);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready > 0) {
        if (m_eventFd >= 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(m_eventFd, &count, sizeof count);
        }
        // Bytes to read, or a call from the window: now, not at the deadline.
        runQueued();
        QCoreApplication::processEvents();
    } else if (ready == 0 && last) {
        // Lateness is recorded only for a last stretch that timed out, the one meant to end
        // exactly at the deadline.
        NoteSleepLateness(std::chrono::duration_cast<std::chrono::microseconds>(PaceClock::now() - until).count());
    }
}

}  // namespace kv3
