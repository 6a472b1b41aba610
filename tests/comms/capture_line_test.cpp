// The capture on a real (pseudo-)serial line: stamps taken where the bytes
// really went, the pacing's due times, and a capture that fails while the
// send goes on.

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

#include "../engine/list_builder.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "engine/run_control.h"
#include "pty_pair.h"

using namespace kv3;
using kv3::test::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kMs = 1'000'000;

std::int64_t Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/// The far end: reads every byte with its arrival time and, when asked,
/// answers each one with the next letter.
class Module {
public:
    Module(const QString& path, bool answer) : m_answer(answer) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~Module() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::string received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::vector<std::int64_t> arrivals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    void loop() {
        char buf[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) continue;
            const std::int64_t now = Ns(Clock::now());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes.append(buf, static_cast<std::size_t>(n));
                m_times.insert(m_times.end(), static_cast<std::size_t>(n), now);
            }
            if (m_answer) {
                for (ssize_t i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] + 1);
                [[maybe_unused]] const ssize_t w = ::write(m_fd, buf, static_cast<std::size_t>(n));
            }
        }
    }
    bool m_answer;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::vector<std::int64_t> m_times;
};

struct Line {
    Session session;
    SerialTransport transport{session};
    std::vector<std::string> messages;

    bool open(const QString& device, int delayChoice) {
        transport.setCaptureStoppedSink([this](const std::string& m) { messages.push_back(m); });
        QString error;
        if (transport.AddPort(1, device, 24, static_cast<std::int16_t>(delayChoice), &error) < 0) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        transport.SectionPort = {1, 1, 1, 1};
        return true;
    }
    /// Runs events for a while, so answers are read.
    static void settle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

bool ReadJsonLines(const std::string& path, std::vector<CaptureChunk>& chunks, std::string* error) {
    std::ifstream in(path);
    CaptureHeader header;
    return ReadCaptureJsonLines(in, header, chunks, error);
}

}  // namespace

class CaptureLineTest : public QObject {
    Q_OBJECT

private slots:
    // A module that answers each byte: the record goes TX, RX, TX, RX ... on
    // one time line, each stamp after the one before. At "10ms" the answer
    // comes back well inside the byte's wait and is stamped there, before
    // the next byte goes, though the window's thread runs no events then.
    void answersAlternateWithTheirBytesOnOneTimeLine_data() {
        QTest::addColumn<int>("delayChoice");
        QTest::newRow("10ms") << 2;
        QTest::newRow("0.1s") << 3;
    }
    void answersAlternateWithTheirBytesOnOneTimeLine() {
        QFETCH(int, delayChoice);
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Module module(pair.far(), true);
        Line line;
        QVERIFY(module.ok() && line.open(pair.near(), delayChoice));
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("c.jsonl")).toStdString();
        std::string error;
        QVERIFY2(line.transport.StartCapture(path, {CaptureFormat::JsonLines, {}}, &error), error.c_str());
        line.session.BusyFlag = true;
        line.transport.SendToSection("ACEGIKMO", Section::Runlist);
        Line::settle(100);
        const auto summary = line.transport.StopCapture();
        QVERIFY(summary && summary->ok);
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadJsonLines(path, chunks, &error), error.c_str());
        std::string order, tx, rx;
        std::int64_t last = 0;
        std::int64_t lastSent = 0;
        std::int64_t slowest = 0;
        for (const CaptureChunk& c : chunks) {
            QVERIFY(c.kind == CaptureChunk::Kind::Data);
            QVERIFY2(c.startNs >= last, "stamps go back in time");
            QVERIFY(c.endNs >= c.startNs);
            last = c.endNs;
            order += c.direction == CaptureDirection::Tx ? 'T' : 'R';
            (c.direction == CaptureDirection::Tx ? tx : rx) += c.bytes;
            QCOMPARE(c.port, 1);
            QCOMPARE(c.device, pair.near().toStdString());
            if (c.direction == CaptureDirection::Tx) {
                QCOMPARE(c.activity, std::string("run line 1"));
                lastSent = c.endNs;
            } else {
                slowest = std::max(slowest, c.startNs - lastSent);
            }
        }
        QCOMPARE(tx, std::string("ACEGIKMO"));
        QCOMPARE(rx, std::string("BDFHJLNP"));
        QCOMPARE(QString::fromStdString(order), QStringLiteral("TRTRTRTRTRTRTRTR"));
        // Each answer stamped before the next byte went, however late a
        // loaded machine let it come.
        QVERIFY2(slowest < DelayMicroseconds(delayChoice) * 1000,
                 qPrintable(QStringLiteral("an answer stamped %1 ns after its byte").arg(slowest)));
    }

    // Each byte is captured under the line that sent it: a run's lines, a
    // stepped run's, and a Run Line's own line, not the line the last run
    // stopped at.
    void eachLineIsCapturedUnderItsOwnNumber() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Module module(pair.far(), false);
        Line line;
        QVERIFY(module.ok() && line.open(pair.near(), 0));
        test::ListBuilder list;
        list.text("a").text("b").text("c");
        line.session.doc = list.doc;
        QtHost host(line.transport);
        RunObserver observer;
        RunController control(line.session, host, observer);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("c.jsonl")).toStdString();
        std::string error;
        QVERIFY2(line.transport.StartCapture(path, {CaptureFormat::JsonLines, {}}, &error), error.c_str());
        control.run();
        // Stepped: the first line, then, once it waits, Run for the rest.
        QTimer resume;
        QObject::connect(&resume, &QTimer::timeout, [&] {
            if (control.state() != RunState::Paused) return;
            resume.stop();
            control.run();
        });
        resume.start(5);
        control.step();
        control.runLine(1);
        control.runLine(0);
        Line::settle(50);
        QVERIFY(line.transport.StopCapture());
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadJsonLines(path, chunks, &error), error.c_str());
        std::vector<std::string> labels;
        for (const CaptureChunk& c : chunks)
            if (c.kind == CaptureChunk::Kind::Data && c.direction == CaptureDirection::Tx) labels.push_back(c.activity);
        const std::vector<std::string> expected{"run line 1", "run line 2", "run line 3", "run line 1",
                                                "run line 2", "run line 3", "run line 2", "run line 1"};
        QCOMPARE(labels, expected);
    }

    // A command whose busy time is still running: its answer is already in
    // the script's ring (where a wait looks) and stamped when it came.
    void anAnswerArrivesWhileTheBusyTimeRuns() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Module module(pair.far(), true);
        Line line;
        QVERIFY(module.ok() && line.open(pair.near(), 0));
        CommandDef command;
        command.CommandBusyTime = 30000;
        line.session.doc.library = {command};
        line.session.CurrentRunLine.commandIndex = 0;
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("c.jsonl")).toStdString();
        std::string error;
        QVERIFY2(line.transport.StartCapture(path, {CaptureFormat::JsonLines, {}}, &error), error.c_str());
        line.session.BusyFlag = true;
        bool sending = true;
        std::string seenWhileSending;
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (sending) seenWhileSending = line.session.ScriptRxRing.unread();
        });
        look.start();
        const auto start = Clock::now();
        line.transport.SendToSection("A", Section::Runlist);
        sending = false;
        const auto took = Clock::now() - start;
        look.stop();
        QVERIFY(took >= std::chrono::milliseconds(30));
        QCOMPARE(seenWhileSending, std::string("B"));
        QVERIFY(line.transport.StopCapture()->ok);
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadJsonLines(path, chunks, &error), error.c_str());
        QCOMPARE(chunks.size(), std::size_t(2));
        QVERIFY(chunks[1].direction == CaptureDirection::Rx);
        QVERIFY2(
            chunks[1].startNs - chunks[0].endNs < 15 * kMs,
            qPrintable(QStringLiteral("answer stamped %1 ns after its byte").arg(chunks[1].startNs - chunks[0].endNs)));
    }

    // "1ms": each byte is due a millisecond after the one before went, and
    // the recorded lateness is what the far end saw.
    void pacedBytesCarryTheirDueTimes() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Module module(pair.far(), false);
        Line line;
        QVERIFY(module.ok() && line.open(pair.near(), 1));
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("c.jsonl")).toStdString();
        std::string error;
        QVERIFY2(line.transport.StartCapture(path, {CaptureFormat::JsonLines, {}}, &error), error.c_str());
        line.session.BusyFlag = true;
        const std::string bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        line.transport.SendToSection(bytes, Section::Runlist);
        Line::settle(50);
        QVERIFY(line.transport.StopCapture()->ok);
        std::vector<CaptureChunk> chunks;
        QVERIFY2(ReadJsonLines(path, chunks, &error), error.c_str());
        std::vector<std::int64_t> sent, due;
        std::string got;
        for (const CaptureChunk& c : chunks) {
            QVERIFY(c.direction == CaptureDirection::Tx);
            QVERIFY2(c.paced(), (ToHex(c.bytes) + " " + std::to_string(c.startNs)).c_str());
            QCOMPARE(c.sentNs.size(), c.bytes.size());
            got += c.bytes;
            sent.insert(sent.end(), c.sentNs.begin(), c.sentNs.end());
            due.insert(due.end(), c.dueNs.begin(), c.dueNs.end());
        }
        QCOMPARE(got, bytes);
        QCOMPARE(due.front(), -1);  // the first byte of a send has no deadline
        // Due a millisecond after the byte before left the port: never
        // sooner after it was handed over, and no later than that when the
        // driver took it at once (at least some bytes on a busy machine,
        // where the pty's reader may leave a byte queued a while).
        std::int64_t tightest = INT64_MAX;
        for (std::size_t i = 1; i < due.size(); ++i) {
            QVERIFY(due[i] - sent[i - 1] >= kMs);
            QVERIFY(sent[i] >= due[i] - 100'000);  // the spin ends at the deadline, not before
            tightest = std::min(tightest, due[i] - sent[i - 1]);
        }
        QVERIFY2(tightest < kMs + 500'000, qPrintable(QStringLiteral("tightest spacing %1 ns").arg(tightest)));

        // What the far end saw: a byte is read there after it was recorded
        // as handed over, always. On a busy machine the far end's reader (and
        // socat between the two ends) wake late and read several bytes at
        // once; a byte read on its own is one it saw in time, and there
        // the recorded lateness and the lateness at the far end agree
        // within a millisecond. Stamps taken anywhere but at the driver
        // (when the file is written, before the pacing's wait) fail one or
        // the other.
        const auto arrivals = module.arrivals();
        QCOMPARE(arrivals.size(), bytes.size());
        int alone = 0;
        int agree = 0;
        for (std::size_t i = 1; i < due.size(); ++i) {
            QVERIFY2(arrivals[i] >= sent[i], "a byte arrived before it was recorded as sent");
            const bool readAlone =
                arrivals[i] != arrivals[i - 1] && (i + 1 == due.size() || arrivals[i] != arrivals[i + 1]);
            if (!readAlone) continue;
            ++alone;
            const std::int64_t recorded = sent[i] - due[i];
            const std::int64_t seen = arrivals[i] - due[i];
            if (std::llabs(seen - recorded) < kMs) ++agree;
        }
        QVERIFY2(agree >= 1,
                 qPrintable(QStringLiteral("%1 of %2 bytes read alone agree within 1 ms").arg(agree).arg(alone)));
    }

    // A capture to a full disk stops with its message; the send goes on to
    // the last byte.
    void aFullDiskStopsTheCaptureNotTheSend() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Module module(pair.far(), false);
        Line line;
        QVERIFY(module.ok() && line.open(pair.near(), 0));
        std::string error;
        QVERIFY2(line.transport.StartCapture("/dev/full", {}, &error), error.c_str());
        std::string bytes;
        for (int i = 0; i < 200 * 1024; ++i) bytes += static_cast<char>(i * 13 % 256);
        line.session.BusyFlag = true;
        line.transport.SendToSection(bytes, Section::Runlist);
        QVERIFY(line.transport.DrainAll());
        // The writer may not have met the error before the send's last byte.
        for (int i = 0; i < 100 && line.transport.capture(); ++i) {
            Line::settle(10);
            line.transport.CheckCapture();
        }
        QVERIFY(!line.transport.capture());
        QCOMPARE(line.messages.size(), std::size_t(1));
        QVERIFY2(line.messages[0].find("/dev/full stopped") != std::string::npos, line.messages[0].c_str());
        QVERIFY2(line.messages[0].find("bytes seen on the lines") != std::string::npos, line.messages[0].c_str());
        QVERIFY(!line.session.SendFailed);
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (module.received().size() < bytes.size() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(module.received() == bytes);
    }
};

QTEST_GUILESS_MAIN(CaptureLineTest)
#include "capture_line_test.moc"
