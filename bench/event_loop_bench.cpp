// Whether the window's event loop keeps running while bytes go out: a 1 ms
// timer ticks on the calling thread during (a) three bytes with the "1s"
// delay on a pseudo-terminal and (b) a 2,000-byte file at 9600 baud over an
// rfc2217 line served by ser2net (the far line paces it). Counters: the
// largest and the 99th percentile gap between two ticks (milliseconds), and
// the ticks seen. "line_thread" 1 runs the lines on their own thread, as the
// program does; 0 paces on the calling thread, as before there was one.
//
// Needs socat and ser2net (scripts/deps.sh). Run it nice'd on a quiet
// machine: nice -n 5 build/bench/event_loop_bench

#include <QTemporaryFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "../tests/comms/ser2net_server.h"
#include "bench_stats.h"
#include "comms/file_send.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "qt_core_bench_main.h"

namespace {

using kv3::bench::Percentile;

using Clock = std::chrono::steady_clock;

/// Ticks every millisecond while it lives and keeps the gaps between ticks.
class Ticker {
public:
    Ticker() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const auto now = Clock::now();
            m_gapsMs.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
        m_last = Clock::now();
        m_timer.start();
    }
    void report(benchmark::State& state) const {
        state.counters["max_gap_ms"] = m_gapsMs.empty() ? 0 : *std::max_element(m_gapsMs.begin(), m_gapsMs.end());
        state.counters["p99_gap_ms"] = Percentile(m_gapsMs, 0.99);
        state.counters["ticks"] = static_cast<double>(m_gapsMs.size());
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    std::vector<double> m_gapsMs;
};

// range(0): 0 the "1s" delay on a pseudo-terminal, 1 a file over ser2net at 9600; range(1): line thread.
void BM_EventLoopWhileSending(benchmark::State& state) {
    const bool overNet = state.range(0) != 0;
    const auto mode = state.range(1) != 0 ? kv3::LineMode::OwnThread : kv3::LineMode::Caller;
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
    std::unique_ptr<kv3::test::Ser2Net> server;
    QString device = pair.near();
    if (overNet) {
        server = std::make_unique<kv3::test::Ser2Net>(pair.near(), kv3::test::Ser2Net::Mode::Rfc2217);
        if (!server->ok()) {
            state.SkipWithError(qPrintable(server->reason()));
            return;
        }
        device = server->url();
    }
    kv3::test::FarEnd far(pair.far());
    kv3::Session session;
    kv3::SerialTransport transport(session, kv3::CreateQtSerialLink, mode);
    kv3::QtHost host(transport);
    QString error;
    // 9600,N,No handshake; "1s" on the local line, "0ms" on the network one.
    if (!far.ok() || transport.AddPort(1, device, 6, overNet ? 0 : 5, &error) < 0) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot open the line: ") + error));
        return;
    }
    transport.SectionPort = {1, 1, 1, 1};
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    file.write(QByteArray(2000, 'f'));
    file.close();
    for (auto _ : state) {
        Ticker ticker;
        if (overNet) {
            kv3::FileSender sender(session, host);
            sender.SendFile(file.fileName().toStdString(), kv3::Section::Terminal);
        } else {
            session.BusyFlag = true;
            transport.SendToSection("UUU", kv3::Section::Runlist);
            session.BusyFlag = false;
        }
        ticker.report(state);
    }
}
BENCHMARK(BM_EventLoopWhileSending)
    ->ArgNames({"ser2net_file", "line_thread"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
