#pragma once

#include <QListView>

#include <functional>

namespace kv3 {

class ProductTreeModel;

/// The product tree's grid (MSFlexGrid1): a press selects the row under the
/// mouse, a click opens or closes a group, a double click on a command asks
/// for it to be inserted, a right press asks for a menu. While `busy()` says
/// a run is going on, the mouse does nothing.
class ProductTreeView : public QListView {
    Q_OBJECT
public:
    explicit ProductTreeView(QWidget* parent = nullptr);

    void setTreeModel(ProductTreeModel* model);
    ProductTreeModel* treeModel() const { return m_model; }
    int currentRow() const;
    void selectRow(int row);
    /// Pixel height of one row.
    int rowHeight() const { return kRowHeight; }

    std::function<bool()> busy;

    static constexpr int kRowHeight = 16;

signals:
    /// A left click on a group header.
    void headerClicked(int row);
    /// A double click on a command row.
    void commandDoubleClicked(int row);
    /// A right press on a row, with the press's global position.
    void menuRequested(int row, const QPoint& globalPos);
    /// The current row changed (EnterCell).
    void rowEntered(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    bool isBusy() const { return busy && busy(); }
    ProductTreeModel* m_model = nullptr;
    bool m_pressed = false;
    bool m_afterDoubleClick = false;
};

}  // namespace kv3
