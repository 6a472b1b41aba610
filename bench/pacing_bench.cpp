// Paced sends and delays: how exactly they keep time and how much CPU they
// take, sleeping to deadlines ("sleep", the program's way) against spinning
// for the whole wait ("spin", the way it used to be), in one run.
//
// Bytes go over a socat pseudo-terminal pair; a thread at the far end stamps
// every byte as it arrives. Counters: the median gap's error against the
// nominal gap (percent), the 5th, 95th and 99th percentile gaps
// (microseconds), the share of gaps within 5% of nominal, and the CPU time of
// the sender's threads (the caller's and the line thread; the far end's is
// taken out) as a share of the wall time. "line_thread" 1 paces on the line
// thread, as the program does; 0 paces on the calling thread, as it did
// before there was a line thread. The port's "10ms" and "1s" delays are
// measured the same way.
//
// Run it nice'd on a quiet machine: nice -n 5 build/bench/pacing_bench

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "bench_stats.h"
#include "comms/pacing.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "qt_core_bench_main.h"

namespace {

using kv3::bench::Percentile;

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, const std::vector<double>& gapsUs, double nominalUs, double cpuSeconds,
            double wallSeconds) {
    const double median = Percentile(gapsUs, 0.5);
    const auto within = std::count_if(gapsUs.begin(), gapsUs.end(),
                                      [&](double g) { return std::abs(g - nominalUs) <= 0.05 * nominalUs; });
    state.counters["median_err_pct"] = 100.0 * (median - nominalUs) / nominalUs;
    state.counters["p5_us"] = Percentile(gapsUs, 0.05);
    state.counters["p95_us"] = Percentile(gapsUs, 0.95);
    state.counters["p99_us"] = Percentile(gapsUs, 0.99);
    state.counters["within5pct"] =
        gapsUs.empty() ? 0 : 100.0 * static_cast<double>(within) / static_cast<double>(gapsUs.size());
    state.counters["cpu_pct"] = wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0;
}

// Sends `bytes` on the Runlist over a pseudo-terminal pair `runs` times
// (the benchmark's iterations) and reports the gaps the far end saw against
// `nominalUs`. `busyUs` is the command's byte busy time, `delayChoice` the
// port's delay.
void MeasurePacedSends(benchmark::State& state, kv3::LineMode mode, std::int64_t busyUs, std::int16_t delayChoice,
                       std::size_t count, double nominalUs) {
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
    kv3::test::FarEnd far(pair.far());
    kv3::Session session;
    kv3::SerialTransport transport(session, kv3::CreateQtSerialLink, mode);
    QString error;
    if (!far.ok() || transport.AddPort(1, pair.near(), 24, delayChoice, &error) < 0) {
        state.SkipWithError("cannot open the pseudo-terminals");
        return;
    }
    transport.SectionPort = {1, 1, 1, 1};
    kv3::CommandDef command;
    command.code = 10;
    command.ByteBusyTime = static_cast<std::int16_t>(busyUs);
    session.doc.library = {command};
    session.CurrentRunLine.commandIndex = 0;
    kv3::CalibrateBusyWait();
    const std::string bytes(count, 'U');
    std::vector<double> gaps;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        session.BusyFlag = true;
        const std::size_t before = far.arrivals().size();
        const double cpu0 = ProcessCpuSeconds() - far.cpuSeconds();
        const auto start = Clock::now();
        transport.SendToSection(bytes, kv3::Section::Runlist);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ProcessCpuSeconds() - far.cpuSeconds() - cpu0;
        far.waitFor(before + count, 10000);
        const std::vector<Clock::time_point> all = far.arrivals();
        for (std::size_t i = before + 1; i < all.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::micro>(all[i] - all[i - 1]).count());
    }
    Report(state, gaps, nominalUs, cpu, wall);
}

kv3::LineMode ModeOf(std::int64_t lineThread) {
    return lineThread != 0 ? kv3::LineMode::OwnThread : kv3::LineMode::Caller;
}

// range(0): microseconds per byte (the command's byte busy time); range(1):
// 1 sleeps to deadlines, 0 spins; range(2): 1 on the line thread, 0 on the caller's.
void BM_PacedBytes(benchmark::State& state) {
    const std::int64_t perByteUs = state.range(0);
    kv3::SetSpinOnlyWaits(state.range(1) == 0);
    MeasurePacedSends(state, ModeOf(state.range(2)), perByteUs, 0, 1000, static_cast<double>(perByteUs));
    kv3::SetSpinOnlyWaits(false);
    // How late this machine wakes a sleeper (the pacing spins that long
    // before each deadline): the floor under cpu_pct and the gaps' spread.
    kv3::CalibrateBusyWait();
    state.counters["wake_margin_us"] = static_cast<double>(kv3::SleepMarginUs());
}
BENCHMARK(BM_PacedBytes)
    ->ArgNames({"us_per_byte", "sleeps", "line_thread"})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Args({100, 0, 0})
    ->Args({100, 1, 0})
    ->Args({100, 1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The port's delay choices as a run list meets them: range(0) the choice
// ("10ms" is 2, "1s" is 5), range(1) 1 on the line thread, 0 on the caller's.
void BM_DelayChoice(benchmark::State& state) {
    const auto choice = static_cast<std::int16_t>(state.range(0));
    const double nominalUs = static_cast<double>(kv3::DelayMicroseconds(choice));
    MeasurePacedSends(state, ModeOf(state.range(1)), 0, choice, nominalUs >= 1e6 ? 4 : 101, nominalUs);
}
BENCHMARK(BM_DelayChoice)
    ->ArgNames({"choice", "line_thread"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A 10 ms delay line 500 times, as the window's host runs it: range(0) 1
// waits for events and sleeps between them, 0 spins on processEvents.
void BM_DelayLine(benchmark::State& state) {
    const bool sleeps = state.range(0) != 0;
    kv3::Session session;
    kv3::SerialTransport transport(session);
    kv3::QtHost host(transport);
    kv3::CalibrateBusyWait();
    constexpr std::int64_t kDelayUs = 10000;
    std::vector<double> lengths;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds();
        const auto start = Clock::now();
        for (int i = 0; i < 500; ++i) {
            const auto t0 = Clock::now();
            const std::int64_t deadline = host.tickUs() + kDelayUs;
            if (sleeps)
                host.processEventsUntil(deadline);
            else
                host.Host::processEventsUntil(deadline);
            lengths.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ThreadCpuSeconds() - cpu0;
    }
    Report(state, lengths, static_cast<double>(kDelayUs), cpu, wall);
}
BENCHMARK(BM_DelayLine)->ArgName("sleeps")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
