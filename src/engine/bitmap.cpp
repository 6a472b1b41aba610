/*
 * Turns a bitmap marker in a run line into bytes for the output. InsertBitmap reads the marker's
 * ten parameters with ReadBitmapRequest and resolves the file path against the command file's
 * folder. It then reads only the bytes the BMP header calls for, parses them with ParseBmp and
 * hands the pixels to a Packer. The Packer walks the requested window row by row or column by
 * column. On each line it writes the headers the option text asks for and the packed data bytes,
 * then moves its x and y by the request's steps. Any failure stops the chain with false and leaves
 * the bytes already appended in place.
 */
#include "engine/bitmap.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "document/input_file.h"
#include "document/number_rules.h"
#include "engine/escapes.h"

namespace kv3 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A whole text that is one number (decimal with optional sign, point and
// exponent, or &H / &O integers), rounded half to even into 16 bits. nullopt
// for an empty text, trailing characters or a value beyond 16 bits.
std::optional<int> WholeNumber16(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    // "&H" or "&O" alone is too short for this branch, and fails below as a decimal with no
    // digits.
    if (text[0] == '&' && text.size() > 2) {
        const char b = text[1];
        const int base = b == 'h' || b == 'H' ? 16 : b == 'o' || b == 'O' ? 8 : 0;
        if (base == 0) return std::nullopt;
        std::int64_t v = 0;
        for (char c : text.substr(2)) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0 || d >= base) return std::nullopt;
            v = v * base + d;
            // Values above 16 bits are refused at once, so "&H10000" gives nullopt and a long
            // digit run cannot overflow v.
            if (v > 0xFFFF) return std::nullopt;
        }
        // 16-bit hexadecimal and octal literals wrap into the negative range.
        value = static_cast<double>(v > 0x7FFF ? v - 0x10000 : v);
    } else {
        std::size_t i = 0;
        if (text[i] == '+' || text[i] == '-') ++i;
        bool digits = false;
        bool point = false;
        for (; i < text.size(); ++i) {
            if (text[i] >= '0' && text[i] <= '9')
                digits = true;
            else if (text[i] == '.' && !point)
                point = true;
            else
                break;
        }
        if (!digits) return std::nullopt;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            std::size_t k = i + 1;
            if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
            const std::size_t expStart = k;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            if (k == expStart) return std::nullopt;
            i = k;
        }
        // The whole text is checked first because LeadingNumber would skip inner blanks and stop
        // quietly at junk. So "1 2" and "3x" are refused here, and so is a D exponent, which
        // LeadingNumber would accept.
        if (i != text.size()) return std::nullopt;
        value = LeadingNumber(text);
    }
    // Rounding comes before the range check: "32767.4" gives 32767, while "32767.5" rounds to
    // 32768 and is refused.
    const double r = RoundHalfEven(value);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<int>(r);
}

const ParamDef* ParamAt(const RunLine& line, int position) {
    // Positions are 1-based. Zero, negatives and positions past the end give null.
    if (position < 1 || static_cast<std::size_t>(position) > line.params.size()) return nullptr;
    return &line.params[static_cast<std::size_t>(position - 1)];
}

std::optional<int> NumberAt(const RunLine& line, int position) {
    const ParamDef* p = ParamAt(line, position);
    if (!p) return std::nullopt;
    return WholeNumber16(p->nbValueText());
}

// The value of a drop-down's selected entry; a number parameter in its place is read by its value text.
std::optional<int> ChoiceAt(const RunLine& line, int position) {
    const ParamDef* p = ParamAt(line, position);
    if (!p) return std::nullopt;
    if (p->type != ParamType::DD) return WholeNumber16(p->nbValueText());
    const int chosen = p->chosenIndex();
    // A negative chosen index, or one at or past the entry count, gives nullopt.
    if (chosen < 0 || chosen >= p->ddCount()) return std::nullopt;
    return WholeNumber16(p->ddEntryValue(chosen));
}

// Rounds toward positive infinity for either sign: 9 gives 2 and -9 gives -1. A negative count
// from a reversed window makes the data loop append nothing.
int CeilDiv8(int k) { return k > 0 ? (k + 7) / 8 : -(-k / 8); }

class Packer {
public:
    Packer(const BitmapPixels& pixels, const BitmapRequest& r, std::string& out)
        : m_pixels(pixels), m_r(r), m_out(out) {}

    bool run() {
        const BitmapRequest& r = m_r;
        switch (r.mode) {
        case 0:
        // Modes 0 and 1 pack horizontal bytes along a row. x1 0 to x2 12 is 13 pixels, so 2 bytes
        // a row.
        case 1: m_count = CeilDiv8(r.x2 - r.x1 + 1); break;
        case 4:
        case 5: m_count = CeilDiv8(r.y2 - r.y1 + 1); break;
        case 6:
        // Modes 6 and 7 take the window height itself as the count, and each count step reads
        // eight rows.
        case 7: m_count = r.y2 - r.y1 + 1; break;
        default: return true;  // modes 2, 3 and unknown ones send nothing
        }
        m_x = r.x1;
        m_y = r.y1;
        if (r.mode <= 1) {
            for (int row = r.y1; row <= r.y2; ++row)
                if (!step(row)) return false;
        } else {
            // Mode 7 advances eight columns a step; modes 4 to 6 advance one.
            const int stride = r.mode == 7 ? 8 : 1;
            for (int column = r.x1; column <= r.x2; column += stride)
                if (!step(column)) return false;
        }
        return true;
    }

private:
    // Handles one row (modes 0, 1) or one column (modes 4 to 7): it runs through the option text
    // once, then moves x and y by their steps.
    bool step(int line) {
        const std::string& o = m_r.options;
        for (std::size_t pos = 0; pos < o.size(); ++pos) {
            if (o[pos] == '!') {
                // A "!" needs two hex digits after it. A missing or bad pair fails the whole pack.
                const int byte = pos + 2 < o.size() ? HexPairValue(o[pos + 1], o[pos + 2]) : -1;
                if (byte < 0) return false;
                m_out += static_cast<char>(byte);
                // pos now points at the pair's second hex digit, which no case in the switch below
                // matches.
                pos += 2;
            }
            switch (o[pos]) {
            // A count of 300 gives 1 for R and 44 for r.
            case 'R': header(m_count / 256); break;
            case 'r': header(m_count % 256); break;
            case 'M': header(m_x / 256); break;
            case 'm': header(m_x % 256); break;
            case 'P': header(m_y / 256); break;
            case 'p': header(m_y % 256); break;
            case 'T':
                if (!data(line)) return false;
                break;
            default: break;
            }
        }
        const long nextX = static_cast<long>(m_x) + m_r.xStep;
        const long nextY = static_cast<long>(m_y) + m_r.yStep;
        // Positions stay inside 16 bits. A step that would leave that range fails the pack rather
        // than wrap.
        if (nextX < -32768 || nextX > 32767 || nextY < -32768 || nextY > 32767) return false;
        m_x = static_cast<int>(nextX);
        m_y = static_cast<int>(nextY);
        return true;
    }

    // With x at -5, M passes 0 and m passes -5, which writes nothing.
    void header(int value) {
        // A negative position splits into negative parts; like any byte outside 0..255 it is left out.
        if (value < 0 || value > 255) return;
        switch (m_r.outputFormat) {
        // Format 0 writes hex text, 1 the raw byte and 2 decimal digits. Any other format drops
        // the headers but not the data.
        case 0: m_out += HexByte(static_cast<std::uint8_t>(value)); break;
        case 1: m_out += static_cast<char>(value); break;
        case 2: m_out += std::to_string(value); break;
        default: break;
        }
    }

    // Returns false instead of reading outside the readable bounds, and that ends the pack.
    bool pixel(int row, int column, bool& set) const {
        if (!m_pixels.contains(row, column)) return false;
        set = m_pixels.at(row, column);
        return true;
    }

    // Appends the data bytes of one step, each as soon as it is complete.
    bool data(int line) {
        const int mode = m_r.mode;
        // Odd modes 1, 5 and 7 put the first pixel in bit 0; modes 0, 4 and 6 put it in bit 7.
        const bool lowFirst = mode == 1 || mode == 5 || mode == 7;
        for (int b = 0; b < m_count; ++b) {
            int byte = 0;
            for (int i = 0; i < 8; ++i) {
                bool set = false;
                // Row modes take eight consecutive columns from x on the current row. Column modes
                // take eight consecutive rows from y in the current column.
                const bool ok = mode <= 1 ? pixel(line, m_x + 8 * b + i, set) : pixel(m_y + 8 * b + i, line, set);
                if (!ok) return false;
                if (set) byte |= lowFirst ? 1 << i : 0x80 >> i;
            }
            m_out += static_cast<char>(byte);
        }
        return true;
    }

    const BitmapPixels& m_pixels;
    const BitmapRequest& m_r;
    std::string& m_out;
    int m_count = 0;
    int m_x = 0;
    int m_y = 0;
};

bool ReadFully(InputFile& in, char* buffer, std::size_t n) {
    while (n > 0) {
        // A read may return fewer bytes than asked, so this loops. Zero or a negative count stops
        // it with false.
        const long long got = in.read(buffer, n);
        if (got <= 0) return false;
        buffer += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The bytes a BMP header says the picture needs, read without loading the
// rest of a file that may be large or not a BMP. Only a regular file is
// opened: a FIFO named by a marker would otherwise hold the run forever.
std::optional<std::string> ReadBmpBytes(const std::string& path) {
    InputFile in(path, kMaxSentFileBytes);
    if (!in.isOpen()) return std::nullopt;
    std::string header(34, '\0');
    if (!ReadFully(in, header.data(), header.size())) return std::nullopt;
    auto u32 = [&](std::size_t k) {
        std::uint32_t v = 0;
        // Little-endian: the byte at k is the lowest.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(header[k + static_cast<std::size_t>(i)]);
        return v;
    };
    const std::int64_t width = static_cast<std::int32_t>(u32(18));
    std::int64_t height = static_cast<std::int32_t>(u32(22));
    // A negative height marks top-down rows; only its size matters here.
    if (height < 0) height = -height;
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide) return std::nullopt;
    // Stored rows are padded to 4 bytes: width 100 needs 13 bytes, padded to 16.
    const std::int64_t rowBytes = ((width + 7) / 8 + 3) / 4 * 4;
    // The pixel offset plus all rows. Offset 62, width 100 and height 50 give 62 + 16 x 50 = 862
    // bytes.
    const std::int64_t needed = static_cast<std::int64_t>(u32(10)) + rowBytes * height;
    // A damaged offset may point gigabytes past the end: refuse it before reserving room for it.
    if (needed > static_cast<std::int64_t>(in.size())) return std::nullopt;
    std::string bytes = header;
    // When the 34 header bytes already cover the need, they alone are returned and ParseBmp judges
    // them.
    if (needed > static_cast<std::int64_t>(bytes.size())) {
        bytes.resize(static_cast<std::size_t>(needed));
        if (!ReadFully(in, bytes.data() + header.size(), bytes.size() - header.size())) return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<BitmapRequest> ReadBitmapRequest(const RunLine& line, int n) {
    BitmapRequest r;
    const ParamDef* file = ParamAt(line, n);
    // Only the path and option slots are checked for presence here; the numeric slots are checked
    // below through NumberAt and ChoiceAt.
    const ParamDef* options = ParamAt(line, n + 6);
    if (!file || !options) return std::nullopt;
    r.path = file->filePath();
    r.options = options->text();
    const std::optional<int> x1 = NumberAt(line, n + 1), y1 = NumberAt(line, n + 2), x2 = NumberAt(line, n + 3),
                             y2 = NumberAt(line, n + 4), mode = ChoiceAt(line, n + 5), format = ChoiceAt(line, n + 7),
                             xStep = NumberAt(line, n + 8), yStep = NumberAt(line, n + 9);
    if (!x1 || !y1 || !x2 || !y2 || !mode || !format || !xStep || !yStep) return std::nullopt;
    r.x1 = *x1;
    r.y1 = *y1;
    r.x2 = *x2;
    r.y2 = *y2;
    r.mode = *mode;
    r.outputFormat = *format;
    r.xStep = *xStep;
    r.yStep = *yStep;
    return r;
}

bool PackBitmap(const BitmapPixels& pixels, const BitmapRequest& request, std::string& output) {
    return Packer(pixels, request, output).run();
}

std::string ResolveBitmapPath(const std::string& path, const std::string& commandFilePath) {
    const std::filesystem::path p(path);
    if (path.empty() || p.is_absolute() || commandFilePath.empty()) return path;
    // A relative "logo.bmp" with the command file "/data/job.cmd" becomes "/data/logo.bmp".
    return (std::filesystem::path(commandFilePath).parent_path() / p).string();
}

bool InsertBitmap(int n, std::string& output, const Document& doc, const RunContext& run) {
    const std::optional<BitmapRequest> request = ReadBitmapRequest(run.CurrentRunLine, n);
    // An empty path fails before any file is opened.
    if (!request || request->path.empty()) return false;
    std::optional<std::string> bytes = ReadBmpBytes(ResolveBitmapPath(request->path, doc.currentFilePath));
    if (!bytes) return false;
    const std::optional<BitmapPixels> pixels = ParseBmp(*bytes);
    if (!pixels) return false;
    return PackBitmap(*pixels, *request, output);
}

}  // namespace kv3
