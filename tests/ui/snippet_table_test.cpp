// The snippet table: its geometry as numbers, then the widget driven by mouse
// and keys (edit, grow, remove, scroll, focus colours, re-fit), "Send" to a
// socat line, and Open, Save and Clear through the controller.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include "comms/snippet_sender.h"
#include "comms/snippet_set.h"
#include "comms_bench.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/snippets/snippet_table_layout.h"
#include "ui/snippets/snippet_table_view.h"

using namespace kv3;
using kv3::test::CommsBench;
using kv3::test::FarEnd;
using kv3::test::PtyPair;

namespace {

// The Base role is the box's background fill, which the view recolours by focus; the tests compare
// it with fixed RGB values.
QColor Base(const QLineEdit* box) { return box->palette().color(QPalette::Base); }

// Clicks 4 pixels in from the left edge at mid-height, then lets queued events run so focus
// handlers and caret moves have happened before the caller checks anything.
void ClickInto(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    QCoreApplication::processEvents();  // the caret goes to the end after the click
}

// Reads the whole file as Latin-1 so each byte is one character; a file that cannot be opened
// yields an empty string, which the checks below then fail on.
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

/// A host window with the table as its only child, `rows` rows high.
struct Table {
    QWidget window;
    SnippetTableView* view;
    // Each row is 20 pixels plus 2 in all, so the default 8 rows make a 162-pixel table; the view
    // is a child of the window, which owns it.
    explicit Table(SnippetSet& set, int rows = 8) {
        view = new SnippetTableView(set, &window);
        window.resize(400, rows * 20 + 2);
        view->setGeometry(0, 0, 400, rows * 20 + 2);
        // Not the first name cell: entering it empties "<unnamed>".
        window.setFocusPolicy(Qt::StrongFocus);
        window.setFocus();
        window.show();
        // Waits until the window is mapped so clicks and focus changes reach visible widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

class SnippetTableTest : public QObject {
    Q_OBJECT

private slots:
    void geometryFollowsTheOutline() {
        // The first five fields are the input outline in twips, the rest the expected places;
        // nameCell is the name header's width and dataLeft the data header's left edge.
        struct Case {
            int width, height, nameWidth, count, scroll;
            int rows, nameCell, dataLeft, shown, scrollMax, scrollAfter;
            bool enabled;
        };
        // 300 twips a row, header included; the scroll range is count - rows + 1.
        for (const Case& c : {
                 // Case two: 1500 / 300 gives 5 rows, 4 of them entries under the header; 10 - 5 +
                 // 1 makes scrollMax 6; the name cell is 1800 + 120 = 1920 and data starts 45
                 // later at 1965. Case three asks for scroll 9 and gets 6; case four's 1599 still
                 // makes 5 rows and clamps 2 to 1; in cases one and five the range is empty, so
                 // the bar is off and scroll is 0. Name cells of 1370 and 2120 are the floor and
                 // ceiling the other widths meet.
                 Case{6000, 3000, 0, 3, 0, 10, 1370, 1415, 3, 0, 0, false},
                 Case{6000, 1500, 1800, 10, 0, 5, 1920, 1965, 4, 6, 0, true},
                 Case{6000, 1500, 2600, 10, 9, 5, 2120, 2165, 4, 6, 6, true},
                 Case{6000, 1599, 1000, 5, 2, 5, 1370, 1415, 4, 1, 1, true},
                 Case{6000, 1500, 0, 4, 3, 5, 1370, 1415, 4, 0, 0, false},
             }) {
            // The last two inputs, 255 and 555, are passed as given; 255 reappears below as the
            // width each data row gives up.
            const SnippetTablePlaces p =
                ComputeSnippetTable({c.width, c.height, c.nameWidth, c.count, c.scroll, 255, 555});
            QCOMPARE(p.rows, c.rows);
            // Header cells start 30 twips in and 15 down, 285 high, and the data header ends 60
            // twips short of the full width.
            QCOMPARE(p.headerName, QRect(30, 15, c.nameCell, 285));
            QCOMPARE(p.headerData, QRect(c.dataLeft, 15, c.width - 60 - c.dataLeft, 285));
            QCOMPARE(static_cast<int>(p.shown.size()), c.shown);
            QCOMPARE(p.scrollEnabled, c.enabled);
            QCOMPARE(p.scrollMax, c.scrollMax);
            QCOMPARE(p.scroll, c.scrollAfter);
            // The first shown row is the entry at the clamped scroll, and its top at 315 is the
            // header's 15 plus one 300-twip row.
            QCOMPARE(p.shown.front().entry, c.scrollAfter);
            QCOMPARE(p.shown.front().name.top(), 315);
            // Rows leave room for the scroll bar; "Send" sits at the data cell's end.
            QCOMPARE(p.shown.front().data.width(), p.headerData.width() - 255);
            QCOMPARE(p.shown.front().send.right(), p.shown.front().data.right());
            QCOMPARE(p.scrollBar.left(), p.shown.front().data.right() + 1);
        }
        // 1800 equals the widest of the three, 120, times 15.
        QCOMPARE(SnippetNameWidthTwips({30, 120, 80}), 1800);
    }

    void typingGrowsAndEmptyingRemoves() {
        SnippetSet set(nullptr);
        Table t(set);
        SnippetTableView* v = t.view;
        // A fresh set holds one blank entry, shown with the placeholder name and a disabled Send
        // because its data is empty.
        QCOMPARE(v->shownRows(), 1);
        QCOMPARE(v->nameBox(0)->text(), QStringLiteral("<unnamed>"));
        QVERIFY(!v->sendButton(0)->isEnabled());

        ClickInto(v->dataBox(0));
        // (160, 160, 255) is the focused data box's fill; the same box turns (192, 192, 255) below
        // once focus moves to its row's name cell.
        QCOMPARE(Base(v->dataBox(0)), QColor(160, 160, 255));
        QTest::keyClicks(v->dataBox(0), QStringLiteral("Hi!0D"));
        // Typing into the last row makes it non-blank, so a new blank entry is appended and shown,
        // keeping one empty row at the end.
        QCOMPARE(set.table.count(), 2);
        QCOMPARE(v->shownRows(), 2);
        QCOMPARE(v->nameBox(1)->text(), QStringLiteral("<unnamed>"));
        // The typing went on in the same row, to its end.
        QVERIFY(v->dataBox(0)->hasFocus());
        QCOMPARE(set.table.at(0).data, std::string("Hi!0D"));
        QCOMPARE(v->dataBox(0)->cursorPosition(), 5);
        QVERIFY(v->sendButton(0)->isEnabled());
        QVERIFY(!v->sendButton(1)->isEnabled());

        // The name: "<unnamed>" goes on entering, and the row is named after it.
        ClickInto(v->nameBox(0));
        QCOMPARE(Base(v->dataBox(0)), QColor(192, 192, 255));
        // Leaving the data box puts its caret back at 0.
        QCOMPARE(v->dataBox(0)->cursorPosition(), 0);
        QCOMPARE(v->nameBox(0)->text(), QString());
        QTest::keyClicks(v->nameBox(0), QStringLiteral("Gre,eting"));
        QCOMPARE(set.table.at(0).name, std::string("Greeting"));  // a comma cannot be kept
        QCOMPARE(v->nameBox(0)->text(), QStringLiteral("Greeting"));
        // Accessible names follow the entry's name, with name, data and Send added.
        QCOMPARE(v->nameBox(0)->accessibleName(), QStringLiteral("Greeting name"));
        QCOMPARE(v->dataBox(0)->accessibleName(), QStringLiteral("Greeting data"));
        QCOMPARE(v->sendButton(0)->accessibleName(), QStringLiteral("Send Greeting"));

        // Leaving an emptied name shows "<unnamed>" again.
        ClickInto(v->nameBox(1));
        // Entering an empty-named row clears the placeholder; leaving it restores it without
        // adding or dropping an entry.
        QCOMPARE(v->nameBox(1)->text(), QString());
        ClickInto(v->dataBox(1));
        QCOMPARE(v->nameBox(1)->text(), QStringLiteral("<unnamed>"));
        QCOMPARE(set.table.count(), 2);

        // Emptying both cells of a row that is not the last removes it.
        ClickInto(v->dataBox(0));
        for (int i = 0; i < 5; ++i) QTest::keyClick(v->dataBox(0), Qt::Key_Backspace);
        // Five backspaces erase all of the data, but the name Greeting is still set, so the entry
        // stays.
        QCOMPARE(set.table.count(), 2);
        ClickInto(v->nameBox(0));
        QTest::keyClick(v->nameBox(0), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(v->nameBox(0), Qt::Key_Delete);
        // Ctrl+A then Delete empties the name too, so the now-blank first row is removed and the
        // old blank row becomes entry 0.
        QCOMPARE(set.table.count(), 1);
        QCOMPARE(v->shownRows(), 1);
        QVERIFY(!v->nameBox(0)->hasFocus());  // the next key edits no other row
        // Whatever holds focus now gets the key; the remaining blank entry must stay empty.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        QCOMPARE(set.table.at(0).data, std::string());
    }

    void scrollsAndRefitsToItsSize() {
        SnippetSet set(nullptr);
        // Ten named entries plus the set's blank one make 11, the count behind the bar's maximum
        // below.
        for (int i = 0; i < 10; ++i) set.table.append({"S" + std::to_string(i), "!0" + std::to_string(i)});
        Table t(set, 5);
        SnippetTableView* v = t.view;
        // 5 rows of 20 pixels plus 2 lay out as 5 rows, one of them the header, so 4 entries show.
        QCOMPARE(v->places().rows, 5);
        QCOMPARE(v->shownRows(), 4);
        QScrollBar* bar = v->scrollBar();
        QVERIFY(bar->isEnabled());
        QCOMPARE(bar->maximum(), 11 - 5 + 1);
        QCOMPARE(bar->pageStep(), 7);
        // The bar never takes focus, so using it leaves keyboard focus in the cells.
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);

        // A click 3 pixels above the bar's lower end moves SnippetScroll by one entry, and the
        // first row then shows S1.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
        QCOMPARE(set.SnippetScroll, 1);
        QCOMPARE(v->nameBox(0)->text(), QStringLiteral("S1"));
        // A page of 7 from 1 would reach 8 and is clamped to the maximum 7, so rows show entries 7
        // to 10, the last being the blank one.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(set.SnippetScroll, 7);
        QCOMPARE(v->nameBox(3)->text(), QStringLiteral("<unnamed>"));

        // A taller panel shows every entry and the bar is no longer needed.
        t.window.resize(400, 12 * 20 + 2);
        v->setGeometry(0, 0, 400, 12 * 20 + 2);
        // 12 rows hold the header and all 11 entries, so the range is empty, the bar disabled and
        // the scroll reset to 0.
        QCOMPARE(v->places().rows, 12);
        QCOMPARE(v->shownRows(), 11);
        QVERIFY(!bar->isEnabled());
        QCOMPARE(set.SnippetScroll, 0);
        QCOMPARE(v->nameBox(0)->text(), QStringLiteral("S0"));
        // A wider one widens the data cells.
        const int before = v->dataBox(0)->width();
        v->setGeometry(0, 0, 500, 12 * 20 + 2);
        // The name cell keeps its width, so all 100 extra pixels go to the data cell.
        QCOMPARE(v->dataBox(0)->width(), before + 100);
    }

    void sendReachesTheFarEnd() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        CommsBench b;
        b.start({line.near()}, {-1, -1, 1, -1});
        FarEnd far(line.far());
        SnippetSet set(nullptr);
        // The 11 characters arrive as the 7 bytes Hello CR LF, so each !0D and !0A goes out as one
        // byte.
        set.table.append({"Greeting", "Hello!0D!0A"});
        SnippetSender sender(b.session, b.host);
        SnippetController controller(set, sender, b.prompts, nullptr);
        QWidget area;
        area.resize(400, 200);
        // Only the table area is given; the Open, Save, Clear buttons and the label are left out.
        controller.attach(&area, nullptr, nullptr, nullptr, nullptr);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QList<bool> sending;
        connect(&controller, &SnippetController::sendingChanged, this, [&](bool s) { sending << s; });

        QTest::mouseClick(controller.table()->sendButton(0), Qt::LeftButton);
        QVERIFY(far.waitFor(7, 5000));
        QCOMPARE(far.received(), std::string("Hello\r\n"));
        // sendingChanged fires true as the send starts and false when it ends, and the session is
        // no longer busy afterwards.
        QCOMPARE(sending, (QList<bool>{true, false}));
        QVERIFY(!b.session.BusyFlag);

        // Refused while something else holds the line.
        controller.setSendingAllowed(false);
        QVERIFY(!controller.table()->sendButton(0)->isEnabled());
        // click() on a disabled button emits nothing, so after 50 ms the far end still holds only
        // the first 7 bytes.
        controller.table()->sendButton(0)->click();
        QTest::qWait(50);
        QCOMPARE(far.received().size(), std::size_t(7));
        controller.setSendingAllowed(true);
        QVERIFY(controller.table()->sendButton(0)->isEnabled());
    }

    void openSaveAndClear() {
        CommsBench b;
        SnippetSet set(&b.store);
        set.readSettings(b.dir.path().toStdString());
        SnippetSender sender(b.session, b.host);
        SnippetController controller(set, sender, b.prompts, nullptr);
        QWidget area;
        area.resize(400, 200);
        QPushButton open, save, clear;
        QLabel label;
        controller.attach(&area, &open, &save, &clear, &label);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        const QString fixture = QStringLiteral(KV3_FIXTURES_DIR "/snippets/commented.txt");
        b.prompts.files = {fixture};
        open.click();
        // The bench's prompts hand back the queued files and record each request, which is read
        // back here.
        QCOMPARE(b.prompts.asked.last().request.title, QStringLiteral("Open"));
        QCOMPARE(b.prompts.asked.last().request.filter, QStringLiteral("Snippet Files (*.txt)"));
        QCOMPARE(label.text(), QStringLiteral("File : commented.txt"));
        QCOMPARE(controller.table()->nameBox(0)->text(), QStringLiteral("Greeting"));
        QCOMPARE(controller.table()->dataBox(0)->text(), QStringLiteral("Hello!0D!0A"));
        // Opening remembers the full path under section SNIPPETpath, key Path.
        QCOMPARE(b.store.readString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), {}), fixture);

        const QString saved = b.dir.filePath(QStringLiteral("saved.txt"));
        b.prompts.files = {saved};
        save.click();
        QCOMPARE(b.prompts.asked.last().request.title, QStringLiteral("Save Snippet List file"));
        QCOMPARE(b.prompts.asked.last().request.fileName, QStringLiteral("commented.txt"));
        // The saved line writes !0D as $0D between quoted pieces and ends with CR LF; only this
        // first line is checked.
        QVERIFY(Read(saved).startsWith(QStringLiteral("*Greeting,'\"Hello\",$0D,\"\",$0A,\"\"'\r\n")));
        // The saved file is the set now: the label and the next start name it.
        QCOMPARE(label.text(), QStringLiteral("File : saved.txt"));
        QCOMPARE(b.store.readString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), {}), saved);

        b.prompts.files = {QString()};  // cancelled
        open.click();
        // An empty answer from the prompt leaves the loaded table as it was.
        QCOMPARE(controller.table()->nameBox(0)->text(), QStringLiteral("Greeting"));

        clear.click();
        // Clearing leaves one blank entry, empties the label and stores an empty path rather than
        // dropping the key, since the x default is not returned.
        QCOMPARE(set.table.count(), 1);
        QCOMPARE(label.text(), QString());
        QCOMPARE(controller.table()->shownRows(), 1);
        QCOMPARE(b.store.readString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), QStringLiteral("x")),
                 QString());

        // Start-up opens the remembered file.
        SnippetSet again(&b.store);
        // The path is written before readSettings so the new set picks it up; openRemembered then
        // loads it and sets the label.
        b.store.writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), saved);
        again.readSettings({});
        SnippetController startUp(again, sender, b.prompts, nullptr);
        startUp.openRemembered();
        QCOMPARE(again.table.at(0).name, std::string("Greeting"));
        QCOMPARE(QString::fromStdString(again.label()), QStringLiteral("File : saved.txt"));
    }

    void afterAFailedLoadSaveAsksBeforeReplacingAFile() {
        CommsBench b;
        SnippetSet set(&b.store);
        SnippetSender sender(b.session, b.host);
        SnippetController controller(set, sender, b.prompts, nullptr);
        QPushButton open, save;
        controller.attach(nullptr, &open, &save, nullptr, nullptr);
        const QString good = b.file(QStringLiteral("good.txt"), "*Kept,'\"kept\"'\r\n");
        controller.load(good.toStdString());
        b.prompts.files = {QStringLiteral(KV3_FIXTURES_DIR "/snippets/broken.txt")};
        open.click();
        // The broken file raises exactly one message, yet the entries read before the error stay
        // loaded.
        QCOMPARE(b.prompts.messages().size(), 1);
        QVERIFY(b.prompts.messages().first().startsWith(QStringLiteral("Error loading snippet file!")));
        QCOMPARE(set.table.count(), 3);  // First and Second, and the blank entry

        b.prompts.files = {good};
        b.prompts.answers = {UserPrompts::Answer::No};
        save.click();
        // After a failed load the save dialog is asked not to confirm overwrites itself; the
        // controller's own question follows, and No leaves good.txt untouched.
        QVERIFY(!b.prompts.asked[b.prompts.asked.size() - 2].request.confirmOverwrite);
        QCOMPARE(b.prompts.asked.last().kind, QStringLiteral("question"));
        QCOMPARE(Read(good), QStringLiteral("*Kept,'\"kept\"'\r\n"));

        b.prompts.files = {good};
        b.prompts.answers = {UserPrompts::Answer::Yes};
        save.click();
        // Yes writes the partly loaded table over the file.
        QVERIFY(Read(good).startsWith(QStringLiteral("*First,")));
        // Saved once, the table is whole again: no more questions.
        b.prompts.files = {good};
        save.click();
        QCOMPARE(b.prompts.asked.last().kind, QStringLiteral("save"));
        // The plain save dialog is back, with confirmOverwrite on.
        QVERIFY(b.prompts.asked.last().request.confirmOverwrite);
    }
    // A character above 255 would be sent as "?": the name and data boxes
    // refuse it at input and say so.
    void charactersAbove255AreRefused() {
        SnippetSet set(nullptr);
        Table t(set);
        SnippetTableView* v = t.view;
        // The tooltip is hidden first so the later check sees only the text raised by the refused
        // key.
        ClickInto(v->dataBox(0));
        QToolTip::hideText();
        QTest::keyClicks(v->dataBox(0), QStringLiteral("A"));
        // A key event carrying only the euro sign, whose code is above 255.
        QTest::sendKeyEvent(QTest::Click, v->dataBox(0), Qt::Key_unknown, QStringLiteral("\u20AC"), {});
        QTest::keyClicks(v->dataBox(0), QStringLiteral("B"));
        QCOMPARE(set.table.at(0).data, std::string("AB"));
        QCOMPARE(v->dataBox(0)->text(), QStringLiteral("AB"));
        // The tooltip names the refused character.
        QVERIFY(QToolTip::text().contains(QStringLiteral("\u20AC")));
    }
};

// Creates the application and runs each private slot as a test.
QTEST_MAIN(SnippetTableTest)
#include "snippet_table_test.moc"
