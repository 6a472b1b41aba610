/*
 * Maps one pixel of a GB bitmap parameter to a bit in its byte properties according to the
 * orientation letter, then reads or flips that bit. GbPixelOn and both SetBitmapPixel overloads go
 * through LocateGbPixel, so drawing and editing use the same bits.
 */
#include "engine/gb_pixels.h"

#include "document/number_rules.h"

namespace kv3 {

std::optional<GbPixelBit> LocateGbPixel(const ParamDef& param, int c, int r) {
    const int w = param.gbWidth();
    const int h = param.gbHeight();
    if (c < 0 || r < 0 || c >= w || r >= h) return std::nullopt;
    const std::string letter = param.gbOrientation();
    if (letter.empty()) return std::nullopt;
    const int bytesPerRow = (w + 7) / 8;
    const int bytesPerColumn = (h + 7) / 8;
    int byte = 0;
    int mask = 0;
    switch (letter[0]) {
    case 'H':
        // With W 10, pixel (9, 2) is bitmap byte 2 x 2 + 1 = 5 with mask 128 >> 1 = 64; h takes
        // the same byte with mask 1 << 1 = 2.
        byte = bytesPerRow * r + c / 8;
        mask = 128 >> (c % 8);
        break;
    case 'h':
        byte = bytesPerRow * r + c / 8;
        mask = 1 << (c % 8);
        break;
    case 'V':
        byte = bytesPerColumn * c + r / 8;
        mask = 128 >> (r % 8);
        break;
    case 'v':
        byte = bytesPerColumn * c + r / 8;
        mask = 1 << (r % 8);
        break;
    case 'C':
    case 'c': {
        // Pixels are numbered row after row with no padding at row ends: W 10 and pixel (9, 2)
        // give n 29, byte 3 and mask 128 >> 5 = 4.
        const int n = w * r + c;
        byte = n / 8;
        mask = 128 >> (n % 8);
        break;
    }
    default: return std::nullopt;
    }
    return GbPixelBit{slot::GbByte(static_cast<std::size_t>(byte)), mask};
}

bool GbPixelOn(const ParamDef& param, int c, int r) {
    const auto bit = LocateGbPixel(param, c, r);
    if (!bit || bit->prop >= param.props.size()) return false;
    return (ToInt32(param.props[bit->prop].number()) & bit->mask) != 0;
}

bool SetBitmapPixel(ParamDef& param, int c, int r, bool on) {
    const auto bit = LocateGbPixel(param, c, r);
    if (!bit) return false;
    const std::int32_t byte = bit->prop < param.props.size() ? ToInt32(param.props[bit->prop].number()) : 0;
    const bool isSet = (byte & bit->mask) != 0;
    // The early return also means that clearing a bit whose byte is missing adds no entries.
    if (isSet == on) return false;
    // A short array from a malformed file: the bytes before this one are 0, as they read.
    while (param.props.size() < bit->prop) param.props.emplace_back(0);
    // The bit's current state is known, so adding or subtracting the mask changes that bit alone:
    // 0x41 cleared with mask 0x40 gives 0x01.
    param.setProp(bit->prop, Prop(on ? byte + bit->mask : byte - bit->mask));
    return true;
}

bool SetBitmapPixel(RunList& list, int line, int param, int c, int r, bool on) {
    if (line < 0 || static_cast<std::size_t>(line) >= list.size()) return false;
    auto& params = list[static_cast<std::size_t>(line)].params;
    if (param < 0 || static_cast<std::size_t>(param) >= params.size()) return false;
    ParamDef& p = params[static_cast<std::size_t>(param)];
    if (p.type != ParamType::GB) return false;
    return SetBitmapPixel(p, c, r, on);
}

}  // namespace kv3
