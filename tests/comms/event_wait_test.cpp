// Waits that sleep instead of spinning: the precise WaitUntil, the timer
// slack, and the event waits of the window's host.

#include <QTimer>
#include <QtTest>

#include <sys/prctl.h>

#include "comms/event_wait.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"

using namespace kv3;

namespace {

long long MicrosSince(PaceClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(PaceClock::now() - start).count();
}

}  // namespace

class EventWaitTest : public QObject {
    Q_OBJECT

private slots:
    // Calibrates first, so the busy-wait margin is known before timing; each of the four lengths
    // is waited 20 times, and every wait must end at or after its deadline.
    void waitUntilIsNeverEarly() {
        CalibrateBusyWait();
        QVERIFY(SleepMarginUs() >= 10 && SleepMarginUs() <= 1000);
        for (const long long us : {30LL, 300LL, 1000LL, 2500LL}) {
            for (int i = 0; i < 20; ++i) {
                const auto deadline = PaceClock::now() + std::chrono::microseconds(us);
                WaitUntil(deadline);
                QVERIFY(PaceClock::now() >= deadline);
            }
        }
    }

    void timerSlackIsLoweredWhileSendingAndRestoredAfter() {
        const int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        // The slack must start above 1, or a lowered value could not be told from a restored one.
        QVERIFY(before > 1);
        {
            TimerSlackScope outer;
            QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
            {
                // Nested scopes: leaving the inner one keeps the slack at 1 while the outer is
                // still alive, and only the outer's end brings back the starting value.
                TimerSlackScope inner;
                QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
            }
            QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
        }
        QCOMPARE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
    }

    void waitForEventsRunsWhatArrivesAndComesBack() {
        bool fired = false;
        QTimer::singleShot(3, [&] { fired = true; });
        const auto start = PaceClock::now();
        while (!fired && MicrosSince(start) < 2000000) WaitForEvents(kEventSliceUs);
        QVERIFY(fired);
        // Nothing pending: it comes back after about a slice, not when some
        // event happens to come.
        const auto idle = PaceClock::now();
        WaitForEvents(kEventSliceUs);
        QVERIFY2(MicrosSince(idle) < 100000, qPrintable(QString::number(MicrosSince(idle))));
    }

    void processEventsUntilRunsEventsAndEndsOnTime() {
        Session session;
        SerialTransport transport(session);
        QtHost host(transport);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
        timer.start();
        // A 30 ms deadline with a 2 ms timer allows about 15 ticks if events run during the wait;
        // only 3 are required, leaving room for a loaded machine.
        const std::int64_t deadline = host.tickUs() + 30000;
        host.processEventsUntil(deadline);
        QVERIFY(host.tickUs() >= deadline);
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));  // Stop and keys get through too
        QCOMPARE(host.tickMs(), host.tickUs() / 1000);
    }
};

QTEST_GUILESS_MAIN(EventWaitTest)
#include "event_wait_test.moc"
