/*
 * Exercises DocumentEditor, which edits a Session's document through an undo stack and reports
 * changed rows by signals. init gives every test a fresh session and an editor over it holding
 * four text lines described a, b, c and d. Each test then edits, undoes and redoes, and checks the
 * list, the signals, the validity of jumps, the saved flag or the clipboard. m_reference builds
 * that starting list again on its own and validates it, giving the exact state a full undo must
 * bring back.
 */
#include <QSignalSpy>
#include <QTest>

#include "../engine/list_builder.h"
#include "../engine/param_builders.h"
#include "engine/validation.h"
#include "ui/edit/document_editor.h"

using namespace kv3;
using test::ListBuilder;

namespace {

// Collects each line's description, which is enough to follow inserts, removals and reorders.
std::vector<std::string> Descriptions(const Document& doc) {
    std::vector<std::string> out;
    for (const RunLine& l : doc.runList) out.push_back(l.description);
    return out;
}

}  // namespace

class DocumentEditorTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before every test slot, so each test starts from the same four lines and
    // an empty undo stack rather than from the edits of the test before.
    void init() {
        ListBuilder b;
        b.text("a").text("b").text("c").text("d");
        for (std::size_t i = 0; i < b.doc.runList.size(); ++i)
            b.doc.runList[i].description = std::string(1, char('a' + i));
        // The session is made before the editor, because the editor is given references to both
        // the session and its document.
        m_session = std::make_unique<Session>();
        m_editor = std::make_unique<DocumentEditor>(m_session->doc, *m_session);
        m_editor->replaceDocument(b.doc);
    }

    void everyEditIsOneUndoStep() {
        DocumentEditor& e = *m_editor;
        const std::vector<std::string> start = Descriptions(e.doc());
        RunLine x = e.doc().runList[0];
        x.description = "x";
        e.insertLines(1, {x, x});
        e.removeLines(3, 0);  // either order
        e.setEnabled(0, 0, false);
        e.setLabel(0, "L1");
        e.setDescription(0, "first");
        e.replaceLine(0, e.newLine(e.doc().findCommand(test::kInit)));
        QCOMPARE(e.undoStack().count(), 6);
        QCOMPARE(Descriptions(e.doc()), (std::vector<std::string>{"Init", "d"}));
        for (int i = 0; i < 6; ++i) e.undoStack().undo();
        QCOMPARE(Descriptions(e.doc()), start);
        // Undo must restore the lines in full, validation results included, and not just their
        // descriptions.
        QCOMPARE(e.doc().runList, m_reference());
        for (int i = 0; i < 6; ++i) e.undoStack().redo();
        QCOMPARE(Descriptions(e.doc()), (std::vector<std::string>{"Init", "d"}));
    }

    // Inserting one line at 2 reports (2, 1) and removing rows 0 to 1 reports (0, 2), so the
    // inserted and removed signals carry the first row and a count. Undoing that removal is
    // reported as an insert of the same two rows.
    void signalsNameTheRowsThatChanged() {
        DocumentEditor& e = *m_editor;
        QSignalSpy inserted(&e, &DocumentEditor::linesInserted);
        QSignalSpy removed(&e, &DocumentEditor::linesRemoved);
        QSignalSpy changed(&e, &DocumentEditor::linesChanged);
        e.insertLines(2, {e.doc().runList[0]});
        QCOMPARE(inserted.takeFirst(), (QList<QVariant>{2, 1}));
        e.setEnabled(1, 3, false);
        QCOMPARE(changed.takeFirst(), (QList<QVariant>{1, 3}));
        e.removeLines(0, 1);
        QCOMPARE(removed.takeFirst(), (QList<QVariant>{0, 2}));
        e.undoStack().undo();
        QCOMPARE(inserted.takeFirst(), (QList<QVariant>{0, 2}));
    }

    // A rename that takes a label away from a jump makes the jump invalid,
    // and undoing it makes the jump valid again.
    void labelChangesRevalidateTheJumpsThatNameThem() {
        ListBuilder b;
        b.jump("top").text("x").label("top").call("top").call("other");
        DocumentEditor& e = *m_editor;
        e.replaceDocument(b.doc);
        auto jumpValid = [&e](int line) { return e.doc().runList[static_cast<std::size_t>(line)].params[0].valid; };
        QVERIFY(jumpValid(0));
        QVERIFY(jumpValid(2));
        QVERIFY(!jumpValid(3));
        e.setLabel(1, "other");
        QVERIFY(!jumpValid(0));
        QVERIFY(!jumpValid(2));
        QVERIFY(jumpValid(3));
        e.undoStack().undo();
        QVERIFY(jumpValid(0));
        QVERIFY(!jumpValid(3));
        // Removing the labelled line and putting it back does the same.
        e.removeLines(1, 1);
        QVERIFY(!jumpValid(0));
        e.undoStack().undo();
        QVERIFY(jumpValid(0));
        // A jump's own target typed in the panel is checked against the index too.
        e.setParamProp(3, 0, 4, Prop("top"), true);
        QVERIFY(jumpValid(3));
        // One extra letter is enough to miss the label and make the line invalid.
        e.setParamProp(3, 0, 4, Prop("topp"), true);
        QVERIFY(!jumpValid(3));
    }

    void typingMergesUntilTheBoxLosesFocus() {
        DocumentEditor& e = *m_editor;
        // With the last argument true, edits to the same line, parameter and property merge into
        // the open step, so H, He and Hel make a single step.
        e.setParamProp(0, 0, 4, Prop("H"), true);
        e.setParamProp(0, 0, 4, Prop("He"), true);
        e.setParamProp(0, 0, 4, Prop("Hel"), true);
        QCOMPARE(e.undoStack().count(), 1);
        e.endTypingMerge();
        e.setParamProp(0, 0, 4, Prop("Hell"), true);
        QCOMPARE(e.undoStack().count(), 2);
        // A different line starts a new step even while merging is on. Edits passed false never
        // merge, so the two below become steps 4 and 5.
        e.setParamProp(1, 0, 4, Prop("other line"), true);
        QCOMPARE(e.undoStack().count(), 3);
        e.setParamProp(1, 0, 4, Prop("a choice"), false);
        e.setParamProp(1, 0, 4, Prop("another"), false);
        QCOMPARE(e.undoStack().count(), 5);
        // Undoing the two unmerged edits and the other line leaves Hell. One more undo removes the
        // step made after endTypingMerge, and the last undo removes the whole merged step, going
        // back to the a that init set.
        for (int i = 0; i < 3; ++i) e.undoStack().undo();
        QCOMPARE(e.doc().runList[0].params[0].propText(4), std::string("Hell"));
        e.undoStack().undo();
        QCOMPARE(e.doc().runList[0].params[0].propText(4), std::string("Hel"));
        e.undoStack().undo();
        QCOMPARE(e.doc().runList[0].params[0].propText(4), std::string("a"));
    }

    void bitmapPixelsFlipOneUndoStepEach() {
        ListBuilder b;
        b.text("x");
        b.doc.runList[0].params.push_back(test::Gb(2, 8, 8, "H", std::vector<int>(8, 0)));
        DocumentEditor& e = *m_editor;
        e.replaceDocument(b.doc);
        QSignalSpy params(&e, &DocumentEditor::paramChanged);
        e.setBitmapPixel(0, 1, 0, 0, true);
        e.setBitmapPixel(0, 1, 1, 0, true);
        // The first pixel gives 128 (seen after the undo below) and the second adds 64, so both
        // together give 192. Each call is one step and emits paramChanged once.
        QCOMPARE(e.doc().runList[0].params[1].propNumber(4), 192.0);
        QCOMPARE(params.count(), 2);
        e.undoStack().undo();
        QCOMPARE(e.doc().runList[0].params[1].propNumber(4), 128.0);
        // The position lies outside the bitmap, so nothing is pushed. The count stays 2 and the
        // index stays 1, which means the redo step of the second pixel was not discarded either.
        e.setBitmapPixel(0, 1, 9, 0, true);  // outside: no step
        QCOMPARE(e.undoStack().count(), 2);
        QCOMPARE(e.undoStack().index(), 1);
    }

    void savedFollowsTheCleanState() {
        DocumentEditor& e = *m_editor;
        QSignalSpy saved(&e, &DocumentEditor::savedChanged);
        QVERIFY(e.saved());
        e.setLabel(0, "A");
        QVERIFY(!e.saved());
        QVERIFY(!m_session->doc.documentSaved);
        e.undoStack().undo();
        QVERIFY(e.saved());
        e.setLabel(0, "A");
        e.markSaved();
        QVERIFY(e.saved());
        e.undoStack().undo();
        QVERIFY(!e.saved());
        // Each of the five changes so far flipped saved: edit, undo, edit, markSaved, undo. Each
        // flip emits savedChanged once.
        QCOMPARE(saved.count(), 5);
        // Setting what a line already holds is no edit: no undo step, no unsaved mark.
        e.undoStack().redo();
        // Redoing back to the step that was marked saved makes the document saved again, which is
        // the sixth signal.
        QVERIFY(e.saved());
        const int steps = e.undoStack().count();
        e.setLabel(0, "A");
        e.setDescription(0, e.doc().runList[0].description);
        e.setEnabled(0, 3, true);
        QVERIFY(e.saved());
        QCOMPARE(e.undoStack().count(), steps);
        QCOMPARE(saved.count(), 6);
    }

    // removeLines(0, 3) clears all four lines. replaceLine at 0 on the empty list then adds a line
    // instead of replacing one.
    void replaceOnAnEmptyListAppends() {
        DocumentEditor& e = *m_editor;
        e.removeLines(0, 3);
        QCOMPARE(e.lineCount(), 0);
        e.replaceLine(0, e.newLine(e.doc().findCommand(test::kInit)));
        QCOMPARE(e.lineCount(), 1);
        QCOMPARE(e.doc().runList[0].code, std::int16_t(test::kInit));
    }

    // Lines copied before another file was read are pasted by command code;
    // a code the new library lacks is left out and reported.
    void pasteAfterAnotherFileFindsCommandsByCode() {
        // The three lines are Init, text hi labelled T, and the letter command; copyLines(0, 2)
        // takes all three.
        DocumentEditor& e = *m_editor;
        ListBuilder first;
        first.line(test::kInit).text("hi").line(test::kLetterA);
        first.doc.runList[1].label = "T";
        e.replaceDocument(first.doc);
        e.copyLines(0, 2);

        ListBuilder second;  // a library in another order, without the letter command
        second.doc.library.erase(second.doc.library.begin() + second.doc.findCommand(test::kLetterA));
        std::swap(second.doc.library[10], second.doc.library[11]);  // Init and Text trade places
        e.replaceDocument(second.doc);
        // Each copied line is matched to the new library by its code. Init and Text get their new
        // command indices, the text and label come along, the letter line is counted as dropped,
        // and the whole paste is one undo step.
        const PasteResult r = e.paste(0);
        QCOMPARE(r.inserted, 2);
        QCOMPARE(r.dropped, 1);
        const RunList& list = e.doc().runList;
        QCOMPARE(list[0].code, std::int16_t(test::kInit));
        QCOMPARE(list[0].commandIndex, std::int16_t(e.doc().findCommand(test::kInit)));
        QCOMPARE(list[1].commandIndex, std::int16_t(e.doc().findCommand(test::kText)));
        QCOMPARE(list[1].params[0].propText(4), std::string("hi"));
        QCOMPARE(list[1].label, std::string("T"));
        QCOMPARE(e.undoStack().count(), 1);
    }

    void clipboardSurvivesAndPastesInOrder() {
        DocumentEditor& e = *m_editor;
        // The two ends may come in either order. Rows 1 to 3 are b, c and d, and they are pasted
        // before a in list order. The clipboard is still there afterwards for another paste.
        e.copyLines(3, 1);  // lines b, c, d
        const PasteResult r = e.paste(0);
        QCOMPARE(r.inserted, 3);
        QCOMPARE(Descriptions(e.doc()), (std::vector<std::string>{"b", "c", "d", "a", "b", "c", "d"}));
        QVERIFY(e.hasClipboard());
    }

private:
    // Builds init's list again in a session of its own and validates each of the four lines, so it
    // matches what the editor holds before any edit.
    RunList m_reference() {
        ListBuilder b;
        b.text("a").text("b").text("c").text("d");
        for (std::size_t i = 0; i < b.doc.runList.size(); ++i)
            b.doc.runList[i].description = std::string(1, char('a' + i));
        Session s;
        s.doc = b.doc;
        for (int i = 0; i < 4; ++i) ValidateLine(s.doc, s, i);
        return s.doc.runList;
    }

    // Declared before m_editor, so when the test object is destroyed the editor goes first and
    // never outlives the session it refers to.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<DocumentEditor> m_editor;
};

QTEST_MAIN(DocumentEditorTest)
#include "document_editor_test.moc"
