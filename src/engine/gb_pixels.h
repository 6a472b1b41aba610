#pragma once

#include <cstddef>
#include <optional>

#include "document/model.h"

namespace kv3 {

/// Where one pixel of a GB bitmap lives: the property entry of its byte and
/// the bit mask within it.
struct GbPixelBit {
    std::size_t prop = 0;
    int mask = 0;
    bool operator==(const GbPixelBit&) const = default;
};

/// The byte and bit of pixel (column c, row r), both from 0 at the top left,
/// of a GB parameter, by its orientation letter (entry 3):
///   H  byte 4 + ceil(W/8) r + c div 8, mask 128 >> (c mod 8)
///   h  the H byte, mask 1 << (c mod 8)
///   V  byte 4 + ceil(R/8) c + r div 8, mask 128 >> (r mod 8)
///   v  the V byte, mask 1 << (r mod 8)
///   C, c  n = W r + c: byte 4 + n div 8, mask 128 >> (n mod 8)
/// The same mapping serves drawing and editing. nullopt for another letter or
/// a pixel outside the W x R bitmap.
std::optional<GbPixelBit> LocateGbPixel(const ParamDef& param, int c, int r);

/// Whether pixel (c, r) is set; false when it has no bit or its byte is
/// missing from a short property array.
bool GbPixelOn(const ParamDef& param, int c, int r);

/// Sets (on) or clears the bit of pixel (c, r), leaving the byte's other bits
/// as they are. A byte missing from a short property array counts as 0 and is
/// added (with 0 for any missing byte before it) only when the bit must be
/// set. True when an entry changed; a letter other than H h V v C c, or a
/// pixel outside the bitmap, changes nothing.
bool SetBitmapPixel(ParamDef& param, int c, int r, bool on);

/// SetBitmapPixel on parameter `param` of run line `line`; false (nothing
/// changed) when the line, the parameter or the pixel does not exist or the
/// parameter is not a GB.
bool SetBitmapPixel(RunList& list, int line, int param, int c, int r, bool on);

}  // namespace kv3
