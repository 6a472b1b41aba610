// The Functions frame and the monitors inside the main window: the HEX view
// of the run list's selection, the checksum items of its menu, notes of a
// newly opened file, the stored mode at start-up and the terminal's focus.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest>

#include "ui/functions/functions_frame.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/parameters/parameter_panel.h"
#include "window_fixture.h"

using namespace kv3;
using kv3::test::WindowFixture;

namespace {

QRadioButton* Option(const WindowFixture& f, const char* name) {
    return f.window->functionsFrame()->findChild<QRadioButton*>(QString::fromLatin1(name));
}

void Choose(const WindowFixture& f, const char* name) {
    QRadioButton* o = Option(f, name);
    QTest::mouseClick(o, Qt::LeftButton, {}, o->rect().center());
}

QString Shown(const WindowFixture& f) { return f.window->functionsFrame()->notebox()->toPlainText(); }

}  // namespace

class FunctionsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void hexViewFollowsTheRunListSelection() {
        WindowFixture f;
        f.prompts.files.push_back(f.demoPath());
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        Choose(f, "Option7");
        QCOMPARE(f.window->functionMode(), FunctionMode::HexView);
        QCOMPARE(Shown(f), QStringLiteral("1B 40 "));  // line 1 is selected after opening

        // A click on line 3, then Shift and a click on line 1: the block, bottom up.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
        QCOMPARE(Shown(f), QStringLiteral("1F 58 04 "));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, f.cell(0, 1));
        QCOMPARE(Shown(f), QStringLiteral("1B 40 0C 1F 58 04 "));
        QCOMPARE(f.window->functionsFrame()->lengthLabel()->text(), QStringLiteral("Length = 6h / 6d"));

        // The run list's menu: Checksum > XOR and Sum over the same block.
        auto* xorItem = f.window->findChild<QAction*>(QStringLiteral("popupcsumxor"));
        auto* sumItem = f.window->findChild<QAction*>(QStringLiteral("popupcsumsum"));
        QVERIFY(xorItem && sumItem);
        xorItem->trigger();
        sumItem->trigger();
        const QStringList boxes = f.prompts.messages();
        QCOMPARE(boxes.mid(boxes.size() - 2), (QStringList{QStringLiteral("0014h"), QStringLiteral("00E2h")}));
        QCOMPARE(f.prompts.asked.last().title, QStringLiteral("Sum Checksum"));
    }

    void anotherFileShowsItsOwnNotes() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QCOMPARE(f.window->functionMode(), FunctionMode::Notes);
        QVERIFY(Shown(f).startsWith(QStringLiteral("VX-14032 demo module")));
        QByteArray other = "|~BOther~b notes|\r\n*10,Clear,0,0,0C\r\n?\r\n10,Clear,1,\r\nEnd\r\n";
        f.prompts.files.push_back(f.writeFile(QStringLiteral("other.kv3"), other));
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(f.doc().fileNotes), QStringLiteral("~BOther~b notes"));
        QCOMPARE(Shown(f), QStringLiteral("Other notes"));
    }

    void theStoredModeIsChosenAtStartUp() {
        WindowFixture f;
        f.settings->writeInt(QStringLiteral("Misc"), QStringLiteral("Umode"), 1);
        f.restart(f.demoPath());
        FunctionsFrame* frame = f.window->functionsFrame();
        QCOMPARE(frame->mode(), FunctionMode::HexView);
        QVERIFY(Option(f, "Option7")->isChecked());
        auto* title = frame->findChild<QLabel*>(QStringLiteral("Label21"));
        QCOMPARE(title->text(), QStringLiteral("View HEX"));
        QVERIFY(title->isVisible());
        QCOMPARE(Shown(f), QStringLiteral("1B 40 "));

        // Closing stores the mode chosen last.
        Choose(f, "Option8");
        QVERIFY(f.window->close());
        f.restart(f.demoPath());
        QCOMPARE(f.window->functionsFrame()->mode(), FunctionMode::Program);
    }

    void monitorsGiveTheFocusBackToTheTerminal() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        Choose(f, "Option6");
        QTextEdit* box = f.window->functionsFrame()->notebox();
        QTRY_VERIFY(box->hasFocus());
        MonitorFrame* rx = f.window->receiveFrame();
        QTest::mouseClick(rx->hexOption(), Qt::LeftButton);
        QVERIFY(box->hasFocus());
        QTest::mouseClick(rx->clearButton(), Qt::LeftButton);
        QVERIFY(box->hasFocus());

        // Not in the other modes.
        Choose(f, "Option7");
        QTest::mouseClick(rx->asciiOption(), Qt::LeftButton);
        QVERIFY(!box->hasFocus());
    }
    // A send-file line whose file cannot be read: the HEX view tells it in
    // its own text, once, with the path and the reason, however often it is
    // refreshed (clicks, typing in the File box, resizes); no box opens.
    void anUnreadableFileIsToldInTheHexViewNotInBoxes() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        int line = 0;
        while (f.doc().runList[static_cast<std::size_t>(line)].code != 6) ++line;
        const QString missing = f.dir.filePath(QStringLiteral("no-such-file.bin"));
        f.editor().setEnabled(line, line, true);
        f.editor().setParamProp(line, 1, 3, Prop(missing.toStdString()), false);
        Choose(f, "Option7");
        f.view()->scrollTo(f.view()->model()->index(line, 1));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
        QCOMPARE(f.window->currentLine(), line);
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
        f.window->resize(f.window->width() + 40, f.window->height() + 20);
        QTest::qWait(50);
        QVERIFY2(f.prompts.messages().isEmpty(), qPrintable(f.prompts.messages().join(QLatin1Char('\n'))));
        QString shown = Shown(f);
        QCOMPARE(shown.count(QStringLiteral("Error processing file")), 1);
        QCOMPARE(shown.count(missing), 1);
        QCOMPARE(f.window->functionsFrame()->lengthLabel()->text(), QStringLiteral("Length = 0h / 0d"));

        QLineEdit* fileBox = nullptr;
        for (auto* box : f.window->parametersFrame()->findChildren<QLineEdit*>(QStringLiteral("ptbox")))
            if (box->text() == missing) fileBox = box;
        QVERIFY(fileBox);
        fileBox->setFocus();
        QTest::keyClicks(fileBox, QStringLiteral("xy"));
        QVERIFY(f.prompts.messages().isEmpty());
        shown = Shown(f);
        QCOMPARE(shown.count(QStringLiteral("Error processing file")), 1);
        QCOMPARE(shown.count(missing + QStringLiteral("xy")), 1);
    }

    // In Terminal and Program mode the text box has the focus once the mode
    // is picked; an edit of the run list afterwards (a layout) leaves the
    // focus where the user put it.
    void aLayoutLeavesTheFocusWhereItIs() {
        for (const char* option : {"Option6", "Option8"}) {
            WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
            QTextEdit* box = f.window->functionsFrame()->notebox();
            Choose(f, option);
            QTRY_VERIFY2(box->hasFocus(), option);
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
            QVERIFY(f.view()->hasFocus());
            const std::size_t lines = f.doc().runList.size();
            QTest::keyClick(f.view(), Qt::Key_Delete);
            QCOMPARE(f.doc().runList.size(), lines - 1);
            f.window->Form_Resize();
            f.window->resize(f.window->width() + 30, f.window->height());
            QTest::qWait(50);
            QVERIFY2(f.view()->hasFocus(), option);
            QVERIFY2(!box->hasFocus(), option);
        }
    }
};

QTEST_MAIN(FunctionsWindowTest)
#include "functions_window_test.moc"
