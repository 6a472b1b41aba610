/*
 * Tests the Functions frame against the demo command file, rebuilt for each test: init reads the
 * file into a fresh session, then builds the headless host, scripted prompts, terminal buffers and
 * frame on top of it, and cleanup destroys the frame first. The frame learns the run-list
 * selection only through the callback returning m_range, so a test sets m_range before it chooses
 * a mode or refreshes. Modes are chosen by clicking radio buttons found by object name. Results
 * are read from the notebox text, from labels found by name and from the questions the scripted
 * prompts recorded.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QtTest>

#include "document/command_file.h"
#include "engine/headless_host.h"
#include "scripted_prompts.h"
#include "ui/functions/functions_frame.h"

using namespace kv3;

// Needed so FunctionMode can be a QTest data column and can be read back from a QSignalSpy
// argument with value<FunctionMode>().
Q_DECLARE_METATYPE(kv3::FunctionMode)

namespace {

// The Functions frame of a 15360 x 7200-twip window.
constexpr QSize kFrameSize(6795 / 15, 3600 / 15);

}  // namespace

class FunctionsFrameTest : public QObject {
    Q_OBJECT

private:
    // Reassigned at the start of each init, so a test's changes to the run list, BusyFlag or file
    // notes do not reach the next test.
    Session m_session;
    std::unique_ptr<HeadlessHost> m_host;
    test::ScriptedPrompts m_prompts;
    TerminalBuffers m_buffers;
    std::unique_ptr<FunctionsFrame> m_frame;
    // The (row, rowSel) pair the frame reads through the selection callback; the data rows show
    // either order is accepted, as in "bottom up" with 2 then 0.
    std::pair<int, int> m_range{0, 0};

    // Returns null when no child has that name; the tests dereference the result directly, so a
    // renamed label ends the test with a crash rather than a failed check.
    QLabel* label(const char* name) const { return m_frame->findChild<QLabel*>(QString::fromLatin1(name)); }
    QRadioButton* option(const char* name) const {
        return m_frame->findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QString shownText() const { return m_frame->notebox()->toPlainText(); }
    // A QVERIFY failure here only returns from this helper; the test is marked failed but its
    // following checks still run.
    void choose(const char* optionName) {
        QRadioButton* o = option(optionName);
        QVERIFY(o);
        // Clicking the centre of the button's rect puts the click on the control itself, whichever
        // part of it holds the circle.
        QTest::mouseClick(o, Qt::LeftButton, {}, o->rect().center());
    }

private slots:
    // The order matters: the file is read into m_session.doc before the host and frame are built
    // on references to it, and the callback is set before the frame first asks for a selection.
    void init() {
        m_session = Session();
        const ReadResult read = ReadCommandFile(KV3_EXAMPLES_DIR "/demo.kv3", m_session.doc);
        QVERIFY2(read.ok, read.error.c_str());
        m_host = std::make_unique<HeadlessHost>(m_session);
        m_prompts = test::ScriptedPrompts();
        m_buffers = TerminalBuffers();
        m_frame = std::make_unique<FunctionsFrame>(m_session.doc, m_session, *m_host, m_prompts, &m_buffers);
        m_frame->setSelectedRange([this] { return m_range; });
        m_frame->resize(kFrameSize);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // Each test starts in Notes mode, so its first choose() is a real change of mode;
        // modesShowTheirControls counts on this when it expects exactly one modeChanged signal.
        m_frame->SelectFunctionMode(FunctionMode::Notes);
    }
    // Destroying the frame here keeps it from outliving the session, host, prompts and buffers
    // that the next init replaces.
    void cleanup() { m_frame.reset(); }

    void controlsCarryTheirNames() {
        QCOMPARE(m_frame->notebox()->objectName(), QStringLiteral("notebox"));
        QCOMPARE(m_frame->notebox()->accessibleName(), QStringLiteral("Functions"));
        const char* options[] = {"Option5", "Option7", "Option6", "Option9", "Option8"};
        const char* captions[] = {"Notes", "HEX view", "Terminal", "Snippet", "Program"};
        for (int i = 0; i < 5; ++i) {
            QVERIFY(option(options[i]));
            QCOMPARE(option(options[i])->accessibleName(), QString::fromLatin1(captions[i]));
        }
        auto* help = m_frame->findChild<QPushButton*>(QStringLiteral("Command6"));
        QVERIFY(help);
        QCOMPARE(help->text(), QStringLiteral("Help"));
        QCOMPARE(help->width(), 41);  // 615 twips
        // The frame is 6795 / 15 = 453 pixels wide, so Help's left edge is at 453 - 41 - 5 = 407,
        // leaving 5 pixels to the frame's right edge.
        QCOMPARE(help->x(), kFrameSize.width() - 41 - 5);
    }

    void hexViewShowsTheSelectedLinesInEitherOrder_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowSel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("length");
        // Each byte shows as two hex digits and a space; the length gives the byte count in hex
        // and then in decimal. Rows 0 to 2 give the same six bytes in either order, while the
        // pseudo-command on row 3 and the disabled line on row 13 give none.
        QTest::newRow("one line") << 0 << 0 << QStringLiteral("1B 40 ") << QStringLiteral("Length = 2h / 2d");
        QTest::newRow("top down") << 0 << 2 << QStringLiteral("1B 40 0C 1F 58 04 ")
                                  << QStringLiteral("Length = 6h / 6d");
        QTest::newRow("bottom up") << 2 << 0 << QStringLiteral("1B 40 0C 1F 58 04 ")
                                   << QStringLiteral("Length = 6h / 6d");
        QTest::newRow("pseudo-command") << 3 << 3 << QString() << QStringLiteral("Length = 0h / 0d");
        QTest::newRow("disabled line") << 13 << 13 << QString() << QStringLiteral("Length = 0h / 0d");
    }
    void hexViewShowsTheSelectedLinesInEitherOrder() {
        QFETCH(int, row);
        QFETCH(int, rowSel);
        QFETCH(QString, text);
        QFETCH(QString, length);
        m_range = {row, rowSel};
        choose("Option7");
        QCOMPARE(m_frame->mode(), FunctionMode::HexView);
        QCOMPARE(shownText(), text);
        QCOMPARE(m_frame->lengthLabel()->text(), length);
        QVERIFY(m_frame->lengthLabel()->isVisible());
        QVERIFY(m_frame->notebox()->isReadOnly());
        QVERIFY(m_frame->notebox()->isVisible());
        // HEX text is never bold, whatever the notes were.
        QVERIFY(m_frame->notebox()->document()->firstBlock().charFormat().fontWeight() != QFont::Bold);
    }

    // A refresh only takes effect in HexView mode while the session is not busy: with BusyFlag
    // set, the box keeps row 1's "0C " even though m_range has moved back to row 0.
    void hexViewFollowsTheSelectionOnlyInItsModeAndWhileIdle() {
        m_range = {0, 0};
        choose("Option7");
        m_range = {1, 1};
        m_frame->refreshHexView();
        QCOMPARE(shownText(), QStringLiteral("0C "));

        m_session.BusyFlag = true;
        m_range = {0, 0};
        m_frame->refreshHexView();
        QCOMPARE(shownText(), QStringLiteral("0C "));
        m_session.BusyFlag = false;

        choose("Option5");
        const QString notes = shownText();
        m_frame->refreshHexView();
        QCOMPARE(shownText(), notes);
        QCOMPARE(m_frame->mode(), FunctionMode::Notes);
    }

    // With no run lines at all, the label drops its numbers and reads just "Length".
    void emptyRunListEmptiesTheBox() {
        m_session.doc.runList.clear();
        choose("Option7");
        QCOMPARE(shownText(), QString());
        QCOMPARE(m_frame->lengthLabel()->text(), QStringLiteral("Length"));
    }

    void checksumsComeInMessageBoxes_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowSel");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const int xorKind = static_cast<int>(ChecksumKind::Xor);
        const int sumKind = static_cast<int>(ChecksumKind::Sum);
        // XOR of 1B and 40 is 5B, and so is their sum, because the two bytes share no set bits.
        // For bottom up: 1B^40=5B, ^0C=57, ^1F=48, ^58=10, ^04=14, shown as 0014h.
        QTest::newRow("XOR of 1B 40") << 0 << 0 << xorKind << QStringLiteral("Xor Checksum") << QStringLiteral("005Bh");
        QTest::newRow("Sum of 1B 40") << 0 << 0 << sumKind << QStringLiteral("Sum Checksum") << QStringLiteral("005Bh");
        QTest::newRow("bottom up") << 2 << 0 << xorKind << QStringLiteral("Xor Checksum") << QStringLiteral("0014h");
        QTest::newRow("pseudo only") << 3 << 3 << sumKind << QStringLiteral("Sum Checksum") << QStringLiteral("0000h");
        QTest::newRow("disabled line") << 13 << 13 << xorKind << QStringLiteral("Xor Checksum")
                                       << QStringLiteral("0000h");
    }
    void checksumsComeInMessageBoxes() {
        QFETCH(int, row);
        QFETCH(int, rowSel);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        m_frame->ShowChecksum(row, rowSel, static_cast<ChecksumKind>(kind));
        // Exactly one message box is expected for each checksum, and the demo's 23 run lines must
        // be unchanged afterwards.
        QCOMPARE(m_prompts.asked.size(), 1);
        QCOMPARE(m_prompts.asked[0].kind, QStringLiteral("message"));
        QCOMPARE(m_prompts.asked[0].title, title);
        QCOMPARE(m_prompts.asked[0].text, text);
        QCOMPARE(m_session.doc.runList.size(), std::size_t(23));  // only shown, never inserted
    }

    void hexViewTitlesStayButHideInNotes() {
        choose("Option7");
        QLabel* title = label("Label21");
        QCOMPARE(title->text(), QStringLiteral("View HEX"));
        QCOMPARE(
            label("Label22")->text(),
            QStringLiteral("View HEX mode shows the list of HEX values for the selected commands(s) in the run list."));
        QVERIFY(title->isVisible());
        QVERIFY(label("Label22")->isVisible());
        QVERIFY(!label("Label23")->isVisible());
        QVERIFY(!label("Label24")->isVisible());

        // A label hidden in Notes mode keeps its HEX text, so showing it again later needs no
        // reset.
        choose("Option5");
        QCOMPARE(title->text(), QStringLiteral("View HEX"));
        QVERIFY(!title->isVisible());
        QVERIFY(!label("Label22")->isVisible());
        QVERIFY(!label("Label1")->isVisible());
        QVERIFY(!m_frame->findChild<QWidget*>(QStringLiteral("background_shape"))->isVisible());
    }

    void modesShowTheirControls_data() {
        QTest::addColumn<QByteArray>("optionName");
        QTest::addColumn<FunctionMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("notebox");
        QTest::addColumn<bool>("snippetControls");
        QTest::newRow("Terminal") << QByteArray("Option6") << FunctionMode::Terminal << QStringLiteral("Terminal")
                                  << QStringLiteral("using the 'Send File' button.") << true << false;
        QTest::newRow("Snippet") << QByteArray("Option9") << FunctionMode::Snippet << QStringLiteral("Snippets")
                                 << QString() << false << true;
        QTest::newRow("Program") << QByteArray("Option8") << FunctionMode::Program << QStringLiteral("Program")
                                 << QStringLiteral("options. Pressing F1 sends last file.") << true << false;
    }
    void modesShowTheirControls() {
        // The guard runs when the test leaves, including after a failed QCOMPARE returns early, so
        // a failing mode is pictured too.
        const auto grab = qScopeGuard([this] {
            // KV3_GRAB_DIR=folder keeps a picture of each mode for a person to look at.
            const QString dir = qEnvironmentVariable("KV3_GRAB_DIR");
            if (!dir.isEmpty())
                m_frame->grab().save(
                    dir + QStringLiteral("/functions_%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
        });
        QFETCH(QByteArray, optionName);
        QFETCH(FunctionMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, lastLine);
        QFETCH(bool, notebox);
        QFETCH(bool, snippetControls);
        // The spy is attached before the click so the single modeChanged emission, and the mode it
        // carries, can be checked.
        QSignalSpy changed(m_frame.get(), &FunctionsFrame::modeChanged);
        choose(optionName.constData());
        QCOMPARE(m_frame->mode(), mode);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<FunctionMode>(), mode);
        QCOMPARE(label("Label21")->text(), title);
        QCOMPARE(label("Label24")->text(), lastLine);
        for (const char* name : {"Label21", "Label22", "Label23", "Label24"}) QVERIFY(label(name)->isVisible());
        QCOMPARE(m_frame->notebox()->isVisible(), notebox);
        QVERIFY(m_frame->sendFileButton()->isVisible());
        QCOMPARE(m_frame->sendFileButton()->text(), QStringLiteral("Send File"));
        QVERIFY(!m_frame->progressBar()->isVisible());
        QVERIFY(!m_frame->lengthLabel()->isVisible());
        QCOMPARE(m_frame->snippetOpenButton()->isVisible(), snippetControls);
        QCOMPARE(m_frame->snippetSaveButton()->isVisible(), snippetControls);
        QCOMPARE(m_frame->snippetClearButton()->isVisible(), snippetControls);
        QCOMPARE(m_frame->snippetArea()->isVisible(), snippetControls);
        QVERIFY(!m_frame->snippetLabel()->isVisible());  // no snippet file yet
    }

    // Each caption is part of its option: a click on the words chooses the
    // mode, a screen reader reads one control, and each option keeps to its
    // own room, so no circle stands between two captions.
    void clickingAModesCaptionChoosesIt() {
        QRadioButton* terminal = option("Option6");
        QCOMPARE(terminal->text(), QStringLiteral("Terminal"));
        QCOMPARE(terminal->accessibleName(), QStringLiteral("Terminal"));
        QVERIFY(m_frame->findChildren<QLabel*>(QStringLiteral("Label10")).isEmpty());
        // The click lands 4 pixels from the option's right edge, on its caption words rather than
        // its circle, and must still choose the mode.
        QTest::mouseClick(terminal, Qt::LeftButton, {}, QPoint(terminal->width() - 4, terminal->height() / 2));
        QCOMPARE(m_frame->mode(), FunctionMode::Terminal);
        QVERIFY(terminal->isChecked());
        const char* order[] = {"Option5", "Option7", "Option6", "Option9", "Option8"};
        // Options are checked in neighbouring pairs, so each one must end before the next begins,
        // and each next one must end left of Help.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            const QRect a = option(order[i])->geometry();
            const QRect b = option(order[i + 1])->geometry();
            QVERIFY2(a.right() < b.left(), order[i]);
            const QRadioButton* o = option(order[i]);
            // The whole caption fits in the option's room after its circle,
            // and the row stays left of Help.
            QVERIFY2(o->fontMetrics().horizontalAdvance(o->text()) + 17 <= o->width(), order[i]);
            QVERIFY2(b.right() < m_frame->findChild<QPushButton*>(QStringLiteral("Command6"))->x(),
                     qPrintable(QStringLiteral("%1 ends at %2, Help at %3, frame %4")
                                    .arg(QLatin1String(order[i + 1]))
                                    .arg(b.right())
                                    .arg(m_frame->findChild<QPushButton*>(QStringLiteral("Command6"))->x())
                                    .arg(m_frame->width())));
        }
    }

    void terminalModeShowsWhatWasTyped() {
        m_buffers.TerminalBuffer = "AT\r\nOK";
        m_buffers.ProgramBuffer = "Programmer ready";
        choose("Option6");
        // The CRLF in the buffer shows as one newline, so "AT\nOK" is 5 characters and the cursor
        // at 5 sits at the very end.
        QCOMPARE(shownText(), QStringLiteral("AT\nOK"));
        QCOMPARE(m_frame->notebox()->textCursor().position(), 5);
        // Program mode shows ProgramBuffer rather than the terminal text.
        choose("Option8");
        QCOMPARE(shownText(), QStringLiteral("Programmer ready"));
    }

    void notesModeRendersTheFileNotesReadOnly() {
        // Passing through HEX view first checks that going back to Notes restores the notes'
        // formatting, which HEX view never uses.
        choose("Option7");
        choose("Option5");
        QTextEdit* box = m_frame->notebox();
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(!box->acceptDrops());
        QVERIFY(shownText().startsWith(QStringLiteral("VX-14032 demo module")));
        const QTextBlock heading = box->document()->firstBlock();
        const QTextCharFormat first = heading.begin().fragment().charFormat();
        QCOMPARE(first.fontPointSize(), 20.0);
        QCOMPARE(first.fontWeight(), int(QFont::Bold));
        QCOMPARE(first.foreground().color(), QColor(0, 0, 255));
        int bullets = 0;
        for (QTextBlock b = heading; b.isValid(); b = b.next()) bullets += b.textList() ? 1 : 0;
        // The demo's notes hold four list blocks; the count walks every block from the heading to
        // the end of the document.
        QCOMPARE(bullets, 4);
        // Typing changes nothing.
        QTest::keyClicks(box, QStringLiteral("xyz"));
        QVERIFY(!shownText().contains(QStringLiteral("xyz")));
        // The layout renders the notes afresh: an edit of the notes shows after showbox.
        m_session.doc.fileNotes = "~BFresh~b";
        m_frame->showbox();
        QCOMPARE(shownText(), QStringLiteral("Fresh"));
    }
};

QTEST_MAIN(FunctionsFrameTest)
#include "functions_frame_test.moc"
