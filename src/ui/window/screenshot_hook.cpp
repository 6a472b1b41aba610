/*
 * Drives the main window through scripted steps and saves a PNG of the result when KV3_SCREENSHOT
 * names a file. ParseScreenshotSteps turns the semicolon-separated step text into ScreenshotStep
 * values. ScheduleScreenshot gives each step its own single-shot timer, spaced from a start delay,
 * and a last timer grabs the active modal dialog or the window. RunStep carries out one step,
 * finding controls by object name through FindNamed, and Fail logs and ends the program with
 * status 1.
 */
#include "ui/window/screenshot_hook.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "ui/common/logging.h"

namespace kv3 {

namespace {

// Time for a step's effects (a mode's layout, a dialog opening) to show.
constexpr int kStepMs = 300;
// Time before the first step: the window is shown and laid out.
constexpr int kStartMs = 800;

// Logs the reason under the UI logging category and asks the event loop to end with status 1.
void Fail(const QString& why) {
    qCWarning(lcUi).noquote() << "screenshot:" << why;
    QCoreApplication::exit(1);
}

// Looks in the window's children first, then in each top-level widget and its children, so a
// control inside a dialog that a step opened is found too, since that dialog is its own top-level
// widget. Returns the first match, or nullptr.
QObject* FindNamed(QWidget* window, const QString& name) {
    if (QObject* found = window->findChild<QObject*>(name)) return found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) return top;
        if (QObject* found = top->findChild<QObject*>(name)) return found;
    }
    return nullptr;
}

// Returns false with a message in `error` when the step's target is missing. Wait does nothing
// here because its delay is taken in the schedule.
bool RunStep(QWidget* window, const ScreenshotStep& step, QString* error) {
    switch (step.kind) {
    case ScreenshotStep::Kind::Click: {
        QObject* target = FindNamed(window, step.name);
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->click();
            return true;
        }
        if (auto* action = qobject_cast<QAction*>(target)) {
            action->trigger();
            return true;
        }
        *error = QStringLiteral("no button or action named ") + step.name;
        return false;
    }
    case ScreenshotStep::Kind::Select: {
        auto* view = window->findChild<QAbstractItemView*>(QStringLiteral("MSFlexGrid2"));
        if (!view) view = window->findChild<QAbstractItemView*>(QStringLiteral("runlist"));
        // Parsing already keeps 1 <= first <= second, so checking the last line against the row
        // count keeps both lines inside the model.
        if (!view || !view->model() || step.second > view->model()->rowCount()) {
            *error = QStringLiteral("no run list with line %1").arg(step.second);
            return false;
        }
        // As a user selects a block: down on the first line, up on the last.
        const auto point = [view](int line) {
            // Line n is row n - 1, in the last column. Scrolling first brings the row into view,
            // so its visual rectangle lies in the viewport.
            const QModelIndex index = view->model()->index(line - 1, view->model()->columnCount() - 1);
            view->scrollTo(index);
            return QPointF(view->visualRect(index).center());
        };
        const QPointF down = point(step.first);
        // The events go synchronously to the viewport, where item views take mouse input. For
        // select:2-4 the press lands on row index 1, and the move (with the left button held) and
        // the release land on row index 3.
        QMouseEvent press(QEvent::MouseButtonPress, down, view->viewport()->mapToGlobal(down), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &press);
        const QPointF up = point(step.second);
        QMouseEvent move(QEvent::MouseMove, up, view->viewport()->mapToGlobal(up), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, up, view->viewport()->mapToGlobal(up), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &release);
        return true;
    }
    case ScreenshotStep::Kind::Size: window->resize(step.first, step.second); return true;
    case ScreenshotStep::Kind::Wait: return true;
    }
    return true;
}

}  // namespace

// Each item is split at its first colon into verb and argument. An item without a colon becomes
// all verb with an empty argument, which no verb accepts. The first bad item stops parsing with
// false, and `steps` keeps the items before it.
bool ParseScreenshotSteps(const QString& text, QList<ScreenshotStep>* steps, QString* error) {
    static const QRegularExpression range(QStringLiteral("^(\\d+)-(\\d+)$"));
    static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
    steps->clear();
    for (const QString& raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        const QString verb = item.left(colon);
        const QString arg = colon < 0 ? QString() : item.mid(colon + 1);
        ScreenshotStep step;
        if (verb == QStringLiteral("click") && !arg.isEmpty()) {
            step.kind = ScreenshotStep::Kind::Click;
            step.name = arg;
        } else if (const auto m = range.match(arg); verb == QStringLiteral("select") && m.hasMatch()) {
            step.kind = ScreenshotStep::Kind::Select;
            step.first = m.captured(1).toInt();
            step.second = m.captured(2).toInt();
            if (step.first < 1 || step.second < step.first) {
                *error = QStringLiteral("bad line range: ") + item;
                return false;
            }
        } else if (const auto s = size.match(arg); verb == QStringLiteral("size") && s.hasMatch()) {
            step.kind = ScreenshotStep::Kind::Size;
            step.first = s.captured(1).toInt();
            step.second = s.captured(2).toInt();
        } else if (verb == QStringLiteral("wait") && !arg.isEmpty() && arg.toInt() >= 0) {
            step.kind = ScreenshotStep::Kind::Wait;
            step.first = arg.toInt();
        } else {
            *error = QStringLiteral("unknown step: ") + item;
            return false;
        }
        steps->append(step);
    }
    return true;
}

bool ScheduleScreenshot(QWidget* window) {
    const QString file = qEnvironmentVariable("KV3_SCREENSHOT");
    if (file.isEmpty()) return false;
    QList<ScreenshotStep> steps;
    QString error;
    if (!ParseScreenshotSteps(qEnvironmentVariable("KV3_SCREENSHOT_STEPS"), &steps, &error)) {
        // Exit is put off to the first loop turn because QCoreApplication::exit does nothing while
        // no event loop runs. Returning true still tells the caller that a screenshot was asked
        // for.
        QTimer::singleShot(0, [error] { Fail(error); });
        return true;
    }
    // Every step and the picture run from their own timer, so a step that
    // opens a modal dialog does not hold back what follows: timers fire in
    // the dialog's loop as well.
    QPointer<QWidget> target(window);
    int at = kStartMs;
    for (const ScreenshotStep& step : steps) {
        QTimer::singleShot(at, window, [target, step] {
            QString why;
            if (target && !RunStep(target, step, &why)) Fail(why);
        });
        // The offsets add up: with click, wait:200 and size, the steps fire at 800, 1100 and 1300
        // ms and the picture is taken at 1900 ms.
        at += step.kind == ScreenshotStep::Kind::Wait ? step.first : kStepMs;
    }
    QTimer::singleShot(at + kStepMs, window, [target, file] {
        // A dialog opened by a step is pictured instead of the window. The QPointer reads null
        // once the window is deleted.
        QWidget* shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : target.data();
        if (!shown) return Fail(QStringLiteral("the window is gone"));
        if (!shown->grab().save(file, "PNG")) return Fail(QStringLiteral("cannot write ") + file);
        QCoreApplication::exit(0);
    });
    return true;
}

}  // namespace kv3
