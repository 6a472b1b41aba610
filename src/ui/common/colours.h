#pragma once

#include <QColor>
#include <QFrame>
#include <QPalette>

namespace kv3::colours {

/// The window and its frames: RGB (192,192,255).
inline constexpr QRgb kWindow = 0xC0C0FF;
/// The strips that carry captions and buttons: RGB (160,160,255).
inline constexpr QRgb kStrip = 0xA0A0FF;
/// `background_shape` and the mode titles: RGB (224,224,224).
inline constexpr QRgb kPanel = 0xE0E0E0;

/// Paints a widget's own background in one colour.
inline void Fill(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

/// A frame of the main window: its background, a thin etched edge.
inline void StyleFrame(QFrame* frame) {
    Fill(frame, QColor::fromRgb(kWindow));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setLineWidth(1);
}

}  // namespace kv3::colours
