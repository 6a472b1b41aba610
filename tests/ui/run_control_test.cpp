#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

#include "../comms/pty_pair.h"
#include "comms/settings_store.h"
#include "engine/verdict.h"
#include "ui/functions/functions_frame.h"
#include "ui/runlist/run_driver.h"
#include "ui/window/errors_dialog.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

const QByteArray kLibrary =
    "*100,Pseudo,0,0,\r\n"
    "*2,Delay,0,0,#1\r\n"
    "#1,NB,Milliseconds,0,60000,100\r\n"
    "*3,Jump,0,0,#1\r\n"
    "#1,TB,Label,8,,,\r\n"
    "*101,Display,0,0,\r\n"
    "*11,Initialize,0,0,!1B!40\r\n"
    "*14,Write text,0,0,!02#1!03\r\n"
    "#1,TB,Text,8,,,\r\n"
    "?\r\n";

std::string Text(const std::string& s) { return "\x02" + s + "\x03"; }
const std::string kInit("\x1B\x40", 2);

/// Steps that run while a click's run loop holds the test's stack: each
/// waits for its condition, then acts. Polled from the event loop the run
/// itself keeps going.
class Scenario : public QObject {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit Scenario(std::vector<Step> steps) : m_steps(std::move(steps)) {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
        m_started.start();
    }
    bool done() const { return m_next == m_steps.size(); }
    QString pending() const { return done() ? QString() : QString::fromLatin1(m_steps[m_next].what); }

private:
    void poll() {
        if (done()) return m_timer.stop();
        if (m_started.elapsed() > 20000) {
            qWarning("scenario stuck at: %s", m_steps[m_next].what);
            m_timer.stop();
            return;
        }
        if (!m_steps[m_next].ready()) return;
        auto act = m_steps[m_next++].act;
        if (act) act();
    }
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_started;
};

}  // namespace

class RunControlTest : public QObject {
    Q_OBJECT
private slots:
    // Run sends every line in order; afterwards the selection and scroll
    // position are those from before the run.
    void runToTheEnd() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("run.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                    "14,Write text,1,One\r\n"
                                                                    "14,Write text,1,Two\r\n"
                                                                    "14,Write text,0,Off\r\n"
                                                                    "14,Write text,1,Three\r\n"
                                                                    "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
        QSignalSpy state(f.window.get(), &MainWindow::runStateChanged);
        QSignalSpy lines(f.window.get(), &MainWindow::currentLineChanged);
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QVERIFY(far.waitFor(2 + 5 + 5 + 7, 10000));
        QTest::qWait(100);
        QCOMPARE(far.received(), kInit + Text("One") + Text("Two") + Text("Three"));
        QCOMPARE(f.window->currentLine(), 2);
        QCOMPARE(lines.count(), 0);  // the run's own moves are not announced
        QCOMPARE(state.count(), 2);
        QVERIFY(!f.window->running());
        QVERIFY(f.list()->runButton()->isEnabled());
        QVERIFY(!f.list()->stopButton()->isEnabled());
        QVERIFY(f.window->productFrame()->openButton()->isEnabled());
    }

    // A run's verdict shows when it ends, in the status line and beside the
    // run list's caption, and each run goes into the results file the
    // settings name; the next run starts without the old verdict.
    void aRunEndsWithItsVerdictShownAndRecorded() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        const QString results = f.dir.filePath(QStringLiteral("results.csv"));
        f.settings->setResultsFile(results);
        const QString passing = f.writeFile(QStringLiteral("pass.kv3"), kLibrary +
                                                                            "14,Write text,1,go\r\n"
                                                                            "3,Jump,1,PASS\r\n"
                                                                            "FAIL,14,Write text,1,bad\r\n"
                                                                            "PASS,14,Write text,1,good\r\n"
                                                                            "End\r\n");
        f.restart(passing);
        QVERIFY(f.useRunlistPort(pair.near()));
        QLabel* caption = f.list()->captionLabel();
        QCOMPARE(caption->text(), QStringLiteral("Run List"));
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window->running());
        QCOMPARE(f.window->statusBar()->currentMessage(), QStringLiteral("Run finished at line 4: passed"));
        QVERIFY2(
            caption->text().contains(QStringLiteral("PASSED")) && caption->text().contains(QColor(0, 128, 0).name()),
            qPrintable(caption->text()));
        QCOMPARE(caption->accessibleName(), QStringLiteral("Run List, last run passed"));

        // A list whose FAIL line runs, with the verdict's reason.
        f.restart(f.writeFile(QStringLiteral("fail.kv3"), kLibrary + "14,Write text,1,go\r\n"
                                                                     "3,Jump,1,FAIL\r\n"
                                                                     "PASS,14,Write text,1,good\r\n"
                                                                     "FAIL,14,Write text,1,bad\r\n"
                                                                     "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        caption = f.list()->captionLabel();
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window->running());
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("Run finished at line 4: failed at line 4: the list reached its FAIL line"));
        QVERIFY(caption->text().contains(QStringLiteral("FAILED")));

        // A list without verdict lines: the caption says nothing more.
        f.restart(f.writeFile(QStringLiteral("plain.kv3"), kLibrary + "14,Write text,1,go\r\nEnd\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        caption = f.list()->captionLabel();
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window->running());
        QCOMPARE(caption->text(), QStringLiteral("Run List"));
        QCOMPARE(f.window->statusBar()->currentMessage(), QStringLiteral("Run finished at line 1"));

        QFile file(results);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QString::fromLatin1(kRunResultsHeader));
        const QString port = QStringLiteral(",") + pair.near() + QStringLiteral(",");
        QVERIFY2(rows[1].contains(passing + port + QStringLiteral("passed,4,,")), qPrintable(rows[1]));
        QVERIFY2(rows[2].contains(port + QStringLiteral("failed,4,the list reached its FAIL line,")),
                 qPrintable(rows[2]));
        QVERIFY2(rows[3].contains(port + QStringLiteral("ended,,,")), qPrintable(rows[3]));
    }

    // Step runs line 0 and waits; Step runs one more line; Run goes on to the end.
    void stepThenRun() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("step.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                     "14,Write text,1,One\r\n"
                                                                     "14,Write text,1,Two\r\n"
                                                                     "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        RunListFrame* l = f.list();
        Scenario s({
            // Waiting at the gate, not still inside line 0's send: a Step
            // clicked while the line runs is the one that line already took.
            {"line 0 sent, paused",
             [&] {
                 const Session& s = f.services->session;
                 return far.received() == kInit && s.Paused && s.CurrentLine == 1 && s.StepGate == 1;
             },
             [&] {
                 QVERIFY(f.window->running());
                 QVERIFY(l->stopButton()->isEnabled());
                 QVERIFY(l->stepButton()->isEnabled());
                 QVERIFY(l->runButton()->isEnabled());
                 QVERIFY(!l->pauseButton()->isEnabled());
                 // A document in use by a run cannot be replaced.
                 QVERIFY(!f.window->productFrame()->openButton()->isEnabled());
                 QVERIFY(!f.window->productFrame()->recentButton()->isEnabled());
                 QTest::mouseClick(l->stepButton(), Qt::LeftButton);
             }},
            {"line 1 sent", [&] { return far.received() == kInit + Text("One"); },
             [&] {
                 QTest::qWait(100);
                 QCOMPARE(far.received(), kInit + Text("One"));  // and no further
                 QTest::mouseClick(l->runButton(), Qt::LeftButton);
             }},
        });
        QTest::mouseClick(l->stepButton(), Qt::LeftButton);  // returns when the run is over
        QVERIFY2(s.done(), qPrintable(s.pending()));
        QVERIFY(far.waitFor(2 + 5 + 5, 5000));
        QCOMPARE(far.received(), kInit + Text("One") + Text("Two"));
        QVERIFY(!f.window->running());
        QVERIFY(f.window->productFrame()->openButton()->isEnabled());
    }

    // Pause takes effect after the delay in progress; Stop during a delay
    // keeps Run and Step disabled, saying "Stopping...", until the line returns.
    void pauseAndStopDuringADelay() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("loop.kv3"), kLibrary + "TOP,14,Write text,1,A\r\n"
                                                                     "2,Delay,1,400\r\n"
                                                                     "3,Again,1,TOP\r\n"
                                                                     "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        RunListFrame* l = f.list();
        Session& session = f.services->session;
        std::size_t atPause = 0;
        Scenario s({
            {"first text sent", [&] { return far.received().size() >= 3; },
             [&] { QTest::mouseClick(l->pauseButton(), Qt::LeftButton); }},
            {"paused", [&] { return session.Paused && session.CurrentLine >= session.StepGate; },
             [&] {
                 atPause = far.received().size();
                 QTest::qWait(600);
                 QCOMPARE(far.received().size(), atPause);
                 // The window's close box is refused while the run is only paused.
                 QVERIFY(!f.window->close());
                 QVERIFY(f.window->isVisible());
                 QCOMPARE(f.window->statusBar()->currentMessage(),
                          QStringLiteral("Not closing while a paused run holds the line. Press Stop to end it."));
                 QTest::mouseClick(l->runButton(), Qt::LeftButton);  // resume
             }},
            {"next text", [&] { return far.received().size() > atPause; },
             [&] {
                 QTest::qWait(50);  // inside the 400 ms delay now
                 QTest::mouseClick(l->stopButton(), Qt::LeftButton);
                 QVERIFY(!l->runButton()->isEnabled());
                 QVERIFY(!l->stepButton()->isEnabled());
                 QCOMPARE(f.window->statusBar()->currentMessage(), QStringLiteral("Stopping..."));
             }},
        });
        QTest::mouseClick(l->runButton(), Qt::LeftButton);
        const auto runEnded = test::FarEnd::Clock::now();
        QVERIFY2(s.done(), qPrintable(s.pending()));
        // Run came back only when the delay after the last text ended. Timed
        // from that text's arrival, not from when the poll saw it, which a
        // loaded machine may delay (a lower bound: it may take longer, never shorter).
        const auto sinceText = std::chrono::duration_cast<std::chrono::milliseconds>(runEnded - far.arrivals().back());
        QVERIFY2(sinceText.count() >= 300, qPrintable(QString::number(sinceText.count())));
        QVERIFY(!f.window->running());
        QVERIFY(l->runButton()->isEnabled());
        QVERIFY(l->stepButton()->isEnabled());
        QVERIFY(!l->stopButton()->isEnabled());
        // "Stopping..." gives way to where the run ended: in the delay.
        QCOMPARE(f.window->statusBar()->currentMessage(), QStringLiteral("Run stopped at line 2"));
        const std::string sent = far.received();
        QTest::qWait(150);
        QCOMPARE(far.received(), sent);
    }

    // An invalid parameter stops Run before anything is sent; the errors
    // dialog names the line and the parameter.
    void errorsDialogInsteadOfARun() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("bad.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                    "14,Write text,1,Much too long\r\n"
                                                                    "3,Nowhere,1,MISSING\r\n"
                                                                    "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        QString title;
        QStringList cells;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ErrorsDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            title = dialog->windowTitle();
            for (int r = 0; r < dialog->grid()->rowCount(); ++r)
                for (int c = 0; c < 3; ++c)
                    cells << (dialog->grid()->item(r, c) ? dialog->grid()->item(r, c)->text() : QString());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("2 errors in the program list"));
        QCOMPARE(cells, (QStringList{QStringLiteral("Line"), QStringLiteral("Parameter"), QStringLiteral("Error"),
                                     QStringLiteral("2"), QStringLiteral("Text"), QStringLiteral("Invalid text"),
                                     QStringLiteral("3"), QStringLiteral("Label"), QStringLiteral("Invalid text")}));
        QTest::qWait(100);
        QVERIFY(far.received().empty());
        QVERIFY(!f.window->running());
    }

    // A double click outside the label column runs that line alone.
    void runLineSendsOneLine() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("line.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                     "14,Write text,1,Only\r\n"
                                                                     "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(1, 1));
        QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(1, 1));
        QVERIFY(far.waitFor(6, 5000));
        QTest::qWait(100);
        QCOMPARE(far.received(), Text("Only"));
        QCOMPARE(f.window->currentLine(), 1);
        QVERIFY(f.list()->runButton()->isEnabled());
    }

    // A line that fails ends the run, also one started by Step, and the
    // port setup opens once BusyFlag is down. (Step does not validate, so a
    // jump to a label no line has reaches the interpreter and fails there.)
    void failedLineEndsTheRunWithThePortSetup() {
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("fail.kv3"), kLibrary + "3,Nowhere,1,MISSING\r\n"
                                                                     "11,Initialize,1\r\n"
                                                                     "End\r\n"));
        bool setupShown = false;
        bool busyDuringSetup = true;
        f.dialogs.duringPortSetup = [&] {
            setupShown = true;
            busyDuringSetup = f.services->session.BusyFlag;
        };
        f.window->setDialogs(&f.dialogs);
        QTest::mouseClick(f.list()->stepButton(), Qt::LeftButton);  // returns when the run has ended
        QVERIFY(setupShown);
        QCOMPARE(f.dialogs.opened, QStringList{QStringLiteral("ports after failure")});
        QVERIFY(!busyDuringSetup);
        QVERIFY(!f.window->running());
        QVERIFY(f.list()->runButton()->isEnabled());
        QVERIFY(!f.list()->stopButton()->isEnabled());
    }

    // The services outlive the window: a line that fails after the window
    // has gone reaches nothing of it (its wiring's connection went with it).
    void failedLineAfterTheWindowHasGone() {
        WindowFixture f;
        f.window->setDialogs(&f.dialogs);
        f.window.reset();
        f.services->host.lineFailed();
        f.services->host.showMessage("after the window");
        QVERIFY(f.dialogs.opened.isEmpty());
        QCOMPARE(f.prompts.messages(), QStringList{QStringLiteral("after the window")});
    }

    // Keys typed during a run go to the KeyRing and reach no control: the
    // Delete key deletes nothing, Ctrl+Z undoes nothing.
    void keysDuringARunGoToTheKeyRing() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("keys.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                     "14,Write text,1,X\r\n"
                                                                     "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        f.editor().setLabel(1, "L");  // something Ctrl+Z could undo
        Session& session = f.services->session;
        std::string ring;
        Scenario s({
            {"paused after line 0", [&] { return session.Paused && far.received() == kInit; },
             [&] {
                 QTest::keyClicks(f.view(), QStringLiteral("ab"));
                 QTest::keyClick(f.view(), Qt::Key_Delete);
                 QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
                 QTest::keyClick(f.view(), Qt::Key_Return);
                 ring = session.KeyRing.unread();
                 QTest::mouseClick(f.list()->stopButton(), Qt::LeftButton);
             }},
        });
        QTest::mouseClick(f.list()->stepButton(), Qt::LeftButton);
        QVERIFY2(s.done(), qPrintable(s.pending()));
        QVERIFY(ring.find("ab") == 0);
        QVERIFY(ring.find('\r') != std::string::npos);
        QCOMPARE(f.doc().runList.size(), std::size_t{2});
        QCOMPARE(f.doc().runList[1].label, std::string("L"));
        // After the run, keys reach the controls again.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(f.doc().runList[1].label.empty());
    }
    // HEX view chosen during a run is not computed inside it: the view says
    // it will show when the run ends, and then shows the selection's bytes.
    void hexViewChosenDuringARunWaitsForItsEnd() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        test::FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("hex.kv3"), kLibrary + "11,Initialize,1\r\n"
                                                                    "14,Write text,1,X\r\n"
                                                                    "End\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        FunctionsFrame* functions = f.window->functionsFrame();
        Session& session = f.services->session;
        QString duringRun;
        int runLineDuring = -1;
        Scenario s({
            {"paused after line 0", [&] { return session.Paused && far.received() == kInit; },
             [&] {
                 session.CurrentRunLine.code = -7;  // a marker that a line run here would overwrite
                 f.window->setFunctionMode(FunctionMode::HexView);
                 duringRun = functions->notebox()->toPlainText();
                 runLineDuring = session.CurrentRunLine.code;
                 QTest::mouseClick(f.list()->stopButton(), Qt::LeftButton);
             }},
        });
        QTest::mouseClick(f.list()->stepButton(), Qt::LeftButton);
        QVERIFY2(s.done(), qPrintable(s.pending()));
        QCOMPARE(runLineDuring, -7);
        QVERIFY2(!duringRun.contains(QStringLiteral("1B 40")), qPrintable(duringRun));
        QCOMPARE(f.window->functionMode(), FunctionMode::HexView);
        QTRY_COMPARE(functions->notebox()->toPlainText(), QStringLiteral("1B 40 "));
        QCOMPARE(functions->lengthLabel()->text(), QStringLiteral("Length = 2h / 2d"));
    }
};

QTEST_MAIN(RunControlTest)
#include "run_control_test.moc"
