/*
 * Maps a pixel of a GB parameter's bitmap to the property entry and bit that hold it, and reads or
 * changes that bit through the same mapping. Pixel bytes start at entry 4 and are stored back as
 * numbers.
 */
#include "engine/bitmap_grid.h"

#include "document/number_rules.h"

namespace kv3 {

std::optional<GridPixelBit> BitmapGridPixel(int width, int height, char letter, int c, int r) {
    if (width <= 0 || height <= 0 || c < 0 || r < 0 || c >= width || r >= height) return std::nullopt;
    // Under H and h, rows are padded to whole bytes, and under V and v columns are. Width 10 gives
    // 2 bytes across, so pixel c 9, r 1 under H is entry 4 + 2 + 1 = 7, mask 64.
    const int bytesAcross = (width + 7) / 8;
    const int bytesDown = (height + 7) / 8;
    switch (letter) {
    case 'H': return GridPixelBit{4 + bytesAcross * r + c / 8, 128 >> (c % 8)};
    case 'h': return GridPixelBit{4 + bytesAcross * r + c / 8, 1 << (c % 8)};
    case 'V': return GridPixelBit{4 + bytesDown * c + r / 8, 128 >> (r % 8)};
    case 'v': return GridPixelBit{4 + bytesDown * c + r / 8, 1 << (r % 8)};
    case 'C':
    case 'c': {
        // C and c share one stream with no padding. With width 10, pixel c 2, r 1 is bit 12: entry
        // 5, mask 8.
        const int n = width * r + c;
        return GridPixelBit{4 + n / 8, 128 >> (n % 8)};
    }
    default: return std::nullopt;
    }
}

std::optional<GridPixelBit> BitmapGridPixel(const ParamDef& param, int c, int r) {
    // An empty letter entry becomes a NUL character, which maps to nothing.
    const std::string letter = param.propText(3);
    return BitmapGridPixel(ToInt16(param.propNumber(1)), ToInt16(param.propNumber(2)),
                           letter.empty() ? '\0' : letter[0], c, r);
}

namespace {

int ByteAt(const ParamDef& param, int index) {
    const double v = param.propNumber(static_cast<std::size_t>(index));
    // A value outside 0..255 counts as 0, and fractions are cut: 3.7 gives 3.
    return v >= 0 && v <= 255 ? static_cast<int>(v) : 0;
}

}  // namespace

bool BitmapPixelOn(const ParamDef& param, int c, int r) {
    const auto bit = BitmapGridPixel(param, c, r);
    return bit && (ByteAt(param, bit->propIndex) & bit->mask) != 0;
}

bool SetBitmapPixel(ParamDef& param, int c, int r, bool on) {
    const auto bit = BitmapGridPixel(param, c, r);
    if (!bit) return false;
    int byte = ByteAt(param, bit->propIndex);
    byte = on ? (byte | bit->mask) : (byte & ~bit->mask);
    param.setProp(static_cast<std::size_t>(bit->propIndex), Prop(byte));
    return true;
}

}  // namespace kv3
