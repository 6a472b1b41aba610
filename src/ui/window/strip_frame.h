#pragma once

#include <QFrame>
#include <QLabel>

#include "ui/common/colours.h"
#include "ui/window/main_layout.h"

class QPushButton;

namespace kv3 {

/// Converts a twip rectangle to logical pixels (edges rounded as TwipsToPixels).
QRect ToPixels(const TwipRect& r);

/// The main window's framed area: background RGB (192,192,255), a title strip
/// RGB (160,160,255) with the frame's caption at its left, and optionally a
/// bottom strip. Every frame of the main window is one of these.
class StripFrame : public QFrame {
    Q_OBJECT
public:
    explicit StripFrame(const QString& caption, QWidget* parent = nullptr);

    QLabel* captionLabel() const { return m_caption; }
    /// Places the caption in the title strip by its size (after its text changed).
    void placeCaption();
    /// A strip along the frame's bottom, in frame twips; an empty rect removes it.
    void setBottomStrip(const TwipRect& strip);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_caption;
    TwipRect m_bottom;
};

/// The font of the main window's captions and grids: Arial 8.25 point, bold
/// unless `bold` is false.
QFont WindowFont(bool bold = true);

/// A button of a frame's top strip in the window font, named for scripts
/// and screen readers by `name` and its caption; `tip` may be empty.
QPushButton* StripButton(const QString& caption, const QString& name, const QString& tip, QWidget* parent);

}  // namespace kv3
