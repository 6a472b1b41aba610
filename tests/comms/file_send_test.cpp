// File sending: one byte per send on the Section it started on, progress,
// cancel, failures; and over a pseudo-terminal pair the exact bytes, the
// pacing of a delay choice and a cancel that arrives from the event loop.

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "comms/capture.h"
#include "comms/file_send.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "pty_pair.h"
#include "send_recorder.h"
#include "ser2net_server.h"

using namespace kv3;
using kv3::test::SendRecorder;

namespace {

// Holds every byte value from 0 to 255 once, in order. exactBytesOverPty doubles it to 512 bytes,
// so NUL, CR and 0xFF each cross the line twice.
std::string AllByteValues() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// Cycles the letters A to Z by position, so any prefix is easy to compare: Pattern(4) is "ABCD"
// and Pattern(28) ends in "AB".
std::string Pattern(int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

/// A serial set-up over the near end of a pair: every Section on port 1.
struct PtyRig {
    // Members are built in declaration order, and each later one takes earlier ones: transport
    // takes session, host takes transport, and sender takes session and host. Reordering them
    // would hand over members not yet built.
    Session session;
    MonitorModel monitor;
    SerialTransport transport{session};
    QtHost host{transport};
    FileSender sender{session, host};
    QString error;

    // Attaches the monitor, adds the device as port 1 and points all four Section entries at it.
    // It returns false, with the reason left in error, when AddPort reports a negative result.
    bool open(const QString& device, std::int16_t delayChoice) {
        transport.setMonitor(&monitor);
        if (transport.AddPort(1, device, 6, delayChoice, &error) < 0) return false;
        transport.SectionPort = {1, 1, 1, 1};
        return true;
    }
};

}  // namespace

class FileSendTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void sendsEachByteOnTheStartSection();
    void stopsAtTheFirstFailingByte();
    void cancelFromTheEventLoopStopsAfterTheByteInFlight();
    void cancelWhenIdleChangesNothing();
    void secondSendWhileSendingIsRefused();
    void emptyFileSendsNothing();
    void unreadableFileSendsNothing();

    void exactBytesOverPty();
    void delayChoicePacesEveryByte();
    void cancelMidWayOverPty();
    void cancelWithASlowReaderCountsWhatWentOut_data();
    void cancelWithASlowReaderCountsWhatWentOut();
    void sectionWithoutPortSendsNothing();
    void unpluggedPortStopsTheSend();

private:
    // Writes bytes under name in the shared temporary directory and returns the path, ready for
    // SendFile.
    std::string writeFile(const char* name, const std::string& bytes) {
        return test::WriteTestFile(m_dir, name, bytes);
    }

    QTemporaryDir m_dir;
};

// Runs before each test function; m_dir lives as long as the test object, so every test writes
// into the same directory.
void FileSendTest::init() { QVERIFY(m_dir.isValid()); }

// Traced: one started signal carrying 5, then five one-byte sends of A, B, NUL, CR and 0xFF, each
// followed by a progress signal with the running count 1 to 5.
void FileSendTest::sendsEachByteOnTheStartSection() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    // The length argument keeps the embedded NUL; without it the string would stop at "AB".
    const std::string data = std::string("AB\0\r\xFF", 5);
    std::vector<std::int64_t> progress;
    std::int64_t startedWith = -1;
    int finished = 0;
    QObject::connect(&sender, &FileSender::started, [&](std::int64_t n) {
        startedWith = n;
        QVERIFY(sender.sending());
    });
    QObject::connect(&sender, &FileSender::progress, [&](std::int64_t p) { progress.push_back(p); });
    QObject::connect(&sender, &FileSender::finished, [&](const FileSender::Result&) { ++finished; });
    session.SendFailed = true;  // left over from an earlier failure

    const FileSender::Result r = sender.SendFile(writeFile("five.bin", data), Section::Program);

    QCOMPARE(r.outcome, FileSender::Outcome::Sent);
    QCOMPARE(r.bytesSent, 5);
    QCOMPARE(r.length, 5);
    QCOMPARE(host.sent(), data);
    QCOMPARE(static_cast<int>(host.calls.size()), 5);
    for (const SendRecorder::Call& c : host.calls) {
        QCOMPARE(c.bytes.size(), std::size_t{1});
        QCOMPARE(c.section, Section::Program);
        QVERIFY(c.echoSuppressed);
        QVERIFY(c.busy);  // under the file send's own lease
    }
    QCOMPARE(progress, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    QCOMPARE(startedWith, 5);
    QCOMPARE(finished, 1);
    // The sender lets the host run events at least once per byte. That is what lets a cancel or a
    // second send get in mid-file.
    QVERIFY(host.eventRounds >= 5);
    QVERIFY(!session.EchoSuppressed);
    // A send that starts clears a stale failure flag, and echo suppression is off again once it
    // ends.
    QVERIFY(!session.SendFailed);
    QVERIFY(!sender.sending());
}

void FileSendTest::stopsAtTheFirstFailingByte() {
    Session session;
    SendRecorder host(session);
    // Calls 1 and 2 succeed and the third fails, so three calls are made but only two bytes count
    // as sent.
    host.failFromCall = 3;
    FileSender sender(session, host);
    const FileSender::Result r = sender.SendFile(writeFile("ten.bin", Pattern(10)), Section::Terminal);
    QCOMPARE(r.outcome, FileSender::Outcome::Failed);
    QCOMPARE(r.bytesSent, 2);
    QCOMPARE(static_cast<int>(host.calls.size()), 3);
    QVERIFY(!session.EchoSuppressed);
    QCOMPARE(FileSendEndText(r),
             std::string("File send stopped after 2 of 10 bytes: the Terminal Section's port failed"));
    QVERIFY(host.held.empty());  // the line is given back
}

void FileSendTest::cancelFromTheEventLoopStopsAfterTheByteInFlight() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    // onEvents gets the number of sends made so far. Cancelling at 4 lets the fourth byte finish,
    // so exactly "ABCD" went out.
    host.onEvents = [&](int calls) {
        if (calls == 4) sender.cancel();
    };
    const FileSender::Result r = sender.SendFile(writeFile("ten.bin", Pattern(10)), Section::Snippet);
    QCOMPARE(r.outcome, FileSender::Outcome::Cancelled);
    QCOMPARE(r.bytesSent, 4);
    QCOMPARE(host.sent(), Pattern(4));
    QVERIFY(!sender.sending());
    QCOMPARE(FileSendEndText(r), std::string("File send cancelled after 4 of 10 bytes"));
    // Large counts read as the user reads them.
    FileSender::Result big{FileSender::Outcome::Cancelled, 1204, 5000000, {}};
    QCOMPARE(FileSendEndText(big), std::string("File send cancelled after 1,204 of 5,000,000 bytes"));
    // Digits are grouped in threes from the right: 999 stays as it is, and 1000 gets one comma.
    QCOMPARE(GroupedNumber(999), std::string("999"));
    QCOMPARE(GroupedNumber(1000), std::string("1,000"));
}

void FileSendTest::cancelWhenIdleChangesNothing() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    // Cancelling with no send running leaves the failure flag unset.
    sender.cancel();
    QVERIFY(!session.SendFailed);
    // A cancel that lands after the last byte still leaves a complete send.
    host.onEvents = [&](int calls) {
        // The three-byte file is fully sent by the time calls reaches 3, so the cancel has nothing
        // left to stop.
        if (calls == 3) sender.cancel();
    };
    QCOMPARE(sender.SendFile(writeFile("three.bin", "xyz"), Section::Terminal).outcome, FileSender::Outcome::Sent);
}

void FileSendTest::secondSendWhileSendingIsRefused() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    const std::string path = writeFile("three.bin", "xyz");
    FileSender::Outcome inner = FileSender::Outcome::Sent;
    host.onEvents = [&](int calls) {
        // A second SendFile made from inside the first one's event round is refused as Busy and
        // sends nothing, so xyz goes out only once.
        if (calls == 1) inner = sender.SendFile(path, Section::Program).outcome;
    };
    QCOMPARE(sender.SendFile(path, Section::Terminal).outcome, FileSender::Outcome::Sent);
    QCOMPARE(inner, FileSender::Outcome::Busy);
    QCOMPARE(host.sent(), std::string("xyz"));
}

void FileSendTest::emptyFileSendsNothing() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    bool started = false;
    QObject::connect(&sender, &FileSender::started, [&](std::int64_t) { started = true; });
    session.SendFailed = true;
    const FileSender::Result r = sender.SendFile(writeFile("empty.bin", ""), Section::Terminal);
    QCOMPARE(r.outcome, FileSender::Outcome::Empty);
    QVERIFY(host.calls.empty());
    QVERIFY(!started);
    QVERIFY(session.SendFailed);  // untouched: nothing was started
}

void FileSendTest::unreadableFileSendsNothing() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    const std::string missing = m_dir.filePath(QStringLiteral("missing.bin")).toStdString();
    // Both a missing path and a directory count as Unreadable, and each error names the path it
    // failed on.
    for (const std::string& path : {missing, m_dir.path().toStdString()}) {
        const FileSender::Result r = sender.SendFile(path, Section::Terminal);
        QCOMPARE(r.outcome, FileSender::Outcome::Unreadable);
        QVERIFY2(r.error.find(path) != std::string::npos, r.error.c_str());
    }
    QVERIFY(host.calls.empty());
}

void FileSendTest::exactBytesOverPty() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    test::FarEnd far(pair.far());
    QVERIFY(far.ok());
    PtyRig rig;
    QVERIFY2(rig.open(pair.near(), 0), qPrintable(rig.error));
    // 512 bytes with delay choice 0. DrainAll waits for the transport to write them out before the
    // far end is checked.
    const std::string data = AllByteValues() + AllByteValues();

    const FileSender::Result r = rig.sender.SendFile(writeFile("all.bin", data), Section::Terminal);
    QCOMPARE(r.outcome, FileSender::Outcome::Sent);
    QVERIFY(rig.transport.DrainAll());
    QVERIFY(far.waitFor(data.size(), 5000));
    QCOMPARE(far.received(), data);
    // File bytes are not echoed into the transmit history.
    QVERIFY(rig.monitor.tx.history().empty());
}

void FileSendTest::delayChoicePacesEveryByte() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    test::FarEnd far(pair.far());
    QVERIFY(far.ok());
    PtyRig rig;
    QVERIFY2(rig.open(pair.near(), 2), qPrintable(rig.error));  // "10ms"
    const std::string data = Pattern(30);

    const auto start = std::chrono::steady_clock::now();
    const FileSender::Result r = rig.sender.SendFile(writeFile("thirty.bin", data), Section::Terminal);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    QCOMPARE(r.outcome, FileSender::Outcome::Sent);
    QVERIFY(far.waitFor(data.size(), 5000));
    QCOMPARE(far.received(), data);
    // Thirty bytes at the 10 ms choice need at least 300 ms inside SendFile. The first and last
    // arrivals are 29 gaps apart, about 290 ms, and are checked against 250 to allow for timing
    // slack.
    QVERIFY(elapsed >= std::chrono::milliseconds(300));
    const auto arrivals = far.arrivals();
    QVERIFY(arrivals.back() - arrivals.front() >= std::chrono::milliseconds(250));
}

void FileSendTest::cancelMidWayOverPty() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    test::FarEnd far(pair.far());
    QVERIFY(far.ok());
    PtyRig rig;
    QVERIFY2(rig.open(pair.near(), 2), qPrintable(rig.error));  // "10ms": 200 bytes take two seconds
    const std::string data = Pattern(200);

    // Esc arrives as an event while the file is going out.
    QObject context;
    // The timer can only fire while SendFile runs its event rounds. At 150 ms about 15 of the 200
    // bytes should be out; the check allows 5 to 99.
    QTimer::singleShot(150, &context, [&] { rig.sender.cancel(); });
    const FileSender::Result r = rig.sender.SendFile(writeFile("long.bin", data), Section::Terminal);

    QCOMPARE(r.outcome, FileSender::Outcome::Cancelled);
    QVERIFY2(r.bytesSent >= 5 && r.bytesSent < 100, qPrintable(QString::number(r.bytesSent)));
    QVERIFY(rig.transport.DrainAll());
    // A marker sent after the cancel comes after the last byte the send
    // left on the line: once it is there, nothing else can still be on its way.
    rig.transport.SendToSection("#", Section::Terminal);
    // Waiting for bytesSent plus the marker, then comparing, shows that no byte beyond the count
    // reached the far end.
    QVERIFY(far.waitFor(static_cast<std::size_t>(r.bytesSent) + 1, 5000));
    QCOMPARE(far.received(), data.substr(0, static_cast<std::size_t>(r.bytesSent)) + "#");
    QVERIFY(!rig.session.EchoSuppressed);
}

// A far end that reads slowly: much of what the line took still waits in
// the pseudo-terminals when Cancel comes. The count, the capture and what
// the far end finally gets are the same bytes.
void FileSendTest::cancelWithASlowReaderCountsWhatWentOut_data() {
    // Row 0 opens the pseudo-terminal directly. Rows 1 and 2 put a Ser2Net server on the near end,
    // in RFC 2217 or raw mode, and open its URL instead.
    QTest::addColumn<int>("line");
    QTest::newRow("pty") << 0;
    QTest::newRow("rfc2217") << 1;
    QTest::newRow("tcp") << 2;
}

void FileSendTest::cancelWithASlowReaderCountsWhatWentOut() {
    QFETCH(int, line);
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    std::unique_ptr<test::Ser2Net> server;
    if (line != 0) {
        server = std::make_unique<test::Ser2Net>(pair.near(),
                                                 line == 1 ? test::Ser2Net::Mode::Rfc2217 : test::Ser2Net::Mode::Raw);
        KV3_REQUIRE_SER2NET(*server);
    }
    test::FarEnd far(pair.far());
    QVERIFY(far.ok());
    far.slowDown(1024, 20);
    PtyRig rig;
    QVERIFY2(rig.open(server ? server->url() : pair.near(), 0), qPrintable(rig.error));
    const std::string capturePath = m_dir.filePath(QStringLiteral("cancel.jsonl")).toStdString();
    std::string error;
    QVERIFY2(rig.transport.StartCapture(capturePath, {CaptureFormat::JsonLines, {}}, &error), error.c_str());
    // 300000 unpaced bytes are far more than the slow reader takes in the second before the cancel
    // fires.
    const std::string data = Pattern(300000);
    QObject context;
    QTimer::singleShot(1000, &context, [&] { rig.sender.cancel(); });
    const FileSender::Result r = rig.sender.SendFile(writeFile("big.bin", data), Section::Terminal);
    QCOMPARE(r.outcome, FileSender::Outcome::Cancelled);
    QVERIFY2(r.bytesSent > 0 && r.bytesSent < 300000, qPrintable(QString::number(r.bytesSent)));
    // The far end reads on until nothing more comes.
    std::size_t seen = 0;
    // Stops once 25 polls in a row, 20 ms apart, have seen no growth: half a second of silence.
    for (int quiet = 0; quiet < 25;) {
        QTest::qWait(20);
        const std::size_t now = far.received().size();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    const auto summary = rig.transport.StopCapture();
    QVERIFY(summary && summary->ok);
    std::ifstream in(capturePath);
    CaptureHeader header;
    std::vector<CaptureChunk> chunks;
    QVERIFY2(ReadCaptureJsonLines(in, header, chunks, &error), error.c_str());
    std::string captured;
    // Only transmitted chunks count; anything received is left out.
    for (const CaptureChunk& c : chunks)
        if (c.direction == CaptureDirection::Tx) captured += c.bytes;
    const std::string got = far.received();
    // The reported count, the captured transmit bytes and what the far end got must all agree and
    // be a prefix of the file.
    QCOMPARE(static_cast<std::int64_t>(got.size()), r.bytesSent);
    QCOMPARE(static_cast<std::int64_t>(captured.size()), r.bytesSent);
    QVERIFY(got == data.substr(0, got.size()));
    QVERIFY(captured == got);
}

void FileSendTest::sectionWithoutPortSendsNothing() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    test::FarEnd far(pair.far());
    PtyRig rig;
    QVERIFY2(rig.open(pair.near(), 0), qPrintable(rig.error));
    // Indexed by Section number; -1 leaves Program with no port while Terminal stays on port 1.
    rig.transport.SectionPort[static_cast<int>(Section::Program)] = -1;

    const FileSender::Result r = rig.sender.SendFile(writeFile("ten.bin", Pattern(10)), Section::Program);
    // With no port the send fails before any byte goes out.
    QCOMPARE(r.outcome, FileSender::Outcome::Failed);
    QCOMPARE(r.bytesSent, 0);
    // The same line's other Section still works; its marker is all that came.
    rig.transport.SendToSection("#", Section::Terminal);
    QVERIFY(far.waitFor(1, 5000));
    QCOMPARE(far.received(), std::string("#"));
}

void FileSendTest::unpluggedPortStopsTheSend() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    PtyRig rig;
    // Stopping the pair before the send makes the port vanish. The send then fails with fewer than
    // 500 bytes counted, and the end text names the device.
    QVERIFY2(rig.open(pair.near(), 1), qPrintable(rig.error));
    pair.stop();  // the adapter is pulled

    const FileSender::Result r = rig.sender.SendFile(writeFile("many.bin", Pattern(500)), Section::Terminal);
    QCOMPARE(r.outcome, FileSender::Outcome::Failed);
    QVERIFY(r.bytesSent < 500);
    // The user is told how far it got and why it stopped.
    const QString text = QString::fromStdString(FileSendEndText(r));
    QVERIFY2(text.startsWith(QStringLiteral("File send stopped after ")) && text.contains(pair.near()),
             qPrintable(text));
}

// Runs with a QCoreApplication and no GUI; the event loop is still there for the QTimer cancels
// and the sender's event rounds.
QTEST_GUILESS_MAIN(FileSendTest)
#include "file_send_test.moc"
