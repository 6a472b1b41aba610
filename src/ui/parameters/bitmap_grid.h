#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// The pixel grid of a GB parameter: one square cell per pixel, green
/// RGB (0,192,0) when lit and black when dark. A left-button press flips the
/// pressed cell and reports it; dragging paints nothing, and no further cell
/// flips until the button is released. The grid shows what it was given and
/// what its presses made of it; the owner stores the change and may correct a
/// cell with setLit. Arrow keys move the current cell and Space flips it;
/// screen readers see a table whose cells can be pressed.
class BitmapGrid : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kLit{0, 192, 0};
    static inline const QColor kDark{0, 0, 0};

    explicit BitmapGrid(QWidget* parent = nullptr);

    /// Shows the pixels of a GB parameter at `cellPixels` (at least 1) a cell
    /// and resizes the widget to fit them exactly.
    void setBitmap(const ParamDef& param, int cellPixels);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int cellPixels() const { return m_cell; }
    bool isLit(int column, int row) const;
    void setLit(int column, int row, bool lit);
    /// The cell's rectangle in widget coordinates; empty outside the grid.
    QRect cellRect(int column, int row) const;
    /// The cell last pressed or moved to with the keyboard (column, row).
    QPoint currentCell() const { return m_current; }
    /// Flips a cell as one press does (keyboard and accessibility use it).
    void pressCell(int column, int row);

signals:
    /// A press flipped cell (column, row); `on` is true when it became lit.
    void cellToggled(int column, int row, bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool contains(int column, int row) const { return column >= 0 && row >= 0 && column < m_columns && row < m_rows; }
    void flip(int column, int row);

    int m_columns = 0;
    int m_rows = 0;
    int m_cell = 1;
    std::vector<std::uint8_t> m_lit;
    QPoint m_current{0, 0};
    bool m_pressed = false;
};

}  // namespace kv3
