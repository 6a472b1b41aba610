/*
 * Implements the one undoable value edit that skips line validation. The constructor captures the
 * before and after values and the editor's current typing session; redo and undo both write
 * through store. mergeWith folds a later edit of the same line, parameter and property entry made
 * in the same session into this command, so the first before and the latest after form one undo
 * step.
 */
#include "ui/parameters/parameter_commands.h"

#include "ui/edit/document_editor.h"

namespace kv3 {

namespace {
constexpr int kUncheckedTypingId = 0x4b10;
}  // namespace

SetUncheckedPropCommand::SetUncheckedPropCommand(DocumentEditor& editor, int line, int param, std::size_t prop,
                                                 Prop before, Prop after)
    : QUndoCommand(QStringLiteral("Parameter")),
      m_editor(editor),
      m_line(line),
      m_param(param),
      m_prop(prop),
      m_before(std::move(before)),
      m_after(std::move(after)),
      m_session(editor.typingSession()) {}

void SetUncheckedPropCommand::redo() { store(m_after); }

void SetUncheckedPropCommand::undo() { store(m_before); }

int SetUncheckedPropCommand::id() const { return kUncheckedTypingId; }

bool SetUncheckedPropCommand::mergeWith(const QUndoCommand* other) {
    const auto* o = dynamic_cast<const SetUncheckedPropCommand*>(other);
    if (!o || o->m_session != m_session || o->m_line != m_line || o->m_param != m_param || o->m_prop != m_prop)
        return false;
    m_after = o->m_after;
    return true;
}

void SetUncheckedPropCommand::store(const Prop& value) {
    RunList& list = m_editor.doc().runList;
    // A line or parameter index that no longer fits the run list makes store do nothing, so an
    // undo after the list shrank changes nothing and notifies nothing.
    if (m_line < 0 || static_cast<std::size_t>(m_line) >= list.size()) return;
    auto& params = list[static_cast<std::size_t>(m_line)].params;
    if (m_param < 0 || static_cast<std::size_t>(m_param) >= params.size()) return;
    params[static_cast<std::size_t>(m_param)].setProp(m_prop, value);
    m_editor.notifyParamChangedUnchecked(m_line, m_param);
}

}  // namespace kv3
