#pragma once

#include <QUndoCommand>

#include <string>
#include <vector>

#include "document/model.h"

namespace kv3 {

class DocumentEditor;

/// Undo ids of the commands that merge.
enum class EditCommandId : int { TypeParam = 0x4b01 };

/// Lines put into the run list (insert from the tree, paste).
class InsertLinesCommand : public QUndoCommand {
public:
    InsertLinesCommand(DocumentEditor& editor, int at, std::vector<RunLine> lines, const QString& text);
    void redo() override;
    void undo() override;

private:
    DocumentEditor& m_editor;
    int m_at;
    std::vector<RunLine> m_lines;
};

/// Lines taken out (Delete, Cut); undo puts the very same lines back.
class RemoveLinesCommand : public QUndoCommand {
public:
    RemoveLinesCommand(DocumentEditor& editor, int first, int last, const QString& text);
    void redo() override;
    void undo() override;

private:
    DocumentEditor& m_editor;
    int m_first;
    int m_last;
    std::vector<RunLine> m_removed;
};

class ReplaceLineCommand : public QUndoCommand {
public:
    ReplaceLineCommand(DocumentEditor& editor, int at, RunLine line);
    void redo() override;
    void undo() override;

private:
    DocumentEditor& m_editor;
    int m_at;
    RunLine m_line;  // the line that is not in the list at the moment
};

class SetEnabledCommand : public QUndoCommand {
public:
    SetEnabledCommand(DocumentEditor& editor, int first, std::vector<bool> before, bool enabled);
    void redo() override;
    void undo() override;

private:
    DocumentEditor& m_editor;
    int m_first;
    std::vector<bool> m_before;
    bool m_enabled;
};

/// A label or a description: both a text of one line.
class SetLineTextCommand : public QUndoCommand {
public:
    enum class Field { Label, Description };
    SetLineTextCommand(DocumentEditor& editor, int line, Field field, std::string before, std::string after);
    void redo() override;
    void undo() override;

private:
    void apply(const std::string& text);
    DocumentEditor& m_editor;
    int m_line;
    Field m_field;
    std::string m_before;
    std::string m_after;
};

/// One property entry of one parameter. Typing into one box merges into one
/// command until the box loses the focus.
class SetParamPropCommand : public QUndoCommand {
public:
    SetParamPropCommand(DocumentEditor& editor, int line, int param, std::size_t prop, Prop before, Prop after,
                        bool mergeTyping);
    void redo() override;
    void undo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    DocumentEditor& m_editor;
    int m_line;
    int m_param;
    std::size_t m_prop;
    Prop m_before;
    Prop m_after;
    bool m_merge;
    int m_session;
};

/// One pixel of a GB parameter; undo restores the byte it changed.
class SetBitmapPixelCommand : public QUndoCommand {
public:
    SetBitmapPixelCommand(DocumentEditor& editor, int line, int param, int c, int r, bool on);
    void redo() override;
    void undo() override;

private:
    DocumentEditor& m_editor;
    int m_line;
    int m_param;
    int m_c;
    int m_r;
    bool m_on;
    std::size_t m_propIndex = 0;
    Prop m_before;
};

}  // namespace kv3
