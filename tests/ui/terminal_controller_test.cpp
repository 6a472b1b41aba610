// Terminal and Program typing and file sending, driven with keys, clicks and
// drops against socat lines: the bytes at the far end, the progress bar and
// the "Cancel" caption, Esc, F1, and what is refused while something else
// holds the line.

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "comms/file_send_paths.h"
#include "comms_bench.h"
#include "ui/functions/terminal_controller.h"

using namespace kv3;
using kv3::test::CommsBench;
using kv3::test::FarEnd;
using kv3::test::PtyPair;

namespace {

/// The Functions frame's controls in a window, with the controller on them.
struct Terminal : CommsBench {
    TerminalBuffers buffers;
    SendPaths paths{&store};
    QWidget window;
    QTextEdit* notebox = new QTextEdit(&window);
    QPushButton* sendFile = new QPushButton(QStringLiteral("Send File"), &window);
    QProgressBar* progress = new QProgressBar(&window);
    TerminalController controller{session, host, buffers, paths, prompts, &window};
    FunctionMode mode = FunctionMode::Terminal;
    bool othersHoldALine = false;
    int portSetups = 0;
    QList<bool> sending;

    Terminal() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(notebox);
        layout->addWidget(progress);
        layout->addWidget(sendFile);
        paths.readSettings(dir.path().toStdString());
        controller.attach(notebox, sendFile, progress);
        controller.mode = [this] { return mode; };
        controller.mayStartFileSend = [this] { return !othersHoldALine; };
        QObject::connect(&controller, &TerminalController::portSetupNeeded, &window, [this] { ++portSetups; });
        QObject::connect(&controller, &TerminalController::sendingChanged, &window, [this](bool s) { sending << s; });
        window.show();
        QApplication::setActiveWindow(&window);
        notebox->setFocus();
    }

    void drop(QWidget* target, const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QWidget* receiver = target == notebox ? notebox->viewport() : target;
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &dropped);
        QVERIFY(dropped.isAccepted());
    }
};

QByteArray Bytes(int count) {
    QByteArray b;
    for (int i = 0; i < count; ++i) b += static_cast<char>('a' + i % 26);
    return b;
}

}  // namespace

class TerminalControllerTest : public QObject {
    Q_OBJECT

private slots:
    // A key the port does not take (a stalled line) is neither kept nor
    // shown, and the status bar says why.
    void aKeyThePortDoesNotTakeIsNotShownAndTheStatusSaysSo() {
        Terminal t;
        struct DroppingHost : QtHost {
            using QtHost::QtHost;
            int asked = 0;
            KeyOutcome sendKey(std::uint8_t, Section) override {
                ++asked;
                return KeyOutcome::Dropped;
            }
        } dropping{t.transport};
        QTextEdit box(&t.window);
        TerminalController c{t.session, dropping, t.buffers, t.paths, t.prompts, &t.window};
        c.attach(&box, nullptr, nullptr);
        c.mode = [] { return FunctionMode::Terminal; };
        int setups = 0;
        connect(&c, &TerminalController::portSetupNeeded, this, [&] { ++setups; });
        QStringList statuses;
        connect(&c, &TerminalController::status, this, [&](const QString& s) { statuses << s; });
        box.show();
        box.setFocus();
        QTest::keyClicks(&box, QStringLiteral("ab"));
        QCOMPARE(dropping.asked, 2);
        QCOMPARE(box.toPlainText(), QString());
        QCOMPARE(t.buffers.TerminalBuffer, std::string());
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses.first(), QString::fromLatin1(kKeyDroppedStatus));
        QCOMPARE(setups, 0);
    }

    void keysReachTheFarEndOfTheirSection() {
        PtyPair terminalLine, programLine;
        KV3_REQUIRE_PTY_PAIR(terminalLine);
        KV3_REQUIRE_PTY_PAIR(programLine);
        Terminal t;
        t.start({terminalLine.near(), programLine.near()}, {-1, 1, -1, 2});
        FarEnd terminal(terminalLine.far()), program(programLine.far());

        QTest::keyClicks(t.notebox, QStringLiteral("AB"));
        QTest::keyClick(t.notebox, Qt::Key_Return);
        QTest::keyClick(t.notebox, Qt::Key_Backspace);
        QTest::keyClick(t.notebox, Qt::Key_Left);  // types nothing
        QVERIFY(terminal.waitFor(4, 5000));
        QCOMPARE(terminal.received(), std::string("AB\r\x08"));
        QCOMPARE(t.buffers.TerminalBuffer, std::string("AB\r\x08"));
        QVERIFY(t.notebox->toPlainText().startsWith(QStringLiteral("AB")));

        t.mode = FunctionMode::Program;
        QTest::keyClick(t.notebox, Qt::Key_P);
        QVERIFY(program.waitFor(1, 5000));
        QCOMPARE(program.received(), std::string("p"));
        QCOMPARE(t.buffers.ProgramBuffer, std::string("p"));

        t.mode = FunctionMode::Notes;
        QTest::keyClick(t.notebox, Qt::Key_N);
        QTest::qWait(100);
        QCOMPARE(terminal.received().size() + program.received().size(), std::size_t(5));
        QCOMPARE(t.portSetups, 0);

        t.mode = FunctionMode::Terminal;
        t.controller.clearBox();
        QVERIFY(t.buffers.TerminalBuffer.empty());
        QCOMPARE(t.buffers.ProgramBuffer, std::string("p"));
        QVERIFY(t.notebox->toPlainText().isEmpty());
    }

    void aKeyThatCannotBeSentOpensThePortSetup() {
        Terminal t;
        t.start({}, {-1, -1, -1, -1});
        QTest::keyClicks(t.notebox, QStringLiteral("xyz"));
        QTRY_COMPARE(t.portSetups, 1);
        QTest::keyClick(t.notebox, Qt::Key_Q);
        QTRY_COMPARE(t.portSetups, 2);
        // Nothing went out, so nothing shows.
        QVERIFY(t.buffers.TerminalBuffer.empty());
        QVERIFY(t.notebox->toPlainText().isEmpty());
    }

    void sendFileShowsProgressAndCancels() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        Terminal t;
        t.start({line.near()}, {-1, 1, -1, -1});
        t.transport.PortTable[0].delayChoice = 2;  // 10 ms a byte: two seconds for the file
        FarEnd far(line.far());
        const QString file = t.file(QStringLiteral("data.bin"), Bytes(200));
        const QString empty = t.file(QStringLiteral("empty.bin"), {});

        // An empty file sends nothing.
        t.prompts.files = {empty};
        t.sendFile->click();
        QCOMPARE(t.sendFile->text(), QStringLiteral("Send File"));
        QVERIFY(t.sending.isEmpty());

        QString caption;
        bool shown = false;
        int value = 0;
        QTimer::singleShot(300, &t.window, [&] {
            caption = t.sendFile->text();
            shown = t.progress->isVisible();
            value = t.progress->value();
            QCOMPARE(t.progress->maximum(), 200);
            QTest::mouseClick(t.sendFile, Qt::LeftButton);  // "Cancel"
        });
        t.prompts.files = {file};
        QTest::mouseClick(t.sendFile, Qt::LeftButton);
        QCOMPARE(t.prompts.asked.last().request.title, QStringLiteral("Send file"));
        QCOMPARE(t.prompts.asked.last().request.fileName, QStringLiteral("empty.bin"));
        QCOMPARE(caption, QStringLiteral("Cancel"));
        QVERIFY(shown);
        QVERIFY(value > 1 && value < 200);
        QCOMPARE(t.sendFile->text(), QStringLiteral("Send File"));
        QVERIFY(!t.progress->isVisible());
        QCOMPARE(t.sending, (QList<bool>{true, false}));
        QTest::qWait(100);
        const std::size_t sent = far.received().size();
        QVERIFY(sent > 0 && sent < 200);
        QCOMPARE(far.received(), Bytes(static_cast<int>(sent)).toStdString());
        QCOMPARE(t.store.readString(QStringLiteral("SENDpathterm"), QStringLiteral("Path"), {}), file);

        // Esc stops it too, wherever the focus is in the window.
        QTimer::singleShot(300, &t.window, [&] {
            QCOMPARE(QApplication::focusWidget(), t.sendFile);
            QTest::keyClick(t.sendFile, Qt::Key_Escape);
        });
        t.prompts.files = {file};
        t.sendFile->click();
        QCOMPARE(t.sendFile->text(), QStringLiteral("Send File"));
        QTest::qWait(100);
        QVERIFY(far.received().size() < sent + 200);
    }

    void dropsAndF1InProgramMode() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        Terminal t;
        t.mode = FunctionMode::Program;
        t.start({line.near()}, {-1, -1, -1, 1});
        FarEnd far(line.far());
        const QString first = t.file(QStringLiteral("first.hex"), "one");
        const QString second = t.file(QStringLiteral("second.hex"), "two");

        // F1 before any file: the remembered path is a folder, nothing goes.
        QTest::keyClick(t.notebox, Qt::Key_F1);
        QTest::qWait(50);
        QCOMPARE(far.received(), std::string());

        t.drop(t.sendFile, first);
        QTRY_COMPARE(far.received(), std::string("one"));
        QCOMPARE(t.paths.LastSendPath(FunctionMode::Program), first.toStdString());
        QVERIFY(t.paths.LastSendTitle(FunctionMode::Program).empty());
        QVERIFY(!t.store.contains(QStringLiteral("SENDpathfile"), QStringLiteral("Path")));

        t.drop(t.notebox, second);
        QTRY_COMPARE(far.received(), std::string("onetwo"));
        QTest::keyClick(t.notebox, Qt::Key_F1);
        QTRY_COMPARE(far.received(), std::string("onetwotwo"));
        QCOMPARE(t.buffers.ProgramBuffer, std::string());  // F1 is no character

        // Drops do nothing in modes that send no files.
        t.mode = FunctionMode::Notes;
        QVERIFY(!t.controller.fileDropped(first));
        QTest::keyClick(t.notebox, Qt::Key_F1);
        QTest::qWait(50);
        QCOMPARE(far.received(), std::string("onetwotwo"));
    }

    void refusedWhileARunOrASnippetHoldsTheLine() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        Terminal t;
        t.start({line.near()}, {-1, 1, -1, -1});
        FarEnd far(line.far());
        const QString file = t.file(QStringLiteral("f.bin"), "file");
        t.paths.chosen(FunctionMode::Terminal, file.toStdString());

        t.othersHoldALine = true;
        QTest::keyClick(t.notebox, Qt::Key_F1);
        t.sendFile->click();  // no dialog: the prompts would throw
        QVERIFY(!t.controller.fileDropped(file));
        QTest::qWait(50);
        QCOMPARE(far.received(), std::string());
        QVERIFY(t.prompts.asked.isEmpty());

        t.othersHoldALine = false;
        QTest::keyClick(t.notebox, Qt::Key_F1);
        QTRY_COMPARE(far.received(), std::string("file"));
    }
    // With the focus in the box, every key that types a character goes to
    // the port, the window's shortcuts included (Ctrl+Q, Ctrl+S, Ctrl+O are
    // 11, 13, 0F); elsewhere in the window the shortcuts work.
    void shortcutKeysInTheBoxGoToThePort() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        Terminal t;
        t.start({line.near()}, {-1, 1, -1, -1});
        FarEnd far(line.far());
        QStringList fired;
        // Written out: the offscreen platform's standard keys have no Quit.
        for (const auto& [name, key] :
             {std::pair{"quit", Qt::Key_Q}, std::pair{"save", Qt::Key_S}, std::pair{"open", Qt::Key_O}}) {
            auto* action = new QAction(QString::fromLatin1(name), &t.window);
            action->setShortcut(QKeySequence(Qt::CTRL | key));
            action->setShortcutContext(Qt::WindowShortcut);
            t.window.addAction(action);
            connect(action, &QAction::triggered, &t.window, [&fired, name] { fired << QString::fromLatin1(name); });
        }
        t.notebox->setFocus();
        QTest::keyClick(t.notebox, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(t.notebox, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(t.notebox, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(far.waitFor(3, 5000));
        QCOMPARE(QByteArray::fromStdString(far.received()).toHex(' '), QByteArray("11 13 0f"));
        QVERIFY2(fired.isEmpty(), qPrintable(fired.join(QLatin1Char(' '))));
        QCOMPARE(t.buffers.TerminalBuffer, std::string("\x11\x13\x0F"));

        t.sendFile->setFocus();
        QTest::keyClick(t.sendFile, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fired, QStringList{QStringLiteral("save")});
        // In a mode that sends no keys the box leaves the shortcuts alone.
        t.mode = FunctionMode::Notes;
        t.notebox->setReadOnly(true);
        t.notebox->setFocus();
        QTest::keyClick(t.notebox, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(fired, (QStringList{QStringLiteral("save"), QStringLiteral("quit")}));
        QTest::qWait(50);
        QCOMPARE(far.received().size(), std::size_t{3});
    }

    // The box shows what went out and nothing else: a paste (keys, middle
    // button), dropped text and characters above 255 are refused with a
    // status line; keys that type nothing do not edit it; composed text
    // (an input method) goes out as typed keys.
    void theBoxShowsOnlyWhatWentOut() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        Terminal t;
        t.start({line.near()}, {-1, 1, -1, -1});
        FarEnd far(line.far());
        QStringList statuses;
        connect(&t.controller, &TerminalController::status, &t.window, [&](const QString& s) { statuses << s; });
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        t.notebox->setFocus();
        QTest::keyClicks(t.notebox, QStringLiteral("AB"));
        QVERIFY(far.waitFor(2, 5000));

        struct Refused {
            const char* what;
            std::function<void()> act;
            const char* status;  // the start of the status line
        };
        const QList<Refused> refused{
            {"Shift+Insert", [&] { QTest::keyClick(t.notebox, Qt::Key_Insert, Qt::ShiftModifier); }, "Pasted"},
            {"middle button", [&] { QTest::mouseClick(t.notebox->viewport(), Qt::MiddleButton, {}, QPoint(5, 5)); },
             "Pasted"},
            {"dropped text",
             [&] {
                 QMimeData mime;
                 mime.setText(QStringLiteral("dropped"));
                 QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(t.notebox->viewport(), &enter);
                 QVERIFY(!enter.isAccepted());
                 QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(t.notebox->viewport(), &drop);
             },
             "Pasted"},
            {"euro key",
             [&] { QTest::sendKeyEvent(QTest::Click, t.notebox, Qt::Key_unknown, QStringLiteral("\u20AC"), {}); },
             "Not taken: \u20AC"},
            {"composed euro",
             [&] {
                 QInputMethodEvent composed;
                 composed.setCommitString(QStringLiteral("\u20AC"));
                 QApplication::sendEvent(t.notebox, &composed);
             },
             "Not taken: \u20AC"},
            {"Delete", [&] { QTest::keyClick(t.notebox, Qt::Key_Delete); }, nullptr},
            {"Shift+Delete", [&] { QTest::keyClick(t.notebox, Qt::Key_Delete, Qt::ShiftModifier); }, nullptr},
        };
        for (const Refused& r : refused) {
            statuses.clear();
            QTextCursor start(t.notebox->document());
            t.notebox->setTextCursor(start);  // the caret at the front: an insertion would show
            r.act();
            QTest::qWait(20);
            QVERIFY2(t.notebox->toPlainText() == QStringLiteral("AB"), r.what);
            if (r.status) {
                QVERIFY2(!statuses.isEmpty() && statuses.last().startsWith(QString::fromUtf8(r.status)), r.what);
            } else {
                QVERIFY2(statuses.isEmpty(), r.what);
            }
        }
        QTest::qWait(50);
        QCOMPARE(far.received(), std::string("AB"));
        QCOMPARE(t.buffers.TerminalBuffer, std::string("AB"));

        // Ctrl+V is a key like any other: SYN goes out, nothing is pasted.
        QTest::keyClick(t.notebox, Qt::Key_V, Qt::ControlModifier);
        // Composed text within Latin-1 goes out as typed keys and shows.
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("\u00E9t\u00E9"));
        QApplication::sendEvent(t.notebox, &composed);
        QVERIFY(far.waitFor(6, 5000));
        QCOMPARE(far.received(), std::string("AB\x16\xE9t\xE9"));
        QCOMPARE(t.notebox->toPlainText(), QStringLiteral("AB\u00E9t\u00E9"));
    }
};

QTEST_MAIN(TerminalControllerTest)
#include "terminal_controller_test.moc"
