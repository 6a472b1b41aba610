/*
 * Implements the undo steps that DocumentEditor pushes. Each does its work through the editor's
 * apply* primitives. The one exception is the bitmap pixel, which changes the parameter itself and
 * then calls notifyParamChangedUnchecked. Commands that remove or overwrite content capture it
 * during redo, so undo relies on a redo having run, which QUndoStack does on push.
 */
#include "ui/edit/edit_commands.h"

#include "engine/gb_pixels.h"
#include "ui/edit/document_editor.h"

namespace kv3 {

InsertLinesCommand::InsertLinesCommand(DocumentEditor& editor, int at, std::vector<RunLine> lines, const QString& text)
    : QUndoCommand(text), m_editor(editor), m_at(at), m_lines(std::move(lines)) {}

// m_lines is passed as an lvalue, so applyInsert gets a copy and the command keeps its lines for
// the next redo.
void InsertLinesCommand::redo() { m_editor.applyInsert(m_at, m_lines); }

// The inserted lines sit at m_at..m_at+size-1; e.g. 3 lines at 5 occupy 5..7.
void InsertLinesCommand::undo() { m_editor.applyRemove(m_at, m_at + static_cast<int>(m_lines.size()) - 1); }

RemoveLinesCommand::RemoveLinesCommand(DocumentEditor& editor, int first, int last, const QString& text)
    : QUndoCommand(text), m_editor(editor), m_first(first), m_last(last) {}

// The removed lines are taken from the editor on each redo, not stored at construction.
void RemoveLinesCommand::redo() { m_removed = m_editor.applyRemove(m_first, m_last); }

void RemoveLinesCommand::undo() {
    // The lines move back into the list; m_removed is cleared until the next redo refills it.
    m_editor.applyInsert(m_first, std::move(m_removed));
    m_removed.clear();
}

ReplaceLineCommand::ReplaceLineCommand(DocumentEditor& editor, int at, RunLine line)
    : QUndoCommand(QStringLiteral("Replace Line")), m_editor(editor), m_at(at), m_line(std::move(line)) {}

// Redo and undo are the same swap. Each passes the held line in and keeps the one it displaced, so
// alternate calls flip between the two.
void ReplaceLineCommand::redo() { m_line = m_editor.applyReplace(m_at, std::move(m_line)); }

void ReplaceLineCommand::undo() { m_line = m_editor.applyReplace(m_at, std::move(m_line)); }

SetEnabledCommand::SetEnabledCommand(DocumentEditor& editor, int first, std::vector<bool> before, bool enabled)
    : QUndoCommand(enabled ? QStringLiteral("Enable") : QStringLiteral("Disable")),
      m_editor(editor),
      m_first(first),
      m_before(std::move(before)),
      m_enabled(enabled) {}

void SetEnabledCommand::redo() { m_editor.applyEnabled(m_first, std::vector<bool>(m_before.size(), m_enabled)); }

void SetEnabledCommand::undo() { m_editor.applyEnabled(m_first, m_before); }

SetLineTextCommand::SetLineTextCommand(DocumentEditor& editor, int line, Field field, std::string before,
                                       std::string after)
    : QUndoCommand(field == Field::Label ? QStringLiteral("Label") : QStringLiteral("Description")),
      m_editor(editor),
      m_line(line),
      m_field(field),
      m_before(std::move(before)),
      m_after(std::move(after)) {}

void SetLineTextCommand::redo() { apply(m_after); }

void SetLineTextCommand::undo() { apply(m_before); }

void SetLineTextCommand::apply(const std::string& text) {
    if (m_field == Field::Label)
        m_editor.applyLabel(m_line, text);
    else
        m_editor.applyDescription(m_line, text);
}

SetParamPropCommand::SetParamPropCommand(DocumentEditor& editor, int line, int param, std::size_t prop, Prop before,
                                         Prop after, bool mergeTyping)
    : QUndoCommand(QStringLiteral("Parameter")),
      m_editor(editor),
      m_line(line),
      m_param(param),
      m_prop(prop),
      m_before(std::move(before)),
      m_after(std::move(after)),
      m_merge(mergeTyping),
      m_session(editor.typingSession()) {}

void SetParamPropCommand::redo() { m_editor.applyProp(m_line, m_param, m_prop, m_after); }

void SetParamPropCommand::undo() { m_editor.applyProp(m_line, m_param, m_prop, m_before); }

// Only typing edits get an id; -1 tells QUndoStack never to merge.
int SetParamPropCommand::id() const { return m_merge ? static_cast<int>(EditCommandId::TypeParam) : -1; }

bool SetParamPropCommand::mergeWith(const QUndoCommand* other) {
    const auto* o = dynamic_cast<const SetParamPropCommand*>(other);
    if (!o || !o->m_merge || o->m_session != m_session || o->m_line != m_line || o->m_param != m_param ||
        o->m_prop != m_prop)
        return false;
    // A merge keeps this command's before and takes the newer after, so one undo returns to the
    // value from before the typing.
    m_after = o->m_after;
    return true;
}

SetBitmapPixelCommand::SetBitmapPixelCommand(DocumentEditor& editor, int line, int param, int c, int r, bool on)
    : QUndoCommand(QStringLiteral("Pixel")), m_editor(editor), m_line(line), m_param(param), m_c(c), m_r(r), m_on(on) {}

void SetBitmapPixelCommand::redo() {
    RunList& list = m_editor.doc().runList;
    if (m_line < 0 || static_cast<std::size_t>(m_line) >= list.size()) return;
    auto& params = list[static_cast<std::size_t>(m_line)].params;
    if (m_param < 0 || static_cast<std::size_t>(m_param) >= params.size()) return;
    ParamDef& p = params[static_cast<std::size_t>(m_param)];
    const auto bit = LocateGbPixel(p, m_c, m_r);
    if (!bit) return;
    // The entry index and its old value are captured on each redo, because the pixel's entry is
    // only located now.
    m_propIndex = bit->prop;
    m_before = p.prop(m_propIndex);
    SetBitmapPixel(p, m_c, m_r, m_on);
    m_editor.notifyParamChangedUnchecked(m_line, m_param);
}

void SetBitmapPixelCommand::undo() {
    RunList& list = m_editor.doc().runList;
    if (m_line < 0 || static_cast<std::size_t>(m_line) >= list.size()) return;
    auto& params = list[static_cast<std::size_t>(m_line)].params;
    // m_propIndex stays 0 when redo never located the pixel, and undo then does nothing.
    if (m_param < 0 || static_cast<std::size_t>(m_param) >= params.size() || m_propIndex == 0) return;
    params[static_cast<std::size_t>(m_param)].setProp(m_propIndex, m_before);
    m_editor.notifyParamChangedUnchecked(m_line, m_param);
}

}  // namespace kv3
