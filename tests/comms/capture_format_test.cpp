// The capture's chunks and files without a line: where chunks end, that
// every format gives the bytes back exactly, and that a file that falls
// behind leaves a gap record instead of losing bytes silently.

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "comms/capture.h"

using namespace kv3;

namespace {

// Capture stamps are in nanoseconds, and this is one millisecond of them.
constexpr std::int64_t kMs = 1'000'000;

// Read in binary so CR, NUL and high bytes come back unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each byte value 0 to 255 once, in order, so a round trip shows whether any value was altered or
// dropped.
std::string AllByteValues() {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    return all;
}

/// One TX send of every byte value, an answer, a paced send with its due
/// times, and a second port: what the round trips are checked on.
struct Traffic {
    std::int64_t t0 = 0;
    // Stamps start at the current capture clock and only grow. The 256 TX bytes are 1 µs apart,
    // and the RX answer comes 2 ms after the last of them.
    void play(Capture& capture) {
        t0 = CaptureNowNs();
        std::int64_t t = t0;
        for (unsigned char c : AllByteValues()) capture.sent(1, "/dev/ttyUSB0", "snippet All", c, t += 1000);
        // The explicit length of 6 keeps the NUL and 0xFF, which the C-string constructor would
        // cut off at the NUL.
        capture.received(1, "/dev/ttyUSB0", std::string("OK\r\n\x00\xff", 6), t += 2 * kMs);
        // Paced: each byte due a millisecond after the one before, a little late.
        const std::string paced = "\x1b@Hello";
        for (std::size_t i = 0; i < paced.size(); ++i) {
            const std::int64_t due = i == 0 ? -1 : t + kMs;
            t = (i == 0 ? t + 10 * kMs : due + 20'000 + static_cast<std::int64_t>(i) * 1000);
            capture.sent(1, "/dev/ttyUSB0", "run line 3", static_cast<std::uint8_t>(paced[i]), t, due);
        }
        // A second port, with a backslash, quotes, a comma and a newline that each format has to
        // escape.
        capture.received(2, "/dev/ttyS1", "\\ \"quoted\",\n", t += kMs);
    }
    /// Per direction and port, everything in order.
    static std::vector<std::string> expected() {
        // RX1 has an explicit length of 10: the four prefix characters plus the six reply bytes,
        // including the NUL.
        return {std::string("TX1:") + AllByteValues(), std::string("RX1:OK\r\n\x00\xff", 10), "TX1:\x1b@Hello",
                "RX2:\\ \"quoted\",\n"};
    }
};

}  // namespace

class CaptureFormatTest : public QObject {
    Q_OBJECT

private slots:
    // The chunker closes a chunk after a 5 ms idle gap and hands each closed chunk to the
    // callback, which keeps them in order.
    void chunksEndWhereTheyShould() {
        std::vector<CaptureChunk> chunks;
        CaptureChunker chunker(5 * kMs, [&](CaptureChunk&& c) { chunks.push_back(std::move(c)); });
        chunker.add(CaptureDirection::Tx, 1, "a", "x", 'A', 0);
        // A gap of exactly 5 ms stays in the same chunk. The next byte comes 5 ms plus 1 ns after
        // B, so it starts a new chunk.
        chunker.add(CaptureDirection::Tx, 1, "a", "x", 'B', 5 * kMs);       // exactly the idle gap: same chunk
        chunker.add(CaptureDirection::Tx, 1, "a", "x", 'C', 10 * kMs + 1);  // longer: a new one
        // A change of direction, port or activity each closes the open chunk, whatever the time
        // gap.
        chunker.add(CaptureDirection::Rx, 1, "a", "", 'D', 10 * kMs + 2);   // direction
        chunker.addMany(CaptureDirection::Rx, 2, "b", "EF", 10 * kMs + 3);  // another port
        chunker.add(CaptureDirection::Tx, 2, "b", "y", 'G', 10 * kMs + 4);
        chunker.add(CaptureDirection::Tx, 2, "b", "z", 'H', 10 * kMs + 5);  // another activity
        // The last byte is at 10 ms + 5 ns. At exactly the idle gap after it the chunk stays open;
        // one nanosecond later it closes.
        chunker.closeIfIdle(10 * kMs + 5 + 5 * kMs);
        QVERIFY(chunker.hasOpen());
        chunker.closeIfIdle(10 * kMs + 6 + 5 * kMs);
        QVERIFY(!chunker.hasOpen());
        // A paced byte that opens a chunk keeps its due time.
        chunker.add(CaptureDirection::Tx, 2, "b", "z", 'I', 30 * kMs, 29 * kMs);
        chunker.add(CaptureDirection::Tx, 2, "b", "z", 'J', 31 * kMs);
        chunker.closeOpen();
        // Due times are kept per byte: the paced byte that opened the chunk keeps 29 ms, and the
        // unpaced byte after it gets -1.
        QCOMPARE(chunks.back().dueNs, (std::vector<std::int64_t>{29 * kMs, -1}));
        // Removed so the comparison below covers only the chunks from the first run.
        chunks.pop_back();
        std::vector<std::string> got;
        for (const auto& c : chunks) got.push_back(c.bytes);
        QCOMPARE(got, (std::vector<std::string>{"AB", "C", "D", "EF", "G", "H"}));
        // A chunk's start and end are the stamps of its first and last byte, here 0 and 5 ms.
        QCOMPARE(chunks[0].startNs, 0);
        QCOMPARE(chunks[0].endNs, 5 * kMs);

        // A long unpaced stream is cut into bounded chunks, nothing lost.
        chunks.clear();
        // Fed in two calls 1 ns apart, well within the idle gap. The chunks are cut at kMaxBytes,
        // giving four chunks whose sizes add up to the whole stream.
        std::string big(3 * CaptureChunker::kMaxBytes + 17, 'x');
        chunker.addMany(CaptureDirection::Rx, 1, "a", big.substr(0, 100), 0);
        chunker.addMany(CaptureDirection::Rx, 1, "a", big.substr(100), 1);
        chunker.closeOpen();
        QCOMPARE(chunks.size(), std::size_t(4));
        std::size_t total = 0;
        for (const auto& c : chunks) {
            QVERIFY(c.bytes.size() <= CaptureChunker::kMaxBytes);
            total += c.bytes.size();
        }
        QCOMPARE(total, big.size());
    }

    void escapesAndHexGoBothWays() {
        const std::string all = AllByteValues();
        std::string back;
        QVERIFY(FromHex(ToHex(all), back));
        QCOMPARE(back, all);
        QVERIFY(FromEscapedAscii(ToEscapedAscii(all), back));
        QCOMPARE(back, all);
        // CR and LF become \r and \n, other control bytes become two-digit \x escapes, and a
        // backslash is doubled.
        QCOMPARE(ToEscapedAscii("A\r\n\x01\\"), std::string("A\\r\\n\\x01\\\\"));
        QCOMPARE(ToHex("\x1b\x40"), std::string("1B 40"));
        // An odd hex digit or a short \x escape is rejected rather than read partly.
        QVERIFY(!FromHex("1B 4", back));
        QVERIFY(!FromEscapedAscii("\\x4", back));
    }

    void formatsByExtensionAndName() {
        // The extension is matched without regard to case, and only the last path component
        // counts, so "dir.csv/capture" is Text. Unknown extensions fall back to Text, while an
        // unknown format name gives an empty result.
        QCOMPARE(CaptureFormatForPath("/tmp/a.HTML"), CaptureFormat::Html);
        QCOMPARE(CaptureFormatForPath("a.csv"), CaptureFormat::Csv);
        QCOMPARE(CaptureFormatForPath("a.jsonl"), CaptureFormat::JsonLines);
        QCOMPARE(CaptureFormatForPath("dir.csv/capture"), CaptureFormat::Text);
        QCOMPARE(CaptureFormatForPath("a.log"), CaptureFormat::Text);
        QVERIFY(!CaptureFormatFromName("xml"));
    }

    // Names with text beyond ASCII: each format writes UTF-8 names as
    // UTF-8, so every reader sees the same text; JSON Lines writes a byte
    // that is not UTF-8 (a Latin-1 file name) by its surrogate escape, and
    // its own reader gives back every name byte for byte.
    void namesBeyondAsciiStayText_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("jsonl") << int(CaptureFormat::JsonLines);
        QTest::newRow("csv") << int(CaptureFormat::Csv);
        QTest::newRow("text") << int(CaptureFormat::Text);
    }
    void namesBeyondAsciiStayText() {
        QFETCH(int, format);
        const auto f = static_cast<CaptureFormat>(format);
        const std::string device = "/dev/serial/by-id/usb-Caf\xc3\xa9_\xe2\x82\xac_\xf0\x9f\x94\x8c";
        const std::string latin1 = "file /home/j\xe9r\xf4me/\xe9t\xe9.bin";
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("capture")).toStdString();
        CaptureOptions options;
        options.format = f;
        std::string error;
        auto capture = Capture::Start(path, options, {{1, device, "9600,N,8,1 no handshake", -1}}, &error);
        QVERIFY2(capture, error.c_str());
        const std::int64_t t = CaptureNowNs();
        // Three chunks come out, since each byte differs from the one before in direction or
        // activity.
        capture->sent(1, device, "snippet caf\xc3\xa9", 'A', t);
        capture->received(1, device, "B", t + 20 * kMs);
        capture->sent(1, device, latin1, 'C', t + 40 * kMs);
        QVERIFY(capture->stop().ok);
        const std::string file = ReadAll(path);
        QVERIFY2(file.find("usb-Caf\xc3\xa9_\xe2\x82\xac_\xf0\x9f\x94\x8c") != std::string::npos, file.c_str());
        // The text format names no activity.
        if (f != CaptureFormat::Text) QVERIFY(file.find("snippet caf\xc3\xa9") != std::string::npos);
        if (f != CaptureFormat::JsonLines) return;
        QVERIFY(file.find("\\u00c3") == std::string::npos);
        QVERIFY2(file.find("j\\udce9r\\udcf4me") != std::string::npos, file.c_str());
        std::istringstream in(file);
        CaptureHeader header;
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadCaptureJsonLines(in, header, chunks, &error), error.c_str());
        QCOMPARE(header.ports.at(0).device, device);
        QCOMPARE(chunks.size(), std::size_t(3));
        QCOMPARE(chunks[0].activity, std::string("snippet caf\xc3\xa9"));
        QCOMPARE(chunks[2].activity, latin1);
        // Captures written before kept each byte as \u00XX: still read as bytes.
        std::istringstream old("{\"type\":\"header\",\"ports\":[{\"number\":1,\"device\":\"caf\\u00c3\\u00a9\"}]}\n");
        QVERIFY(ReadCaptureJsonLines(old, header, chunks, &error));
        QCOMPARE(header.ports.at(0).device, std::string("caf\xc3\xa9"));
        // Any JSON reader sees the text (a strict one: Python's).
        if (std::system("/usr/bin/python3 -c '' 2>/dev/null") == 0) {
            const std::string script = dir.filePath(QStringLiteral("read.py")).toStdString();
            std::ofstream(script) << "import json,sys\n"
                                     "for l in open(sys.argv[1], encoding='utf-8'):\n"
                                     "    o = json.loads(l)\n"
                                     "    if o['type'] == 'header': print(o['ports'][0]['device'])\n";
            FILE* p = ::popen(("/usr/bin/python3 " + script + " " + path).c_str(), "r");
            QVERIFY(p);
            char buf[256] = {};
            // Only the first line is read, and the header is the only line the script prints.
            const std::string got = std::fgets(buf, sizeof buf, p) ? buf : "";
            ::pclose(p);
            QCOMPARE(got, device + "\n");
        }
    }

    // Each format gives back every byte, in order, per direction and port.
    void everyFormatRoundTripsTheBytes_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("jsonl") << int(CaptureFormat::JsonLines) << false;
        QTest::newRow("csv") << int(CaptureFormat::Csv) << false;
        // Text runs twice, once with HEX payloads and once with escaped ASCII, because the two are
        // read back by different decoders.
        QTest::newRow("text hex") << int(CaptureFormat::Text) << false;
        QTest::newRow("text ascii") << int(CaptureFormat::Text) << true;
        QTest::newRow("html") << int(CaptureFormat::Html) << false;
    }
    void everyFormatRoundTripsTheBytes() {
        QFETCH(int, format);
        QFETCH(bool, ascii);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("capture")).toStdString();
        CaptureOptions options;
        options.format = static_cast<CaptureFormat>(format);
        options.text.ascii = ascii;
        // Relative and delta add the "+s.µs (+s.µs)" columns that the text regex below expects.
        options.text.relative = options.text.delta = true;
        std::string error;
        auto capture = Capture::Start(path, options, {{1, "/dev/ttyUSB0", "115200,N,8,1 no handshake", 16}}, &error);
        QVERIFY2(capture, error.c_str());
        Traffic traffic;
        traffic.play(*capture);
        const Capture::Summary summary = capture->stop();
        QVERIFY2(summary.ok, summary.message.c_str());
        const std::string file = ReadAll(path);

        std::vector<CaptureChunk> chunks;
        const auto f = static_cast<CaptureFormat>(format);
        // JSON Lines and CSV have readers of their own, while the HTML and text outputs are parsed
        // here by regular expressions.
        if (f == CaptureFormat::JsonLines || f == CaptureFormat::Csv) {
            std::istringstream in(file);
            CaptureHeader header;
            const bool read = f == CaptureFormat::JsonLines ? ReadCaptureJsonLines(in, header, chunks, &error)
                                                            : ReadCaptureCsv(in, chunks, &error);
            QVERIFY2(read, error.c_str());
            if (f == CaptureFormat::JsonLines) {
                QCOMPARE(header.ports.size(), std::size_t(1));
                QCOMPARE(header.ports[0].latencyTimerMs, 16);
            }
            // The paced chunk keeps its stamps and due times to the nanosecond.
            const auto paced = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.paced(); });
            QVERIFY(paced != chunks.end());
            QCOMPARE(paced->bytes, std::string("\x1b@Hello"));
            // The first paced byte opened its chunk with no due time. Each later byte must keep
            // its exact lateness, 20 µs plus i µs, through writing and reading.
            QCOMPARE(paced->dueNs.front(), -1);
            for (std::size_t i = 1; i < paced->dueNs.size(); ++i) {
                QCOMPARE(paced->sentNs[i] - paced->dueNs[i], 20'000 + static_cast<std::int64_t>(i) * 1000);
                QVERIFY(paced->sentNs[i] > paced->sentNs[i - 1]);
            }
            QCOMPARE(paced->activity, std::string("run line 3"));
        } else if (f == CaptureFormat::Html) {
            // The rows carry their bytes in HEX; the page needs no script.
            QVERIFY(file.find("<script") == std::string::npos);
            QVERIFY(file.find("<svg") != std::string::npos);
            QVERIFY(file.find("16 ms") != std::string::npos);
            // Captures the row's direction class, the hex data attribute and the port number at
            // the start of the fifth cell.
            const std::regex row(
                R"re(<tr class="(tx|rx)" data-hex="([0-9A-F]*)"><td>[^<]*</td><td>[^<]*</td><td>[^<]*</td><td class="d">[TR]X</td><td>(\d+) )re");
            for (auto it = std::sregex_iterator(file.begin(), file.end(), row); it != std::sregex_iterator(); ++it) {
                CaptureChunk c;
                c.direction = (*it)[1] == "tx" ? CaptureDirection::Tx : CaptureDirection::Rx;
                QVERIFY(FromHex((*it)[2], c.bytes));
                c.port = std::stoi((*it)[3]);
                chunks.push_back(c);
            }
        } else {
            QVERIFY(file.find("latency timer 16 ms") != std::string::npos);
            std::istringstream in(file);
            std::string line;
            const std::regex shape(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\d{6} \(\+\d+\.\d{6}\) \[(TX|RX)\] (\S+) (.*))");
            while (std::getline(in, line)) {
                if (line.starts_with("#")) continue;
                std::smatch m;
                QVERIFY2(std::regex_match(line, m, shape), line.c_str());
                CaptureChunk c;
                c.direction = m[1] == "TX" ? CaptureDirection::Tx : CaptureDirection::Rx;
                // The device column holds the name without "/dev/", and this maps it back to its
                // port number.
                c.port = m[2] == "ttyUSB0" ? 1 : 2;
                QVERIFY(ascii ? FromEscapedAscii(m[3], c.bytes) : FromHex(m[3], c.bytes));
                chunks.push_back(c);
            }
        }
        // Joined per direction and port in order of appearance.
        std::vector<std::string> got;
        std::string key;
        // Consecutive chunks with the same direction and port are joined. A change starts a new
        // entry, so the paced TX1 bytes after the RX1 answer form a second TX1 entry, as
        // expected() lists.
        for (const CaptureChunk& c : chunks) {
            const std::string k = std::string(CaptureDirectionText(c.direction)) + std::to_string(c.port) + ":";
            if (k != key) got.push_back(k);
            key = k;
            got.back() += c.bytes;
        }
        QCOMPARE(got, Traffic::expected());
        QCOMPARE(summary.bytesRecorded, summary.bytesCaptured);
        // The byte total of all the traffic: 256 TX, a 6-byte answer, 7 paced bytes and 12 on the
        // second port.
        QCOMPARE(summary.bytesCaptured, std::uint64_t(256 + 6 + 7 + 12));
    }

    // A file that takes nothing for a while: the queue fills, what does not
    // fit is counted and written as a gap, and data plus gaps add up to
    // every byte that went by.
    void aFileThatFallsBehindGetsAGapRecord() {
        QTemporaryDir dir;
        const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening the read end non-blocking returns at once, and with a reader present the
        // capture's open for writing succeeds. Nothing is read yet, so the pipe fills.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        CaptureOptions options;
        options.format = CaptureFormat::JsonLines;
        // The queue is bounded at four chunks, so the 400 chunks of 1000 bytes overflow it once
        // the writer is blocked on the full pipe.
        options.queueChunks = 4;
        std::string error;
        auto capture = Capture::Start(fifo, options, {}, &error);
        QVERIFY2(capture, error.c_str());
        // Nobody reads: the pipe fills (64 KiB), the writer blocks, the queue overflows.
        std::int64_t t = CaptureNowNs();
        std::uint64_t total = 0;
        for (int i = 0; i < 400; ++i) {
            const std::string bytes(1000, static_cast<char>('a' + i % 26));
            capture->received(1, "/dev/x", bytes, t += 10 * kMs);  // each its own chunk
            total += bytes.size();
        }
        // The queue never grew more than one chunk past its bound.
        QVERIFY(capture->peakQueueChunks() <= options.queueChunks + 1);
        std::string file;
        std::atomic<bool> done{false};
        // The thread switches to blocking reads and reads until end of file. stop() runs while it
        // reads, since a writer blocked on the full pipe can only finish once the pipe is drained.
        std::thread drain([&] {
            ::fcntl(reader, F_SETFL, 0);
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(reader, buf, sizeof buf);
                if (n <= 0) break;
                file.append(buf, static_cast<std::size_t>(n));
            }
            done = true;
        });
        const Capture::Summary summary = capture->stop();
        drain.join();
        ::close(reader);
        QVERIFY2(summary.ok, summary.message.c_str());
        QVERIFY(summary.bytesLost > 0);
        std::istringstream in(file);
        CaptureHeader header;
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadCaptureJsonLines(in, header, chunks, &error), error.c_str());
        std::uint64_t data = 0, lost = 0, gaps = 0;
        // Gap records carry the count of lost bytes and data records carry bytes. Together they
        // must add up to every byte that was received.
        for (const auto& c : chunks) {
            if (c.kind == CaptureChunk::Kind::Gap) {
                lost += c.lostBytes;
                ++gaps;
                QVERIFY(c.endNs >= c.startNs);
            } else {
                data += c.bytes.size();
            }
        }
        QVERIFY(gaps >= 1);
        QCOMPARE(data + lost, total);
        QCOMPARE(lost, summary.bytesLost);
        QCOMPARE(data, summary.bytesRecorded);
        QVERIFY(summary.message.find("gap") != std::string::npos);
    }

    void aFileThatCannotBeWrittenStopsWithItsMessage() {
        CaptureOptions options;
        std::string error;
        // Writes to /dev/full fail with ENOSPC, so the capture starts but its writer fails on the
        // first write.
        auto capture = Capture::Start("/dev/full", options, {}, &error);
        QVERIFY2(capture, error.c_str());
        // Sends one byte every 10 ms, up to 50 times, until the capture reports that it has
        // failed.
        for (int i = 0; i < 50 && !capture->failed(); ++i) {
            capture->sent(1, "/dev/x", "file a.bin", 'x', CaptureNowNs());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QVERIFY(capture->failed());
        const Capture::Summary summary = capture->stop();
        QVERIFY(!summary.ok);
        QVERIFY2(summary.message.find("stopped") != std::string::npos, summary.message.c_str());
        QVERIFY2(summary.message.find(std::strerror(ENOSPC)) != std::string::npos, summary.message.c_str());
        // The message says the capture stopped, gives the system's ENOSPC text and states how much
        // of the traffic the file holds, here none.
        QVERIFY2(summary.message.find("holds 0 of the") != std::string::npos, summary.message.c_str());

        // A file in a folder that does not exist fails at Start, and the error names the path.
        QVERIFY(!Capture::Start("/nonexistent-dir/x.txt", options, {}, &error));
        QVERIFY(error.find("/nonexistent-dir/x.txt") != std::string::npos);
    }

    void latencyTimerIsReadFromSysfs() {
        QTemporaryDir dir;
        const std::string sys = dir.path().toStdString();
        // The sysfs root is an argument, so the test builds
        // bus/usb-serial/devices/<tty>/latency_timer in a temporary folder. The device's name
        // picks the folder, and a tty without that file gives -1.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bus/usb-serial/devices/ttyUSB7"))));
        std::ofstream(sys + "/bus/usb-serial/devices/ttyUSB7/latency_timer") << "16\n";
        QCOMPARE(UsbLatencyTimerMs("/dev/ttyUSB7", sys), 16);
        QCOMPARE(UsbLatencyTimerMs("/dev/ttyS0", sys), -1);
    }
};

// Runs the tests without a GUI application. The .moc include supplies the meta-object code for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(CaptureFormatTest)
#include "capture_format_test.moc"
