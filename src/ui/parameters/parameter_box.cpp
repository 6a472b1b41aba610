/*
 * Draws a parameter box from (x, y) to (x + w, y + h) with each corner cut by 2 pixels, filled
 * with the given BGR colour and outlined in black.
 */
#include "ui/parameters/parameter_box.h"

#include <QPainter>
#include <QPolygon>

namespace kv3 {

void DrawParameterBox(QPainter& painter, BgrColour colour, int x, int y, int w, int h) {
    const QPolygon corners({QPoint(x + 2, y), QPoint(x + w - 2, y), QPoint(x + w, y + 2), QPoint(x + w, y + h - 2),
                            QPoint(x + w - 2, y + h), QPoint(x + 2, y + h), QPoint(x, y + h - 2), QPoint(x, y + 2)});
    // Saved and restored so the caller's pen, brush and render hints survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(colour.red(), colour.green(), colour.blue()));
    painter.drawPolygon(corners);
    painter.restore();
}

}  // namespace kv3
