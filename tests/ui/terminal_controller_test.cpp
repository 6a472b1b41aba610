// Terminal and Program typing and file sending, driven with keys, clicks and
// drops against socat lines: the bytes at the far end, the progress bar and
// the "Cancel" caption, Esc, F1, and what is refused while something else
// holds the line.

#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "comms/file_send_paths.h"
#include "comms_bench.h"
#include "ui/terminal_controller.h"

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
        controller.portSetup = [this] { ++portSetups; };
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
        } dropping{t.session, t.transport};
        QTextEdit box(&t.window);
        TerminalController c{t.session, dropping, t.buffers, t.paths, t.prompts, &t.window};
        c.attach(&box, nullptr, nullptr);
        c.mode = [] { return FunctionMode::Terminal; };
        int setups = 0;
        c.portSetup = [&] { ++setups; };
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
        QCOMPARE(t.buffers.TerminalBuffer, std::string("xyzq"));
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
};

QTEST_MAIN(TerminalControllerTest)
#include "terminal_controller_test.moc"
