/*
 * Gives assistive tools a table view of each BitmapGrid: a factory installed once answers for
 * class kv3::BitmapGrid with a table interface, and the table hands out one cell interface per
 * pixel. cellAt creates cells on first request, registers them with QAccessible and caches their
 * Ids by (row, column), so repeat lookups return the same cell; the table deletes them when it is
 * destroyed. Each cell reads its state live from the grid through a QPointer, so it reports
 * invalid instead of touching a destroyed grid. Child indexes are row-major, row * columns +
 * column, matching the events BitmapGrid posts.
 */
#include "ui/parameters/bitmap_grid_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <map>
#include <utility>

#include "ui/parameters/bitmap_grid.h"

namespace kv3 {

namespace {

class GridTableAccessible;

class GridCellAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    GridCellAccessible(BitmapGrid* grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    // False once the grid is destroyed, or when a later setBitmap made the grid smaller than this
    // cell's position.
    bool isValid() const override { return m_grid && m_row < m_grid->rows() && m_column < m_grid->columns(); }
    // A cell has no QObject of its own; it lives only as this interface.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Reaches the table through the factory, so table() and indexOfChild agree on the same object.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        // Numbers are shown from 1: column index 0, row index 2 give "Column 1, row 3".
        if (t == QAccessible::Name) return QStringLiteral("Column %1, row %2").arg(m_column + 1).arg(m_row + 1);
        if (t == QAccessible::Value) return lit() ? QStringLiteral("on") : QStringLiteral("off");
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect cell = m_grid->cellRect(m_column, m_row);
        // rect() is in screen coordinates, so the cell's widget position is mapped to global.
        return QRect(m_grid->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        // A lit pixel is reported as checked; the grid has no selection, so isSelected stays
        // false.
        s.checked = lit();
        s.focusable = true;
        // Only the grid's current cell counts as focused, and only while the grid has keyboard
        // focus.
        s.focused = m_grid->hasFocus() && m_grid->currentCell() == QPoint(m_column, m_row);
        s.disabled = !m_grid->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Goes through pressCell, so the grid emits cellToggled and StateChanged just as for a
        // mouse press; ignored on a disabled grid or invalid cell.
        if (name == pressAction() && isValid() && m_grid->isEnabled()) m_grid->pressCell(m_column, m_row);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // Space matches the grid's own key for a press.
        return name == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    bool lit() const { return m_grid->isLit(m_column, m_row); }

    QPointer<BitmapGrid> m_grid;
    int m_row;
    int m_column;
};

class GridTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTableAccessible(BitmapGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridTableAccessible() override {
        // Registered cells stay in QAccessible's registry until deleted here by Id.
        for (const auto& [key, id] : m_cells) QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    int childCount() const override { return grid()->columns() * grid()->rows(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = grid()->columns();
        if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
        // With 8 columns, index 19 is row 2, column 3.
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || child->role() != QAccessible::Cell) return -1;
        // tableCellInterface is not const, hence the cast.
        auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        // Rejects cells that belong to another table.
        if (!cell || cell->table() != this) return -1;
        return cell->rowIndex() * grid()->columns() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // childAt gets screen coordinates; the negative check is needed because division truncates
        // toward zero, while points past the right or bottom edge fall to cellAt's bounds check.
        const QPoint local = grid()->mapFromGlobal(QPoint(x, y));
        const int cell = grid()->cellPixels();
        if (local.x() < 0 || local.y() < 0 || cell <= 0) return nullptr;
        return cellAt(local.y() / cell, local.x() / cell);
    }
    QAccessibleInterface* focusChild() const override {
        if (!grid()->hasFocus()) return nullptr;
        return cellAt(grid()->currentCell().y(), grid()->currentCell().x());
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= grid()->rows() || column >= grid()->columns()) return nullptr;
        const auto key = std::make_pair(row, column);
        auto found = m_cells.find(key);
        if (found == m_cells.end()) {
            auto* cell = new GridCellAccessible(grid(), row, column);
            // Stores the Id rather than the pointer, and looks the interface up by Id on every
            // request.
            found = m_cells.emplace(key, QAccessible::registerAccessibleInterface(cell)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    // The grid has no selection, so every selection query reports none and every select or
    // unselect request is refused.
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override { return QStringLiteral("Column %1").arg(column + 1); }
    QString rowDescription(int row) const override { return QStringLiteral("Row %1").arg(row + 1); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return grid()->columns(); }
    int rowCount() const override { return grid()->rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Sizes are read live from the grid, so model-change notices need no handling.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // widget() is the BitmapGrid the factory passed to the constructor.
    BitmapGrid* grid() const { return static_cast<BitmapGrid*>(widget()); }

    // Mutable because the const cellAt fills the cache.
    mutable std::map<std::pair<int, int>, QAccessible::Id> m_cells;
};

QAccessibleInterface* GridFactory(const QString& className, QObject* object) {
    // Matches the namespaced class name Qt reports; any other object gets null, leaving it to
    // other factories or Qt's defaults.
    if (className == QLatin1String("kv3::BitmapGrid") && object && object->isWidgetType())
        return new GridTableAccessible(static_cast<BitmapGrid*>(object));
    return nullptr;
}

}  // namespace

void InstallBitmapGridAccessibility() {
    // The static initializer runs once however often this is called, so the factory is installed
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace kv3
