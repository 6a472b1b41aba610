// The comms pieces inside the real main window: the Config and Export menus,
// typing and F1 through the Functions frame, a failed key and a failed run
// line opening Port Setup, Snippet mode with its table, the monitors' menu,
// and the interlocks between runs, file sends and snippets.

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "../comms/pty_pair.h"
#include "port_lines.h"
#include "ui/common/indicator_light.h"
#include "ui/export/export_controller.h"
#include "ui/functions/functions_frame.h"
#include "ui/functions/terminal_controller.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/monitors/monitor_view.h"
#include "ui/ports/port_setup_dialog.h"
#include "ui/ports/usb_setup_dialog.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/window/comms_wiring.h"
#include "window_fixture.h"

using namespace kv3;
using test::FarEnd;
using test::Later;
using test::PtyPair;
using test::WhenModal;
using test::WindowFixture;

namespace {

// Library text placed ahead of every run file these tests write. Each starred record declares a
// command by number and name, and the lines under it describe its inputs. Run lines such as
// "2,Delay,1,1500" call a command by that number and name.
const QByteArray kLibrary =
    "*100,Pseudo,0,0,\r\n"
    "*1,Set variable,0,0,#1#2#3\r\n"
    "#1,DD,Variable,3,A,0,B,1,C,2,0\r\n"
    "#2,TB,New value,20,,,\r\n"
    "#3,TB,Operation,20,,,\r\n"
    "*2,Delay,0,0,#1\r\n"
    "#1,NB,Milliseconds,0,60000,100\r\n"
    "*101,Display,0,0,\r\n"
    "*14,Write text,0,0,!02#1!03\r\n"
    "#1,TB,Text,8,,,\r\n"
    "?\r\n";

/// Settings that give the window the socat lines as ports 1, 2, ... and the
/// Sections these numbers; then the window starts again on them. The other
/// numbers of the table are taken by names of no device, so the PC's own
/// ports (which other programs may hold) stay out of the table.
void UseLines(WindowFixture& f, const QStringList& lines, std::array<int, 4> sections, const QString& file = {}) {
    // Section entries go in the order Runlist, Terminal, Snippet, Program, as the tests below
    // show. A value of -1 leaves that Section off.
    test::StartOnLines(f, lines, sections, file);
}

FunctionsFrame* Functions(WindowFixture& f) { return f.window->functionsFrame(); }

// Clicks the mode's radio button, found by object name. If the button is missing, QVERIFY fails
// the test but returns only from this helper, so the caller goes on.
void ChooseMode(WindowFixture& f, const char* option) {
    auto* button = Functions(f)->findChild<QRadioButton*>(QString::fromLatin1(option));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fires the named menu action directly, without opening the menu.
void Trigger(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    QVERIFY(action);
    action->trigger();
}

// Sends a drag-enter and then a drop, both carrying the file's URL, straight to the target. This
// is the order a real drag delivers them, but no drag loop runs.
void Drop(QWidget* target, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

class CommsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void configMenuOpensPortSetupAndDoneAppliesTheTicks() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        WindowFixture f;
        // Port 1 serves all four Sections.
        UseLines(f, {line.near()}, {1, 1, 1, 1});
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, 1}));

        // The callback acts on the dialog that the menu item opens. It ticks Off in the Program
        // column and then presses Command1, the Done button.
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<PortSetupDialog*>(modal);
            QVERIFY(d);
            QCOMPARE(d->parentWidget(), f.window.get());
            QTest::mouseClick(d->tickBox(d->offRow(), Section::Program), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        Trigger(f.window->configMenu(), "configports");
        // Only the Program Section, the last entry, went to -1, which means off.
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, -1}));

        // Cancelling the USB setup must still leave port 1 (table index 0) open and raise no
        // message.
        WhenModal([](QWidget* modal) {
            auto* d = qobject_cast<UsbSetupDialog*>(modal);
            QVERIFY(d);
            d->reject();
        });
        Trigger(f.window->configMenu(), "configusb");
        QVERIFY(f.services->transport.IsPortOpen(0));  // opened again after the USB setup
        QVERIFY2(f.prompts.messages().isEmpty(), qPrintable(f.prompts.messages().join(QLatin1Char('|'))));

        // The choices are stored at exit and are the next start's.
        QVERIFY(f.window->close());
        // Closing the window writes the Program Section's port to the settings. It is read here
        // with a default of 1, so an unwritten key would fail the comparison.
        QCOMPARE(f.settings->readInt(QStringLiteral("ports"), QStringLiteral("progserialport"), 1), -1);
        // The restart reads the stored choice back.
        f.restart();
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, -1}));
    }

    void typingAndF1InTheFunctionsFrame() {
        PtyPair terminalLine, programLine;
        KV3_REQUIRE_PTY_PAIR(terminalLine);
        KV3_REQUIRE_PTY_PAIR(programLine);
        WindowFixture f;
        // Port 1 (the first line) serves Terminal and port 2 serves Program. The other Sections
        // are off.
        UseLines(f, {terminalLine.near(), programLine.near()}, {-1, 1, -1, 2});
        FarEnd terminal(terminalLine.far()), program(programLine.far());
        QTextEdit* box = Functions(f)->notebox();

        ChooseMode(f, "Option6");  // Terminal
        QCOMPARE(Functions(f)->mode(), FunctionMode::Terminal);
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("hi"));
        QTest::keyClick(box, Qt::Key_Return);
        // Return goes out as a carriage return, so three bytes arrive.
        QVERIFY(terminal.waitFor(3, 5000));
        QCOMPARE(terminal.received(), std::string("hi\r"));
        QCOMPARE(f.services->buffers.TerminalBuffer, std::string("hi\r"));
        QVERIFY(f.services->monitor.tx.history().find("hi\r") != std::string::npos);  // typed keys are echoed

        // Program mode: a file dropped on the box, then F1 sends it again.
        ChooseMode(f, "Option8");
        // Writes PROGRAM to a file in the fixture's folder, ready for the drop.
        const QString file = f.writeFile(QStringLiteral("prog.hex"), "PROGRAM");
        Drop(box->viewport(), file);
        // QTRY_COMPARE polls, because the file goes out while the event loop runs.
        QTRY_COMPARE(program.received(), std::string("PROGRAM"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F1);
        QTRY_COMPARE(program.received(), std::string("PROGRAMPROGRAM"));
        QCOMPARE(f.services->monitor.tx.history().find("PROGRAM"), std::string::npos);  // file bytes are not

        // The box's menu in Program mode clears it and the Program buffer.
        QTest::keyClick(box, Qt::Key_X);
        // In Program mode a typed key also goes out on the Program line: 14 bytes from the two
        // file sends plus X make 15.
        QTRY_COMPARE(program.received().size(), std::size_t(15));
        // A context-menu event on the viewport builds the box's menu, which the test then finds by
        // object name.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), box->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box->viewport(), &click);
        auto* menu = box->findChild<QMenu*>(QStringLiteral("noteboxMenu"));
        QVERIFY(menu);
        menu->findChild<QAction*>(QStringLiteral("noteboxClear"))->trigger();
        QVERIFY(f.services->buffers.ProgramBuffer.empty());
        // Clearing in Program mode leaves the Terminal buffer alone.
        QCOMPARE(f.services->buffers.TerminalBuffer, std::string("hi\r"));
    }

    void aFailedKeyAndAFailedRunLineOpenPortSetup() {
        WindowFixture f;
        // No lines are given, so port 1 is in the table but has no device. The run file's single
        // line uses Set variable.
        UseLines(f, {}, {1, 1, 1, 1},
                 f.writeFile(QStringLiteral("fail.kv3"), kLibrary + "1,Set variable,1,0,1,/0\r\nEnd\r\n"));
        // Port 1 is known but not there: the Sections keep it, and sends fail.
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, 1}));
        // PortTable index 0 is port 1.
        QVERIFY(!f.services->transport.PortTable.at(0).present);

        int shown = 0;
        // Counts each Port Setup dialog and closes it, so the test does not stall on a modal.
        WhenModal([&](QWidget* modal) {
            shown += qobject_cast<PortSetupDialog*>(modal) != nullptr;
            modal->close();
        });
        ChooseMode(f, "Option6");
        // A key typed in Terminal mode tries to send on the absent port. The send fails and opens
        // Port Setup.
        QTest::keyClick(Functions(f)->notebox(), Qt::Key_A);
        QTRY_COMPARE(shown, 1);

        // A run line that fails ends the run and shows Port Setup, modally.
        bool runEndedFirst = false;
        WhenModal([&](QWidget* modal) {
            shown += qobject_cast<PortSetupDialog*>(modal) != nullptr;
            // Read while the dialog is up: if BusyFlag is already clear, the run ended before Port
            // Setup opened.
            runEndedFirst = !f.services->session.BusyFlag;
            modal->close();
        });
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QTRY_COMPARE(shown, 2);
        QVERIFY(runEndedFirst);
        // Afterwards the window is idle and Run can be pressed again.
        QTRY_VERIFY(!f.window->running());
        QVERIFY(f.list()->runButton()->isEnabled());
    }

    void snippetModeShowsTheTableAndSends() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        WindowFixture f;
        const QString snippets =
            f.writeFile(QStringLiteral("bench.txt"), "*Greeting,'\"Hello\",$0D'\r\n*Clear,'$0C'\r\n");
        // The snippet file's path is stored before the window starts on the lines, so the file is
        // loaded at start-up.
        f.settings->writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), snippets);
        // Port 1 serves only the Snippet Section, the third entry.
        UseLines(f, {line.near()}, {-1, -1, 1, -1});
        FarEnd far(line.far());

        // Loaded at start-up, shown when Snippet mode is chosen.
        ChooseMode(f, "Option9");
        FunctionsFrame* frame = Functions(f);
        SnippetTableView* table = f.window->comms()->snippets().table();
        QVERIFY(table->isVisible());
        // Three rows show for the file's two snippets.
        QCOMPARE(table->shownRows(), 3);
        QCOMPARE(table->nameBox(0)->text(), QStringLiteral("Greeting"));
        QCOMPARE(table->sendButton(0)->accessibleName(), QStringLiteral("Send Greeting"));
        QCOMPARE(frame->snippetLabel()->text(), QStringLiteral("File : bench.txt"));
        QVERIFY(frame->snippetLabel()->isVisible());
        QVERIFY(!frame->notebox()->isVisible());

        QTest::mouseClick(table->sendButton(0), Qt::LeftButton);
        // Greeting sends the quoted text followed by $0D, a carriage return: six bytes in all.
        QVERIFY(far.waitFor(6, 5000));
        QCOMPARE(far.received(), std::string("Hello\r"));

        // Clear hides the label; leaving the mode removes the rows.
        QTest::mouseClick(frame->snippetClearButton(), Qt::LeftButton);
        // After Clear, one row stays shown.
        QCOMPARE(table->shownRows(), 1);
        QVERIFY(!frame->snippetLabel()->isVisible());
        // Option5 leaves Snippet mode, which hides the table and drops every row.
        ChooseMode(f, "Option5");
        QVERIFY(!table->isVisible());
        QCOMPARE(table->shownRows(), 0);
    }

    void aFileSendHoldsRunAndStepAndARunHoldsTheSends() {
        PtyPair line, runLine;
        KV3_REQUIRE_PTY_PAIR(line);
        KV3_REQUIRE_PTY_PAIR(runLine);
        WindowFixture f;
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portdelay1"), 2);  // 10 ms a byte
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), 6);
        f.settings->writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"),
                                f.writeFile(QStringLiteral("s.txt"), "*Ping,'\"ping\"'\r\n"));
        // Port 1 (line) serves Snippet and port 2 (runLine) serves the Runlist. The run waits 1500
        // ms and then writes text.
        UseLines(
            f, {line.near(), runLine.near()}, {2, -1, 1, -1},
            f.writeFile(QStringLiteral("run.kv3"), kLibrary + "2,Delay,1,1500\r\n14,Write text,1,Done\r\nEnd\r\n"));
        FarEnd far(line.far()), runFar(runLine.far());
        ChooseMode(f, "Option9");  // Snippet mode sends files too, on the Snippet Section
        QPushButton* run = f.list()->runButton();
        QPushButton* step = f.list()->stepButton();
        QPushButton* sendFile = Functions(f)->sendFileButton();
        QPushButton* ping = f.window->comms()->snippets().table()->sendButton(0);
        QVERIFY(run->isEnabled() && step->isEnabled() && ping->isEnabled());
        // F1 goes to whatever has focus, or to the window when nothing does.
        auto pressF1 = [&] {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : f.window.get(), Qt::Key_F1);
        };

        // While a file goes out, Run, Step and the snippets wait; afterwards they are back.
        const QString file = f.writeFile(QStringLiteral("slow.bin"), QByteArray(60, 'x'));
        // The Send File dialog answers with this 60-byte file. At 10 ms a byte, the send lasts
        // long enough to act while it is still going.
        f.prompts.files = {file};
        bool heldDuring = false;
        // Once five bytes have arrived, the action checks that Run, Step and the snippet are
        // disabled, that Send File has become Cancel, and that the progress bar is visible. It
        // then presses F1 and Cancel.
        Later during([&] { return far.received().size() >= 5; },
                     [&] {
                         heldDuring = !run->isEnabled() && !step->isEnabled() && !ping->isEnabled() &&
                                      sendFile->text() == QStringLiteral("Cancel") &&
                                      sendFile->accessibleName() == QStringLiteral("Cancel") &&
                                      Functions(f)->progressBar()->isVisible();
                         pressF1();                                    // refused: a file is being sent
                         QTest::mouseClick(sendFile, Qt::LeftButton);  // "Cancel"
                     });
        QTest::mouseClick(sendFile, Qt::LeftButton);
        // When the click returns, the action must already have run during the send.
        QVERIFY(during.done());
        QVERIFY(heldDuring);
        // A short wait lets any bytes still in flight arrive before they are counted.
        QTest::qWait(100);
        const std::size_t sent = far.received().size();
        // Fewer than 60 bytes proves that Cancel cut the send short, and every byte that did
        // arrive came from the file.
        QVERIFY(sent < 60);
        QCOMPARE(far.received(), std::string(sent, 'x'));
        QCOMPARE(sendFile->accessibleName(), QStringLiteral("Send File"));
        QVERIFY(run->isEnabled() && step->isEnabled() && ping->isEnabled());
        // Only the first Send File asked for a file: the F1 press during the send opened no
        // dialog.
        QCOMPARE(f.prompts.asked.size(), 1);

        // During a run: F1, Send File, drops and snippets send nothing.
        bool snippetHeld = false;
        // The action runs while the run is going, which its 1500 ms delay keeps long enough.
        Later whileRunning([&] { return f.window->running(); },
                           [&] {
                               snippetHeld = !ping->isEnabled();
                               pressF1();
                               sendFile->click();  // no dialog: the prompts would throw
                               QVERIFY(!f.window->comms()->terminal().fileDropped(file));
                               ping->click();
                           });
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(whileRunning.done());
        QTRY_VERIFY(!f.window->running());
        QVERIFY(snippetHeld);
        // Nothing more reached the snippet line, and no file was asked for during the run.
        QCOMPARE(far.received().size(), sent);
        QCOMPARE(f.prompts.asked.size(), 1);
        // The run still finished and wrote its six bytes on the Runlist line.
        QVERIFY(runFar.waitFor(6, 5000));
        QVERIFY(ping->isEnabled());
    }

    void toZeldorHoldsTheEightButtons() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        WindowFixture f;
        // Port 1 serves only the Runlist, and the export's bytes arrive on the same line.
        UseLines(f, {line.near()}, {1, -1, -1, -1},
                 f.writeFile(QStringLiteral("x.kv3"), kLibrary + "14,Write text,1,AB\r\nEnd\r\n"));
        FarEnd far(line.far());
        // The Step, Run, Open, Save, Save As, Config and Export buttons. The Recent button is
        // checked together with them below.
        QList<QPushButton*> eight{
            f.list()->stepButton(),  f.list()->runButton(),    f.window->productFrame()->openButton(),
            f.list()->saveButton(),  f.list()->saveAsButton(), f.window->productFrame()->configButton(),
            f.list()->exportButton()};
        bool allOff = false;
        // The action runs once the export's progress dialog exists, that is, while the transfer is
        // going.
        Later during([&] { return f.window->comms()->exports().progressDialog() != nullptr; },
                     [&] {
                         allOff = !f.window->productFrame()->recentButton()->isEnabled();
                         for (QPushButton* b : eight) allOff = allOff && !b->isEnabled();
                         f.window->close();  // refused while the transfer runs
                     });
        Trigger(f.window->exportMenu(), "exportsalone");
        QVERIFY(during.done());
        QVERIFY(allOff);
        // The refused close left the window shown.
        QVERIFY(f.window->isVisible());
        QVERIFY(far.waitFor(10 + 2 + 1, 5000));
        QVERIFY(far.received().starts_with("StartDemoB"));
        // After the transfer, the held buttons are enabled again.
        for (QPushButton* b : {f.list()->runButton(), f.list()->exportButton(), f.window->productFrame()->openButton()})
            QVERIFY(b->isEnabled());
    }

    void monitorsOfferSaveAs() {
        WindowFixture f;
        UseLines(f, {}, {-1, -1, -1, -1});
        // Records one received byte so the monitor has something to save.
        f.services->monitor.rx.record('R');
        MonitorView* view = f.window->receiveFrame()->view();
        // A context-menu event on the viewport builds the monitor's menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->viewport(), &click);
        auto* menu = view->findChild<QMenu*>(QStringLiteral("monitorMenu"));
        QVERIFY(menu);
        const QString path = f.dir.filePath(QStringLiteral("rx.bin"));
        f.prompts.files = {path};
        // Save As takes its path from the scripted prompts and writes the monitor's bytes
        // unchanged.
        menu->findChild<QAction*>(QStringLiteral("monitorSaveAs"))->trigger();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("R"));
    }
    // The Runlist's port unplugged: both indicators show their disabled
    // pictures; plugged in again (the same name), the next send finds it and
    // they come back.
    void anUnpluggedRunlistPortShowsOnTheIndicators() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        WindowFixture f;
        // Port 1 serves only the Runlist, whose Tx and Rx indicators are watched.
        UseLines(f, {pair.near()}, {1, -1, -1, -1});
        IndicatorLight* tx = f.list()->txIndicator();
        IndicatorLight* rx = f.list()->rxIndicator();
        QCOMPARE(tx->state(), IndicatorLight::State::Off);
        QCOMPARE(rx->state(), IndicatorLight::State::Off);
        const QString device = pair.near();
        // Stopping the pair removes the device. Both indicators must then reach Disabled without
        // any send from the test.
        pair.stop();
        QTRY_COMPARE_WITH_TIMEOUT(tx->state(), IndicatorLight::State::Disabled, 10000);
        QCOMPARE(rx->state(), IndicatorLight::State::Disabled);

        QProcess socat;
        // socat makes a new pty pair. Its near link takes the old device name and its other link
        // sits in the fixture's folder.
        socat.start(QStandardPaths::findExecutable(QStringLiteral("socat")),
                    {QStringLiteral("pty,raw,echo=0,link=") + device,
                     QStringLiteral("pty,raw,echo=0,link=") + f.dir.filePath(QStringLiteral("module"))});
        QVERIFY(socat.waitForStarted(5000));
        // The link appears a moment after socat starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(device), 5000);
        // Each poll sends one more x on the Runlist, because a send is what finds the port again.
        // The comma operator makes the Tx state the condition being polled.
        QTRY_VERIFY_WITH_TIMEOUT((f.services->transport.SendToSection("x", Section::Runlist),
                                  tx->state() != IndicatorLight::State::Disabled),
                                 10000);
        QVERIFY(rx->state() != IndicatorLight::State::Disabled);
        // Kills socat and waits, so it does not outlive the test.
        socat.kill();
        socat.waitForFinished(5000);
    }
};

// Builds the application object the window needs and runs each private slot as a test.
QTEST_MAIN(CommsWindowTest)
#include "comms_window_test.moc"
