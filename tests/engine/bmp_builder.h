#pragma once

// Builds small 1-bit BMP files in memory for the bitmap tests.

#include <cstdint>
#include <string>
#include <vector>

namespace kv3::test {

struct BmpSpec {
    // Rows top to bottom; '#' is a set pixel (palette entry 0, a 0 bit), anything else clear.
    std::vector<std::string> rows;
    bool topDown = false;
    std::uint16_t bitsPerPixel = 1;
    std::uint32_t compression = 0;
    // Padding bits beyond the width are written as 0, which would read as set if they were ever read.
    bool zeroPadding = true;
};

inline void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

inline std::string BuildBmp(const BmpSpec& layout) {
    const int height = static_cast<int>(layout.rows.size());
    const int width = height ? static_cast<int>(layout.rows[0].size()) : 0;
    const int rowBytes = ((width + 7) / 8 + 3) / 4 * 4;
    const std::size_t offset = 14 + 40 + 8;
    std::string b(offset + static_cast<std::size_t>(rowBytes * height), '\0');
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, static_cast<std::uint32_t>(b.size()));
    PutU32(b, 10, static_cast<std::uint32_t>(offset));
    PutU32(b, 14, 40);
    PutU32(b, 18, static_cast<std::uint32_t>(width));
    PutU32(b, 22, static_cast<std::uint32_t>(layout.topDown ? -height : height));
    PutU16(b, 26, 1);
    PutU16(b, 28, layout.bitsPerPixel);
    PutU32(b, 30, layout.compression);
    PutU32(b, 34, static_cast<std::uint32_t>(rowBytes * height));
    PutU32(b, 46, 2);
    PutU32(b, 58, 0x00FFFFFF);  // palette: entry 0 black, entry 1 white
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const std::string& row = layout.rows[static_cast<std::size_t>(layout.topDown ? fileRow : height - 1 - fileRow)];
        for (int byte = 0; byte < rowBytes; ++byte) {
            int v = layout.zeroPadding ? 0 : 0xFF;
            for (int bit = 0; bit < 8; ++bit) {
                const int column = byte * 8 + bit;
                if (column >= width) continue;
                const int mask = 0x80 >> bit;
                if (row[static_cast<std::size_t>(column)] == '#')
                    v &= ~mask;
                else
                    v |= mask;
            }
            b[offset + static_cast<std::size_t>(fileRow * rowBytes + byte)] = static_cast<char>(v);
        }
    }
    return b;
}

}  // namespace kv3::test
