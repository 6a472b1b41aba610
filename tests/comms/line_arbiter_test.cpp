// Who may hold which line: one long activity at a time, keys on free lines,
// Port Setup and USB I/O Setup over all; cancels and unplugs that reach only
// their own leases; and the newest lease as the one whose sends go now.

#include <QSignalSpy>
#include <QtTest>

#include "comms/line_arbiter.h"

using namespace kv3;

// Lets Activity be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(kv3::Activity)

class LineArbiterTest : public QObject {
    Q_OBJECT

private slots:
    // A port of -1 means the activity takes no single port. Every refusal names the port of the
    // lease already held, never /dev/other. A file send gives the same fileOn1 text whether a key,
    // a run or a run line is refused.
    void whoMayJoinWhom_data() {
        QTest::addColumn<Activity>("held");
        QTest::addColumn<int>("heldPort");
        QTest::addColumn<Activity>("asked");
        QTest::addColumn<int>("askedPort");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("refusal");
        const QString fileOn1 = QStringLiteral("Busy: a file is being sent on /dev/p1. Press Esc or Cancel to end it.");
        QTest::newRow("file send, key on its port")
            << Activity::FileSend << 1 << Activity::Key << 1 << false << fileOn1;
        QTest::newRow("file send, key on another port")
            << Activity::FileSend << 1 << Activity::Key << 2 << true << QString();
        QTest::newRow("file send, run on another port")
            << Activity::FileSend << 1 << Activity::Run << 2 << false << fileOn1;
        QTest::newRow("file send, run line") << Activity::FileSend << 1 << Activity::RunLine << 1 << false << fileOn1;
        QTest::newRow("transfer, key on its port")
            << Activity::Transfer << 1 << Activity::Key << 1 << false
            << QStringLiteral(
                   "Busy: a program is being sent to the controller on /dev/p1. Press Esc or Cancel to end it.");
        QTest::newRow("run, snippet on its port")
            << Activity::Run << 1 << Activity::Snippet << 1 << false
            << QStringLiteral("Busy: a run is going on /dev/p1. Press Stop to end it.");
        QTest::newRow("run, port setup") << Activity::Run << 1 << Activity::PortSetup << -1 << false
                                         << QStringLiteral("Busy: a run is going on /dev/p1. Press Stop to end it.");
        QTest::newRow("snippet, usb setup")
            << Activity::Snippet << 1 << Activity::UsbSetup << -1 << false
            << QStringLiteral("Busy: snippet \"s\" is being sent on /dev/p1. Press Esc to end it.");
        QTest::newRow("port setup, key on any port")
            << Activity::PortSetup << -1 << Activity::Key << 3 << false
            << QStringLiteral("Busy: Port Setup holds the ports. Close it first.");
        QTest::newRow("key, key on another port") << Activity::Key << 1 << Activity::Key << 2 << true << QString();
        QTest::newRow("key, file send on another port")
            << Activity::Key << 1 << Activity::FileSend << 2 << true << QString();
        QTest::newRow("run without a port, key anywhere")
            << Activity::Run << -1 << Activity::Key << 1 << true << QString();
    }
    void whoMayJoinWhom() {
        QFETCH(Activity, held);
        QFETCH(int, heldPort);
        QFETCH(Activity, asked);
        QFETCH(int, askedPort);
        QFETCH(bool, granted);
        QFETCH(QString, refusal);
        LineArbiter a;
        // The held lease gets /dev/pN as its device when it has a port and an empty device
        // otherwise; "s" is the name the snippet refusal quotes.
        const Lease first = a.acquire(held, static_cast<std::int16_t>(heldPort),
                                      heldPort > 0 ? "/dev/p" + std::to_string(heldPort) : std::string(), "s");
        QVERIFY(first);
        std::string why;
        // why stays empty when the lease is granted, and the lease count then shows that both
        // leases are held.
        const Lease second = a.acquire(asked, static_cast<std::int16_t>(askedPort), "/dev/other", {}, &why);
        QCOMPARE(second != nullptr, granted);
        QCOMPARE(QString::fromStdString(why), refusal);
        QCOMPARE(a.leases().size(), granted ? std::size_t(2) : std::size_t(1));
        // Once the first has gone, the second may always start.
        a.release(first);
        // After the release the refused request goes through, with no device or name given.
        if (!second) QVERIFY(a.acquire(asked, static_cast<std::int16_t>(askedPort), {}, {}));
    }

    // current follows the most recent lease still held, longActivity the one long activity, and
    // holderOf the lease on a given port.
    void theNewestLeaseIsTheOneWhoseSendsGoNow() {
        LineArbiter a;
        QCOMPARE(a.current(), nullptr);
        const Lease file = a.acquire(Activity::FileSend, 1, "/dev/p1", {});
        const Lease key = a.acquire(Activity::Key, 2, "/dev/p2", {});
        QCOMPARE(a.current(), key);
        QCOMPARE(a.longActivity(), file);
        QCOMPARE(a.holderOf(2), key);
        a.release(key);
        QCOMPARE(a.current(), file);
        a.release(key);  // twice: ignored
        QCOMPARE(a.current(), file);
        a.release(file);
        QVERIFY(a.idle());
    }

    void cancelsAndUnplugsReachOnlyTheirOwnLeases() {
        LineArbiter a;
        QSignalSpy changed(&a, &LineArbiter::activityChanged);
        const Lease file = a.acquire(Activity::FileSend, 1, "/dev/p1", {});
        const Lease key = a.acquire(Activity::Key, 2, "/dev/p2", {});
        QCOMPARE(changed.count(), 1);  // keys come and go without a word
        // Between them, the loss of port 2 and the cancel of the file send raise one more
        // activityChanged.
        a.portLost(2, "/dev/p2");
        // Losing port 2 marks only the key's lease; the file send on port 1 runs on.
        QVERIFY(key->lost && !file->ended());
        QCOMPARE(key->endReason, std::string("/dev/p2 was unplugged"));
        a.cancel(file);
        QVERIFY(file->cancelled && !file->lost);
        QCOMPARE(changed.count(), 2);
        // A lease already cancelled can still be marked lost, and its end reason then gives the
        // unplug.
        a.portLost(1, "/dev/p1");
        QVERIFY(file->lost);
        QCOMPARE(file->endReason, std::string("/dev/p1 was unplugged"));
    }
};

QTEST_GUILESS_MAIN(LineArbiterTest)
#include "line_arbiter_test.moc"
