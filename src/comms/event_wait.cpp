#include "comms/event_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kv3 {

void WaitForEvents(std::int64_t maxWaitUs) {
    if (maxWaitUs >= kEventSliceUs) {
        // The timer bounds the wait: without it the loop sleeps until some
        // event comes, however long that is.
        QTimer wake;
        wake.setTimerType(Qt::PreciseTimer);
        wake.setSingleShot(true);
        wake.start(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    QCoreApplication::processEvents();
    if (maxWaitUs > 0)
        SleepUntil(PaceClock::now() + std::chrono::microseconds(maxWaitUs), std::chrono::microseconds(maxWaitUs));
}

}  // namespace kv3
