#pragma once

#include <QRect>

namespace kv3 {

/// Layout measures are twips (1/1440 inch); the window shows 15 to a logical pixel.
inline constexpr int kTwipsPerPixel = 15;

/// Twips to the nearest pixel. 15 is odd, so there is no tie to break;
/// negative positions (a frame's edge above its parent) round like positive ones.
constexpr int TwipsToPixels(int twips) {
    constexpr int half = kTwipsPerPixel / 2;
    return twips >= 0 ? (twips + half) / kTwipsPerPixel : -((-twips + half) / kTwipsPerPixel);
}

/// A twip rectangle in pixels. Each edge is rounded, not the size, so that
/// rectangles that abut in twips still abut in pixels and a size never drifts
/// from its edges.
inline QRect TwipsToPixels(const QRect& twips) {
    const int left = TwipsToPixels(twips.x());
    const int top = TwipsToPixels(twips.y());
    return {left, top, TwipsToPixels(twips.x() + twips.width()) - left,
            TwipsToPixels(twips.y() + twips.height()) - top};
}

}  // namespace kv3
