#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_context.h"

namespace kv3 {

/// The pixels of a 1-bit BMP, addressed by row (0 at the top) and column.
/// Readable rows run 0..H8 and columns 0..8 x S (bounds included), where H8 is
/// the height rounded up to a multiple of 8 and S the file's row length in
/// bytes (ceil(width / 8) rounded up to a multiple of 4). Pixels outside the
/// image but inside those bounds are clear.
class BitmapPixels {
public:
    BitmapPixels() = default;
    BitmapPixels(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// S: bytes per stored row.
    int rowBytes() const { return m_rowBytes; }
    /// H8 and 8 x S, the last readable row and column.
    int lastRow() const { return m_lastRow; }
    int lastColumn() const { return m_lastColumn; }
    bool contains(int row, int column) const {
        return row >= 0 && row <= m_lastRow && column >= 0 && column <= m_lastColumn;
    }
    /// The pixel; the position must be inside (contains()).
    bool at(int row, int column) const { return m_bits[index(row, column)]; }
    void set(int row, int column, bool value) { m_bits[index(row, column)] = value; }

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_lastColumn + 1) +
               static_cast<std::size_t>(column);
    }
    int m_width = 0;
    int m_height = 0;
    int m_rowBytes = 0;
    int m_lastRow = -1;
    int m_lastColumn = -1;
    std::vector<bool> m_bits;  // one bit a pixel: the largest picture stays near its file size
};

/// Largest width or height accepted, so a hostile header cannot ask for
/// gigabytes of pixels.
inline constexpr int kMaxBitmapSide = 16384;

/// Reads the pixels of a BMP file's bytes: the pixel-data offset at 10, the
/// width at 18 and the height at 22 (little-endian), rows stored bottom-up with
/// one bit per pixel, weight 128 leftmost; a 0 bit (palette entry 0) is a set
/// pixel. nullopt when the bytes do not start with "BM", the header is cut
/// short, the width or height is not 1..kMaxBitmapSide, or the rows the header
/// describes do not fit in the file.
std::optional<BitmapPixels> ParseBmp(std::string_view fileBytes);

/// What one bitmap marker asks for, from its ten parameters.
struct BitmapRequest {
    std::string path;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    int mode = 0;
    std::string options;
    int outputFormat = 0;
    int xStep = 0;
    int yStep = 0;
};

/// Reads the ten parameters at list positions n..n+9 (1-based) of a line:
/// FP path, NB x1 y1 x2 y2, DD mode, TB option text, DD output format, NB x
/// step and y step. nullopt when one is missing or has no whole-number value
/// in 16-bit range (an empty NB text, a letter, a DD choice out of range).
std::optional<BitmapRequest> ReadBitmapRequest(const RunLine& line, int n);

/// Appends the bytes of the request's window in its packing mode (0, 1, 4-7;
/// 2, 3 and others append nothing) with per-step headers from the option text
/// ("!hh" raw byte; R/r count, M/m x1, P/p y1 high/low in the output format: 0
/// two hex digits, 1 the byte, 2 decimal digits; T the data bytes).
/// Stops at the first failure (a pixel outside the readable bounds, a "!" not
/// followed by a hex pair) and returns false, keeping what it appended.
bool PackBitmap(const BitmapPixels& pixels, const BitmapRequest& request, std::string& output);

/// A bitmap path as given, or relative to the folder of the command file.
std::string ResolveBitmapPath(const std::string& path, const std::string& commandFilePath);

/// The bitmap marker with digit n: reads the ten parameters of
/// run.CurrentRunLine from position n, the file (a relative path is taken
/// relative to the folder of doc.currentFilePath) and appends the
/// packed bytes to output. false on any failure, keeping the bytes already
/// appended. Only a regular file of at most kMaxSentFileBytes is opened.
bool InsertBitmap(int n, std::string& output, const Document& doc, const RunContext& run);

}  // namespace kv3
