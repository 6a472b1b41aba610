// The receive monitor under full-speed traffic: 10 MB written into a
// pseudo-terminal as fast as it takes them, received by the program's
// transport, drained by the 20 ms monitor timer into the receive history and
// shown in HEX by the receive window. Reports how late a 20 ms timer of the
// event loop ran (jitter) and the memory the history cost per byte.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/monitors/monitor_view.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTraffic = 10u << 20;

/// CPU time this thread has used, in milliseconds.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// Resident memory of the process in bytes.
long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

void BM_ReceiveTenMegabytesInHex(benchmark::State& state) {
    for (auto _ : state) {
        kv3::test::PtyPair pair;
        if (!pair.ok()) {
            state.SkipWithError(qPrintable(pair.reason()));
            return;
        }
        kv3::test::FarEnd far(pair.far());
        kv3::Session session;
        kv3::MonitorModel monitor;
        kv3::SerialTransport transport(session);
        transport.setMonitor(&monitor);
        QString error;
        if (!far.ok() || transport.AddPort(1, pair.near(), 24, 0, &error) < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("cannot open the pseudo-terminals: ") + error));
            return;
        }
        transport.SectionPort = {0, 0, 0, 0};
        kv3::MonitorTimer timer(session, monitor, &transport);

        kv3::MonitorFrame frame(monitor.rx);
        frame.resize(453, 124);
        frame.show();
        monitor.SetMonitorHelp();
        monitor.rx.setHexMode(true);
        frame.syncOptions();
        QApplication::processEvents();
        timer.start();

        const long long residentBefore = ResidentBytes();
        std::string traffic(kTraffic, '\0');
        for (std::size_t i = 0; i < traffic.size(); ++i) traffic[i] = static_cast<char>(i * 131 + (i >> 9));
        const long long trafficBytes = ResidentBytes() - residentBefore;

        // A probe on the same loop: every timeout's lateness against its 20 ms,
        // and the CPU time the loop spent between two timeouts (on a loaded
        // machine lateness also counts the time other processes had the CPU).
        std::vector<double> late;
        std::vector<double> busy;
        late.reserve(4096);
        busy.reserve(4096);
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(20);
        Clock::time_point last = Clock::now();
        double lastCpu = ThreadCpuMs();
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            const Clock::time_point now = Clock::now();
            const double cpu = ThreadCpuMs();
            late.push_back(std::chrono::duration<double, std::milli>(now - last).count() - 20.0);
            busy.push_back(cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });

        std::atomic<bool> written{false};
        const Clock::time_point start = Clock::now();
        std::thread writer([&] {
            far.write(traffic);
            written = true;
        });
        last = Clock::now();
        lastCpu = ThreadCpuMs();
        probe.start();
        // Until every byte is in the history, or the line has been quiet for 2 s after the writer ended.
        std::size_t seen = 0;
        Clock::time_point quietSince = Clock::now();
        while (monitor.rx.history().size() < kTraffic) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (monitor.rx.history().size() != seen) {
                seen = monitor.rx.history().size();
                quietSince = Clock::now();
            } else if (written && Clock::now() - quietSince > std::chrono::seconds(2)) {
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        probe.stop();
        writer.join();
        frame.view()->flush();
        QApplication::processEvents();

        const std::size_t history = monitor.rx.history().size();
        const long long grown = ResidentBytes() - residentBefore - trafficBytes;
        std::sort(late.begin(), late.end());
        std::sort(busy.begin(), busy.end());
        state.counters["history_MB"] = static_cast<double>(history) / (1 << 20);
        state.counters["received_pct"] = 100.0 * static_cast<double>(history) / kTraffic;
        state.counters["seconds"] = seconds;
        state.counters["ticks"] = static_cast<double>(late.size());
        state.counters["jitter_max_ms"] = late.empty() ? 0 : late.back();
        state.counters["jitter_p99_ms"] = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
        state.counters["loop_cpu_between_ticks_max_ms"] = busy.empty() ? 0 : busy.back();
        state.counters["rss_bytes_per_history_byte"] =
            history ? static_cast<double>(grown) / static_cast<double>(history) : 0;
        state.counters["history_capacity_per_byte"] =
            history ? static_cast<double>(monitor.rx.history().capacity()) / static_cast<double>(history) : 0;
    }
}
BENCHMARK(BM_ReceiveTenMegabytesInHex)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
