/*
 * Keeps a row-major copy of a GB parameter's pixels and shows it as square cells that a mouse
 * press, Space or the accessibility press action flips. All three routes reach flip, which moves
 * the current cell, stores the new state through setLit (repainting only that cell), emits
 * cellToggled and, while an assistive tool listens, posts StateChanged for child row * columns +
 * column, the index the accessible table uses. Until setBitmap runs the grid has zero columns and
 * rows, so every cell call returns early. m_pressed stops further flips while the left button is
 * held.
 */
#include "ui/parameters/bitmap_grid.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "document/number_rules.h"
#include "engine/gb_pixels.h"
#include "ui/parameters/bitmap_grid_accessible.h"

namespace kv3 {

namespace {
// Grid lines only where cells are large enough to keep a visible pixel inside.
constexpr int kMinCellForLines = 5;
const QColor kLine{96, 96, 96};
}  // namespace

BitmapGrid::BitmapGrid(QWidget* parent) : QWidget(parent) {
    // Installed before any accessible interface for this widget is asked for; repeated calls
    // install the factory only once.
    InstallBitmapGridAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills every cell in the dirty rectangle and the widget is exactly the grid's
    // size, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Negative sizes from the parameter give an empty grid, and a cell size below 1 becomes 1, so
// later divisions by m_cell never divide by zero.
void BitmapGrid::setBitmap(const ParamDef& param, int cellPixels) {
    m_columns = std::max(0, param.gbWidth());
    m_rows = std::max(0, param.gbHeight());
    m_cell = std::max(1, cellPixels);
    m_lit.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows), 0);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            if (GbPixelOn(param, c, r)) m_lit[static_cast<std::size_t>(r * m_columns + c)] = 1;
    // Reset because the old current cell may lie outside the new size.
    m_current = QPoint(0, 0);
    setFixedSize(m_columns * m_cell, m_rows * m_cell);
    update();
}

bool BitmapGrid::isLit(int column, int row) const {
    return contains(column, row) && m_lit[static_cast<std::size_t>(row * m_columns + column)] != 0;
}

void BitmapGrid::setLit(int column, int row, bool lit) {
    // No repaint when the cell is outside the grid or already in that state.
    if (!contains(column, row) || isLit(column, row) == lit) return;
    m_lit[static_cast<std::size_t>(row * m_columns + column)] = lit ? 1 : 0;
    update(cellRect(column, row));
}

QRect BitmapGrid::cellRect(int column, int row) const {
    // Empty outside the grid, so update() on a stale cell repaints nothing.
    if (!contains(column, row)) return {};
    return {column * m_cell, row * m_cell, m_cell, m_cell};
}

void BitmapGrid::pressCell(int column, int row) {
    if (!contains(column, row)) return;
    flip(column, row);
}

void BitmapGrid::flip(int column, int row) {
    // Set first so the focus frame follows the flipped cell.
    m_current = QPoint(column, row);
    const bool on = !isLit(column, row);
    setLit(column, row, on);
    emit cellToggled(column, row, on);
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::StateChanged);
        changed.setChild(row * m_columns + column);
        QAccessible::updateAccessibility(&changed);
    }
}

void BitmapGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    // Repaints only the cells the dirty rectangle touches: with 10-pixel cells, left 25 and right
    // 44 give columns 2 to 4.
    const int firstColumn = std::max(0, dirty.left() / m_cell);
    const int lastColumn = std::min(m_columns - 1, dirty.right() / m_cell);
    const int firstRow = std::max(0, dirty.top() / m_cell);
    const int lastRow = std::min(m_rows - 1, dirty.bottom() / m_cell);
    const bool lines = m_cell >= kMinCellForLines;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const QRect cell = cellRect(c, r);
            painter.fillRect(cell, isLit(c, r) ? kLit : kDark);
            if (lines) {
                painter.setPen(kLine);
                painter.drawLine(cell.topRight(), cell.bottomRight());
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
            }
        }
    }
    if (hasFocus() && contains(m_current.x(), m_current.y())) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        // Inset by one pixel so the 1-pixel dotted frame stays inside the cell.
        painter.drawRect(cellRect(m_current.x(), m_current.y()).adjusted(0, 0, -1, -1));
    }
}

void BitmapGrid::mousePressEvent(QMouseEvent* event) {
    if (m_pressed || event->button() != Qt::LeftButton || m_cell <= 0) return;
    const QPoint at = event->position().toPoint();
    const int column = at.x() / m_cell;
    const int row = at.y() / m_cell;
    // Integer division truncates toward zero, so x = -3 would give column 0; the negative check
    // keeps such points out.
    if (at.x() < 0 || at.y() < 0 || !contains(column, row)) return;
    const QPoint previous = m_current;
    flip(column, row);
    m_pressed = true;
    // Erases the focus frame from the previous current cell; setLit already repainted the new one.
    update(cellRect(previous.x(), previous.y()));
}

// Each physical press flips, also the second press of a double click.
void BitmapGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void BitmapGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressed = false;
}

void BitmapGrid::keyPressEvent(QKeyEvent* event) {
    QPoint next = m_current;
    switch (event->key()) {
    case Qt::Key_Left: next.rx() -= 1; break;
    case Qt::Key_Right: next.rx() += 1; break;
    case Qt::Key_Up: next.ry() -= 1; break;
    case Qt::Key_Down: next.ry() += 1; break;
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding Space flips the cell once.
        if (!event->isAutoRepeat()) pressCell(m_current.x(), m_current.y());
        return;
    // Other keys go to QWidget, which leaves them to the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    // Movement stops at the edges; it does not wrap.
    if (!contains(next.x(), next.y())) return;
    const QPoint previous = m_current;
    m_current = next;
    update(cellRect(previous.x(), previous.y()));
    update(cellRect(next.x(), next.y()));
    // Reports the new current cell as the focused child, at the same row-major index.
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(next.y() * m_columns + next.x());
        QAccessible::updateAccessibility(&focus);
    }
}

}  // namespace kv3
