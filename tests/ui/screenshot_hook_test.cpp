/*
 * Tests the screenshot hook in three ways: parsing a step script into typed steps, refusing
 * malformed scripts with an error text, and taking a scheduled shot end to end. In the end-to-end
 * test, environment variables name the output file and the steps, and ScheduleScreenshot arms the
 * hook on the window. The test then waits in its own event loop until the hook ends it. The saved
 * image must match the dialog's size, which shows that the click opened the dialog and that the
 * dialog is what was pictured.
 */
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "ui/window/screenshot_hook.h"

using namespace kv3;

using Kind = ScreenshotStep::Kind;

class ScreenshotHookTest : public QObject {
    Q_OBJECT

private slots:
    void stepsAreRead() {
        QList<ScreenshotStep> steps;
        QString error;
        QVERIFY(
            ParseScreenshotSteps(QStringLiteral("click:Option7; select:1-3;size:1280x800;wait:250;"), &steps, &error));
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps[0].kind, Kind::Click);
        QCOMPARE(steps[0].name, QStringLiteral("Option7"));
        QCOMPARE(steps[1].kind, Kind::Select);
        QCOMPARE(steps[1].first, 1);
        QCOMPARE(steps[1].second, 3);
        QCOMPARE(steps[2].kind, Kind::Size);
        QCOMPARE(steps[2].first, 1280);
        QCOMPARE(steps[2].second, 800);
        QCOMPARE(steps[3].kind, Kind::Wait);
        QCOMPARE(steps[3].first, 250);
        // An empty script still succeeds and replaces the earlier steps with none.
        QVERIFY(ParseScreenshotSteps(QString(), &steps, &error));
        QVERIFY(steps.isEmpty());
    }

    void badStepsAreRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown verb") << QStringLiteral("press:Option7");
        QTest::newRow("click without name") << QStringLiteral("click:");
        // A select range must run forward and start at one or above.
        QTest::newRow("backward range") << QStringLiteral("select:3-1");
        QTest::newRow("line zero") << QStringLiteral("select:0-2");
        QTest::newRow("size without height") << QStringLiteral("size:1280");
    }
    void badStepsAreRefused() {
        QFETCH(QString, text);
        QList<ScreenshotStep> steps;
        QString error;
        QVERIFY(!ParseScreenshotSteps(text, &steps, &error));
        QVERIFY(!error.isEmpty());
    }

    // Last: it ends the event loops as the program's exit does.
    void clicksThenPicturesTheDialogTheClickOpened() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("shot.png"));
        QWidget window;
        window.setObjectName(QStringLiteral("editor"));
        auto* open = new QPushButton(QStringLiteral("Open"), &window);
        open->setObjectName(QStringLiteral("openDialog"));
        QDialog dialog(&window);
        dialog.resize(123, 45);
        // exec runs the dialog modally in a nested event loop, so the shot must be taken while
        // that loop is running.
        connect(open, &QPushButton::clicked, &dialog, &QDialog::exec);
        window.resize(300, 200);
        window.show();

        qputenv("KV3_SCREENSHOT", file.toLocal8Bit());
        qputenv("KV3_SCREENSHOT_STEPS", "click:openDialog;wait:100");
        QVERIFY(ScheduleScreenshot(&window));
        QEventLoop loop;
        // This is a guard: exit code 2 fails the comparison instead of hanging the test.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(2); });
        QCOMPARE(loop.exec(), 0);
        const QImage shot(file);
        QCOMPARE(shot.size(), QSize(123, 45));
        qunsetenv("KV3_SCREENSHOT");
        // With KV3_SCREENSHOT unset, nothing is scheduled and the call returns false.
        QVERIFY(!ScheduleScreenshot(&window));
    }
};

QTEST_MAIN(ScreenshotHookTest)
#include "screenshot_hook_test.moc"
