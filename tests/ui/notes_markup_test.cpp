/*
 * Tests for the notes markup, where NotesDocument turns a byte string with tilde codes into a
 * QTextDocument and RenderNotesMarkup puts one into a QTextEdit. Runs flattens each block into its
 * formatted fragments, so a test can compare text, size, weight, style and colour run by run. The
 * cases cover bold switching, size digits and colours that last across paragraphs, bullets that
 * end with their paragraph, dropped or unknown codes, the line-end rules and Latin-1 decoding.
 * Render owns each returned document through a unique_ptr, because NotesDocument is given no
 * parent.
 */
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QtTest>

#include <memory>

#include "ui/functions/notes_markup.h"

using namespace kv3;

namespace {

/// One run of equally formatted text, as the document holds it.
struct Run {
    QString text;
    // The fragment's font point size, compared with exact doubles such as 8.0.
    double size;
    bool bold;
    bool italic;
    bool underline;
    // The colour of the foreground brush.
    QColor colour;
};

// QTextBlock yields fragments of equal character format, so neighbouring runs always differ in
// some format, and the run counts asserted below show where formatting changes.
QList<Run> Runs(const QTextBlock& block) {
    QList<Run> out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat c = f.charFormat();
        // Bold means a weight of exactly QFont::Bold; any other weight counts as not bold.
        out.append({f.text(), c.fontPointSize(), c.fontWeight() == QFont::Bold, c.fontItalic(), c.fontUnderline(),
                    c.foreground().color()});
    }
    return out;
}

std::unique_ptr<QTextDocument> Render(const char* text) {
    // The document is created without a parent, and the unique_ptr deletes it when the test ends.
    return std::unique_ptr<QTextDocument>(NotesDocument(text, nullptr));
}

}  // namespace

class NotesMarkupTest : public QObject {
    Q_OBJECT

private slots:
    // Empty notes still give the one empty block that every QTextDocument has.
    void emptyNotesGiveAnEmptyBox() {
        const auto doc = Render("");
        QCOMPARE(doc->toPlainText(), QString());
        QCOMPARE(doc->blockCount(), 1);
    }

    void boldSwitchesOnAndOff() {
        const auto doc = Render("~BHello~b World");
        const QList<Run> runs = Runs(doc->firstBlock());
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].text, QStringLiteral("Hello"));
        QVERIFY(runs[0].bold);
        QCOMPARE(runs[1].text, QStringLiteral(" World"));
        QVERIFY(!runs[1].bold);
        // The text after ~b is in the defaults seen elsewhere in these tests: 8 points and black.
        QCOMPARE(runs[1].size, 8.0);
        QCOMPARE(runs[1].colour, QColor(0, 0, 0));
    }

    void sizeAndColourCarryOverToTheNextLine() {
        // "~5" gives 32 points and "~r" red. The CR LF starts a second block, yet "Next" keeps
        // both, and then "~2" (10 points) and "~l" (black) take over.
        const auto doc = Render("~5~rAlarm\r\nNext~2~lEnd");
        QCOMPARE(doc->blockCount(), 2);
        const QList<Run> first = Runs(doc->firstBlock());
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].text, QStringLiteral("Alarm"));
        QCOMPARE(first[0].size, 32.0);
        QCOMPARE(first[0].colour, QColor(255, 0, 0));
        const QList<Run> second = Runs(doc->firstBlock().next());
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].text, QStringLiteral("Next"));
        QCOMPARE(second[0].size, 32.0);
        QCOMPARE(second[0].colour, QColor(255, 0, 0));
        QCOMPARE(second[1].size, 10.0);
        QCOMPARE(second[1].colour, QColor(0, 0, 0));
    }

    void everyCodeSetsItsFormat_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<QColor>("colour");
        const QColor black(0, 0, 0);
        QTest::newRow("~1") << QByteArray("~1") << 8.0 << false << false << false << black;
        QTest::newRow("~3") << QByteArray("~3") << 12.0 << false << false << false << black;
        QTest::newRow("~4") << QByteArray("~4") << 20.0 << false << false << false << black;
        QTest::newRow("~6") << QByteArray("~6") << 48.0 << false << false << false << black;
        QTest::newRow("~7") << QByteArray("~7") << 56.0 << false << false << false << black;
        QTest::newRow("~8") << QByteArray("~8") << 64.0 << false << false << false << black;
        QTest::newRow("~9") << QByteArray("~9") << 72.0 << false << false << false << black;
        QTest::newRow("~I") << QByteArray("~I") << 8.0 << false << true << false << black;
        QTest::newRow("~U") << QByteArray("~U") << 8.0 << false << false << true << black;
        QTest::newRow("~U~u") << QByteArray("~U~u") << 8.0 << false << false << false << black;
        QTest::newRow("~I~i") << QByteArray("~I~i") << 8.0 << false << false << false << black;
        QTest::newRow("~g") << QByteArray("~g") << 8.0 << false << false << false << QColor(0, 255, 0);
        QTest::newRow("~e") << QByteArray("~e") << 8.0 << false << false << false << QColor(0, 0, 255);
        QTest::newRow("~m") << QByteArray("~m") << 8.0 << false << false << false << QColor(255, 0, 255);
        QTest::newRow("~w") << QByteArray("~w") << 8.0 << false << false << false << QColor(255, 255, 255);
        QTest::newRow("~r~l") << QByteArray("~r~l") << 8.0 << false << false << false << black;
        QTest::newRow("unknown ~x") << QByteArray("~x") << 8.0 << false << false << false << black;
    }
    void everyCodeSetsItsFormat() {
        QFETCH(QByteArray, code);
        QFETCH(double, size);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(QColor, colour);
        // The codes come before "Text" and put no characters in the document, so exactly one run
        // is expected.
        const auto doc = Render((code + "Text").constData());
        const QList<Run> runs = Runs(doc->firstBlock());
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].text, QStringLiteral("Text"));
        QCOMPARE(runs[0].size, size);
        QCOMPARE(runs[0].bold, bold);
        QCOMPARE(runs[0].italic, italic);
        QCOMPARE(runs[0].underline, underline);
        QCOMPARE(runs[0].colour, colour);
    }

    // ~z makes its paragraph a disc-bulleted list item. The CR LF ends the paragraph, and with it
    // the bullet, so "After" without ~z is no list item.
    void bulletEndsWithItsParagraph() {
        const auto doc = Render("Intro\r\n~zItem\r\n~zSecond\r\nAfter");
        QCOMPARE(doc->blockCount(), 4);
        const QTextBlock intro = doc->firstBlock();
        const QTextBlock item = intro.next();
        const QTextBlock second = item.next();
        const QTextBlock after = second.next();
        QVERIFY(!intro.textList());
        QVERIFY(item.textList());
        QCOMPARE(item.text(), QStringLiteral("Item"));
        QCOMPARE(item.textList()->format().style(), QTextListFormat::ListDisc);
        // 150 twips: the list's indent times the document's indent width.
        QCOMPARE(item.textList()->format().indent() * doc->indentWidth(), double(kNotesBulletIndentPx));
        QVERIFY(second.textList());
        QCOMPARE(after.text(), QStringLiteral("After"));
        QVERIFY(!after.textList());
    }

    // A trailing tilde is dropped, and "~~" drops both tildes rather than giving a literal one. An
    // unknown code is dropped together with its letter, and ~t becomes a tab. CR LF and a lone CR
    // each make one break, the lone CR keeping the character after it. Bytes are read as Latin-1,
    // so 0xE9 becomes é.
    void textAndDroppedCodes_data() {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<QString>("text");
        QTest::newRow("tilde last") << QByteArray("End~") << QStringLiteral("End");
        QTest::newRow("two tildes") << QByteArray("a~~b") << QStringLiteral("ab");
        QTest::newRow("unknown code") << QByteArray("a~xb") << QStringLiteral("ab");
        QTest::newRow("tab") << QByteArray("a~tb") << QStringLiteral("a\tb");
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringLiteral("a\nb");
        QTest::newRow("lone CR keeps the next character") << QByteArray("a\rb") << QStringLiteral("a\nb");
        QTest::newRow("Latin-1") << QByteArray("caf\xE9") << QStringLiteral("caf\u00E9");
    }
    void textAndDroppedCodes() {
        QFETCH(QByteArray, notes);
        QFETCH(QString, text);
        const auto doc = Render(notes.constData());
        QCOMPARE(doc->toPlainText(), text);
    }

    // A bare LF becomes a line separator inside the same block, so the bullet still covers "Two".
    // Only the CR LF starts a new paragraph, which gives two blocks.
    void lineFeedAloneBreaksTheLineInsideItsParagraph() {
        const auto doc = Render("~zOne\nTwo\r\nThree");
        QCOMPARE(doc->blockCount(), 2);
        const QTextBlock first = doc->firstBlock();
        QCOMPARE(first.text(), QStringLiteral("One") + QChar(QChar::LineSeparator) + QStringLiteral("Two"));
        QVERIFY(first.textList());
        QVERIFY(!first.next().textList());
    }

    // A second render replaces the box's contents entirely and leaves the caret at position 0 with
    // no selection.
    void renderingReplacesTheBoxAndPutsTheCaretAtTheStart() {
        QTextEdit box;
        RenderNotesMarkup(box, "~BOld~b text");
        RenderNotesMarkup(box, "New\r\nnotes");
        QCOMPARE(box.toPlainText(), QStringLiteral("New\nnotes"));
        QCOMPARE(box.textCursor().position(), 0);
        QVERIFY(!box.textCursor().hasSelection());
        // The bold from the first render's "~B" does not carry into the new text.
        QVERIFY(!Runs(box.document()->firstBlock()).first().bold);
    }
};

QTEST_MAIN(NotesMarkupTest)
#include "notes_markup_test.moc"
