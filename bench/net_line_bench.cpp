// Paced sends over a line served by ser2net against the same send on a local
// pseudo-terminal, in one run: 1000 bytes with the port's "1ms" delay, every
// byte stamped as it arrives at the far end of a socat pair.
//
//   line 0: the program opens the pseudo-terminal itself
//   line 1: ser2net serves it as rfc2217://127.0.0.1:PORT (115200,N,8,1)
//   line 2: ser2net serves it as tcp://127.0.0.1:PORT (raw)
//
// Counters: nominal_us (the delay plus the character time the program knows
// of: none on a pseudo-terminal or raw TCP), the mean gap (microseconds:
// the pace the far end sees over the whole send), the median gap's error against
// it (percent), the 5th/95th/99th percentile and largest gaps (microseconds),
// the share of gaps within 5% of nominal, and first_byte_us, from the start
// of the send to the first byte at the far end.
//
// Needs socat and ser2net (scripts/deps.sh). Run it nice'd on a quiet
// machine: nice -n 5 build/bench/net_line_bench

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "../tests/comms/ser2net_server.h"
#include "bench_stats.h"
#include "comms/serial_transport.h"
#include "qt_core_bench_main.h"

namespace {

using kv3::bench::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int kSettings115200 = 24;  // 115200,N,No handshake
constexpr int kDelay1ms = 1;

void BM_OneMillisecondPerByte(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
    std::unique_ptr<kv3::test::Ser2Net> server;
    QString device = pair.near();
    if (kind != 0) {
        server = std::make_unique<kv3::test::Ser2Net>(
            pair.near(), kind == 1 ? kv3::test::Ser2Net::Mode::Rfc2217 : kv3::test::Ser2Net::Mode::Raw);
        if (!server->ok()) {
            state.SkipWithError(qPrintable(server->reason()));
            return;
        }
        device = server->url();
    }
    kv3::test::FarEnd far(pair.far());
    kv3::Session session;
    kv3::SerialTransport transport(session);
    QString error;
    if (!far.ok() || transport.AddPort(1, device, kSettings115200, kDelay1ms, &error) < 0) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot open the line: ") + error));
        return;
    }
    transport.SectionPort = {1, 1, 1, 1};
    const double nominal =
        1000.0 + (kind == 1 ? static_cast<double>(kv3::ByteTimeUs({115200, kv3::Parity::None, false})) : 0.0);
    constexpr std::size_t kBytes = 1000;
    const std::string bytes(kBytes, 'U');
    std::vector<double> gaps;
    std::vector<double> firsts;
    for (auto _ : state) {
        session.BusyFlag = true;
        const std::size_t before = far.arrivals().size();
        const auto start = Clock::now();
        transport.SendToSection(bytes, kv3::Section::Runlist);
        far.waitFor(before + kBytes, 10000);
        const std::vector<Clock::time_point> all = far.arrivals();
        if (all.size() < before + kBytes) {
            state.SkipWithError("bytes went missing");
            return;
        }
        firsts.push_back(std::chrono::duration<double, std::micro>(all[before] - start).count());
        for (std::size_t i = before + 1; i < all.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::micro>(all[i] - all[i - 1]).count());
    }
    const double median = Percentile(gaps, 0.5);
    const auto within =
        std::count_if(gaps.begin(), gaps.end(), [&](double g) { return std::abs(g - nominal) <= 0.05 * nominal; });
    state.counters["nominal_us"] = nominal;
    double sum = 0;
    for (double g : gaps) sum += g;
    state.counters["mean_us"] = gaps.empty() ? 0 : sum / static_cast<double>(gaps.size());
    state.counters["median_err_pct"] = 100.0 * (median - nominal) / nominal;
    state.counters["p5_us"] = Percentile(gaps, 0.05);
    state.counters["p95_us"] = Percentile(gaps, 0.95);
    state.counters["p99_us"] = Percentile(gaps, 0.99);
    state.counters["max_us"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["within5pct"] =
        gaps.empty() ? 0 : 100.0 * static_cast<double>(within) / static_cast<double>(gaps.size());
    state.counters["first_byte_us"] = Percentile(firsts, 0.5);
}
BENCHMARK(BM_OneMillisecondPerByte)
    ->ArgName("line")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN();
