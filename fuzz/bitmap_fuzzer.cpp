// The BMP reader behind the bitmap marker, and the packing of a window of
// it, with any window, mode, steps and option text.
// Input: one byte n (options length, at most 32), n bytes of option text,
// x1 y1 x2 y2 x-step y-step as 16-bit little-endian numbers, the mode byte,
// the output format byte, then the BMP file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/bitmap.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

int Int16At(const std::uint8_t* p) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t optionsLength = data[0] % 33;
    const std::size_t header = 1 + optionsLength + 14;
    if (size < header) return 0;
    kv3::BitmapRequest request;
    request.options = kv3::fuzz::Bytes(data + 1, optionsLength);
    const std::uint8_t* p = data + 1 + optionsLength;
    request.x1 = Int16At(p);
    request.y1 = Int16At(p + 2);
    request.x2 = Int16At(p + 4);
    request.y2 = Int16At(p + 6);
    request.xStep = Int16At(p + 8);
    request.yStep = Int16At(p + 10);
    request.mode = p[12] % 10;
    request.outputFormat = p[13] % 4;
    const std::string file = kv3::fuzz::Bytes(data + header, size - header);

    const std::optional<kv3::BitmapPixels> pixels = kv3::ParseBmp(file);
    if (!pixels) return 0;
    Require(pixels->width() >= 1 && pixels->height() >= 1, "a picture has pixels");
    Require(pixels->lastRow() >= pixels->height() - 1 && pixels->lastColumn() >= pixels->width() - 1,
            "the readable bounds hold the picture");
    std::string out = "kept";
    kv3::PackBitmap(*pixels, request, out);
    Require(out.compare(0, 4, "kept") == 0, "packing only appends");
    return 0;
}
