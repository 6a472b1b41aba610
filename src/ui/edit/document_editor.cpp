/*
 * Public edits check their arguments, drop changes that change nothing and push one QUndoCommand.
 * The command's redo and undo call back into the apply* primitives. These change the run list,
 * keep the label index and each line's valid flag current, record the first line touched and emit
 * the matching signals. The stack's clean state drives documentSaved. A library generation, bumped
 * by replaceDocument, tells paste whether the clipboard must first be matched to a new library.
 */
#include "ui/edit/document_editor.h"

#include <algorithm>

#include "engine/gb_pixels.h"
#include "engine/validation.h"
#include "ui/edit/edit_commands.h"

namespace kv3 {

DocumentEditor::DocumentEditor(Document& doc, const RunContext& run, QObject* parent)
    : QObject(parent), m_doc(doc), m_run(run) {
    m_labels.rebuild(m_doc.runList);
    // Every change of the stack's clean state, from push, undo, redo or setClean, becomes
    // documentSaved and a savedChanged signal.
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this](bool) { updateSaved(); });
}

DocumentEditor::~DocumentEditor() { m_undo.disconnect(this); }

void DocumentEditor::insertLines(int at, std::vector<RunLine> lines) {
    // at may equal lineCount(), which appends; an empty batch pushes no step.
    if (lines.empty() || at < 0 || at > lineCount()) return;
    const QString text = lines.size() == 1 ? QStringLiteral("Insert Line") : QStringLiteral("Insert Lines");
    m_undo.push(new InsertLinesCommand(*this, at, std::move(lines), text));
}

void DocumentEditor::removeLines(int first, int last) {
    if (first > last) std::swap(first, last);
    if (!validLine(first) || !validLine(last)) return;
    m_undo.push(new RemoveLinesCommand(*this, first, last, QStringLiteral("Delete")));
}

void DocumentEditor::replaceLine(int at, RunLine line) {
    if (lineCount() == 0 && at == 0) {
        insertLines(0, {std::move(line)});
        return;
    }
    if (!validLine(at)) return;
    m_undo.push(new ReplaceLineCommand(*this, at, std::move(line)));
}

void DocumentEditor::setEnabled(int first, int last, bool enabled) {
    if (first > last) std::swap(first, last);
    if (!validLine(first) || !validLine(last)) return;
    std::vector<bool> before;
    before.reserve(static_cast<std::size_t>(last - first + 1));
    for (int i = first; i <= last; ++i) before.push_back(lineAt(i).enabled);
    // Lines already so change nothing: no undo step, no unsaved mark.
    if (std::all_of(before.begin(), before.end(), [enabled](bool b) { return b == enabled; })) return;
    m_undo.push(new SetEnabledCommand(*this, first, std::move(before), enabled));
}

void DocumentEditor::setLabel(int line, std::string label) {
    if (!validLine(line)) return;
    // An unchanged label pushes no step and leaves the saved mark alone.
    if (lineAt(line).label == label) return;
    m_undo.push(
        new SetLineTextCommand(*this, line, SetLineTextCommand::Field::Label, lineAt(line).label, std::move(label)));
}

void DocumentEditor::setDescription(int line, std::string description) {
    if (!validLine(line)) return;
    if (lineAt(line).description == description) return;
    m_undo.push(new SetLineTextCommand(*this, line, SetLineTextCommand::Field::Description, lineAt(line).description,
                                       std::move(description)));
}

RunLine DocumentEditor::newLine(int commandIndex) const {
    const auto& lib = m_doc.library;
    if (commandIndex < 0 || static_cast<std::size_t>(commandIndex) >= lib.size()) return {};
    return MakeRunLine(lib[static_cast<std::size_t>(commandIndex)], commandIndex);
}

void DocumentEditor::setParamProp(int line, int param, std::size_t prop, Prop value, bool mergeTyping) {
    if (!validLine(line)) return;
    const auto& params = lineAt(line).params;
    if (param < 0 || static_cast<std::size_t>(param) >= params.size()) return;
    Prop before = params[static_cast<std::size_t>(param)].prop(prop);
    // An equal value is skipped only when entry prop already exists; past the end it is still
    // pushed, so setProp writes the entry.
    if (before == value && prop < params[static_cast<std::size_t>(param)].props.size()) return;
    m_undo.push(new SetParamPropCommand(*this, line, param, prop, std::move(before), std::move(value), mergeTyping));
}

// A new session number keeps the next SetParamPropCommand from merging with earlier ones, since
// mergeWith requires equal sessions.
void DocumentEditor::endTypingMerge() { ++m_typingSession; }

void DocumentEditor::setBitmapPixel(int line, int param, int c, int r, bool on) {
    if (!validLine(line)) return;
    const auto& params = lineAt(line).params;
    if (param < 0 || static_cast<std::size_t>(param) >= params.size()) return;
    // A pixel that LocateGbPixel cannot place is ignored, so no empty undo step is pushed.
    if (!LocateGbPixel(params[static_cast<std::size_t>(param)], c, r)) return;
    m_undo.push(new SetBitmapPixelCommand(*this, line, param, c, r, on));
}

void DocumentEditor::pushCommand(QUndoCommand* command) { m_undo.push(command); }

void DocumentEditor::copyLines(int first, int last) {
    if (first > last) std::swap(first, last);
    if (!validLine(first) || !validLine(last)) return;
    const auto& list = m_doc.runList;
    // The lines are copied and stay in the document. The generation records which library they
    // belong to.
    m_lineClipboard.assign(list.begin() + first, list.begin() + last + 1);
    m_clipboardGeneration = m_libraryGeneration;
}

void DocumentEditor::remapClipboard() {
    // The copied lines name commands of an earlier library: find each one's
    // code in this library. Values are kept when the parameters still have
    // the same types; otherwise the line takes the command's defaults.
    std::vector<RunLine> kept;
    const Document& doc = m_doc;
    for (RunLine& line : m_lineClipboard) {
        const int c = doc.findCommand(line.code);
        if (c < 0) continue;
        const CommandDef& command = doc.library[static_cast<std::size_t>(c)];
        // Same shape means equal parameter counts and equal types at each position. Then the old
        // values stay and only the command index is updated.
        bool sameShape = command.params.size() == line.params.size();
        for (std::size_t i = 0; sameShape && i < line.params.size(); ++i)
            sameShape = command.params[i].type == line.params[i].type;
        if (sameShape) {
            line.commandIndex = static_cast<std::int16_t>(c);
            kept.push_back(std::move(line));
        } else {
            RunLine fresh = MakeRunLine(command, c);
            fresh.label = line.label;
            fresh.description = line.description;
            fresh.enabled = line.enabled;
            kept.push_back(std::move(fresh));
        }
    }
    m_lineClipboard = std::move(kept);
    // The clipboard now belongs to the current library, so the next paste does not remap again.
    m_clipboardGeneration = m_libraryGeneration;
}

PasteResult DocumentEditor::paste(int at) {
    PasteResult result;
    if (at < 0 || at > lineCount()) return result;
    // Only the first paste after a library change remaps; later ones report the saved count. E.g.
    // 5 lines copied, 2 codes missing: each paste inserts 3 and reports 2 dropped.
    if (m_clipboardGeneration != m_libraryGeneration) {
        const std::size_t before = m_lineClipboard.size();
        remapClipboard();
        result.dropped = static_cast<int>(before - m_lineClipboard.size());
        m_droppedSinceRemap = result.dropped;
    } else {
        result.dropped = m_droppedSinceRemap;
    }
    if (m_lineClipboard.empty()) return result;
    result.inserted = static_cast<int>(m_lineClipboard.size());
    // The clipboard is passed by value, so the command gets a copy and the clipboard stays for
    // further pastes.
    m_undo.push(new InsertLinesCommand(*this, at, m_lineClipboard, QStringLiteral("Paste")));
    return result;
}

void DocumentEditor::replaceDocument(Document doc) {
    emit aboutToReplaceDocument();
    m_doc = std::move(doc);
    // The new library may differ, so the clipboard is marked stale for the next paste.
    ++m_libraryGeneration;
    m_droppedSinceRemap = 0;
    m_labels.rebuild(m_doc.runList);
    const int n = lineCount();
    // Every line's valid flag is recomputed against the new document, run context and index.
    for (int i = 0; i < n; ++i) ValidateLine(m_doc, m_run, i, m_labels);
    // The read file becomes the clean, saved state. savedChanged(true) is sent unconditionally, so
    // views update even when the flag was already true.
    m_undo.clear();
    m_undo.setClean();
    m_doc.documentSaved = true;
    emit documentReplaced();
    emit savedChanged(true);
}

int DocumentEditor::undo() {
    // Reset first so touch() inside the step's apply calls records its first line; a step that
    // touches nothing leaves -1.
    m_touched = -1;
    if (!m_undo.canUndo()) return -1;
    m_undo.undo();
    return m_touched;
}

int DocumentEditor::redo() {
    m_touched = -1;
    if (!m_undo.canRedo()) return -1;
    m_undo.redo();
    return m_touched;
}

void DocumentEditor::markSaved() {
    m_undo.setClean();
    updateSaved();
}

void DocumentEditor::updateSaved() {
    const bool saved = m_undo.isClean();
    if (saved == m_doc.documentSaved) return;
    m_doc.documentSaved = saved;
    emit savedChanged(saved);
}

void DocumentEditor::revalidateJumps(const std::vector<std::string>& labels) {
    for (const std::string& label : labels)
        for (int line : m_labels.jumpsNaming(label)) ValidateLine(m_doc, m_run, line, m_labels);
}

void DocumentEditor::applyInsert(int at, std::vector<RunLine> lines) {
    if (lines.empty() || at < 0 || at > lineCount()) return;
    const int count = static_cast<int>(lines.size());
    RunList& list = m_doc.runList;
    emit linesAboutToBeInserted(at, count);
    list.insert(list.begin() + at, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    m_labels.shift(at, count);
    std::vector<std::string> appeared;
    // appeared gathers the labels the new lines bring in, so jumps that name them are rechecked.
    for (int i = at; i < at + count; ++i) m_labels.add(lineAt(i), i, &appeared);
    for (int i = at; i < at + count; ++i) ValidateLine(m_doc, m_run, i, m_labels);
    revalidateJumps(appeared);
    touch(at);
    emit linesInserted(at, count);
}

std::vector<RunLine> DocumentEditor::applyRemove(int first, int last) {
    if (first > last) std::swap(first, last);
    if (!validLine(first) || !validLine(last)) return {};
    RunList& list = m_doc.runList;
    std::vector<std::string> vanished;
    // Labels leave the index while the lines still sit at their old positions. vanished gathers
    // labels now gone, whose jumps are rechecked after the erase.
    for (int i = first; i <= last; ++i) m_labels.remove(lineAt(i), i, &vanished);
    emit linesAboutToBeRemoved(first, last - first + 1);
    std::vector<RunLine> removed(std::make_move_iterator(list.begin() + first),
                                 std::make_move_iterator(list.begin() + last + 1));
    list.erase(list.begin() + first, list.begin() + last + 1);
    // Entries after the range move up by its length; e.g. removing 3..5 shifts entries from 6 by
    // -3.
    m_labels.shift(last + 1, -(last - first + 1));
    revalidateJumps(vanished);
    touch(first);
    emit linesRemoved(first, last - first + 1);
    return removed;
}

RunLine DocumentEditor::applyReplace(int at, RunLine line) {
    if (!validLine(at)) return line;
    std::vector<std::string> changed;
    m_labels.remove(lineAt(at), at, &changed);
    // The swap hands back the old line, which the command keeps for the opposite step.
    std::swap(lineAt(at), line);
    m_labels.add(lineAt(at), at, &changed);
    ValidateLine(m_doc, m_run, at, m_labels);
    revalidateJumps(changed);
    touch(at);
    emit linesChanged(at, at);
    return line;
}

void DocumentEditor::applyEnabled(int first, const std::vector<bool>& enabled) {
    const int last = first + static_cast<int>(enabled.size()) - 1;
    if (enabled.empty() || !validLine(first) || !validLine(last)) return;
    for (std::size_t i = 0; i < enabled.size(); ++i) lineAt(first + static_cast<int>(i)).enabled = enabled[i];
    touch(first);
    emit linesChanged(first, last);
}

void DocumentEditor::applyLabel(int line, const std::string& label) {
    if (!validLine(line)) return;
    std::vector<std::string> changed;
    // Removing and re-adding around the change puts both the old and the new label in changed, so
    // jumps to either are rechecked.
    m_labels.remove(lineAt(line), line, &changed);
    lineAt(line).label = label;
    m_labels.add(lineAt(line), line, &changed);
    revalidateJumps(changed);
    touch(line);
    emit linesChanged(line, line);
}

void DocumentEditor::applyDescription(int line, const std::string& description) {
    if (!validLine(line)) return;
    lineAt(line).description = description;
    touch(line);
    emit linesChanged(line, line);
}

void DocumentEditor::applyProp(int line, int param, std::size_t prop, const Prop& value) {
    if (!validLine(line)) return;
    auto& params = lineAt(line).params;
    if (param < 0 || static_cast<std::size_t>(param) >= params.size()) return;
    // Only parameter 0 of a label-naming command is a jump target. Its index entry is removed and
    // re-added around the change so the index follows the new target.
    const bool jumpTarget = param == 0 && NamesLabel(lineAt(line).code);
    if (jumpTarget) m_labels.remove(lineAt(line), line);
    params[static_cast<std::size_t>(param)].setProp(prop, value);
    if (jumpTarget) m_labels.add(lineAt(line), line);
    ValidateLine(m_doc, m_run, line, m_labels);
    touch(line);
    emit paramChanged(line, param);
}

void DocumentEditor::notifyParamChanged(int line, int param) {
    if (!validLine(line)) return;
    // The jump's target may have changed: its index entry is rebuilt from
    // the line as it is now.
    if (NamesLabel(lineAt(line).code)) m_labels.rebuild(m_doc.runList);
    ValidateLine(m_doc, m_run, line, m_labels);
    touch(line);
    emit paramChanged(line, param);
}

void DocumentEditor::notifyParamChangedUnchecked(int line, int param) {
    if (!validLine(line)) return;
    touch(line);
    emit paramChanged(line, param);
}

}  // namespace kv3
