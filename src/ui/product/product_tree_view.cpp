/*
 * A list view with its own delegate and mouse handling that turns presses, clicks and double
 * clicks into the tree's signals. The delegate fixes every row at kRowHeight pixels and replaces
 * the style's focus frame with a dotted two-pixel frame, drawn only on group headers. A press
 * selects the row under the mouse, and a right press also asks for a menu. The release of a left
 * press reports a header click, and a double click reports a command. m_pressed and
 * m_afterDoubleClick carry state between these events, and each handler returns early while busy
 * reports a run.
 */
#include "ui/product/product_tree_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/product/product_tree_model.h"

namespace kv3 {

namespace {

/// A heavy focus rectangle on a group header, none on a command.
class TreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        const bool header = index.data(ProductTreeModel::IsHeaderRole).toBool();
        const bool focus = opt.state & QStyle::State_HasFocus;
        // Focus is cleared before base painting so the style draws no focus frame on any row; the
        // saved value decides the header frame below.
        opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        if (header && (focus || (opt.state & QStyle::State_Selected))) {
            painter->save();
            QPen pen(Qt::black, 2, Qt::DotLine);
            painter->setPen(pen);
            // Inset by one pixel so the two-pixel pen stays inside the row.
            painter->drawRect(opt.rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(ProductTreeView::kRowHeight);
        return s;
    }
};

}  // namespace

ProductTreeView::ProductTreeView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("MSFlexGrid1"));
    setAccessibleName(QStringLiteral("Product File"));
    setItemDelegate(new TreeDelegate(this));
    // Uniform sizes let the view lay out every row from one row's size, which matches the fixed
    // height the delegate gives.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    setPalette(pal);
}

void ProductTreeView::setTreeModel(ProductTreeModel* model) {
    m_model = model;
    setModel(model);
}

int ProductTreeView::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void ProductTreeView::selectRow(int row) {
    // Does nothing without a model or for an out-of-range row, so -1 from rowOfCommand is
    // harmless.
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    setCurrentIndex(m_model->index(row));
}

void ProductTreeView::mousePressEvent(QMouseEvent* event) {
    // A new press cancels the double-click marker, so the release that follows is handled as
    // usual.
    m_afterDoubleClick = false;
    if (isBusy()) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    setFocus(Qt::MouseFocusReason);
    selectRow(index.row());
    // Only a left press arms the click that the release checks; a right press selects and asks for
    // the menu but never toggles a group.
    m_pressed = event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton) emit menuRequested(index.row(), event->globalPosition().toPoint());
}

void ProductTreeView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the left button held moves the selection to each row passed over.
    if (isBusy() || !(event->buttons() & Qt::LeftButton)) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) selectRow(index.row());
}

void ProductTreeView::mouseReleaseEvent(QMouseEvent* event) {
    // m_pressed is read and cleared before any early return, so a stale press can never make a
    // later release count as a click.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    // The release after a double click is swallowed, so a double click on a header toggles it
    // once, from the first click's release, not twice.
    if (m_afterDoubleClick) {
        m_afterDoubleClick = false;
        return;
    }
    if (isBusy() || !click) return;
    const int row = currentRow();
    // Uses the current row, not the release point, so after a drag it acts on the row the
    // selection moved to.
    if (m_model && m_model->isHeader(row)) emit headerClicked(row);
}

void ProductTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click arrives as this event alone.
    m_afterDoubleClick = true;
    m_pressed = false;
    if (isBusy() || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    selectRow(index.row());
    const int row = index.row();
    // Header rows are excluded; a double click on a header gives only the first click's toggle.
    if (m_model && row >= 0 && !m_model->isHeader(row)) emit commandDoubleClicked(row);
}

void ProductTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Emits -1 when no row is current.
    emit rowEntered(current.isValid() ? current.row() : -1);
}

}  // namespace kv3
