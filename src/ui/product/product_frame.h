#pragma once

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/window/strip_frame.h"

namespace kv3 {

class DocumentEditor;
class ProductTreeModel;
class ProductTreeView;

/// Where a command from the tree goes in the run list.
enum class TreeInsert { Above, Replace, Below };

/// The "Product File" frame (Frame1): the buttons Config, Open and Recent,
/// the product tree and the note box AvNote of the selected command.
class ProductFrame : public StripFrame {
    Q_OBJECT
public:
    ProductFrame(DocumentEditor& editor, QWidget* parent = nullptr);

    QPushButton* configButton() const { return m_config; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* recentButton() const { return m_recent; }
    ProductTreeView* tree() const { return m_tree; }
    ProductTreeModel* treeModel() const { return m_model; }
    QPlainTextEdit* avNote() const { return m_avNote; }
    QMenu* commandMenu() const { return m_commandMenu; }
    QMenu* groupMenu() const { return m_groupMenu; }

    /// Rebuilds the tree from the library and selects row 0 (a file was read).
    void documentReplaced();
    /// TreeFullHeight of the rows shown now, in twips.
    int treeFullHeight() const;
    bool hasRows() const;
    void applyLayout(const MainLayout& layout);
    /// The library index of the selected row's command; -1 when none.
    int selectedCommand() const;

    /// Opens or closes every group header.
    void setAllGroups(bool expanded);
    /// The click on a group header.
    void toggleGroup(int row);

signals:
    void insertRequested(int commandIndex, kv3::TreeInsert where);
    /// The rows changed, so the layout's tree height did.
    void treeHeightChanged();

private:
    void showNote(int row);
    void rebuildKeepingRow(int row);

    DocumentEditor& m_editor;
    QPushButton* m_config;
    QPushButton* m_open;
    QPushButton* m_recent;
    ProductTreeModel* m_model;
    ProductTreeView* m_tree;
    QPlainTextEdit* m_avNote;
    QMenu* m_commandMenu;
    QMenu* m_groupMenu;
};

}  // namespace kv3
