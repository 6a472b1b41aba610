/*
 * Drives a main window built by WindowFixture the way a user would, with mouse clicks, key presses
 * and menu actions looked up by object name, then checks the document, the undo stack, the view
 * and the scripted prompts. A modal dialog blocks inside the call that opens it, so a test first
 * queues a zero-delay timer (AnswerNextDialog or its own lambda). That timer runs inside the
 * dialog's event loop, reads or types into the dialog and closes it. Most tests open the demo file
 * from the examples folder, and two write kSmallFile into the fixture's scratch folder instead.
 * Each slot, and each case of a loop, builds its own fixture, so no state passes between tests.
 */
#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include "ui/common/links.h"
#include "ui/runlist/line_dialogs.h"
#include "ui/runlist/run_list_model.h"
#include "ui/window/about_dialog.h"
#include "ui/window/file_commands.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

// The tests that load this expect three run-list lines, the last described Third. Its lines end in
// CRLF throughout.
const QByteArray kSmallFile =
    "*101,Display,0,0,\r\n"
    "*11,Initialize,0,0,!1B!40\r\n"
    "*12,Clear,0,0,!0C\r\n"
    "?\r\n"
    "11,First,1\r\n"
    "12,Second,1\r\n"
    "11,Third,1\r\n"
    "End\r\n";

// Looks the action up among the menu's children by object name and ends the whole run with qFatal
// when it is missing, so a renamed action stops the tests instead of giving a null pointer.
QAction* Item(QMenu* menu, const char* name) {
    auto* a = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (!a) qFatal("no menu item %s", name);
    return a;
}

/// Types into the modal dialog that opens next, then presses Enter.
void AnswerNextDialog(const QString& typed, QString* shownText = nullptr, QString* title = nullptr) {
    // A zero-delay timer fires only when an event loop runs, which here happens inside the modal
    // dialog's own loop, so this must be called before the action that opens the dialog. The
    // out-pointers are captured by value and still valid when it fires, because the dialog blocks
    // the caller until it closes.
    QTimer::singleShot(0, [=] {
        QWidget* dialog = QApplication::activeModalWidget();
        // With no modal dialog up when the timer fires, nothing is typed and the out-strings keep
        // their old values.
        if (!dialog) return;
        auto* edit = dialog->findChild<QLineEdit*>();
        if (title) *title = dialog->windowTitle();
        // Read before typing: the dialog is expected to open with its current text selected, so
        // the typed keys replace it rather than append to it.
        if (shownText) *shownText = edit->selectedText();
        QTest::keyClicks(edit, typed);
        // Return accepts the dialog, which ends its event loop and lets the call that opened it
        // return.
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

}  // namespace

// Qt Test runs each private slot below as a separate test function, in declaration order.
class WindowDetailsTest : public QObject {
    Q_OBJECT
private slots:
    // The label dialog opens with the label selected, keeps 8 characters of
    // what is typed, and Enter is OK; the label column widens for it.
    void labelDialogFromTheLabelColumn() {
        // The fixture loads the file and waits until the window is active, so the clicks that
        // follow reach a shown view.
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        // Width of the label column before the edit, the baseline for both the widening check and
        // the undo check.
        const int narrow = f.view()->columnWidth(0);
        QString shown;
        QString title;
        AnswerNextDialog(QStringLiteral("ABCDEFGHIJ"), &shown, &title);
        // The single click makes row 4 current so the double click edits that row's label. The
        // double click returns only after the timer has answered the dialog.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        QCOMPARE(title, QStringLiteral("Add/edit label"));
        QCOMPARE(shown, QStringLiteral("LOOP"));
        // Ten characters typed, eight kept: ABCDEFGHIJ becomes ABCDEFGH.
        QCOMPARE(f.doc().runList[4].label, std::string("ABCDEFGH"));
        QVERIFY(f.view()->columnWidth(0) > narrow);
        QVERIFY(!f.editor().saved());
        // The jump that named LOOP no longer finds it.
        QVERIFY(!f.doc().runList[7].params[0].valid);
        // After the dialog closes, the window may not be active again, and the Ctrl+Z sent to the
        // view needs it to be.
        f.reactivate();
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.doc().runList[4].label, std::string("LOOP"));
        QVERIFY(f.doc().runList[7].params[0].valid);
        // The one undo restores the label, row 7's parameter and the column width together.
        QCOMPARE(f.view()->columnWidth(0), narrow);
    }

    void descriptionDialogFromTheMenu() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(1, 1));
        QString shown;
        QString title;
        AnswerNextDialog(QStringLiteral("Wipe the screen, then wait a long while for nothing"), &shown, &title);
        Item(f.list()->popup(), "popupalias")->trigger();
        // Triggering the action directly leaves open the popup that the right click showed, so it
        // is hidden by hand.
        f.list()->popup()->hide();
        QCOMPARE(title, QStringLiteral("Edit Description"));
        QCOMPARE(shown, QStringLiteral("Clear display"));
        QCOMPARE(f.doc().runList[1].description, std::string("Wipe the screen, then wait a long while for nothing"));
        // The model shows the description with one trailing space, and the document stores it
        // without that space.
        QCOMPARE(f.view()->model()->index(1, 1).data().toString(),
                 QStringLiteral("Wipe the screen, then wait a long while for nothing "));
    }

    // A dialog closed with Cancel, or a command that changes nothing, leaves
    // the document saved: closing then asks no question.
    void commandsThatChangeNothingLeaveTheDocumentSaved() {
        // Clicks the dialog button with the given object name on the next turn of the event loop,
        // that is, inside the dialog's loop.
        auto clickInNextDialog = [](const char* button) {
            QTimer::singleShot(0, [button] {
                if (QWidget* dialog = QApplication::activeModalWidget())
                    QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            });
        };
        struct Case {
            const char* name;
            const char* item;    // of the run list's menu
            const char* button;  // in the dialog it opens; null for none
        };
        for (const Case& c :
             {Case{"label, Cancel", "popuplabel", "Cancel"}, Case{"description, Cancel", "popupalias", "Cancel"},
              Case{"label, OK unchanged", "popuplabel", "OK"}, Case{"description, OK unchanged", "popupalias", "OK"},
              Case{"enable enabled lines", "popupenable", nullptr}}) {
            WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
            // The enable case changes nothing only because rows 1 and 2 start enabled, so this
            // precondition is checked in every case.
            QVERIFY(f.doc().runList[1].enabled && f.doc().runList[2].enabled);
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(1, 1));
            // A snapshot of the run list, so each case proves the lines are unchanged and not only
            // that the document is marked saved.
            const std::vector<RunLine> before = f.doc().runList;
            // Only the enable case selects two rows. The dialog cases act on the single clicked
            // row.
            if (std::string_view(c.item) == "popupenable") f.view()->selectRange(1, 2);
            QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(1, 1));
            // The button timer is queued before the trigger, because the trigger blocks in the
            // dialog.
            if (c.button) clickInNextDialog(c.button);
            Item(f.list()->popup(), c.item)->trigger();
            f.list()->popup()->hide();
            QVERIFY2(f.doc().runList == before, c.name);
            QVERIFY2(f.editor().saved(), c.name);
            // No undo step is pushed either, so a command that changes nothing leaves nothing to
            // undo.
            QCOMPARE(f.editor().undoStack().count(), 0);
            f.window->close();  // an unscripted save question would throw
            // The window is hidden right after close returns, so the close went through without
            // waiting on a question.
            QVERIFY2(!f.window->isVisible(), c.name);
        }
    }

    void enableAndDisableStyleTheRows() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        auto* model = f.view()->model();
        // Background colour of column 1 for a row, as the model reports it to the view.
        auto background = [model](int row) { return model->index(row, 1).data(Qt::BackgroundRole).value<QColor>(); };
        QCOMPARE(background(1), QColor(255, 255, 255));  // a device command
        // Row 3 is a pseudo-command: grey background with dark red italic text, unlike a device
        // command such as row 1.
        QCOMPARE(background(3), QColor(224, 224, 224));  // a pseudo-command
        QCOMPARE(model->index(3, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0));
        QVERIFY(model->index(3, 1).data(Qt::FontRole).value<QFont>().italic());
        // Rows 1 to 3 mix device commands and pseudo-commands. The right click lands on row 2,
        // inside that selection.
        f.view()->selectRange(1, 3);
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(2, 1));
        Item(f.list()->popup(), "popupdisable")->trigger();
        f.list()->popup()->hide();
        for (int r = 1; r <= 3; ++r) {
            QVERIFY(!f.doc().runList[static_cast<std::size_t>(r)].enabled);
            // Disabled rows share one background whatever their kind, while row 3 keeps its
            // pseudo-command text colour.
            QCOMPARE(background(r), QColor(192, 192, 192));
        }
        QCOMPARE(model->index(3, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0));
        // A single undo restores all three rows, so disabling a range is one undo step.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(background(1), QColor(255, 255, 255));
        QCOMPARE(background(3), QColor(224, 224, 224));
    }

    void productTreeMenusAndNotes() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        ProductFrame* frame = f.window->productFrame();
        auto* model = frame->treeModel();
        // Row count before expanding; collapsing all must bring the tree back to it.
        const int headers = model->rowCount();
        // A right click on a header offers Collapse all and Expand all.
        QTest::mouseClick(f.tree()->viewport(), Qt::RightButton, {}, f.treeRow(0));
        // QTRY_VERIFY keeps processing events while it polls, until the group menu is shown.
        QTRY_VERIFY(frame->groupMenu()->isVisible());
        Item(frame->groupMenu(), "popupcmd2exp")->trigger();
        frame->groupMenu()->hide();
        int listed = 0;
        // Expanded, the row count equals the number of library entries flagged listed.
        for (const CommandDef& c : f.doc().library) listed += c.listed ? 1 : 0;
        QCOMPARE(model->rowCount(), listed);
        // The first header's icon turns into the minus picture once the tree is expanded.
        QCOMPARE(model->index(0).data(Qt::DecorationRole).value<QPixmap>().toImage(),
                 ProductTreeModel::minusPicture().toImage());
        // A command row shows its notes and offers the three insert commands.
        int row = 0;
        // Skips header rows and commands with empty notes to reach a command row whose notes panel
        // has text. The loop assumes such a row exists.
        while (model->isHeader(row) ||
               f.doc().library[static_cast<std::size_t>(model->rowToCommand(row))].notes.empty())
            ++row;
        QTest::mouseClick(f.tree()->viewport(), Qt::RightButton, {}, f.treeRow(row));
        QTRY_VERIFY(frame->commandMenu()->isVisible());
        const CommandDef& cmd = f.doc().library[static_cast<std::size_t>(model->rowToCommand(row))];
        // The notes panel shows the notes with each CRLF turned into LF.
        QCOMPARE(frame->avNote()->toPlainText(),
                 QString::fromStdString(cmd.notes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // A command row shows its name followed by five spaces.
        QCOMPARE(model->index(row).data().toString(), QString::fromStdString(cmd.name) + QStringLiteral("     "));
        // Replace Line > puts the command over the current run list line.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
        Item(frame->commandMenu(), "popupreplace")->trigger();
        frame->commandMenu()->hide();
        QCOMPARE(f.doc().runList[2].description, cmd.name);
        // After the replace, row 2 is still the current line.
        QCOMPARE(f.window->currentLine(), 2);
        Item(frame->groupMenu(), "popupcmd2col")->trigger();
        QCOMPARE(model->rowCount(), headers);
    }

    void helpMenuAndAboutBox() {
        // Built with no file, so the help menu is checked without a document.
        WindowFixture f;
        QMenu* help = f.window->helpMenu();
        Item(help, "helpweb")->trigger();
        Item(help, "helpcontact")->trigger();
        // The scripted prompts record each URL instead of opening it, so the two link items add
        // two entries.
        QCOMPARE(f.prompts.urls.size(), 2);
        QCOMPARE(f.prompts.urls[0], QUrl(QStringLiteral("https://www.ostrana.example/")));
        // The mail link is compared in encoded form, so the space in the subject must come out
        // percent-encoded.
        QCOMPARE(f.prompts.urls[1].toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:support@ostrana.example?subject=Kelvora3%20Comments"));
        // The settings' own addresses win.
        f.settings->writeString(QStringLiteral("Links"), QStringLiteral("Website"),
                                QStringLiteral("https://bench.example/"));
        // The website item reads the Links/Website setting when triggered, so a value written
        // after start-up takes effect at once.
        Item(help, "helpweb")->trigger();
        QCOMPARE(f.prompts.urls.last(), QUrl(QStringLiteral("https://bench.example/")));
        // Help opens the guide beside the program, or says it is missing.
        Item(help, "helphelp")->trigger();
        // While the guide is absent from the scratch folder, Help reports it through a message
        // that names the file.
        QVERIFY(f.prompts.messages().last().contains(QStringLiteral("user-guide.html")));
        // The fixture gives the window its scratch folder as the program's folder, so copying the
        // guide there makes the next Help open it as a local file URL.
        QFile::copy(QStringLiteral(KV3_SOURCE_DIR "/docs/user-guide.html"),
                    f.dir.filePath(QStringLiteral("user-guide.html")));
        Item(help, "helphelp")->trigger();
        QCOMPARE(f.prompts.urls.last(), QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("user-guide.html"))));

        QString title;
        QStringList links;
        // Capturing by reference is fine here, because the about box is modal and blocks the
        // trigger below until OK is clicked.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (!about) return;
            title = about->windowTitle();
            // Activating both labels follows both links. The mail link comes second, so it is the
            // last URL recorded.
            emit about->websiteLink()->linkActivated(QStringLiteral("#"));
            emit about->emailLink()->linkActivated(QStringLiteral("#"));
            for (QLabel* l : about->findChildren<QLabel*>()) links << l->text();
            QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        });
        Item(help, "helpabout")->trigger();
        // The about box title starts with 23 spaces before its text.
        QCOMPARE(title, QString(23, QLatin1Char(' ')) + QStringLiteral("About Kelvora3"));
        QVERIFY(links.contains(QStringLiteral("Ostrana VFD Module Utility Software Ver 3.1.8")));
        QVERIFY(links.contains(QStringLiteral("Help Desk Email:")));
        QCOMPARE(f.prompts.urls.last().scheme(), QStringLiteral("mailto"));
    }

    // Each Config and Export item reaches its own dialog.
    void configAndExportMenus() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        // Hands in recording dialogs, so each item logs the dialog it would open instead of
        // showing it.
        f.window->setDialogs(&f.dialogs);
        Item(f.window->configMenu(), "configports")->trigger();
        Item(f.window->configMenu(), "configusb")->trigger();
        Item(f.window->exportMenu(), "exportsalone")->trigger();
        Item(f.window->exportMenu(), "exporttext")->trigger();
        QCOMPARE(f.dialogs.opened, (QStringList{QStringLiteral("ports"), QStringLiteral("usb"),
                                                QStringLiteral("controller"), QStringLiteral("text")}));
        // No item fell back to a message prompt.
        QVERIFY(f.prompts.messages().isEmpty());
    }

    // Lines copied from one file are pasted into another by command code; a
    // code the new file lacks is left out and the status bar says so.
    void pasteIntoAnotherFile() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        // The copied lines stay on the clipboard while the next file replaces the document.
        f.view()->selectRange(0, 2);  // Initialize, Clear display, Full brightness
        f.list()->copy();
        // The other file defines codes 10 and 11 and has a one-line run list.
        const QString other = f.writeFile(QStringLiteral("other.kv3"),
                                          "*10,Clear,0,0,!0C\r\n*11,Reset,0,0,!1B!40\r\n?\r\n10,Clear,1\r\nEnd\r\n");
        // The scripted file prompt answers the Open button with this path.
        f.prompts.files.push_back(other);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        QCOMPARE(f.doc().runList.size(), std::size_t{1});
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(0, 1));
        Item(f.list()->popup(), "popuppastebelow")->trigger();
        f.list()->popup()->hide();
        // Of the three copied lines, two are pasted below row 0 and one is left out. Each pasted
        // line is mapped to the new file's command index for its code: 11 to index 1, 10 to index
        // 0.
        QCOMPARE(f.doc().runList.size(), std::size_t{3});
        QCOMPARE(f.doc().runList[1].code, std::int16_t(11));
        QCOMPARE(f.doc().runList[1].commandIndex, std::int16_t(1));
        QCOMPARE(f.doc().runList[2].code, std::int16_t(10));
        QCOMPARE(f.doc().runList[2].commandIndex, std::int16_t(0));
        QVERIFY(f.window->statusBar()->currentMessage().startsWith(QStringLiteral("1 copied line(s) left out")));
    }

    void droppedCommandFileOpens() {
        WindowFixture f;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(f.demoPath())});
        // Drag enter and drop are sent by hand as separate events, so the acceptance of each step
        // can be checked.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.window.get(), &drop);
        // The title names the dropped file without its extension.
        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        // Not while a transfer compiled from the document holds the line.
        const Lease transfer = f.services->transport.AcquireLine(Activity::Transfer, Section::Runlist, {});
        QVERIFY(transfer);
        QDragEnterEvent busy(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.window.get(), &busy);
        QVERIFY(!busy.isAccepted());
        // The lease is released before the fixture is destroyed.
        f.services->transport.arbiter().release(transfer);
    }

    // The run list's selection drives the HEX view, and its menu's checksum
    // items ask the Functions frame for the box.
    void hexViewAndChecksumFollowTheRunList() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        auto* hexOption = f.window->findChild<QAbstractButton*>(QStringLiteral("Option7"));
        // The option is found by object name; this check guards the click below against a null
        // pointer.
        QVERIFY(hexOption);
        QTest::mouseClick(hexOption, Qt::LeftButton);
        QCOMPARE(f.window->functionMode(), FunctionMode::HexView);
        auto* notebox = f.window->findChild<QTextEdit*>(QStringLiteral("notebox"));
        // The notes box lists the bytes of the selected lines in hex, each followed by a space.
        // Row 0 starts selected.
        QCOMPARE(notebox->toPlainText(), QStringLiteral("1B 40 "));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(1, 1));
        QCOMPARE(notebox->toPlainText(), QStringLiteral("0C "));
        // selectRange(1, 0) covers rows 0 and 1, and the bytes come out in row order: row 0's
        // pair, then row 1's.
        f.view()->selectRange(1, 0);
        QCOMPARE(notebox->toPlainText(), QStringLiteral("1B 40 0C "));
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(0, 1));
        Item(f.list()->popup(), "popupcsumxor")->trigger();
        f.list()->popup()->hide();
        QCOMPARE(f.prompts.asked.last().title, QStringLiteral("Xor Checksum"));
        // Worked: 1B ^ 40 = 5B, then 5B ^ 0C = 57, shown as four hex digits followed by h.
        QCOMPARE(f.prompts.asked.last().text, QStringLiteral("0057h"));  // 1B ^ 40 ^ 0C
        // An edit refreshes it too.
        f.editor().setEnabled(0, 0, false);
        QCOMPARE(notebox->toPlainText(), QStringLiteral("0C "));
    }

    // Every control a user or a screen reader meets has a name.
    // The keypad's Delete (with the keypad modifier) deletes as Delete does.
    void bothDeleteKeysDeleteTheSelection() {
        // Runs once with plain Delete and once with the keypad modifier, each on a fresh fixture.
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
            WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
            const std::size_t lines = f.doc().runList.size();
            const std::string third = f.doc().runList[3].description;
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(2, 1));
            QTest::keyClick(f.view(), Qt::Key_Delete, modifiers);
            QCOMPARE(f.doc().runList.size(), lines - 1);
            // The old row 3 moved up into row 2, which shows that row 2 was the one removed.
            QCOMPARE(f.doc().runList[2].description, third);
        }
    }

    // A click below the last row leaves the selection as it was, so the
    // line that looks selected is the one Delete takes.
    void aClickBelowTheLastRowKeepsTheSelection() {
        WindowFixture f;
        // Replaces the window that was built without a file with one over the small file, keeping
        // the same settings.
        f.restart(f.writeFile(QStringLiteral("three.kv3"), kSmallFile));
        QCOMPARE(f.doc().runList.size(), std::size_t{3});
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(1, 1));
        // A point 20 pixels below the last row. The next two checks show it lies inside the
        // viewport but over no index.
        const QPoint below(f.cell(2, 1).x(), f.view()->visualRect(f.view()->model()->index(2, 1)).bottom() + 20);
        QVERIFY(below.y() < f.view()->viewport()->height());
        QVERIFY(!f.view()->indexAt(below).isValid());
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, below);
        QVERIFY(f.view()->selectionModel()->isRowSelected(1, {}));
        QCOMPARE(f.view()->range(), (LineRange{1, 1}));
        // Ctrl on the selected row does not take it out of the selection either.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, Qt::ControlModifier, f.cell(1, 1));
        QVERIFY(f.view()->selectionModel()->isRowSelected(1, {}));
        QCOMPARE(f.view()->range(), (LineRange{1, 1}));
        QCOMPARE(f.window->currentLine(), 1);
        // Delete removes row 1, so Third moves up to index 1.
        QTest::keyClick(f.view(), Qt::Key_Delete);
        QCOMPARE(f.doc().runList.size(), std::size_t{2});
        QCOMPARE(f.doc().runList[1].description, std::string("Third"));
    }

    // After every line was cut, a right click where the list stands offers
    // Paste, and the lines come back.
    void anEmptiedListTakesAPaste() {
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("three.kv3"), kSmallFile));
        f.view()->selectRange(0, 2);
        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(1, 1));
        Item(f.list()->popup(), "popupcut")->trigger();
        f.list()->popup()->hide();
        // Cutting every line empties the document and hides the view.
        QVERIFY(f.doc().runList.empty());
        QVERIFY(!f.view()->isVisible());
        // The click goes to the frame itself, at the place the hidden view occupied, since the
        // hidden view cannot take it.
        QTest::mouseClick(f.list(), Qt::RightButton, {}, f.view()->geometry().center());
        QTRY_VERIFY(f.list()->popup()->isVisible());
        QVERIFY(Item(f.list()->popup(), "popuppasteabove")->isEnabled());
        QVERIFY(Item(f.list()->popup(), "popuppastebelow")->isEnabled());
        // Every item that needs a selected line is disabled on an empty list.
        for (const char* item : {"popupcut", "popupcopy", "popupdelete", "popupalias", "popuplabel", "popupenable",
                                 "popupdisable", "popuprl"})
            QVERIFY2(!Item(f.list()->popup(), item)->isEnabled(), item);
        Item(f.list()->popup(), "popuppastebelow")->trigger();
        f.list()->popup()->hide();
        QCOMPARE(f.doc().runList.size(), std::size_t{3});
        QCOMPARE(f.doc().runList[2].description, std::string("Third"));
        QVERIFY(f.view()->isVisible());
        // The view is shown again with the selection back at row 0.
        QCOMPARE(f.view()->range().row, 0);
    }

    // Undo and Redo select the line they changed and scroll it into view.
    void undoShowsTheLineItChanged() {
        struct Case {
            const char* name;
            int line;
            std::function<void(WindowFixture&)> edit;
        };
        // Each case changes a line from row 18 on. The visibleRowCount check below confirms that
        // the line starts below the first screenful.
        const QList<Case> cases{
            {"label", 20, [](WindowFixture& f) { f.editor().setLabel(20, "FAR"); }},
            {"parameter", 19,
             [](WindowFixture& f) { f.editor().setParamProp(19, 0, 3, Prop(std::string("7")), false); }},
            {"delete", 18, [](WindowFixture& f) { f.editor().removeLines(18, 19); }},
        };
        for (const Case& c : cases) {
            WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
            QVERIFY(f.doc().runList.size() > 21);
            c.edit(f);
            // Resetting the selection and scroll after the edit is what makes undo's own selecting
            // and scrolling visible.
            f.view()->selectRow(0);
            f.view()->setTopRow(0);
            const int shown = f.view()->visibleRowCount();
            QVERIFY2(c.line >= shown, "the changed line must start out of view");
            QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(f.view()->range(), (LineRange{c.line, c.line}));
            QCOMPARE(f.window->currentLine(), c.line);
            // The changed line's centre lies inside the viewport, so undo scrolled it into view.
            QVERIFY2(f.view()->viewport()->rect().contains(f.cell(c.line, 1)), c.name);
            f.view()->selectRow(0);
            f.view()->setTopRow(0);
            // Ctrl+Shift+Z redoes. The view was reset again first, so redo has to select and
            // scroll as well.
            QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(f.view()->range().row, c.line);
            QVERIFY2(f.view()->viewport()->rect().contains(f.cell(c.line, 1)), c.name);
        }
    }

    void everyControlHasAnAccessibleName() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QStringList unnamed;
        // Walks every descendant widget and keeps only the interactive kinds: buttons, item views,
        // line edits and text edits.
        for (QWidget* w : f.window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                                 qobject_cast<QTextEdit*>(w);
            if (!control) continue;
            // Children of an item view are counted as parts of that view and skipped.
            if (w->parent() && qobject_cast<QAbstractItemView*>(w->parentWidget())) continue;  // a view's own parts
            const auto* button = qobject_cast<QAbstractButton*>(w);
            // A button's visible text counts as its name. Any other control needs an accessible
            // name.
            if (w->accessibleName().isEmpty() && (!button || button->text().isEmpty())) unnamed << w->objectName();
        }
        // On failure, the message lists the object names of the unnamed controls.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QCOMPARE(f.view()->accessibleName(), QStringLiteral("Run List"));
        QCOMPARE(f.tree()->accessibleName(), QStringLiteral("Product File"));
    }
    // The label dialog refuses a character above 255 and says why under its box.
    void theLabelDialogTellsWhyACharacterIsRefused() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QString hint;
        QString kept;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            auto* edit = dialog->findChild<QLineEdit*>();
            // Clears any tooltip left over, so the text read below comes from this key press.
            QToolTip::hideText();
            // Moves the cursor to the end without selecting, so an accepted key would append
            // instead of replacing the selected label.
            edit->end(false);
            // A key event that carries a character above 255 as its text and no key code.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("\u20AC"), {});
            hint = QToolTip::text();
            kept = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        // The text is unchanged, so the character was refused without replacing anything.
        QCOMPARE(kept, QStringLiteral("LOOP"));
        QVERIFY2(hint.contains(QStringLiteral("\u20AC")), qPrintable(hint));
        QCOMPARE(f.doc().runList[4].label, std::string("LOOP"));
    }
};

// QTEST_MAIN creates the application object the fixtures' windows need and runs the slots. The moc
// include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(WindowDetailsTest)
#include "window_details_test.moc"
