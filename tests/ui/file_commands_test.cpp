/*
 * Tests the window's file handling at two levels. The helpers for captions, paths, the
 * command-line argument, the recent-files list and the stored window placement are called directly
 * against a SettingsStore in a temporary folder. The rest drive a full window through
 * WindowFixture: clicks and menu actions open, save and close, while the prompts answer from
 * queued answers and file names and record what was asked and any message. The tests then read
 * back the document, the editor's saved state and the settings written.
 */
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/window/file_commands.h"
#include "ui/window/file_rules.h"
#include "ui/window/loading_dialog.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;
using Answer = UserPrompts::Answer;

namespace {

// Reads the n-th recent entry, counted from 1, from the Recent Files group, and returns empty when
// it is not stored.
QString Recent(const SettingsStore& s, int n) {
    return s.readString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile%1").arg(n), {});
}

/// A label edit as the user makes it: double click on the label column, type, OK.
void EditLabel(WindowFixture& f, int row, const QString& text) {
    // Queues the text the label dialog answers with, and installs the dialogs on the window again
    // before each edit.
    f.dialogs.texts = {text};
    f.window->setDialogs(&f.dialogs);
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(row, 0));
    QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(row, 0));
}

}  // namespace

class FileCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void pathsAndCaptions() {
        // The caption keeps only the name up to its first dot, followed by the program title. So
        // demo.old.kv3 becomes demo, and a name without a dot stays whole.
        QCOMPARE(DocumentCaption(QStringLiteral("demo.old.kv3")), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        QCOMPARE(DocumentCaption(QStringLiteral("plain")), QStringLiteral("plain - Ostrana VFD Kelvora v3.1.8"));
        // A folder keeps its trailing slash, and a bare name has no folder. Only surrounding
        // quotes are removed from the command-line argument; the space inside is kept.
        QCOMPARE(FolderOfPath(QStringLiteral("/data/files/demo.kv3")), QStringLiteral("/data/files/"));
        QCOMPARE(FolderOfPath(QStringLiteral("demo.kv3")), QString());
        QCOMPARE(FileNameOfPath(QStringLiteral("/data/files/demo.kv3")), QStringLiteral("demo.kv3"));
        QCOMPARE(CommandLineFile(QStringLiteral("\"/my files/demo.kv3\"")), QStringLiteral("/my files/demo.kv3"));
        QCOMPARE(CommandLineFile(QStringLiteral("/plain.kv3")), QStringLiteral("/plain.kv3"));
    }

    void recentFilesKeepTheEightNewest() {
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("s.ini")));
        RecentFilesMenu menu;
        // Nothing is stored yet, so the menu starts disabled.
        GetRecentFiles(s, menu);
        QVERIFY(!menu.enabled);
        // After nine files the newest eight are kept, f9 first down to f2, and f1 falls off.
        for (int i = 1; i <= 9; ++i) UpdateFileMenu(s, menu, QStringLiteral("/f%1.kv3").arg(i));
        QVERIFY(menu.enabled);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(menu.captions[static_cast<std::size_t>(i)], QStringLiteral("/f%1.kv3").arg(9 - i));
            QVERIFY(menu.shown[static_cast<std::size_t>(i)]);
        }
        // A file already on the list keeps its place.
        UpdateFileMenu(s, menu, QStringLiteral("/f7.kv3"));
        // f7 was third before and is third still, with f9 on top, so opening a listed file does
        // not move it up.
        QCOMPARE(Recent(s, 1), QStringLiteral("/f9.kv3"));
        QCOMPARE(Recent(s, 3), QStringLiteral("/f7.kv3"));
    }

    void placementFromMainMetrics() {
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("s.ini")));
        // With nothing stored, the window is 11955 by 9165 and centred: (19200 - 11955) / 2 = 3622
        // and (14400 - 9165) / 2 = 2617, with integer division dropping the halves.
        QCOMPARE(ReadWindowPlacement(s, 19200, 14400),
                 (WindowPlacement{(19200 - 11955) / 2, (14400 - 9165) / 2, 11955, 9165, false}));
        s.writeInt(QStringLiteral("MainMetrics"), QStringLiteral("Left"), -300);
        s.writeInt(QStringLiteral("MainMetrics"), QStringLiteral("Top"), 20000);
        s.writeBool(QStringLiteral("MainMetrics"), QStringLiteral("Max"), true);
        // A left of -300 and a top of 20000, past the 14400 height, both come back as 0. The
        // default size and the stored maximized flag are kept.
        QCOMPARE(ReadWindowPlacement(s, 19200, 14400), (WindowPlacement{0, 0, 11955, 9165, true}));
        s.writeInt(QStringLiteral("MainMetrics"), QStringLiteral("Left"), 600);
        s.writeInt(QStringLiteral("MainMetrics"), QStringLiteral("Top"), 900);
        // Values inside the screen are used as stored.
        QCOMPARE(ReadWindowPlacement(s, 19200, 14400).left, 600);
        QCOMPARE(ReadWindowPlacement(s, 19200, 14400).top, 900);
    }

    void firstStartAndTheCommandLine() {
        // A fresh settings file gives no recent files, Notes mode and the bare program title.
        WindowFixture f;
        QVERIFY(!f.window->productFrame()->recentButton()->isEnabled());
        QCOMPARE(f.window->functionMode(), FunctionMode::Notes);
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Ostrana VFD Kelvora v3.1.8"));
        // The quoted path is opened as if given on the command line, named in the title, and put
        // first in the recent files.
        f.restart(QLatin1Char('"') + f.demoPath() + QLatin1Char('"'));
        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        QVERIFY(f.window->productFrame()->recentButton()->isEnabled());
        QCOMPARE(Recent(*f.settings, 1), f.demoPath());
    }

    // The loading window stands while the file is read and goes after; the
    // X value of the file before does not carry over to the new one.
    void openingShowsTheLoadingWindowAndClearsXValue() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QFile demo(f.demoPath());
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QByteArray bytes = demo.readAll();
        const qsizetype end = bytes.lastIndexOf("End");
        QByteArray lines;
        for (int i = 0; i < 20000; ++i) lines += "10,Clear display,1\r\n";
        bytes.insert(end, lines);
        // The demo with 20000 extra lines inserted before its last End, large enough for the
        // loading window to be seen during the read.
        const QString big = f.writeFile(QStringLiteral("big.kv3"), bytes);

        const std::size_t demoLines = f.doc().runList.size();
        // A value left over from before the open, which the open must clear.
        f.services->session.XValue = "Hello";
        QStringList seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* l = qobject_cast<LoadingDialog*>(w); l && l->isVisible())
                    seen << l->firstLine() + QLatin1Char('|') + l->secondLine();
        });
        // An interval of 0 fires on each pass of the event loop, so it samples the loading window
        // whenever the open lets events through.
        poll.start(0);
        f.prompts.files.push_back(big);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        poll.stop();
        // All 20000 added lines are read on top of the demo's own.
        QCOMPARE(f.doc().runList.size(), demoLines + 20000);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.front(), QStringLiteral("Loading file...|Processing line 0"));
        for (const QString& s : seen)
            QVERIFY2(s.startsWith(QStringLiteral("Loading file...|Processing line ")), qPrintable(s));
        // Once the open returns, no loading window is left visible.
        for (auto* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<LoadingDialog*>(w) || !w->isVisible());
        QVERIFY(f.services->session.XValue.empty());
        // QTRY_VERIFY keeps checking until the window is active again, since activation may arrive
        // after the open returns.
        QTRY_VERIFY(f.window->isActiveWindow());
    }

    void recentFileThatIsGone() {
        WindowFixture f;
        // The first entry points at a file that does not exist, the second at the demo.
        f.settings->writeString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile1"),
                                f.dir.filePath(QStringLiteral("gone.kv3")));
        f.settings->writeString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile2"), f.demoPath());
        f.restart();
        QMenu* menu = f.window->shell()->recentMenu();
        // Actions are numbered from 0, so recentfiles0 is RecentFile1. The missing file is
        // reported and its entry stays in place.
        menu->findChild<QAction*>(QStringLiteral("recentfiles0"))->trigger();
        QCOMPARE(f.prompts.messages(), QStringList{QStringLiteral("File no longer exists!")});
        QCOMPARE(Recent(*f.settings, 1), f.dir.filePath(QStringLiteral("gone.kv3")));
        menu->findChild<QAction*>(QStringLiteral("recentfiles1"))->trigger();
        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        // The list was not reordered: the demo was already on it.
        QCOMPARE(Recent(*f.settings, 2), f.demoPath());
    }

    void cancelToTheSaveQuestionKeepsTheWork() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        EditLabel(f, 2, QStringLiteral("HERE"));
        QCOMPARE(f.doc().runList[2].label, std::string("HERE"));
        // Cancel to the save question ends the open: only that question is asked, and no file
        // dialog follows.
        f.prompts.answers.push_back(Answer::Cancel);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        QCOMPARE(f.prompts.asked.size(), 1);
        QCOMPARE(f.prompts.asked.front().title, QStringLiteral("SAVE ?"));
        QCOMPARE(f.prompts.asked.front().text, QStringLiteral("Do you want to save your work ?"));
        QCOMPARE(f.doc().runList[2].label, std::string("HERE"));
        QVERIFY(!f.editor().saved());
    }

    // Yes whose save fails: the caller stops where it is, the edit stays
    // unsaved, and closing keeps the window open.
    void yesWithAFailedSaveKeepsTheWindowAndTheWork() {
        WindowFixture f;
        QDir(f.dir.path()).mkdir(QStringLiteral("sub"));
        // The copy sits in a subfolder, so removing the folder makes the next save fail.
        const QString copy = f.demoCopy(QStringLiteral("sub/demo.kv3"));
        f.restart(copy);
        EditLabel(f, 1, QStringLiteral("KEEP"));
        QDir(f.dir.filePath(QStringLiteral("sub"))).removeRecursively();  // the save will fail
        f.prompts.answers.push_back(Answer::Yes);
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        // The failed save is reported with the file's path, and the open stops there without
        // asking for a file to open.
        QVERIFY(f.prompts.messages().size() == 1 &&
                f.prompts.messages().front().startsWith(QStringLiteral("Error saving file: ") + copy));
        for (const auto& a : f.prompts.asked) QVERIFY(a.kind != QStringLiteral("open"));
        QVERIFY(!f.editor().saved());

        f.prompts.answers.push_back(Answer::Yes);
        // Closing asks the same question, and Yes with a failing save refuses the close and keeps
        // the edit.
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.doc().runList[1].label, std::string("KEEP"));

        // Once the file can be written, Yes saves and the window closes.
        QDir(f.dir.path()).mkdir(QStringLiteral("sub"));
        f.prompts.answers.push_back(Answer::Yes);
        QVERIFY(f.window->close());
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("KEEP"));
    }

    void noSkipsTheSaveAndGoesOn() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        EditLabel(f, 1, QStringLiteral("DROP"));
        f.prompts.answers.push_back(Answer::No);
        f.prompts.files.push_back(f.demoPath());
        QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
        QVERIFY(f.doc().runList[1].label.empty());
        QVERIFY(f.editor().saved());
    }

    void saveAsWritesAndRemembersTheNewFile() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        EditLabel(f, 1, QStringLiteral("NEW"));
        const QString target = f.dir.filePath(QStringLiteral("copy.kv3"));
        f.prompts.files.push_back(target);
        QTest::mouseClick(f.list()->saveAsButton(), Qt::LeftButton);
        // Save As marks the document saved, makes the target its path, puts it first in the recent
        // files and stores it under KV3path.
        QVERIFY(f.editor().saved());
        QCOMPARE(QString::fromStdString(f.doc().currentFilePath), target);
        QCOMPARE(Recent(*f.settings, 1), target);
        QCOMPARE(f.settings->readString(QStringLiteral("KV3path"), QStringLiteral("Path"), {}), target);
        // The dialog is offered the current file's name, in that file's folder.
        const auto& request = f.prompts.asked.back().request;
        QCOMPARE(request.title, QStringLiteral("Save As"));
        QCOMPARE(request.fileName, QStringLiteral("demo.kv3"));
        QCOMPARE(request.folder, QStringLiteral(KV3_EXAMPLES_DIR "/"));
        // A write that fails says so, with the system's reason.
        f.prompts.files.push_back(f.dir.filePath(QStringLiteral("no/such/folder/x.kv3")));
        EditLabel(f, 1, QStringLiteral("NEWER"));
        QTest::mouseClick(f.list()->saveAsButton(), Qt::LeftButton);
        QVERIFY(f.prompts.messages().last().startsWith(QStringLiteral("Error saving file: ")));
        QVERIFY(!f.editor().saved());
        // The failed write leaves the path at the target of the last successful save.
        QCOMPARE(QString::fromStdString(f.doc().currentFilePath), target);
    }

    void closingIsRefusedWhileBusyAndStoresTheSettings() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        // A file send holds a line: its loop would be under the close.
        const Lease file = f.services->transport.AcquireLine(Activity::FileSend, Section::Terminal, {});
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        // Releasing the lease is enough for the next close to succeed.
        f.services->transport.arbiter().release(file);
        f.window->resize(1100, 700);
        // The close stores the placement, Max as the text False and Width as the pixel width times
        // 15.
        QVERIFY(f.window->close());
        QCOMPARE(f.settings->readString(QStringLiteral("MainMetrics"), QStringLiteral("Max"), {}),
                 QStringLiteral("False"));
        QCOMPARE(f.settings->readInt(QStringLiteral("MainMetrics"), QStringLiteral("Width"), 0),
                 f.window->geometry().width() * 15);
        // The two Misc values are stored as well, here as 0 and False.
        QCOMPARE(f.settings->readString(QStringLiteral("Misc"), QStringLiteral("Umode"), {}), QStringLiteral("0"));
        QCOMPARE(f.settings->readString(QStringLiteral("Misc"), QStringLiteral("Txhex"), {}), QStringLiteral("False"));
    }
};

QTEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
