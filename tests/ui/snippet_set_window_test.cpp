// The snippet set and its file as the user meets them in the window: what
// Save makes the set (the label, the file the next start opens), and the
// question before unsaved edits are lost by closing, Open or Clear.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "ui/functions/functions_frame.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/snippets/snippet_table_view.h"
#include "ui/window/comms_wiring.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;
using Answer = UserPrompts::Answer;

namespace {

const QByteArray kFirstSet = "*Greeting,'\"Hello\",$0D'\r\n";
const QByteArray kOtherSet = "*Other,'\"other\"'\r\n";

/// A window started on a snippet file, in Snippet mode.
struct SnippetWindow {
    WindowFixture f;
    QString first;

    SnippetWindow() {
        first = f.writeFile(QStringLiteral("first.txt"), kFirstSet);
        f.settings->writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), first);
        start();
    }
    void start() {
        f.restart();
        auto* mode = f.window->functionsFrame()->findChild<QRadioButton*>(QStringLiteral("Option9"));
        QTest::mouseClick(mode, Qt::LeftButton);
    }
    SnippetTableView* table() const { return f.window->comms()->snippets().table(); }
    FunctionsFrame* frame() const { return f.window->functionsFrame(); }
    QString label() const { return frame()->snippetLabel()->isVisible() ? frame()->snippetLabel()->text() : QString(); }
    /// Types at the end of the first snippet's data, as the user edits it.
    void editFirst(const QString& typed) {
        QLineEdit* data = table()->dataBox(0);
        data->setFocus();
        data->end(false);
        QTest::keyClicks(data, typed);
    }
    QByteArray read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int questions() const {
        int n = 0;
        for (const auto& a : f.prompts.asked) n += a.kind == QStringLiteral("question");
        return n;
    }
};

}  // namespace

class SnippetSetWindowTest : public QObject {
    Q_OBJECT

private slots:
    void saveMakesTheSavedFileTheSetTheNextStartOpens() {
        SnippetWindow w;
        QCOMPARE(w.label(), QStringLiteral("File : first.txt"));
        w.editFirst(QStringLiteral("X"));
        // In a folder of its own: the program's folder is never a dialog's start.
        QDir(w.f.dir.path()).mkpath(QStringLiteral("sets"));
        const QString saved = w.f.dir.filePath(QStringLiteral("sets/saved.txt"));
        w.f.prompts.files = {saved};
        QTest::mouseClick(w.frame()->snippetSaveButton(), Qt::LeftButton);
        QCOMPARE(w.read(saved), QByteArray("*Greeting,'\"Hello\",$0D,\"X\"'\r\n"));
        QCOMPARE(w.label(), QStringLiteral("File : saved.txt"));
        QCOMPARE(w.read(w.first), kFirstSet);

        // Nothing left unsaved: no question; the next start opens the saved file.
        QVERIFY(w.f.window->close());
        QCOMPARE(w.questions(), 0);
        w.start();
        QCOMPARE(w.label(), QStringLiteral("File : saved.txt"));
        QCOMPARE(w.table()->dataBox(0)->text(), QStringLiteral("Hello!0DX"));
        // Open and Save start where it is, with its name.
        w.f.prompts.files = {QString()};
        QTest::mouseClick(w.frame()->snippetSaveButton(), Qt::LeftButton);
        QCOMPARE(w.f.prompts.asked.last().request.fileName, QStringLiteral("saved.txt"));
        QCOMPARE(w.f.prompts.asked.last().request.folder, w.f.dir.filePath(QStringLiteral("sets")));
    }

    void unsavedEditsAreAskedFor_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        for (const char* action : {"exit", "open", "clear"}) {
            QTest::addRow("%s, Cancel", action) << QString::fromLatin1(action) << int(Answer::Cancel);
            QTest::addRow("%s, No", action) << QString::fromLatin1(action) << int(Answer::No);
            QTest::addRow("%s, Yes", action) << QString::fromLatin1(action) << int(Answer::Yes);
        }
    }
    void unsavedEditsAreAskedFor() {
        QFETCH(QString, action);
        QFETCH(int, answer);
        SnippetWindow w;
        const QString other = w.f.writeFile(QStringLiteral("other.txt"), kOtherSet);
        const QString saved = w.f.dir.filePath(QStringLiteral("saved.txt"));
        w.editFirst(QStringLiteral("Y"));
        w.f.prompts.asked.clear();
        w.f.prompts.answers = {static_cast<Answer>(answer)};
        if (answer == int(Answer::Yes)) w.f.prompts.files.push_back(saved);
        if (action == QLatin1String("open")) w.f.prompts.files.push_back(other);

        bool closed = false;
        if (action == QLatin1String("exit"))
            closed = w.f.window->close();
        else if (action == QLatin1String("open"))
            QTest::mouseClick(w.frame()->snippetOpenButton(), Qt::LeftButton);
        else
            QTest::mouseClick(w.frame()->snippetClearButton(), Qt::LeftButton);

        QCOMPARE(w.questions(), 1);
        QCOMPARE(w.f.prompts.asked.first().title, QStringLiteral("SAVE ?"));
        QCOMPARE(w.f.prompts.asked.first().text, QStringLiteral("Do you want to save your snippets ?"));
        QCOMPARE(w.read(w.first), kFirstSet);  // never written behind the user's back
        if (answer == int(Answer::Cancel)) {
            // Where it was: the edit, the window, the file.
            QCOMPARE(w.f.prompts.asked.size(), 1);
            QVERIFY(!closed);
            QVERIFY(w.f.window->isVisible());
            QCOMPARE(w.table()->dataBox(0)->text(), QStringLiteral("Hello!0DY"));
            QCOMPARE(w.label(), QStringLiteral("File : first.txt"));
            QVERIFY(!QFile::exists(saved));
            return;
        }
        if (answer == int(Answer::Yes))
            QCOMPARE(w.read(saved), QByteArray("*Greeting,'\"Hello\",$0D,\"Y\"'\r\n"));
        else
            QVERIFY(!QFile::exists(saved));
        if (action == QLatin1String("exit")) {
            QVERIFY(closed);
            w.start();
            QCOMPARE(w.label(), answer == int(Answer::Yes) ? QStringLiteral("File : saved.txt")
                                                           : QStringLiteral("File : first.txt"));
        } else if (action == QLatin1String("open")) {
            QCOMPARE(w.label(), QStringLiteral("File : other.txt"));
            QCOMPARE(w.table()->nameBox(0)->text(), QStringLiteral("Other"));
        } else {
            QCOMPARE(w.table()->shownRows(), 1);
            QCOMPARE(w.label(), QString());
        }
        QVERIFY(w.f.prompts.files.empty());
    }

    // Nothing to lose, nothing asked: a table as it was loaded, or one whose
    // edits were undone by hand.
    void noQuestionWithoutUnsavedEdits() {
        SnippetWindow w;
        w.editFirst(QStringLiteral("Z"));
        QTest::keyClick(w.table()->dataBox(0), Qt::Key_Backspace);
        w.f.prompts.files = {w.f.writeFile(QStringLiteral("other.txt"), kOtherSet)};
        QTest::mouseClick(w.frame()->snippetOpenButton(), Qt::LeftButton);
        QCOMPARE(w.label(), QStringLiteral("File : other.txt"));
        QTest::mouseClick(w.frame()->snippetClearButton(), Qt::LeftButton);
        QVERIFY(w.f.window->close());
        QCOMPARE(w.questions(), 0);
    }
};

QTEST_MAIN(SnippetSetWindowTest)
#include "snippet_set_window_test.moc"
