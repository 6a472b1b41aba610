/*
 * Reads a one-bit-per-pixel, uncompressed BMP image held in memory into a BitmapPixels grid.
 * ParseBmp checks the headers and reads their little-endian fields through U32At and U16At. It
 * then walks the stored rows, maps each one to its top-down row and sets the pixels whose stored
 * bit is 0. StoredRowBytes gives the parser and the BitmapPixels constructor the same padded row
 * length.
 */
#include <cstdint>

#include "engine/bitmap.h"

namespace kv3 {

namespace {

std::uint32_t U32At(std::string_view b, std::size_t offset) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[offset + k])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

std::uint16_t U16At(std::string_view b, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[offset]) | static_cast<unsigned char>(b[offset + 1])
                                                                                  << 8);
}

// One bit per pixel, rounded up to whole bytes and then to a multiple of four: width 10 needs 2
// bytes and is stored as 4.
int StoredRowBytes(int width) { return ((width + 7) / 8 + 3) / 4 * 4; }

}  // namespace

// The grid is sized from the padded dimensions: width 10 and height 5 give 4 row bytes, m_lastRow
// 8, m_lastColumn 32 and 9 x 33 = 297 bits, all false.
BitmapPixels::BitmapPixels(int width, int height)
    : m_width(width),
      m_height(height),
      m_rowBytes(StoredRowBytes(width)),
      m_lastRow((height + 7) / 8 * 8),
      m_lastColumn(8 * m_rowBytes),
      m_bits(static_cast<std::size_t>(m_lastRow + 1) * static_cast<std::size_t>(m_lastColumn + 1), false) {}

std::optional<BitmapPixels> ParseBmp(std::string_view b) {
    // File header (14) plus a BITMAPINFOHEADER up to its compression field.
    constexpr std::size_t kHeaderNeeded = 34;
    if (b.size() < kHeaderNeeded || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    if (U32At(b, 14) < 40) return std::nullopt;  // older core headers keep 16-bit sizes elsewhere
    if (U16At(b, 28) != 1) return std::nullopt;  // only one bit per pixel is a monochrome picture
    if (U32At(b, 30) != 0) return std::nullopt;  // compressed rows would read as noise
    const std::uint32_t offset = U32At(b, 10);
    const auto width = static_cast<std::int32_t>(U32At(b, 18));
    const auto rawHeight = static_cast<std::int32_t>(U32At(b, 22));
    // A negative height marks rows stored top-down.
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide) return std::nullopt;
    const int h = static_cast<int>(height);
    const int rowBytes = StoredRowBytes(width);
    // Computed in 64 bits, so the offset plus all row bytes cannot wrap before the size test.
    // Passing that test keeps every b[start + ...] read below in range.
    const std::uint64_t needed = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(rowBytes) * h;
    if (needed > b.size()) return std::nullopt;

    BitmapPixels pixels(width, h);
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        // Unless the height is negative, the first stored row is the bottom one: with h 3, file
        // row 0 becomes row 2.
        const int row = topDown ? fileRow : h - 1 - fileRow;
        const std::size_t start = offset + static_cast<std::size_t>(fileRow) * static_cast<std::size_t>(rowBytes);
        for (int column = 0; column < width; ++column) {
            const auto byte = static_cast<unsigned char>(b[start + static_cast<std::size_t>(column / 8)]);
            const bool bit = (byte >> (7 - column % 8)) & 1;
            // A cleared bit marks a set pixel; a set bit leaves the grid's initial false.
            if (!bit) pixels.set(row, column, true);
        }
    }
    return pixels;
}

}  // namespace kv3
