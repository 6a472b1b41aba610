/*
 * Shows the product file's command library as a tree, with a read-only note pane and three strip
 * buttons. Tree rows map to library indices through rowToCommand, which is negative for rows with
 * no command. Entering a row shows that command's notes, and the context menus and double-click
 * emit insertRequested. Group headers toggle the expanded flag on library entries and rebuild the
 * model, and each rebuild is followed by treeHeightChanged so the owner can call applyLayout
 * again.
 */
#include "ui/product/product_frame.h"

#include "comms/latin1.h"
#include "ui/edit/document_editor.h"
#include "ui/product/product_tree_model.h"
#include "ui/product/product_tree_view.h"
#include "ui/window/main_layout.h"

namespace kv3 {

ProductFrame::ProductFrame(DocumentEditor& editor, QWidget* parent)
    : StripFrame(QStringLiteral("Product File"), parent),
      m_editor(editor),
      m_config(StripButton(QStringLiteral("Config"), QStringLiteral("Command10"), QStringLiteral("Setup ports and USB"),
                           this)),
      m_open(StripButton(QStringLiteral("Open"), QStringLiteral("Command1"),
                         QStringLiteral("Open an existing kv3 file"), this)),
      m_recent(StripButton(QStringLiteral("Recent"), QStringLiteral("Command2"),
                           QStringLiteral("Open a recent kv3 file"), this)),
      m_model(new ProductTreeModel(editor.doc(), this)),
      m_tree(new ProductTreeView(this)),
      m_avNote(new QPlainTextEdit(this)),
      m_commandMenu(new QMenu(this)),
      m_groupMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("Frame1"));
    m_tree->setTreeModel(m_model);
    m_avNote->setObjectName(QStringLiteral("AvNote"));
    m_avNote->setAccessibleName(QStringLiteral("Command note"));
    m_avNote->setReadOnly(true);
    m_avNote->setFont(WindowFont(false));

    m_commandMenu->setObjectName(QStringLiteral("popupcmd"));
    // Adds a menu action with an object name and connects its triggered signal to any callable,
    // member or lambda.
    auto add = [this](QMenu* menu, const QString& text, const QString& name, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Every insert path goes through here: with no selection, or a selected row that is not a
    // command, nothing is emitted.
    auto insert = [this](TreeInsert where) {
        const int c = selectedCommand();
        if (c >= 0) emit insertRequested(c, where);
    };
    add(m_commandMenu, QStringLiteral("Insert Above >"), QStringLiteral("popupabove"),
        [insert] { insert(TreeInsert::Above); });
    add(m_commandMenu, QStringLiteral("Replace Line >"), QStringLiteral("popupreplace"),
        [insert] { insert(TreeInsert::Replace); });
    add(m_commandMenu, QStringLiteral("Insert Below >"), QStringLiteral("popupbelow"),
        [insert] { insert(TreeInsert::Below); });
    m_groupMenu->setObjectName(QStringLiteral("popupcmd2"));
    add(m_groupMenu, QStringLiteral("Collapse all"), QStringLiteral("popupcmd2col"), [this] { setAllGroups(false); });
    add(m_groupMenu, QStringLiteral("Expand all"), QStringLiteral("popupcmd2exp"), [this] { setAllGroups(true); });

    connect(m_tree, &ProductTreeView::rowEntered, this, &ProductFrame::showNote);
    connect(m_tree, &ProductTreeView::headerClicked, this, &ProductFrame::toggleGroup);
    connect(m_tree, &ProductTreeView::commandDoubleClicked, this, [insert](int) { insert(TreeInsert::Below); });
    connect(m_tree, &ProductTreeView::menuRequested, this,
            [this](int row, const QPoint& pos) { (m_model->isHeader(row) ? m_groupMenu : m_commandMenu)->popup(pos); });
}

int ProductFrame::selectedCommand() const { return m_model->rowToCommand(m_tree->currentRow()); }

void ProductFrame::showNote(int row) {
    const int c = m_model->rowToCommand(row);
    if (c < 0) {
        m_avNote->clear();
        return;
    }
    // The notes are converted by Latin1Text before display.
    const std::string& notes = m_editor.doc().library[static_cast<std::size_t>(c)].notes;
    m_avNote->setPlainText(Latin1Text(notes));
}

void ProductFrame::rebuildKeepingRow(int row) {
    m_model->rebuild();
    // The old row is clamped to the new last row; for example, row 12 after a rebuild that leaves
    // 8 rows selects row 7.
    m_tree->selectRow(std::min(row, m_model->rowCount() - 1));
    emit treeHeightChanged();
}

void ProductFrame::documentReplaced() {
    m_model->rebuild();
    m_tree->selectRow(0);
    // An empty document has no row to show a note for, so the previous document's note is cleared
    // here.
    if (m_model->rowCount() == 0) m_avNote->clear();
    emit treeHeightChanged();
}

void ProductFrame::toggleGroup(int row) {
    const int c = m_model->rowToCommand(row);
    // Only header rows that map to a library entry toggle; clicks reported on other rows are
    // ignored.
    if (c < 0 || !m_model->isHeader(row)) return;
    CommandDef& cmd = m_editor.doc().library[static_cast<std::size_t>(c)];
    cmd.expanded = !cmd.expanded;
    rebuildKeepingRow(row);
}

void ProductFrame::setAllGroups(bool expanded) {
    const int row = m_tree->currentRow();
    for (CommandDef& cmd : m_editor.doc().library)
        if (IsGroupHeaderCode(cmd.code)) cmd.expanded = expanded;
    // The header that was clicked keeps its row; after collapsing, a command
    // row may no longer exist, so its group's header is selected instead.
    const int c = m_model->rowToCommand(row);
    // The row was mapped to a command before this rebuild, because row numbers are only valid for
    // the old layout.
    m_model->rebuild();
    int newRow = m_model->rowOfCommand(c);
    // Walks back from c to the nearest earlier group header. For example, with command 7 hidden
    // under the header at entry 4, entries 6 and 5 are skipped and the header's row is taken. A
    // negative c skips the loop.
    for (int i = c; newRow < 0 && i >= 0; --i)
        if (IsGroupHeaderCode(m_editor.doc().library[static_cast<std::size_t>(i)].code))
            newRow = m_model->rowOfCommand(i);
    // Any case still without a row falls back to the first row.
    m_tree->selectRow(std::max(0, newRow));
    emit treeHeightChanged();
}

int ProductFrame::treeFullHeight() const { return TreeFullHeight(m_tree->rowHeight(), m_model->rowCount()); }

bool ProductFrame::hasRows() const { return m_model->rowCount() > 0; }

void ProductFrame::applyLayout(const MainLayout& l) {
    m_config->setGeometry(ToPixels(l.productButtons[0]));
    m_open->setGeometry(ToPixels(l.productButtons[1]));
    m_recent->setGeometry(ToPixels(l.productButtons[2]));
    // The tree is sized in whole rows plus its frame, so no half row shows.
    QRect tree = ToPixels(l.tree);
    // The frame width is added above and below, because the layout's tree height covers the rows
    // alone.
    tree.setHeight(tree.height() + 2 * m_tree->frameWidth());
    m_tree->setGeometry(tree);
    m_tree->setVerticalScrollBarPolicy(l.treeScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_tree->setVisible(l.treeVisible);
    m_avNote->setGeometry(ToPixels(l.avNote));
    // The note pane is shown and hidden together with the tree.
    m_avNote->setVisible(l.treeVisible);
}

}  // namespace kv3
