#pragma once

#include <chrono>
#include <cstdint>

namespace kv3 {

/// The clock every wait and tick of the program runs on (CLOCK_MONOTONIC).
using PaceClock = std::chrono::steady_clock;

/// Waits until `deadline` without processing events, as exactly as the
/// machine allows and without burning a core: sleeps with clock_nanosleep to
/// an absolute time a margin before the deadline, then spins the rest. The
/// margin follows how late recent sleeps woke (about their 95th percentile),
/// so a loaded machine keeps its precision by spinning a little longer.
void WaitUntil(PaceClock::time_point deadline);

/// `BusyWait`: WaitUntil(now + microseconds); nothing for 0 or less.
void BusyWait(std::int64_t microseconds);

/// Sleeps until `deadline`, or for at most `limit`, whichever comes first,
/// without spinning: for waits that poll again afterwards.
void SleepUntil(PaceClock::time_point deadline, std::chrono::microseconds limit);

/// `CalibrateBusyWait`: measures how late this machine's sleeps wake and
/// takes that as the first margin (about 20 ms, once at start-up). Without
/// it the margin starts at 200 microseconds and adapts from the first waits.
void CalibrateBusyWait();

/// A sleep of the calling thread that ended this late (in microseconds)
/// after the time it asked for: WaitUntil's margin learns from it.
void NoteSleepLateness(std::int64_t lateUs);

/// The margin in microseconds a wait now sleeps short of its deadline.
std::int64_t SleepMarginUs();

/// With true, WaitUntil spins for the whole wait instead of sleeping first:
/// the way pacing used to work, kept so benchmarks can compare the two.
void SetSpinOnlyWaits(bool spinOnly);

/// Lowers the calling thread's timer slack to 1 ns while it lives (the
/// default 50 microseconds would make every sleep wake that much late) and
/// restores the previous slack after. Nests.
class TimerSlackScope {
public:
    TimerSlackScope();
    ~TimerSlackScope();
    TimerSlackScope(const TimerSlackScope&) = delete;
    TimerSlackScope& operator=(const TimerSlackScope&) = delete;

private:
    long m_previous = -1;
};

}  // namespace kv3
