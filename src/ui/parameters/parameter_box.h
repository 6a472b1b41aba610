#pragma once

#include <cstdint>

class QPainter;

namespace kv3 {

/// A colour stored as 0xBBGGRR (blue in the high byte), as command files keep them.
struct BgrColour {
    std::uint32_t value = 0;
    int red() const { return static_cast<int>(value & 0xFF); }
    int green() const { return static_cast<int>((value >> 8) & 0xFF); }
    int blue() const { return static_cast<int>((value >> 16) & 0xFF); }
};

/// One row's background box, in pixels: a polygon of eight corners with
/// 2-pixel chamfers, filled with `colour` and outlined in black, 1 pixel wide.
void DrawParameterBox(QPainter& painter, BgrColour colour, int x, int y, int w, int h);

}  // namespace kv3
