#pragma once

#include <QColor>
#include <QPalette>
#include <QFrame>

namespace kv3::frame_colours {

/// Window and frame background.
inline QColor Frame() { return {192, 192, 255}; }
/// The strips that carry the captions and buttons.
inline QColor Strip() { return {160, 160, 255}; }
/// `background_shape` and the mode titles.
inline QColor Panel() { return {224, 224, 224}; }

/// Paints a widget's own background in one colour.
inline void Fill(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

/// A frame of the main window: its background, a thin etched edge.
inline void StyleFrame(QFrame* frame) {
    Fill(frame, Frame());
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setLineWidth(1);
}

}  // namespace kv3::frame_colours
