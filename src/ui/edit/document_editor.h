#pragma once

#include <QObject>
#include <QUndoStack>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/label_index.h"
#include "engine/run_context.h"

namespace kv3 {

/// What a paste did: how many lines went in, and how many clipboard lines
/// were left out because the library read since the copy lacks their command.
struct PasteResult {
    int inserted = 0;
    int dropped = 0;
};

/// The one edit layer over the document. Every change of the document goes
/// through it as one QUndoCommand on its stack; it keeps the lines' `valid`
/// flags current (through an index of labels, so a label change revalidates
/// only the jumps that name the old or the new label) and tells the views
/// exactly what changed. `documentSaved` follows the stack's clean state.
/// Validation expands TB texts with the run context's variables. It also
/// holds the LineClipboard of Cut, Copy and Paste, which outlives a document.
///
/// Line numbers are 0-based; a range is first..last inclusive. Calls with a
/// line outside the list do nothing.
class DocumentEditor : public QObject {
    Q_OBJECT
public:
    DocumentEditor(Document& doc, const RunContext& run, QObject* parent = nullptr);
    /// The undo stack says "clean" once more as it goes; by then the document
    /// may be gone, so nothing of this editor may hear it.
    ~DocumentEditor() override;

    Document& doc() { return m_doc; }
    const Document& doc() const { return m_doc; }
    QUndoStack& undoStack() { return m_undo; }
    const LabelIndex& labels() const { return m_labels; }
    int lineCount() const { return static_cast<int>(m_doc.runList.size()); }

    // Run list edits, each one undo step.
    void insertLines(int at, std::vector<RunLine> lines);
    void removeLines(int first, int last);
    /// Replaces a line; on an empty list (at == 0) the line is appended.
    void replaceLine(int at, RunLine line);
    void setEnabled(int first, int last, bool enabled);
    void setLabel(int line, std::string label);
    void setDescription(int line, std::string description);

    /// A new line of library command `commandIndex`, as the product tree inserts it.
    RunLine newLine(int commandIndex) const;

    // Parameter edits (the parameter panel).
    /// Sets property entry `prop` of parameter `param` of a line. While
    /// `mergeTyping` is true, edits of the same line, parameter and entry join
    /// one undo step until endTypingMerge().
    void setParamProp(int line, int param, std::size_t prop, Prop value, bool mergeTyping);
    /// Ends the current typing merge: the next edit starts a new undo step.
    void endTypingMerge();
    /// Sets or clears pixel (c, r) of a GB parameter: one undo step per flip.
    void setBitmapPixel(int line, int param, int c, int r, bool on);

    /// Pushes an edit built elsewhere. Its redo and undo change the document
    /// through the apply* functions below or, after changing a parameter
    /// directly, call notifyParamChanged.
    void pushCommand(QUndoCommand* command);

    // The clipboard of Cut, Copy and Paste: empty at start-up, replaced by
    // every Cut and Copy, kept by a paste and by reading another file.
    void copyLines(int first, int last);
    bool hasClipboard() const { return !m_lineClipboard.empty(); }
    /// Inserts copies of the clipboard lines at `at`, in one undo step. Lines
    /// copied before another file was read are matched to the new library by
    /// command code; lines whose code it lacks are left out.
    PasteResult paste(int at);

    /// A file was read: its document replaces the current one (the clipboard
    /// is kept) and the undo stack is cleared.
    void replaceDocument(Document doc);

    /// Undo and Redo of one step; the first line the step touched, so the
    /// view can show it (-1 when there was nothing to undo or redo).
    int undo();
    int redo();

    /// The document was written: the current state is the saved one.
    void markSaved();
    bool saved() const { return m_doc.documentSaved; }

    // Primitives for undo commands: change the document, keep the index and
    // the flags current, and signal. Not undoable by themselves.
    void applyInsert(int at, std::vector<RunLine> lines);
    std::vector<RunLine> applyRemove(int first, int last);
    RunLine applyReplace(int at, RunLine line);
    void applyEnabled(int first, const std::vector<bool>& enabled);
    void applyLabel(int line, const std::string& label);
    void applyDescription(int line, const std::string& description);
    void applyProp(int line, int param, std::size_t prop, const Prop& value);
    /// After a parameter of a line was changed in place: revalidates the line
    /// (and the index when it is a jump's label) and signals paramChanged.
    void notifyParamChanged(int line, int param);
    /// The same without validation (bitmap pixels, which validation ignores).
    void notifyParamChangedUnchecked(int line, int param);

    /// Bumped by endTypingMerge(); typing commands merge only within one.
    int typingSession() const { return m_typingSession; }

signals:
    /// Sent just before the list changes, for models that must announce it.
    void linesAboutToBeInserted(int first, int count);
    void linesAboutToBeRemoved(int first, int count);
    void aboutToReplaceDocument();
    void linesInserted(int first, int count);
    void linesRemoved(int first, int count);
    /// Label, description, enabled flag or the whole line changed.
    void linesChanged(int first, int last);
    void paramChanged(int line, int param);
    void documentReplaced();
    void savedChanged(bool saved);

private:
    bool validLine(int line) const { return line >= 0 && line < lineCount(); }
    RunLine& lineAt(int line) { return m_doc.runList[static_cast<std::size_t>(line)]; }
    void revalidateJumps(const std::vector<std::string>& labels);
    void updateSaved();
    void touch(int line) {
        if (m_touched < 0) m_touched = line;
    }
    void remapClipboard();

    Document& m_doc;
    const RunContext& m_run;
    std::vector<RunLine> m_lineClipboard;
    QUndoStack m_undo;
    LabelIndex m_labels;
    int m_typingSession = 0;
    int m_touched = -1;
    int m_libraryGeneration = 0;
    int m_clipboardGeneration = 0;
    int m_droppedSinceRemap = 0;
};

}  // namespace kv3
