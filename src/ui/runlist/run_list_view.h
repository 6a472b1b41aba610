#pragma once

#include <QTableView>

#include <functional>

namespace kv3 {

class RunListModel;

/// The selected block of the run list: the current row (where the mouse went
/// down, `Row`) and the other end (`RowSel`). -1 for both when nothing is selected.
struct LineRange {
    int row = -1;
    int rowSel = -1;
    int first() const { return row < rowSel ? row : rowSel; }
    int last() const { return row < rowSel ? rowSel : row; }
    int count() const { return row < 0 ? 0 : last() - first() + 1; }
    bool operator==(const LineRange&) const = default;
};

/// The run list view (MSFlexGrid2): whole rows, selected as one block from
/// the row where the mouse went down to the row where it went up. While
/// `busy()` says a run is going on it ignores the mouse (the run itself moves
/// the selection through selectRow).
class RunListView : public QTableView {
    Q_OBJECT
public:
    explicit RunListView(QWidget* parent = nullptr);

    void setRunListModel(RunListModel* model);
    LineRange range() const;
    int currentRow() const;
    /// Selects one row and makes it current (no scrolling).
    void selectRow(int row);
    /// Selects rows row..rowSel with `row` current.
    void selectRange(int row, int rowSel);
    int topRow() const;
    void setTopRow(int row);
    /// Whole rows the view shows.
    int visibleRowCount() const;
    /// FitLabelColumn: column 0 to the model's label width.
    void fitLabelColumn();

    std::function<bool()> busy;

    static constexpr int kRowHeight = 17;  // 255 twips

signals:
    /// A right press, after the selection rule applied.
    void menuRequested(const QPoint& globalPos);
    void runLineRequested(int row);
    void labelEditRequested(int row);
    void deleteRequested();
    /// A mouse button went up over the view (refreshes the HEX view).
    void mouseReleased();
    /// The current row or the block changed.
    void rangeChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isBusy() const { return busy && busy(); }
    RunListModel* m_model = nullptr;
    int m_anchor = -1;
};

}  // namespace kv3
