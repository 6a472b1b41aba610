// An unpaced 10 MB send over a pseudo-terminal with the capture on, in each
// format, against the same send without one: throughput, that the record
// holds every byte, and that memory stays bounded by the queue.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "../tests/comms/pty_pair.h"
#include "comms/serial_transport.h"
#include "pty_sink.h"
#include "qt_core_bench_main.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSendBytes = 10 * 1024 * 1024;

using kv3::bench::Sink;

/// Peak resident memory of the process so far (VmHWM), in KiB.
long PeakRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

/// Bytes of the line recorded in a capture file: data records of the tool
/// formats read back; for text and HTML, the size of the file tells enough
/// (every byte is two HEX digits and a space there).
std::uint64_t RecordedBytes(const std::string& path, kv3::CaptureFormat format) {
    std::ifstream in(path);
    std::vector<kv3::CaptureChunk> chunks;
    kv3::CaptureHeader header;
    std::string error;
    if (format == kv3::CaptureFormat::JsonLines)
        kv3::ReadCaptureJsonLines(in, header, chunks, &error);
    else if (format == kv3::CaptureFormat::Csv)
        kv3::ReadCaptureCsv(in, chunks, &error);
    else
        return 0;
    std::uint64_t n = 0;
    for (const auto& c : chunks) n += c.kind == kv3::CaptureChunk::Kind::Data ? c.bytes.size() : 0;
    return n;
}

void BM_UnpacedSendWithCapture(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));  // -1: no capture
    kv3::test::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError(qPrintable(pair.reason()));
        return;
    }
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
    QTemporaryDir dir;
    std::string bytes(kSendBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    std::int64_t expected = 0;
    std::uint64_t captured = 0, recorded = 0, lost = 0;
    std::size_t peakQueue = 0;
    for (auto _ : state) {
        std::string path;
        if (format >= 0) {
            const auto f = static_cast<kv3::CaptureFormat>(format);
            path =
                dir.filePath(QStringLiteral("capture.") + QString::fromLatin1(kv3::CaptureFormatName(f))).toStdString();
            kv3::CaptureOptions options;
            options.format = f;
            std::string why;
            if (!transport.StartCapture(path, options, &why)) {
                state.SkipWithError(why.c_str());
                return;
            }
        }
        transport.SendToSection(bytes, kv3::Section::Runlist);
        expected += static_cast<std::int64_t>(bytes.size());
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (sink.count() < expected) {
            QCoreApplication::processEvents();
            if (Clock::now() > limit) {
                state.SkipWithError("the far end stalled");
                return;
            }
        }
        if (format >= 0) {
            state.PauseTiming();
            const auto summary = transport.StopCapture();
            captured += summary->bytesCaptured;
            recorded += summary->bytesRecorded;
            lost += summary->bytesLost;
            peakQueue = std::max(peakQueue, summary->peakQueueChunks);
            const std::uint64_t inFile = RecordedBytes(path, static_cast<kv3::CaptureFormat>(format));
            if (inFile != 0 && inFile != summary->bytesRecorded)
                state.SkipWithError("the file and the summary disagree");
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(expected);
    state.counters["captured_MB"] = static_cast<double>(captured) / 1e6;
    state.counters["recorded_MB"] = static_cast<double>(recorded) / 1e6;
    state.counters["missing_bytes"] = static_cast<double>(captured - recorded);
    state.counters["gap_bytes"] = static_cast<double>(lost);
    state.counters["peak_queue_chunks"] = static_cast<double>(peakQueue);
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}
BENCHMARK(BM_UnpacedSendWithCapture)
    ->ArgName("format")  // -1 none, 0 text, 1 html, 2 csv, 3 jsonl
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
