// The transport and the run loop over a real (pseudo-)serial line: socat
// joins two pseudo-terminals, the program opens one, the test plays the
// module on the other.

#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../engine/list_builder.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "engine/run_control.h"
#include "pty_pair.h"

using namespace kv3;
using kv3::test::FarEnd;
using kv3::test::ListBuilder;
using kv3::test::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

// Truncates to whole milliseconds, so 199.9 ms counts as 199.
long long Millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

/// The program's side: a session and a transport with every Section on the
/// near end of the pair.
struct Line {
    Session session;
    MonitorModel monitor;
    // Unlike the port setup bench, no fake bus factory is passed, and the bytes reach the real
    // pseudo-terminal path given to open().
    SerialTransport transport{session};
    QtHost host{transport};
    RunObserver observer;
    RunController control{session, host, observer};
    // The timer gets the transport as well as the session and the monitor model.
    MonitorTimer timer{session, monitor, &transport};

    bool open(const QString& device, int delayChoice) {
        // The monitor is attached before the port is added, and everything-byte-test reads
        // monitor.tx afterwards.
        transport.setMonitor(&monitor);
        QString error;
        // Adds port 1 with settings choice 24. A negative result means failure, with the message
        // left in error.
        if (transport.AddPort(1, device, 24, static_cast<std::int16_t>(delayChoice), &error) < 0) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        // All four Sections share port 1, so a send to any Section goes out of the near end.
        transport.SectionPort = {1, 1, 1, 1};
        timer.start();
        return true;
    }
};

}  // namespace

class PtyTransportTest : public QObject {
    Q_OBJECT

private slots:
    void everyByteValueArrivesExactly() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(pair.near(), 0));
        std::string all;
        // Every byte value 0 to 255, sent twice (512 bytes), shows that the raw line translates
        // and drops nothing, control bytes included.
        for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
        line.session.BusyFlag = true;
        line.transport.SendToSection(all + all, Section::Runlist);
        QVERIFY(far.waitFor(512, 5000));
        QCOMPARE(far.received(), all + all);
        QVERIFY(!line.session.SendFailed);
        // The monitor records exactly the bytes that were sent.
        QCOMPARE(line.monitor.tx.history(), all + all);
    }

    // The settings choice reaches the line: the near end opened a second time
    // shows the speed, odd parity and RTS/CTS the port was set to. (A
    // pseudo-terminal clears PARENB itself, so PARODD tells the parity.)
    void settingsChoicesReachTheLine_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("odd");
        QTest::addColumn<bool>("rtsCts");
        QTest::newRow("4800,O,Handshake") << 3 << int(B4800) << true << true;
        QTest::newRow("19200,N,Handshake") << 13 << int(B19200) << false << true;
        QTest::newRow("38400,O,No handshake") << 20 << int(B38400) << true << false;
        QTest::newRow("115200,E,No handshake") << 28 << int(B115200) << false << false;
    }
    void settingsChoicesReachTheLine() {
        QFETCH(int, choice);
        QFETCH(int, speed);
        QFETCH(bool, odd);
        QFETCH(bool, rtsCts);
        QCOMPARE(QString::fromStdString(SettingsChoiceCaption(choice)), QString::fromLatin1(QTest::currentDataTag()));
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Session session;
        SerialTransport transport(session);
        QString error;
        QVERIFY2(transport.AddPort(1, pair.near(), static_cast<std::int16_t>(choice), 0, &error) >= 0,
                 qPrintable(error));
        // A second open of the near end sees the termios the transport set. O_NONBLOCK keeps the
        // open from waiting on the line.
        const int fd = ::open(pair.near().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios tio{};
        const int got = ::tcgetattr(fd, &tio);
        ::close(fd);
        QCOMPARE(got, 0);
        QCOMPARE(int(::cfgetospeed(&tio)), speed);
        QCOMPARE((tio.c_cflag & PARODD) != 0, odd);
        QCOMPARE((tio.c_cflag & CRTSCTS) != 0, rtsCts);
        // Every row expects 8 data bits and one stop bit, whatever the speed and parity.
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_cflag & CSTOPB, tcflag_t(0));
    }

    void tenMillisecondDelayPacesTheFarEnd() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        // Delay choice 2 paces the bytes 10 ms apart.
        QVERIFY(far.ok() && line.open(pair.near(), 2));  // "10ms"
        line.session.BusyFlag = true;
        const auto start = Clock::now();
        line.transport.SendToSection("ABCDEFGHIJKLMNOPQRST", Section::Terminal);
        const auto sent = Clock::now();
        QVERIFY(far.waitFor(20, 5000));
        const auto times = far.arrivals();
        // The pacing happens inside SendToSection: 20 bytes take at least 200 ms before the call
        // returns.
        QVERIFY(Millis(sent - start) >= 200);
        // 19 gaps of 10 ms; the far end may wake a few milliseconds late for
        // the first byte on a loaded machine, but one missing gap is 180 ms.
        QVERIFY2(
            Millis(times.back() - times.front()) >= 185,
            qPrintable(QStringLiteral("far end saw the bytes within %1 ms").arg(Millis(times.back() - times.front()))));
        QCOMPARE(far.received(), std::string("ABCDEFGHIJKLMNOPQRST"));
    }

    void unpacedSendsFinishFast() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(pair.near(), 0));
        std::string bytes;
        for (int i = 0; i < 4000; ++i) bytes += static_cast<char>('a' + i % 26);
        line.session.BusyFlag = true;
        const auto start = Clock::now();
        line.transport.SendToSection(bytes, Section::Runlist);
        // With even the 1 ms delay this would take four seconds.
        QVERIFY(far.waitFor(bytes.size(), 2000));
        QVERIFY(Millis(Clock::now() - start) < 2000);
        QCOMPARE(far.received(), bytes);
    }

    void fullOutputQueueIsNoFailure() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(pair.near(), 0));
        std::string bytes;
        // A pattern of 262144 bytes with values 0 to 250, so a dropped or repeated chunk would
        // change the comparison.
        for (int i = 0; i < 256 * 1024; ++i) bytes += static_cast<char>(i * 7 % 251);
        line.session.BusyFlag = true;
        // Far more than the pseudo-terminal holds: the writes meet a full queue.
        line.transport.SendToSection(bytes, Section::Runlist);
        // DrainAll returns only after the queued output has been written out, and true means it
        // got there.
        QVERIFY(line.transport.DrainAll());
        QVERIFY(far.waitFor(bytes.size(), 20000));
        QVERIFY(!line.session.SendFailed);
        // A full queue must leave the port open as well as leave SendFailed clear.
        QVERIFY(line.transport.IsPortOpen(0));
        QVERIFY(far.received() == bytes);
    }

    void waitForInputBranchesOnLateTextAndLeavesEarlierBytes() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(pair.near(), 0));
        ListBuilder list;
        list.text("go");
        // The wait branches to label HIT when the expected text arrives, so the "miss" text is
        // skipped.
        list.wait(true, {{"NO,OK", false, true, "HIT"}});
        list.text("miss");
        list.text("hit").label("HIT");
        line.session.doc = list.doc;

        std::thread module([&] {
            // Four bytes are "go" in its frame, so the module answers only once the run has
            // reached its wait.
            far.waitFor(4, 5000);  // the run has started and cleared its rings
            far.write("abc");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            far.write("xOKy");
        });
        const auto start = Clock::now();
        line.control.run();
        module.join();
        // The run cannot finish before the late "xOKy", 300 ms after "abc".
        QVERIFY(Millis(Clock::now() - start) >= 300);
        far.waitFor(9, 2000);
        // Each text goes out framed by bytes 0x02 and 0x03, and "miss" never goes out.
        QCOMPARE(far.received(), std::string("\x02go\x03\x02hit\x03"));
        // Only the matched "OK" is consumed. Bytes before it ("abc") and after it ("y") stay
        // unread.
        QCOMPARE(line.session.ScriptRxRing.unread(), std::string("abcxy"));
        QVERIFY(!line.session.BusyFlag);
    }

    void stopEndsALongSend() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        Line line;
        // At 1 ms a byte, the 3000 bytes take three seconds, so a stop at 300 ms must cut the send
        // short.
        QVERIFY(far.ok() && line.open(pair.near(), 1));  // "1ms": 3000 bytes take three seconds
        ListBuilder list;
        const std::string text(3000, 'z');
        list.text(text);
        list.doc.runList.back().params[0].setProp(1, Prop(4000));
        list.text("after");
        line.session.doc = list.doc;
        // The stop runs from the event loop, so it can only fire if run() processes events while
        // it sends.
        QTimer::singleShot(300, &line.timer, [&] { line.control.stop(); });
        const auto start = Clock::now();
        line.control.run();
        QVERIFY(Millis(Clock::now() - start) < 2000);
        QVERIFY(!line.session.BusyFlag);
        // Lets the bytes already written reach the far end before counting them.
        QTest::qWait(100);
        const std::string got = far.received();
        // Some bytes went (a loaded machine paces slower), far from all of them.
        QVERIFY2(got.size() > 1 && got.size() < 2000, qPrintable(QString::number(got.size())));
        // What arrived must be an unbroken prefix of the framed text, with no bytes lost or
        // reordered.
        QCOMPARE(got, ("\x02" + text).substr(0, got.size()));
    }

    void farEndVanishingEndsTheRunWithSendFailed() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        auto far = std::make_unique<FarEnd>(pair.far());
        Line line;
        QVERIFY(far->ok() && line.open(pair.near(), 1));
        ListBuilder list;
        list.text(std::string(3000, 'q'));
        list.doc.runList.back().params[0].setProp(1, Prop(4000));
        list.text("more");
        line.session.doc = list.doc;
        // Killing socat hangs up both ends in the middle of the send, as when an adapter is
        // pulled.
        QTimer::singleShot(300, &line.timer, [&] { pair.stop(); });
        const auto start = Clock::now();
        line.control.run();
        QVERIFY(Millis(Clock::now() - start) < 10000);
        QVERIFY(line.session.SendFailed);
        QVERIFY(!line.session.BusyFlag);
        // The lost port is marked absent and closed, not left open for a later retry.
        QVERIFY(!line.transport.PortTable[0].present);
        QVERIFY(!line.transport.IsPortOpen(0));
        QVERIFY(far->received().size() < 3000);
    }
};

QTEST_GUILESS_MAIN(PtyTransportTest)
#include "pty_transport_test.moc"
