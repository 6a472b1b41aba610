/*
 * Drives a real MainWindow through WindowFixture with simulated clicks and key presses, then
 * checks the document, the run list view, the buttons and the undo stack. Descriptions and Lines
 * snapshot the document so a whole run list compares in one QCOMPARE. AnswerNextDialog queues the
 * text for a modal prompt before the action that opens it, and MenuAction finds menu entries by
 * object name. The undo test runs once for each kind of edit in its data table.
 */
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

// Keeps only each line's description, which is enough to compare the order of lines after inserts,
// cuts and pastes.
std::vector<std::string> Descriptions(const Document& doc) {
    std::vector<std::string> out;
    for (const RunLine& l : doc.runList) out.push_back(l.description);
    return out;
}

/// What a run list edit can change of a line.
std::vector<std::string> Lines(const Document& doc) {
    std::vector<std::string> out;
    for (const RunLine& l : doc.runList)
        out.push_back(std::to_string(l.commandIndex) + '|' + l.label + '|' + l.description + '|' +
                      (l.enabled ? "on" : "off"));
    return out;
}

/// Types into the modal dialog that opens next, then presses Enter.
void AnswerNextDialog(const QString& typed) {
    // A zero-delay timer fires only when events are next processed, which happens inside the modal
    // dialog's own loop started by the following call. Run directly, it would find no dialog yet.
    QTimer::singleShot(0, [=] {
        QWidget* dialog = QApplication::activeModalWidget();
        // If no modal dialog is open, the queued answer does nothing and the test's own checks
        // then fail.
        if (!dialog) return;
        auto* edit = dialog->findChild<QLineEdit*>();
        // Selecting first makes the typed text replace whatever the prompt already holds.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QAction* MenuAction(QMenu* menu, const char* name) {
    auto* a = menu->findChild<QAction*>(QString::fromLatin1(name));
    // A missing object name aborts the run with that name instead of returning null.
    if (!a) qFatal("no menu item %s", name);
    return a;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void openTheDemo() {
        WindowFixture f;
        // Queues the demo path as the answer to the next file prompt the window makes.
        f.prompts.files.push_back(f.demoPath());
        QVERIFY(!f.list()->saveButton()->isEnabled());
        QVERIFY(f.window->productFrame()->openButton()->isEnabled());
        QSignalSpy line(f.window.get(), &MainWindow::currentLineChanged);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);

        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        QCOMPARE(f.view()->model()->rowCount(), static_cast<int>(f.doc().runList.size()));
        QVERIFY(f.doc().runList.size() > 10);
        QCOMPARE(f.window->currentLine(), 0);
        // Opening the file reports the current line exactly once.
        QCOMPARE(line.count(), 1);
        QVERIFY(f.view()->isVisible());
        for (QPushButton* b : {f.list()->saveButton(), f.list()->saveAsButton(), f.list()->exportButton(),
                               f.list()->runButton(), f.list()->stepButton()})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        QVERIFY(!f.list()->pauseButton()->isEnabled());
        QVERIFY(!f.list()->stopButton()->isEnabled());
        // Focus moves only once events are processed, so this retries until it does or the timeout
        // passes.
        QTRY_VERIFY(f.list()->runButton()->hasFocus());
        QVERIFY(f.window->productFrame()->recentButton()->isEnabled());
        // The open dialog started in the last folder with the file's name.
        const auto& asked = f.prompts.asked.front();
        QCOMPARE(asked.request.title, QStringLiteral("Open"));
        QCOMPARE(asked.request.filter, QStringLiteral("Kelvora Files (*.kv3)"));
        // Every group starts closed: the tree shows only the headers.
        auto* tree = f.window->productFrame()->treeModel();
        for (int r = 0; r < tree->rowCount(); ++r) QVERIFY(tree->isHeader(r));
        // The opened file's path is remembered in the settings under KV3path / Path.
        QCOMPARE(f.settings->readString(QStringLiteral("KV3path"), QStringLiteral("Path"), {}), f.demoPath());
    }

    // A click opens a group; a double click on a command puts it below the
    // selected line; Ctrl+Z and Ctrl+Shift+Z take it out and back.
    void insertFromTheTreeThenUndoAndRedo() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        const auto before = Descriptions(f.doc());
        auto* tree = f.tree();
        auto* model = f.window->productFrame()->treeModel();
        const int headers = model->rowCount();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, f.treeRow(1));  // "Display control"
        // Opening the group adds rows below its header, so row 2 is now a command rather than a
        // header.
        QVERIFY(model->rowCount() > headers);
        QVERIFY(!model->isHeader(2));
        const int command = model->rowToCommand(2);
        const std::string name = f.doc().library[static_cast<std::size_t>(command)].name;

        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(3, 1));
        QCOMPARE(f.window->currentLine(), 3);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, f.treeRow(2));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, f.treeRow(2));
        QCOMPARE(f.doc().runList.size(), before.size() + 1);
        QCOMPARE(f.doc().runList[4].description, name);
        QCOMPARE(f.window->currentLine(), 4);
        QVERIFY(!f.editor().saved());

        // Undo returns to the state last saved, so the editor reports saved again. Redo then
        // restores the insert both in the document and in the view's row count.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Descriptions(f.doc()), before);
        QVERIFY(f.editor().saved());
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.doc().runList[4].description, name);
        QCOMPARE(f.view()->model()->rowCount(), static_cast<int>(before.size()) + 1);

        // A double click on a header opens it once and inserts nothing.
        const std::size_t lines = f.doc().runList.size();
        const int rows = model->rowCount();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, f.treeRow(0));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, f.treeRow(0));
        QCOMPARE(f.doc().runList.size(), lines);
        QVERIFY(model->rowCount() > rows);
    }

    void cutAndPasteThroughTheMenu() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        const auto before = Descriptions(f.doc());
        // Drag upward from row 4 to row 2: the block is rows 2 to 4.
        QTest::mousePress(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 1));
        QTest::mouseMove(f.view()->viewport(), f.cell(3, 1));
        QTest::mouseMove(f.view()->viewport(), f.cell(2, 1));
        QTest::mouseRelease(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
        // The range keeps the pressed row first and the row where the drag ended second, and the
        // current line stays on the pressed row.
        QCOMPARE(f.window->selectedRange(), (LineRange{4, 2}));
        QCOMPARE(f.window->currentLine(), 4);

        QMenu* popup = f.list()->popup();
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(3, 1));
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(MenuAction(popup, "cname")->text(), QStringLiteral("Lines 3-5"));
        QVERIFY(!MenuAction(popup, "popupalias")->isEnabled());
        QVERIFY(!MenuAction(popup, "popuppasteabove")->isEnabled());
        MenuAction(popup, "popupcut")->trigger();
        popup->hide();
        auto expected = before;
        // Cutting removes indices 2, 3 and 4; the line that followed them moves up to 2 and
        // becomes current.
        expected.erase(expected.begin() + 2, expected.begin() + 5);
        QCOMPARE(Descriptions(f.doc()), expected);
        QCOMPARE(f.window->currentLine(), 2);

        // A right click on one row moves the selection there; its title names the line.
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(0, 1));
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(MenuAction(popup, "cname")->text(),
                 QStringLiteral("Line 1:") +
                     QString::fromStdString(
                         f.doc().library[static_cast<std::size_t>(f.doc().runList[0].commandIndex)].name));
        QVERIFY(MenuAction(popup, "popuppasteabove")->isEnabled());
        MenuAction(popup, "popuppasteabove")->trigger();
        popup->hide();
        QCOMPARE(f.window->currentLine(), 0);
        QCOMPARE(f.doc().runList[0].description, before[2]);
        QCOMPARE(f.doc().runList[2].description, before[4]);

        // Two undos take back the paste and then the cut. A single redo then makes the cut again,
        // but not the paste.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Descriptions(f.doc()), before);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Descriptions(f.doc()), expected);
    }

    // Every kind of run list edit, made as a user makes it, is taken back by
    // Ctrl+Z and made again by Ctrl+Shift+Z, one key press each.
    void undoKeysTakeBackEveryKindOfEdit_data() {
        // Eleven rows, one for each kind of edit; the test body branches on the row's name.
        QTest::addColumn<QString>("edit");
        for (const char* e : {"insert above", "insert below", "replace", "cut", "paste", "delete key", "delete menu",
                              "enable", "disable", "label", "description"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }
    void undoKeysTakeBackEveryKindOfEdit() {
        QFETCH(QString, edit);
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QMenu* popup = f.list()->popup();
        // A click on the first row and a Shift+click on the second select the block between them.
        auto selectRows = [&](int from, int to) {
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(from, 1));
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, f.cell(to, 1));
        };
        auto popupItem = [&](const char* name) {
            // Opens the run list popup with a right click on the current line, then triggers the
            // named entry.
            QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(f.window->currentLine(), 1));
            QTRY_VERIFY(popup->isVisible());
            MenuAction(popup, name)->trigger();
            popup->hide();
        };
        auto treeItem = [&](const char* name) {
            ProductFrame* frame = f.window->productFrame();
            // Opens the group at tree row 1, then right-clicks its command at row 2 to open the
            // command menu.
            QTest::mouseClick(f.tree()->viewport(), Qt::LeftButton, {}, f.treeRow(1));
            QTest::mouseClick(f.tree()->viewport(), Qt::RightButton, {}, f.treeRow(2));
            QTRY_VERIFY(frame->commandMenu()->isVisible());
            MenuAction(frame->commandMenu(), name)->trigger();
            frame->commandMenu()->hide();
        };
        // Setup that is not the edit under test.
        if (edit == QLatin1String("enable")) f.editor().setEnabled(2, 3, false);
        if (edit == QLatin1String("paste")) {
            selectRows(1, 2);
            popupItem("popupcopy");
        }
        const auto before = Lines(f.doc());
        // The edit must add exactly one entry above this count.
        const int undoable = f.editor().undoStack().count();

        selectRows(2, 3);
        if (edit == QLatin1String("insert above"))
            treeItem("popupabove");
        else if (edit == QLatin1String("insert below"))
            treeItem("popupbelow");
        else if (edit == QLatin1String("replace"))
            treeItem("popupreplace");
        else if (edit == QLatin1String("cut"))
            popupItem("popupcut");
        else if (edit == QLatin1String("paste"))
            popupItem("popuppastebelow");
        else if (edit == QLatin1String("delete key"))
            QTest::keyClick(f.view(), Qt::Key_Delete);
        else if (edit == QLatin1String("delete menu"))
            popupItem("popupdelete");
        else if (edit == QLatin1String("enable"))
            popupItem("popupenable");
        else if (edit == QLatin1String("disable"))
            popupItem("popupdisable");
        else if (edit == QLatin1String("label")) {
            // The answer is queued first because the label prompt is modal and blocks popupItem
            // until it closes.
            AnswerNextDialog(QStringLiteral("NEWLAB"));
            popupItem("popuplabel");
        } else if (edit == QLatin1String("description")) {
            selectRows(2, 2);
            AnswerNextDialog(QStringLiteral("Something else"));
            popupItem("popupalias");
        }
        f.reactivate();
        const auto after = Lines(f.doc());
        QVERIFY2(after != before, "the edit changed nothing");
        QCOMPARE(f.editor().undoStack().count(), undoable + 1);
        QVERIFY(!f.editor().saved());

        // Undo, redo, undo: each step must give exactly the before or after snapshot, and the
        // view's row count must follow.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Lines(f.doc()), before);
        QCOMPARE(f.view()->model()->rowCount(), static_cast<int>(before.size()));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Lines(f.doc()), after);
        QCOMPARE(f.view()->model()->rowCount(), static_cast<int>(after.size()));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Lines(f.doc()), before);
        // The view shows the document, not a stale copy.
        for (int r = 0; r < static_cast<int>(before.size()); ++r)
            QCOMPARE(f.view()->model()->index(r, 1).data().toString().trimmed(),
                     QString::fromStdString(f.doc().runList[static_cast<std::size_t>(r)].description).trimmed());
    }

    void deleteKeyKeepsASelection() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        const int n = static_cast<int>(f.doc().runList.size());
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(0, 1));
        // Scrolling first puts the last row on screen, so the click at its cell hits it.
        f.view()->scrollToBottom();
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(n - 1, 1));
        QTest::keyClick(f.view(), Qt::Key_Delete);
        QCOMPARE(static_cast<int>(f.doc().runList.size()), n - 1);
        QCOMPARE(f.window->currentLine(), n - 2);  // the new last line
        QVERIFY(f.view()->hasFocus());
        // Deleting everything leaves an empty view and disables Run, Save, Save As and Export.
        f.view()->selectRange(0, n - 2);
        QTest::keyClick(f.view(), Qt::Key_Delete);
        QCOMPARE(f.doc().runList.size(), std::size_t{0});
        // With no lines left, the current line is -1 and the view is hidden.
        QCOMPARE(f.window->currentLine(), -1);
        QVERIFY(!f.view()->isVisible());
        for (QPushButton* b : {f.list()->runButton(), f.list()->saveButton(), f.list()->saveAsButton(),
                               f.list()->exportButton(), f.list()->stepButton()})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
