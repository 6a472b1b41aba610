/*
 * Paces the calling thread to absolute deadlines on the monotonic clock by sleeping most of a wait
 * with clock_nanosleep and spinning the rest. A thread-local Lateness record keeps recent wake-up
 * delays and turns them into the margin by which WaitUntil stops sleeping short of its deadline;
 * each measured sleep feeds back into it. A process-wide flag makes waits spin only.
 * CalibrateBusyWait seeds the record with forty measured sleeps under lowered timer slack, which
 * TimerSlackScope sets and restores through prctl.
 */
#include "comms/pacing.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace kv3 {

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr std::int64_t kInitialMarginUs = 200;
constexpr std::int64_t kMinMarginUs = 10;
// Beyond this a wait spins for so long that it might as well not sleep; the
// machine is too busy for precision anyway.
constexpr std::int64_t kMaxMarginUs = 1000;
// A sleep shorter than this is not worth a system call: spin instead.
constexpr std::int64_t kMinSleepUs = 20;

/// How late the last sleeps woke, and the margin that covers most of them.
class Lateness {
public:
    // Stores the sample in a 128-slot ring, overwriting the oldest once it is full. Until 16
    // samples exist the margin is recomputed on every call so early waits adapt at once; after
    // that only every 16th call pays for the partial sort.
    void add(std::int64_t lateUs) {
        m_samples[m_next] = lateUs;
        m_next = (m_next + 1) % m_samples.size();
        m_count = std::min(m_count + 1, m_samples.size());
        if (++m_sinceUpdate >= kUpdateEvery || m_count < kUpdateEvery) update();
    }
    std::int64_t margin() const { return m_margin; }
    void reset(std::int64_t margin) {
        m_count = 0;
        m_next = 0;
        m_margin = margin;
    }

private:
    static constexpr std::size_t kUpdateEvery = 16;
    void update() {
        m_sinceUpdate = 0;
        std::array<std::int64_t, 128> sorted{};
        std::copy(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(m_count), sorted.begin());
        const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(m_count);
        // Picks index count*95/100 of the copied samples: with 128 samples that is index 121, with
        // 10 samples it is index 9, the largest.
        const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(m_count * 95 / 100);
        std::nth_element(sorted.begin(), nth, end);
        // Adds 10 µs headroom over that lateness and keeps the result within 10..1000 µs: a
        // lateness of 0 gives 10, one of 2000 gives 1000.
        m_margin = std::clamp<std::int64_t>(*nth + kMinMarginUs, kMinMarginUs, kMaxMarginUs);
    }

    std::array<std::int64_t, 128> m_samples{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
    std::size_t m_sinceUpdate = 0;
    std::int64_t m_margin = kInitialMarginUs;
};

// Each thread that paces keeps its own record.
thread_local Lateness t_lateness;
std::atomic<bool> g_spinOnly{false};

timespec ToTimespec(PaceClock::time_point t) {
    const auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// steady_clock is CLOCK_MONOTONIC on Linux, so its time points are absolute
// times for clock_nanosleep.
void SleepTo(PaceClock::time_point wake) {
    const timespec ts = ToTimespec(wake);
    // The wake time is absolute, so repeating the call after a signal does not push the wake-up
    // later.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

std::int64_t Micros(PaceClock::duration d) { return std::chrono::duration_cast<microseconds>(d).count(); }

}  // namespace

void WaitUntil(PaceClock::time_point deadline) {
    const auto now = PaceClock::now();
    if (now >= deadline) return;
    const auto wake = deadline - microseconds(t_lateness.margin());
    // A deadline 150 µs away with a 200 µs margin puts the wake point in the past, so the whole
    // wait spins and no sample is taken.
    if (!g_spinOnly && Micros(wake - now) >= kMinSleepUs) {
        SleepTo(wake);
        t_lateness.add(std::max<std::int64_t>(0, Micros(PaceClock::now() - wake)));
    }
    while (PaceClock::now() < deadline) {
    }
}

void BusyWait(std::int64_t microsecondsToWait) {
    if (microsecondsToWait <= 0) return;
    WaitUntil(PaceClock::now() + microseconds(microsecondsToWait));
}

void SleepUntil(PaceClock::time_point deadline, std::chrono::microseconds limit) {
    const auto now = PaceClock::now();
    if (now >= deadline) return;
    // Never spins: it returns after the deadline or after limit, whichever is earlier, possibly
    // somewhat late.
    SleepTo(std::min(deadline, now + limit));
}

void CalibrateBusyWait() {
    TimerSlackScope slack;
    // Drops older samples so the calibration sleeps alone set the margin.
    t_lateness.reset(kInitialMarginUs);
    for (int i = 0; i < 40; ++i) {
        const auto wake = PaceClock::now() + microseconds(500);
        SleepTo(wake);
        t_lateness.add(std::max<std::int64_t>(0, Micros(PaceClock::now() - wake)));
    }
}

std::int64_t SleepMarginUs() { return t_lateness.margin(); }

void NoteSleepLateness(std::int64_t lateUs) { t_lateness.add(std::max<std::int64_t>(0, lateUs)); }

void SetSpinOnlyWaits(bool spinOnly) { g_spinOnly = spinOnly; }

TimerSlackScope::TimerSlackScope() {
    const int previous = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // Keeps the old slack only when it was above 1 ns and lowering it succeeded; otherwise
    // m_previous stays -1 and the destructor leaves the slack alone, which is how nested scopes
    // work.
    if (previous > 1 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) m_previous = previous;
}

TimerSlackScope::~TimerSlackScope() {
    if (m_previous > 1) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0, 0, 0);
}

}  // namespace kv3
