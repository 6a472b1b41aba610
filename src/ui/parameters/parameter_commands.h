#pragma once

#include <QUndoCommand>

#include <cstddef>

#include "document/model.h"

namespace kv3 {

class DocumentEditor;

/// A value edit that must not validate the line (the multi-line box): stores
/// property entry `prop` of a parameter and tells the views. Successive edits
/// of the same entry merge into one undo step until the editor's typing
/// merge ends.
class SetUncheckedPropCommand : public QUndoCommand {
public:
    SetUncheckedPropCommand(DocumentEditor& editor, int line, int param, std::size_t prop, Prop before, Prop after);

    void redo() override;
    void undo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    void store(const Prop& value);

    DocumentEditor& m_editor;
    int m_line;
    int m_param;
    std::size_t m_prop;
    Prop m_before;
    Prop m_after;
    int m_session;
};

}  // namespace kv3
