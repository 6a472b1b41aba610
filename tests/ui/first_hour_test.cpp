// What a new user meets in the first hour with the window: the status line
// after Save and a run, a file that is no command file, the Parameters frame
// across a change of file, the demo's bitmap at the default size, Help
// without a browser, and where the file dialogs start.
#include <QAccessible>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

#include "../comms/pty_pair.h"
#include "ui/common/dialog_folders.h"
#include "ui/parameters/bitmap_grid.h"
#include "ui/parameters/parameter_panel.h"
#include "ui/parameters/parameter_surface.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/window/comms_wiring.h"
#include "ui/window/errors_dialog.h"
#include "ui/window/file_commands.h"
#include "window_fixture.h"

using namespace kv3;
using test::FarEnd;
using test::PtyPair;
using test::WindowFixture;

namespace {

constexpr int kPauseLine = 9;  // "Pause", a delay (1-based line 10)
constexpr int kIconLine = 16;  // "Icon 16 x 16" (line 17)

QString Status(const WindowFixture& f) { return f.window->statusBar()->currentMessage(); }

void Select(WindowFixture& f, int row) {
    f.view()->selectRow(row);
    QCoreApplication::processEvents();
}

QLineEdit* NumberBox(ParameterPanel* panel, int param) {
    for (QWidget* w : panel->rowWidgets(param))
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
    return nullptr;
}

}  // namespace

class FirstHourTest : public QObject {
    Q_OBJECT

private slots:
    // The old line's boxes go when another file replaces the document, also
    // one whose run list is empty (so no new line is announced): typing into
    // what was left changes nothing.
    void openingAnotherFileLeavesNoStaleParameters_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asksFirst");
        QTest::newRow("an empty run list") << QByteArray("*10,Clear display,0,0,!0C\r\n?\r\nEnd\r\n") << false;
        QTest::newRow("not a command file") << QByteArray("Dear reader,\r\nthis is a letter.\r\n") << true;
    }
    void openingAnotherFileLeavesNoStaleParameters() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asksFirst);
        WindowFixture f;
        f.restart(f.demoCopy());
        ParameterPanel* panel = f.window->parametersFrame();
        Select(f, kPauseLine);
        QCOMPARE(panel->line(), kPauseLine);
        QPointer<QLineEdit> box = NumberBox(panel, 0);
        QVERIFY(box);
        QCOMPARE(box->accessibleName(), QStringLiteral("Milliseconds"));
        box->setFocus();
        box->end(false);
        QTest::keyClicks(box, QStringLiteral("0"));
        QCOMPARE(f.doc().runList[kPauseLine].params[0].propText(3), std::string("5000"));

        const QString other = f.writeFile(QStringLiteral("other.kv3"), bytes);
        f.prompts.answers = {UserPrompts::Answer::No};                         // do not save the edit
        if (asksFirst) f.prompts.answers.push_back(UserPrompts::Answer::Yes);  // open it anyway
        f.prompts.files = {other};
        f.window->shell()->open();
        QVERIFY(f.prompts.answers.empty());
        QCOMPARE(f.editor().lineCount(), 0);
        QCOMPARE(panel->line(), -1);
        QVERIFY(panel->rowWidgets(0).isEmpty());
        QCOMPARE(panel->captionLabel()->text(), QStringLiteral("Parameters"));
        QVERIFY(!box || !box->isVisible());
        if (box) {
            QTest::keyClicks(box, QStringLiteral("12"));
            QCOMPARE(f.editor().lineCount(), 0);
        }
        QVERIFY(f.editor().saved());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!box);
    }

    // At the window's first size the demo's 16 x 16 icon shows, its cells
    // made smaller to fit, with no scroll bar.
    void theDemoBitmapShowsAtTheDefaultSize() {
        WindowFixture f;
        f.restart(f.demoPath());
        // Fresh settings: 11955 x 9165 twips, or the least the layout needs.
        QCOMPARE(f.window->size(), QSize(std::max(11955 / 15, f.window->minimumSizeHint().width()),
                                         std::max(9165 / 15, f.window->minimumSizeHint().height())));
        ParameterPanel* panel = f.window->parametersFrame();
        Select(f, kIconLine);
        QCOMPARE(panel->line(), kIconLine);
        BitmapGrid* grid = nullptr;
        for (QWidget* w : panel->rowWidgets(0))
            if (auto* g = qobject_cast<BitmapGrid*>(w)) grid = g;
        QVERIFY2(grid, "no bitmap row was built");
        QVERIFY(grid->isVisible());
        QVERIFY(!panel->scrollBar()->isVisible());
        const QRect surface = panel->surface()->rect();
        QVERIFY2(surface.contains(grid->geometry()), qPrintable(QStringLiteral("grid %1,%2 %3x%4 in a surface %5x%6")
                                                                    .arg(grid->x())
                                                                    .arg(grid->y())
                                                                    .arg(grid->width())
                                                                    .arg(grid->height())
                                                                    .arg(surface.width())
                                                                    .arg(surface.height())));
        QVERIFY(grid->height() >= 16);  // one pixel a cell at the least
    }

    // Save and Save As say what they wrote.
    void saveSaysItSaved() {
        WindowFixture f;
        f.restart(f.demoCopy());
        QVERIFY(f.window->shell()->saveDocument());
        QCOMPARE(Status(f), QStringLiteral("Saved demo.kv3"));
        f.prompts.files = {f.dir.filePath(QStringLiteral("second.kv3"))};
        QVERIFY(f.window->shell()->saveDocumentAs());
        QCOMPARE(Status(f), QStringLiteral("Saved second.kv3"));
    }

    // The end of a run is told, with the line it ended on.
    void aRunSaysWhereItFinished() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        FarEnd far(pair.far());
        WindowFixture f;
        f.restart(f.writeFile(QStringLiteral("short.kv3"),
                              "*14,Write text,0,0,#1\r\n#1,TB,Text,8,,,\r\n?\r\n"
                              "14,One,1,A\r\n14,Two,1,B\r\nEnd\r\n"));
        QVERIFY(f.useRunlistPort(pair.near()));
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window->running());
        QVERIFY(far.waitFor(2, 5000));
        QCOMPARE(Status(f), QStringLiteral("Run finished at line 2"));
    }

    // Bytes with none of a command file's structure: the user is asked
    // before the open document goes; No keeps it.
    void aFileThatIsNoCommandFileIsQuestioned() {
        WindowFixture f;
        f.restart(f.demoCopy());
        const int lines = f.editor().lineCount();
        QByteArray noise(4096, '\0');
        QRandomGenerator random(22);
        for (char& c : noise) c = static_cast<char>(random.bounded(256));
        const QString junk = f.writeFile(QStringLiteral("noise.bin"), noise);

        f.prompts.files = {junk};
        f.prompts.answers = {UserPrompts::Answer::No};
        f.window->shell()->open();
        QCOMPARE(f.prompts.asked.last().kind, QStringLiteral("question"));
        QVERIFY2(f.prompts.asked.last().text.contains(QStringLiteral("noise.bin is not a command file")),
                 qPrintable(f.prompts.asked.last().text));
        QCOMPARE(f.editor().lineCount(), lines);
        QVERIFY(f.window->windowTitle().startsWith(QStringLiteral("demo - ")));

        // Yes reads it as the reader always has.
        f.prompts.files = {junk};
        f.prompts.answers = {UserPrompts::Answer::Yes};
        f.window->shell()->open();
        QVERIFY(f.window->windowTitle().startsWith(QStringLiteral("noise - ")));

        // A command file is never questioned.
        f.prompts.files = {f.demoPath()};
        const int asked = static_cast<int>(f.prompts.asked.size());
        f.window->shell()->open();
        QCOMPARE(static_cast<int>(f.prompts.asked.size()), asked + 1);  // only the file dialog
        QCOMPARE(f.editor().lineCount(), lines);
    }

    // Help says what went wrong: a missing guide, or no program for HTML
    // pages (then where the guide is).
    void helpSaysWhatFailed() {
        WindowFixture f;
        QAction* help = f.window->helpMenu()->findChild<QAction*>(QStringLiteral("helphelp"));
        QVERIFY(help);
        f.prompts.urlResult = false;
        help->trigger();
        QVERIFY2(f.prompts.messages().last().contains(QStringLiteral("was not found")),
                 qPrintable(f.prompts.messages().last()));

        const QString guide = f.writeFile(QStringLiteral("user-guide.html"), "<html></html>");
        help->trigger();
        const QString text = f.prompts.messages().last();
        QVERIFY2(text.contains(QStringLiteral("No program to open HTML pages")), qPrintable(text));
        QVERIFY2(text.contains(QFileInfo(guide).canonicalFilePath()), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("not found")));
        QCOMPARE(f.prompts.urls.last(), QUrl::fromLocalFile(QFileInfo(guide).canonicalFilePath()));

        // With a program for it, nothing is said.
        f.prompts.urlResult = true;
        const auto shown = f.prompts.messages().size();
        help->trigger();
        QCOMPARE(f.prompts.messages().size(), shown);
    }

    // The snippet Open starts where the command file is, not in the
    // program's folder; once a snippet file was used, beside it.
    void snippetOpenStartsWithTheUsersFiles() {
        WindowFixture f;
        const QString work = f.dir.filePath(QStringLiteral("work"));
        QDir().mkpath(work);
        QFile::copy(f.demoPath(), work + QStringLiteral("/demo.kv3"));
        f.restart(work + QStringLiteral("/demo.kv3"));
        SnippetController& snippets = f.window->comms()->snippets();
        f.prompts.files = {QString()};
        snippets.open();
        QCOMPARE(QDir(f.prompts.asked.last().request.folder).canonicalPath(), QDir(work).canonicalPath());

        const QString other = f.dir.filePath(QStringLiteral("snips"));
        QDir().mkpath(other);
        QFile::copy(QStringLiteral(KV3_EXAMPLES_DIR "/demo_snippets.txt"), other + QStringLiteral("/s.txt"));
        f.prompts.files = {other + QStringLiteral("/s.txt"), QString()};
        snippets.open();
        snippets.open();
        QCOMPARE(QDir(f.prompts.asked.last().request.folder).canonicalPath(), QDir(other).canonicalPath());
    }

    // The errors dialog starts at its classic size, but can be widened to
    // read a long message, and every row's tooltip holds the whole of it.
    void theErrorsDialogCanBeReadWhole() {
        ErrorList list;
        list.caption = "1 error in the program list";
        const std::string message = "Value out of range: the number must lie from 0 to 60000";
        list.entries.push_back({{}, "10", "Milliseconds", message});
        ErrorsDialog dialog(list);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget* grid = dialog.grid();
        const int classic = (600 + 1100 + 1400) / 15;
        QVERIFY2(std::abs(grid->width() - classic) <= 2 * grid->frameWidth() + 2,
                 qPrintable(QString::number(grid->width())));
        QCOMPARE(grid->columnWidth(0), 600 / 15);
        QCOMPARE(grid->columnWidth(1), 1100 / 15);
        QVERIFY(dialog.minimumWidth() < dialog.maximumWidth());
        QVERIFY(dialog.minimumHeight() < dialog.maximumHeight());
        for (int c = 0; c < 3; ++c) QVERIFY(grid->item(1, c)->toolTip().contains(QString::fromStdString(message)));

        const int before = grid->columnWidth(2);
        dialog.resize(dialog.width() + 300, dialog.height() + 100);
        QCoreApplication::processEvents();
        QVERIFY2(grid->columnWidth(2) >= before + 250, qPrintable(QString::number(grid->columnWidth(2))));
        const QFontMetrics fm(grid->font());
        QVERIFY(grid->columnWidth(2) > fm.horizontalAdvance(QString::fromStdString(message)));
    }

    void dialogStartFolderSkipsTheProgramsFolder() {
        QTemporaryDir a, program;
        QCOMPARE(DialogStartFolder({program.path(), a.path()}, program.path()), a.path());
        QCOMPARE(DialogStartFolder({QString(), a.path() + QStringLiteral("/gone"), a.path()}), a.path());
        QCOMPARE(DialogStartFolder({program.path() + QLatin1Char('/')}, program.path()), QDir::homePath());
        QCOMPARE(SuggestedExportName(QStringLiteral("/x/demo.kv3")), QStringLiteral("demo.txt"));
        QCOMPARE(SuggestedExportName(QStringLiteral("/x/")), QStringLiteral("export.txt"));
        QCOMPARE(GroupedNumber(1204), QStringLiteral("1,204"));
    }

    // A screen reader reads each run list row as it is shown: its label and
    // its description, not one row's text for all.
    void runListRowsReadAsShown() {
        WindowFixture f;
        f.restart(f.demoPath());
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(f.view());
        QVERIFY(table && table->tableInterface());
        QAccessibleTableInterface* t = table->tableInterface();
        for (int row : {0, 4, 5, 16}) {
            Select(f, row);
            const RunLine& line = f.doc().runList[static_cast<std::size_t>(row)];
            const QString label = QString::fromLatin1(line.label.c_str());
            const QString description = QString::fromLatin1(line.description.c_str());
            QAccessibleInterface* cell = t->cellAt(row, 1);
            QVERIFY(cell);
            const QString name = cell->text(QAccessible::Name);
            QVERIFY2(name.contains(description), qPrintable(name));
            if (!label.isEmpty()) QVERIFY2(name.contains(label), qPrintable(name));
            // The focus a reader follows is on the selected row.
            QAccessibleInterface* focus = table->focusChild();
            QVERIFY(focus);
            QVERIFY2(focus->text(QAccessible::Name).contains(description),
                     qPrintable(focus->text(QAccessible::Name) + QStringLiteral(" for ") + description));
        }
    }
};

QTEST_MAIN(FirstHourTest)
#include "first_hour_test.moc"
