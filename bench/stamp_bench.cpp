// How true the capture's stamps of received bytes are: a far end on a socat
// pseudo-terminal answers every byte at once and stamps each answer's write
// with the same monotonic clock; the capture stamps the answer where it was
// read. Counters: p50, p99 and max of (capture stamp - far end's write), in
// microseconds, over a run list line of 200 bytes.
//
// range(0): the port's delay choice (0 "0ms", 1 "1ms", 2 "10ms"); range(1):
// the command's busy time in microseconds; range(2): 1 on the line thread, 0
// on the calling thread as before there was one (received bytes then wait
// for the caller's events).
//
// Run it nice'd on a quiet machine: nice -n 5 build/bench/stamp_bench

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "../tests/comms/pty_pair.h"
#include "bench_stats.h"
#include "comms/capture.h"
#include "comms/serial_transport.h"
#include "qt_core_bench_main.h"

namespace {

using kv3::bench::Percentile;

using Clock = std::chrono::steady_clock;

void BM_AnswerStamps(benchmark::State& state) {
    const auto delayChoice = static_cast<std::int16_t>(state.range(0));
    const auto busyUs = static_cast<std::int16_t>(state.range(1));
    const auto mode = state.range(2) != 0 ? kv3::LineMode::OwnThread : kv3::LineMode::Caller;
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
    kv3::test::FarEnd far(pair.far(), true);
    kv3::Session session;
    kv3::SerialTransport transport(session, kv3::CreateQtSerialLink, mode);
    QString error;
    QTemporaryDir dir;
    if (!far.ok() || transport.AddPort(1, pair.near(), 24, delayChoice, &error) < 0) {
        state.SkipWithError("cannot open the pseudo-terminals");
        return;
    }
    transport.SectionPort = {1, 1, 1, 1};
    kv3::CommandDef command;
    command.code = 10;
    command.CommandBusyTime = busyUs;
    session.doc.library = {command};
    session.CurrentRunLine.commandIndex = 0;
    kv3::CalibrateBusyWait();
    // One byte a line when the busy time is what is measured: it follows each byte.
    const int lines = busyUs > 0 ? 100 : 1;
    const std::string bytes(busyUs > 0 ? 1 : 200, 'A');
    std::vector<double> lateUs;
    for (auto _ : state) {
        const std::string path = dir.filePath(QStringLiteral("c.jsonl")).toStdString();
        std::string captureError;
        if (!transport.StartCapture(path, {kv3::CaptureFormat::JsonLines, {}}, &captureError)) {
            state.SkipWithError(captureError.c_str());
            return;
        }
        const std::size_t before = far.answerTimes().size();
        session.BusyFlag = true;
        for (int i = 0; i < lines; ++i) transport.SendToSection(bytes, kv3::Section::Runlist);
        const std::size_t expected = before + static_cast<std::size_t>(lines) * bytes.size();
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (far.answerTimes().size() < expected && Clock::now() < until) QCoreApplication::processEvents();
        const auto settle = Clock::now() + std::chrono::milliseconds(50);
        while (Clock::now() < settle) QCoreApplication::processEvents();
        transport.StopCapture();
        std::ifstream in(path);
        kv3::CaptureHeader header;
        std::vector<kv3::CaptureChunk> chunks;
        if (!kv3::ReadCaptureJsonLines(in, header, chunks, &captureError)) {
            state.SkipWithError(captureError.c_str());
            return;
        }
        // A received chunk carries the stamp of its first byte: each chunk's
        // first byte against the far end's write of that byte.
        const std::vector<Clock::time_point> answers = far.answerTimes();
        std::size_t index = before;
        for (const kv3::CaptureChunk& c : chunks) {
            if (c.direction != kv3::CaptureDirection::Rx) continue;
            if (index >= answers.size()) break;
            const auto wrote =
                std::chrono::duration_cast<std::chrono::nanoseconds>(answers[index].time_since_epoch()).count();
            lateUs.push_back(static_cast<double>(c.startNs - wrote) / 1000.0);
            index += c.bytes.size();
        }
    }
    state.counters["p50_us"] = Percentile(lateUs, 0.5);
    state.counters["p99_us"] = Percentile(lateUs, 0.99);
    state.counters["max_us"] = lateUs.empty() ? 0 : *std::max_element(lateUs.begin(), lateUs.end());
    state.counters["answers"] = static_cast<double>(lateUs.size());
}
BENCHMARK(BM_AnswerStamps)
    ->ArgNames({"delay_choice", "busy_us", "line_thread"})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({0, 30000, 0})
    ->Args({0, 30000, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
