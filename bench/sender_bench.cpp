// Snippet file reading, snippet byte building, and the cost of sending a file
// one byte per call with the event loop run after every byte.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "comms/file_send.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/snippet.h"
#include "comms/snippet_file.h"
#include "qt_core_bench_main.h"

namespace {

// Two comment forms come first, then `records` lines, each naming a snippet with its index and
// holding a quoted line of text followed by further items.
std::string SnippetFileOf(int records) {
    std::string text = "// bench set\r\n/* a block\r\n comment */\r\n";
    for (int i = 0; i < records; ++i)
        text += "*Snippet " + std::to_string(i) + ",'\"Line of text " + std::to_string(i) + "\",$0D,\"\",$0A,\"\"'\r\n";
    return text;
}

void BM_ParseSnippetFile(benchmark::State& state) {
    const std::string text = SnippetFileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kv3::ParseSnippetFile(text));
    // Items count the records parsed and bytes the whole text, both once per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSnippetFile)->Arg(1000);

void BM_SnippetBytes(benchmark::State& state) {
    // A fixed line mixing plain text, items that start with "!" and quotes, so every kind of token
    // is built each call.
    const std::string data = "Temperature: !1B[2J!0D!0AHello, \"world\" !FF!00 and more text";
    for (auto _ : state) benchmark::DoNotOptimize(kv3::SnippetBytes(data));
}
BENCHMARK(BM_SnippetBytes);

/// A port that takes every byte at once.
class NullLink final : public kv3::SerialLink {
public:
    explicit NullLink(QString device) : m_device(std::move(device)) {}
    QString device() const override { return m_device; }
    // Opening always succeeds and marks the link open.
    bool open(kv3::OpenFailure*, QString*) override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void setLineSettings(const kv3::LineSettings& s) override { m_settings = s; }
    kv3::LineSettings lineSettings() const override { return m_settings; }
    bool writeByte(std::uint8_t) override { return m_open; }
    bool drain() override { return m_open; }
    std::int64_t pendingOutput() const override { return 0; }
    bool ctsHolding() override { return true; }

private:
    QString m_device;
    kv3::LineSettings m_settings;
    bool m_open = false;
};

void BM_SendFileUnpaced(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        f.write(QByteArray(static_cast<qsizetype>(state.range(0)), 'x'));
    }
    kv3::Session session;
    // The factory hands the transport a NullLink in place of a real port.
    kv3::SerialTransport transport(session, [](const QString& d) { return std::make_unique<NullLink>(d); });
    transport.AddPort(1, QStringLiteral("/dev/null-link"), 24, 0);
    // Every section is routed to port 1.
    transport.SectionPort = {1, 1, 1, 1};
    kv3::QtHost host(transport);
    kv3::FileSender sender(session, host);
    // Each iteration sends the whole file, range(0) bytes of 'x' (64 KiB here), to the Terminal
    // section.
    for (auto _ : state) benchmark::DoNotOptimize(sender.SendFile(path.toStdString(), kv3::Section::Terminal));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SendFileUnpaced)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

KV3_QT_CORE_BENCHMARK_MAIN()
