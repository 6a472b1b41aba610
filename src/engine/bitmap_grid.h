#pragma once

#include <optional>

#include "document/model.h"

namespace kv3 {

/// Where one pixel of a GB parameter lives: the property entry that holds its
/// byte (4 onward) and the bit within that byte.
struct GridPixelBit {
    int propIndex = 0;
    int mask = 0;
    bool operator==(const GridPixelBit&) const = default;
};

/// The byte and bit of pixel (column c, row r) of a W x R bitmap with the
/// given orientation letter, counted from 0 at the top left:
///  - H: rows of horizontal bytes, the leftmost pixel in the high bit;
///  - V: columns of vertical bytes, the top pixel in the high bit;
///  - C, c: one continuous stream row after row, high bit first;
///  - h, v: the byte order of H and V with the low bit for the leftmost (h)
///    or topmost (v) pixel, so that drawing and editing read the same bytes.
/// nullopt for another letter, a non-positive size or a pixel outside it.
std::optional<GridPixelBit> BitmapGridPixel(int width, int height, char letter, int c, int r);

/// The mapping for a GB parameter's own W (entry 1), R (entry 2) and letter (entry 3).
std::optional<GridPixelBit> BitmapGridPixel(const ParamDef& param, int c, int r);

/// Whether the pixel is set; false for a pixel that has no bit or whose byte is missing.
bool BitmapPixelOn(const ParamDef& param, int c, int r);

/// Sets or clears the pixel's bit and stores the byte back as a number.
/// Returns false and changes nothing when the pixel has no bit.
bool SetBitmapPixel(ParamDef& param, int c, int r, bool on);

}  // namespace kv3
