/*
 * Paints the parameter rows' background: the constructor gives the widget a filled window colour,
 * setBoxes replaces the box list and schedules a repaint, and each paint draws every box in list
 * order through DrawParameterBox.
 */
#include "ui/parameters/parameter_surface.h"

#include <QPainter>

#include "ui/common/colours.h"

namespace kv3 {

ParameterSurface::ParameterSurface(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("parpic"));
    setAccessibleName(QStringLiteral("Parameters"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(colours::kWindow));
    setPalette(pal);
}

void ParameterSurface::setBoxes(std::vector<Box> boxes) {
    m_boxes = std::move(boxes);
    update();
}

void ParameterSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const Box& b : m_boxes)
        DrawParameterBox(painter, b.colour, b.pixels.x(), b.pixels.y(), b.pixels.width(), b.pixels.height());
}

}  // namespace kv3
