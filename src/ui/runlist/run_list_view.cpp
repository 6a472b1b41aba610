#include "ui/runlist/run_list_view.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "ui/runlist/run_list_model.h"
#include "ui/window/main_layout.h"

namespace kv3 {

RunListView::RunListView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("MSFlexGrid2"));
    setAccessibleName(QStringLiteral("Run List"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setMinimumSectionSize(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    setPalette(pal);
}

void RunListView::setRunListModel(RunListModel* model) {
    m_model = model;
    setModel(model);
    connect(model, &RunListModel::labelColumnChanged, this, &RunListView::fitLabelColumn);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit rangeChanged(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        // A drag or a shifted key extends the block from where it started.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) &&
            !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
            m_anchor = cur.row();
        emit rangeChanged();
    });
    fitLabelColumn();
}

void RunListView::fitLabelColumn() {
    if (!m_model) return;
    // The cell's own text margins come on top of the label's width.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // Rounded up, not to the nearest pixel: the column must hold its widest label.
    setColumnWidth(0, (m_model->labelColumnTwips() + kTwipsPerPixel - 1) / kTwipsPerPixel + margins);
}

int RunListView::currentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

LineRange RunListView::range() const {
    const int cur = currentRow();
    if (cur < 0) return {};
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return {cur, cur};
    int lo = rows.front().row();
    int hi = lo;
    for (const QModelIndex& i : rows) {
        lo = std::min(lo, i.row());
        hi = std::max(hi, i.row());
    }
    // The current row is one end of the block; the other end is RowSel.
    const int anchor = m_anchor >= lo && m_anchor <= hi ? m_anchor : cur;
    if (anchor == lo) return {lo, hi};
    if (anchor == hi) return {hi, lo};
    return {cur, cur == lo ? hi : lo};
}

void RunListView::selectRow(int row) { selectRange(row, row); }

void RunListView::selectRange(int row, int rowSel) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    rowSel = std::clamp(rowSel, 0, m_model->rowCount() - 1);
    m_anchor = row;
    const QItemSelection block(m_model->index(std::min(row, rowSel), 0), m_model->index(std::max(row, rowSel), 1));
    selectionModel()->setCurrentIndex(m_model->index(row, 1), QItemSelectionModel::NoUpdate);
    selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    emit rangeChanged();
}

int RunListView::topRow() const { return verticalScrollBar()->value(); }

void RunListView::setTopRow(int row) { verticalScrollBar()->setValue(std::max(0, row)); }

int RunListView::visibleRowCount() const { return std::max(1, viewport()->height() / kRowHeight); }

void RunListView::mousePressEvent(QMouseEvent* event) {
    if (isBusy() || !m_model) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        // A right press moves a single selection to the row under the mouse
        // and keeps a block as it is, so the menu acts on the whole block.
        if (index.isValid() && range().count() <= 1) selectRow(index.row());
        setFocus(Qt::MouseFocusReason);
        emit menuRequested(event->globalPosition().toPoint());
        return;
    }
    // Below the last row there is nothing to select: the selection stays,
    // since what looks selected is what the commands take.
    if (!index.isValid()) return;
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier)) m_anchor = index.row();
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl would toggle the row off and leave a current line that looks unselected.
        QMouseEvent plain(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers() & ~Qt::ControlModifier,
                          event->pointingDevice());
        QTableView::mousePressEvent(&plain);
        return;
    }
    QTableView::mousePressEvent(event);
}

void RunListView::mouseMoveEvent(QMouseEvent* event) {
    if (isBusy()) return;
    QTableView::mouseMoveEvent(event);
}

void RunListView::mouseReleaseEvent(QMouseEvent* event) {
    if (!isBusy()) QTableView::mouseReleaseEvent(event);
    emit mouseReleased();
}

void RunListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isBusy() || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    if (index.column() == 0)
        emit labelEditRequested(index.row());
    else
        emit runLineRequested(index.row());
}

void RunListView::keyPressEvent(QKeyEvent* event) {
    if (isBusy()) return;
    // The keypad's Delete carries the keypad modifier and is the same key.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_model && m_model->rowCount() > 0) emit deleteRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RunListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitLabelColumn();
}

}  // namespace kv3
