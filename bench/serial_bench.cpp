// Throughput of unpaced sends over a pseudo-terminal, and how closely
// BusyWait keeps its nominal time.

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "comms/serial_transport.h"
#include "pty_sink.h"
#include "qt_core_bench_main.h"

namespace {

using Clock = std::chrono::steady_clock;

using kv3::bench::Sink;

void BM_SendToSectionUnpaced(benchmark::State& state) {
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
    // The sink counts bytes on its own thread, so its count grows while this thread sends and
    // waits.
    Sink sink(pair.far());
    kv3::Session session;
    kv3::SerialTransport transport(session);
    QString error;
    if (!sink.ok() || transport.AddPort(1, pair.near(), 24, 0, &error) < 0) {
        state.SkipWithError("cannot open the pseudo-terminals");
        return;
    }
    transport.SectionPort = {1, 1, 1, 1};
    session.BusyFlag = true;
    // range(0) bytes per send: 4096 or 65536.
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'U');
    // Running total, because the sink's count is never reset between iterations.
    std::int64_t expected = 0;
    for (auto _ : state) {
        transport.SendToSection(chunk, kv3::Section::Runlist);
        expected += static_cast<std::int64_t>(chunk.size());
        // Done when the far end has every byte, not when the bytes are queued.
        const auto limit = Clock::now() + std::chrono::seconds(10);
        // The event queue runs while waiting, for up to 10 seconds per iteration; past that the
        // run is reported as stalled with the counts reached.
        while (sink.count() < expected) {
            QCoreApplication::processEvents();
            if (Clock::now() > limit) {
                state.SkipWithError(
                    qPrintable(QStringLiteral("far end stalled at %1 of %2 bytes").arg(sink.count()).arg(expected)));
                return;
            }
        }
    }
    // Bytes processed are those the far end received, summed over every iteration.
    state.SetBytesProcessed(expected);
}
BENCHMARK(BM_SendToSectionUnpaced)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

// How far BusyWait overshoots its nominal wait: a positive error is late, a negative one early.
void BM_BusyWaitError(benchmark::State& state) {
    const std::int64_t nominal = state.range(0);
    std::vector<double> errors;
    for (auto _ : state) {
        const auto start = Clock::now();
        kv3::BusyWait(nominal);
        const double actual = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        errors.push_back(actual - static_cast<double>(nominal));
    }
    std::sort(errors.begin(), errors.end());
    // Errors are sorted first; with 2000 iterations the median is index 1000 and p99 is index
    // min(1999, 1980) = 1980.
    state.counters["median_err_us"] = errors[errors.size() / 2];
    state.counters["p99_err_us"] = errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
    state.counters["max_err_us"] = errors.back();
}
// Waits of 100, 1000 and 10000 microseconds, 2000 samples each.
BENCHMARK(BM_BusyWaitError)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
