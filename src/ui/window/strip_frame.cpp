/*
 * Draws the main window's framed panels: a filled box whose title strip and optional bottom strip
 * are given in twips and converted to pixels, with the caption label placed inside the title
 * strip. The title strip is recomputed from the current width on each resize and paint, so it
 * follows the frame's size.
 */
#include "ui/window/strip_frame.h"

#include <QPushButton>

#include <QPainter>

namespace kv3 {

QRect ToPixels(const TwipRect& r) { return TwipsToPixels(QRect(r.left, r.top, r.width, r.height)); }

QFont WindowFont(bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(bold);
    return f;
}

QPushButton* StripButton(const QString& caption, const QString& name, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setFont(WindowFont());
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

StripFrame::StripFrame(const QString& caption, QWidget* parent) : QFrame(parent), m_caption(new QLabel(caption, this)) {
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(colours::kWindow));
    setPalette(pal);
    m_caption->setFont(WindowFont());
    // An empty caption names the label "caption"; otherwise the name is the caption text plus "
    // caption".
    m_caption->setObjectName(caption.isEmpty() ? QStringLiteral("caption") : caption + QStringLiteral(" caption"));
    setAccessibleName(caption);
}

void StripFrame::setBottomStrip(const TwipRect& strip) {
    // An unchanged strip skips the repaint.
    if (strip == m_bottom) return;
    m_bottom = strip;
    update();
}

void StripFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeCaption();
}

void StripFrame::placeCaption() {
    const QRect title = ToPixels(MainLayout::titleStrip(width() * kTwipsPerPixel));
    const int h = m_caption->sizeHint().height();
    // Six pixels from the strip's left, centred vertically at the label's size hint.
    m_caption->setGeometry(title.left() + 6, title.top() + (title.height() - h) / 2, m_caption->sizeHint().width(), h);
}

void StripFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QColor strip = QColor::fromRgb(colours::kStrip);
    p.fillRect(ToPixels(MainLayout::titleStrip(width() * kTwipsPerPixel)), strip);
    // A bottom strip with no width or no height, as by default, draws nothing.
    if (m_bottom.width > 0 && m_bottom.height > 0) p.fillRect(ToPixels(m_bottom), strip);
}

}  // namespace kv3
