#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

std::vector<std::string> Descriptions(const Document& doc) {
    std::vector<std::string> out;
    for (const RunLine& l : doc.runList) out.push_back(l.description);
    return out;
}

QAction* MenuAction(QMenu* menu, const char* name) {
    auto* a = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (!a) qFatal("no menu item %s", name);
    return a;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void openTheDemo() {
        WindowFixture f;
        f.prompts.files.push_back(f.demoPath());
        QVERIFY(!f.list()->saveButton()->isEnabled());
        QVERIFY(f.window->productFrame()->openButton()->isEnabled());
        QSignalSpy line(f.window.get(), &MainWindow::currentLineChanged);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);

        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        QCOMPARE(f.view()->model()->rowCount(), static_cast<int>(f.doc().runList.size()));
        QVERIFY(f.doc().runList.size() > 10);
        QCOMPARE(f.window->currentLine(), 0);
        QCOMPARE(line.count(), 1);
        QVERIFY(f.view()->isVisible());
        for (QPushButton* b : {f.list()->saveButton(), f.list()->saveAsButton(), f.list()->exportButton(),
                               f.list()->runButton(), f.list()->stepButton()})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        QVERIFY(!f.list()->pauseButton()->isEnabled());
        QVERIFY(!f.list()->stopButton()->isEnabled());
        QTRY_VERIFY(f.list()->runButton()->hasFocus());
        QVERIFY(f.window->productFrame()->recentButton()->isEnabled());
        // The open dialog started in the last folder with the file's name.
        const auto& asked = f.prompts.asked.front();
        QCOMPARE(asked.request.title, QStringLiteral("Open"));
        QCOMPARE(asked.request.filter, QStringLiteral("Kelvora Files (*.kv3)"));
        // Every group starts closed: the tree shows only the headers.
        auto* tree = f.window->productFrame()->treeModel();
        for (int r = 0; r < tree->rowCount(); ++r) QVERIFY(tree->isHeader(r));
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
        expected.erase(expected.begin() + 2, expected.begin() + 5);
        QCOMPARE(Descriptions(f.doc()), expected);
        QCOMPARE(f.window->currentLine(), 2);

        // A right click on one row moves the selection there; its title names the line.
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(0, 1));
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(MenuAction(popup, "cname")->text(),
                 QStringLiteral("Line 1:") + QString::fromStdString(
                     f.doc().library[static_cast<std::size_t>(f.doc().runList[0].commandIndex)].name));
        QVERIFY(MenuAction(popup, "popuppasteabove")->isEnabled());
        MenuAction(popup, "popuppasteabove")->trigger();
        popup->hide();
        QCOMPARE(f.window->currentLine(), 0);
        QCOMPARE(f.doc().runList[0].description, before[2]);
        QCOMPARE(f.doc().runList[2].description, before[4]);

        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Descriptions(f.doc()), before);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Descriptions(f.doc()), expected);
    }

    void deleteKeyKeepsASelection() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        const int n = static_cast<int>(f.doc().runList.size());
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(0, 1));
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
        QCOMPARE(f.window->currentLine(), -1);
        QVERIFY(!f.view()->isVisible());
        for (QPushButton* b : {f.list()->runButton(), f.list()->saveButton(), f.list()->saveAsButton(),
                               f.list()->exportButton(), f.list()->stepButton()})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
