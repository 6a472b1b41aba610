/*
 * Turns capture records into four file formats and reads two of them back. Capture::run drives a
 * CaptureFormatter through header, then chunk once per record, then footer. Each formatter keeps a
 * copy of the header so it can turn steady stamps into wall times. Text, CSV and HTML also keep
 * running state: the previous start, a sequence number, and plot points and gap bins. HTML gathers
 * timing as its rows stream out, draws its SVG charts in the footer, and lets CSS order put them
 * above the table. A small JSON parser and a CSV splitter read JSON Lines and CSV captures back
 * into CaptureChunks, with -1 for absent stamps.
 */
#include "comms/capture_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <sstream>

#include "comms/utf8.h"

namespace kv3 {

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes of 0x80 and up from reaching tolower as negative
    // values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Basename(const std::string& path) {
    // Returns everything after the last slash; a path without one comes back whole, and one ending
    // in a slash gives an empty string.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// "ttyUSB0", "pts/3": the device as the lines name it, short.
std::string ShortDevice(const std::string& path) { return path.starts_with("/dev/") ? path.substr(5) : Basename(path); }

/// Seconds with microseconds: "1.234567".
std::string Seconds(std::int64_t ns) {
    char buf[40];
    // The sign is split off and the magnitude printed, so -500 us prints as -0.000500 rather than
    // putting a minus inside the fraction. Microseconds are truncated, not rounded: 1,234,567,890
    // ns gives 1.234567.
    const char* sign = ns < 0 ? "-" : "";
    const std::int64_t a = ns < 0 ? -ns : ns;
    std::snprintf(buf, sizeof buf, "%s%lld.%06lld", sign, static_cast<long long>(a / 1'000'000'000),
                  static_cast<long long>(a % 1'000'000'000 / 1000));
    return buf;
}

// Device paths and names are bytes. Valid UTF-8 is written as it is, so
// every JSON reader sees the same text; a byte that is not part of valid
// UTF-8 (a Latin-1 file name) is written as \udcXX, XX its value, the
// "surrogate escape" that Python's os.fsdecode uses too, and read back as
// that byte.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto b = static_cast<unsigned char>(c);
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else if (b < 0x80) {
            out += c;
        } else if (const std::size_t n = Utf8SequenceAt(s, i); n > 0) {
            out.append(s, i, n);
            i += n - 1;
        } else {
            std::snprintf(buf, sizeof buf, "\\udc%02x", b);
            out += buf;
        }
    }
    return out + "\"";
}

// Encodes a code point as one to four UTF-8 bytes. For example, U+00E9 is below 0x800, so it
// becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9. The callers here pass values no higher than
// 0x10FFFF.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Escapes the characters that matter in element text and in double-quoted attributes; single
// quotes pass through unchanged.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string CsvField(const std::string& s) {
    // A field is quoted only when it holds a comma, a quote, CR or LF, and quotes inside it are
    // doubled: a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Marks a per-byte value with nothing to show. INT64_MIN keeps it apart from negative lateness,
// which is a real value meaning a byte went early.
constexpr std::int64_t kNone = INT64_MIN;

/// Per-byte values less `base`, a value of kNone written as `none`.
std::string Offsets(const std::vector<std::int64_t>& v, std::int64_t base, char sep, const char* none) {
    // For example, {1000, kNone, 3000} with base 1000, separator space and none "-" gives "0 -
    // 2000".
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i] == kNone ? std::string(none) : std::to_string(v[i] - base);
    }
    return out;
}

/// Stamps with the missing ones (-1) as kNone.
std::vector<std::int64_t> Stamps(std::vector<std::int64_t> v) {
    // Takes its argument by value, so marking each negative stamp leaves the caller's chunk
    // untouched.
    for (auto& x : v)
        if (x < 0) x = kNone;
    return v;
}

/// Per byte: handed to the driver minus due; kNone where nothing was due.
std::vector<std::int64_t> Lateness(const CaptureChunk& c) {
    // Sized by dueNs, so a chunk without due stamps gives an empty vector, and a byte with no send
    // stamp stays kNone. Sent 1500 against due 1000 gives 500; sent 900 gives -100, early.
    std::vector<std::int64_t> late(c.dueNs.size(), kNone);
    for (std::size_t i = 0; i < late.size() && i < c.sentNs.size(); ++i)
        if (c.dueNs[i] >= 0) late[i] = c.sentNs[i] - c.dueNs[i];
    return late;
}

// ---------------------------------------------------------------- text

class TextFormatter final : public CaptureFormatter {
public:
    explicit TextFormatter(CaptureTextStyle style) : m_style(style) {}
    void header(std::string& out, const CaptureHeader& h) override {
        // Kept for WallNs, which places each chunk's steady stamp on the wall clock read at start.
        m_h = h;
        out += "# Kelvora3 capture, started " + FormatWallMs(h.wallStartNs) + ", idle gap " +
               std::to_string(h.idleGapNs / 1000) + " us, bytes in " + (m_style.ascii ? "ASCII" : "HEX") + "\n";
        for (const CapturePort& p : h.ports) {
            out += "# port " + std::to_string(p.number) + " " + p.device + " " + p.settings;
            if (p.latencyTimerMs >= 0)
                out += ", USB latency timer " + std::to_string(p.latencyTimerMs) +
                       " ms (received stamps may be that late)";
            out += "\n";
        }
    }
    void chunk(std::string& out, const CaptureChunk& c) override {
        out += FormatWallMs(WallNs(m_h, c.startNs));
        if (m_style.relative) out += " +" + Seconds(c.startNs - m_h.steadyStartNs);
        // The first record's delta is 0; each later one is its start minus the previous record's
        // start, gap records included.
        if (m_style.delta) out += " (+" + Seconds(m_previous < 0 ? 0 : c.startNs - m_previous) + ")";
        m_previous = c.startNs;
        if (c.kind == CaptureChunk::Kind::Gap) {
            out += " [GAP] " + std::to_string(c.lostBytes) + " bytes in " + std::to_string(c.lostChunks) +
                   " chunks not recorded (the file fell behind) until " + FormatWallMs(WallNs(m_h, c.endNs)) + "\n";
            return;
        }
        out += " [";
        out += CaptureDirectionText(c.direction);
        out += "] " + ShortDevice(c.device) + " ";
        out += m_style.ascii ? ToEscapedAscii(c.bytes) : ToHex(c.bytes);
        out += "\n";
    }
    void footer(std::string& out, std::int64_t endNs) override {
        out += "# ended " + FormatWallMs(WallNs(m_h, endNs)) + "\n";
    }

private:
    CaptureTextStyle m_style;
    CaptureHeader m_h;
    std::int64_t m_previous = -1;
};

// ---------------------------------------------------------------- CSV

constexpr const char* kCsvColumns =
    "seq,type,dir,port,device,activity,start_ns,end_ns,wall,count,hex,sent_ns,due_ns,late_ns,lost_bytes,lost_chunks";

// Writes one row per record, in the fixed kCsvColumns order. ReadCaptureCsv checks the header row
// against that same string, so the two change together.
class CsvFormatter final : public CaptureFormatter {
public:
    void header(std::string& out, const CaptureHeader& h) override {
        m_h = h;
        out += kCsvColumns;
        out += "\n";
    }
    void chunk(std::string& out, const CaptureChunk& c) override {
        const bool gap = c.kind == CaptureChunk::Kind::Gap;
        // seq counts every row, gap rows included. Gap rows leave direction and port empty.
        out += std::to_string(m_seq++) + (gap ? ",gap," : ",data,");
        out += gap ? "" : CaptureDirectionText(c.direction);
        // Stamps are written as offsets from startNs, and lateness as plain nanoseconds. Send
        // stamps appear only for paced chunks, and kNone shows as "-", which SpaceNums reads back
        // as -1.
        out += "," + (gap ? std::string() : std::to_string(c.port)) + "," + CsvField(c.device) + "," +
               CsvField(c.activity) + "," + std::to_string(c.startNs) + "," + std::to_string(c.endNs) + "," +
               FormatWallIso(WallNs(m_h, c.startNs)) + "," + std::to_string(c.bytes.size()) + "," + ToHex(c.bytes, 0) +
               "," + (c.paced() ? Offsets(Stamps(c.sentNs), c.startNs, ' ', "-") : "") + "," +
               Offsets(Stamps(c.dueNs), c.startNs, ' ', "-") + "," + Offsets(Lateness(c), 0, ' ', "-") + "," +
               std::to_string(c.lostBytes) + "," + std::to_string(c.lostChunks) + "\n";
    }
    // CSV has no closing row, so a file cut short between rows looks the same as a finished one.
    void footer(std::string&, std::int64_t) override {}

private:
    CaptureHeader m_h;
    std::uint64_t m_seq = 0;
};

// ---------------------------------------------------------------- JSON Lines

class JsonLinesFormatter final : public CaptureFormatter {
public:
    void header(std::string& out, const CaptureHeader& h) override {
        m_h = h;
        // Carries both start clocks, the idle gap and every port, so ReadCaptureJsonLines can
        // rebuild a CaptureHeader from this line alone.
        out += "{\"type\":\"header\",\"program\":\"Kelvora3\",\"steady_start_ns\":" + std::to_string(h.steadyStartNs) +
               ",\"wall_start_ns\":" + std::to_string(h.wallStartNs) +
               ",\"wall_start\":" + JsonString(FormatWallIso(h.wallStartNs)) +
               ",\"idle_gap_ns\":" + std::to_string(h.idleGapNs) + ",\"ports\":[";
        for (std::size_t i = 0; i < h.ports.size(); ++i) {
            const CapturePort& p = h.ports[i];
            out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(p.number) +
                   ",\"device\":" + JsonString(p.device) + ",\"settings\":" + JsonString(p.settings) +
                   ",\"latency_timer_ms\":" + std::to_string(p.latencyTimerMs) + "}";
        }
        out += "]}\n";
    }
    void chunk(std::string& out, const CaptureChunk& c) override {
        const bool gap = c.kind == CaptureChunk::Kind::Gap;
        // Gap records leave out direction, port, device and activity; the reader fills those with
        // TX, 0 and empty strings.
        out += "{\"type\":" + std::string(gap ? "\"gap\"" : "\"chunk\"") + ",\"seq\":" + std::to_string(m_seq++);
        if (!gap) {
            out += ",\"dir\":\"" + std::string(CaptureDirectionText(c.direction)) +
                   "\",\"port\":" + std::to_string(c.port) + ",\"device\":" + JsonString(c.device) +
                   ",\"activity\":" + JsonString(c.activity);
        }
        out += ",\"start_ns\":" + std::to_string(c.startNs) + ",\"end_ns\":" + std::to_string(c.endNs) +
               ",\"wall\":" + JsonString(FormatWallIso(WallNs(m_h, c.startNs)));
        if (gap) {
            out += ",\"lost_bytes\":" + std::to_string(c.lostBytes) +
                   ",\"lost_chunks\":" + std::to_string(c.lostChunks) + "}\n";
            return;
        }
        out += ",\"count\":" + std::to_string(c.bytes.size()) + ",\"hex\":\"" + ToHex(c.bytes, 0) + "\"";
        // The per-byte arrays are written only for paced chunks. Their stamps are offsets from
        // start_ns, with null where one is missing, which Nums turns back into -1.
        if (c.paced()) {
            out += ",\"sent_ns\":[" + Offsets(Stamps(c.sentNs), c.startNs, ',', "null") + "],\"due_ns\":[" +
                   Offsets(Stamps(c.dueNs), c.startNs, ',', "null") + "],\"late_ns\":[" +
                   Offsets(Lateness(c), 0, ',', "null") + "]";
        }
        out += "}\n";
    }
    void footer(std::string& out, std::int64_t endNs) override {
        // The end record lets a reader tell a finished file from one whose writer stopped part
        // way.
        out += "{\"type\":\"end\",\"end_ns\":" + std::to_string(endNs) + "}\n";
    }

private:
    CaptureHeader m_h;
    std::uint64_t m_seq = 0;
};

// ---------------------------------------------------------------- HTML

constexpr const char* kHtmlStyle = R"(<style>
body{font-family:sans-serif;margin:1em;color:#222}
.page{display:flex;flex-direction:column}
.head{order:-2}.timing{order:-1}
table.log{border-collapse:collapse;font-family:monospace;font-size:13px}
table.log td,table.log th{padding:1px 6px;vertical-align:top;text-align:left}
tr.tx td.d{color:#fff;background:#1f5fbf}tr.rx td.d{color:#fff;background:#2a8a2a}
tr.tx td.b{color:#1f4f9f}tr.rx td.b{color:#1d6d1d}
tr.gap td{background:#f6d36b;color:#000}
td.b{word-break:break-all;max-width:60em}
table.ports td,table.ports th{padding:1px 8px;text-align:left}
svg{background:#fafafa;border:1px solid #ccc;margin:4px 12px 4px 0}
</style>
)";

// Streams one table row per record and gathers lateness points and gap sizes along the way. The
// two SVG charts need every row first, so the footer writes them after the table, and the page's
// flex order shows them above it.
class HtmlFormatter final : public CaptureFormatter {
public:
    void header(std::string& out, const CaptureHeader& h) override {
        m_h = h;
        out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kelvora3 capture " +
               HtmlEscape(FormatWallMs(h.wallStartNs)) + "</title>\n";
        out += kHtmlStyle;
        out += "</head><body><div class=\"page\">\n<div class=\"head\"><h1>Kelvora3 capture</h1><p>Started " +
               HtmlEscape(FormatWallMs(h.wallStartNs)) + " (" + HtmlEscape(FormatWallIso(h.wallStartNs)) +
               "); a chunk ends after an idle gap of " + Seconds(h.idleGapNs) + " s.</p>\n";
        out +=
            "<table class=\"ports\"><tr><th>Port</th><th>Device</th><th>Line settings</th><th>USB latency "
            "timer</th></tr>\n";
        for (const CapturePort& p : h.ports) {
            out += "<tr><td>" + std::to_string(p.number) + "</td><td>" + HtmlEscape(p.device) + "</td><td>" +
                   HtmlEscape(p.settings) + "</td><td>" +
                   (p.latencyTimerMs >= 0 ? std::to_string(p.latencyTimerMs) + " ms (received stamps may be that late)"
                                          : std::string("none")) +
                   "</td></tr>\n";
        }
        out +=
            "</table></div>\n<div class=\"log\"><table class=\"log\">\n<tr><th>Time</th><th>+s</th><th>Delta "
            "s</th><th>Dir</th><th>Port</th><th>Activity</th><th>Bytes</th><th>Late (max)</th></tr>\n";
    }

    void chunk(std::string& out, const CaptureChunk& c) override {
        // Delta runs from the previous record's start. The histogram instead gets the idle time
        // from the previous record's end to this start, which is skipped for the first record.
        const std::string rel = Seconds(c.startNs - m_h.steadyStartNs);
        const std::string delta = Seconds(m_previous < 0 ? 0 : c.startNs - m_previous);
        if (m_previous >= 0) gap(c.startNs - m_previousEnd);
        m_previous = c.startNs;
        m_previousEnd = c.endNs;
        if (c.kind == CaptureChunk::Kind::Gap) {
            out += "<tr class=\"gap\"><td>" + HtmlEscape(FormatWallMs(WallNs(m_h, c.startNs))) + "</td><td>" + rel +
                   "</td><td>" + delta + "</td><td>GAP</td><td></td><td></td><td>" + std::to_string(c.lostBytes) +
                   " bytes in " + std::to_string(c.lostChunks) +
                   " chunks not recorded (the file fell behind)</td><td></td></tr>\n";
            return;
        }
        const char* dir = c.direction == CaptureDirection::Tx ? "tx" : "rx";
        std::string lateText;
        if (c.paced()) {
            const auto late = Lateness(c);
            // kNone is the smallest int64, so the maximum is kNone only when no byte had a due
            // time, and the cell then stays blank.
            const std::int64_t most = *std::max_element(late.begin(), late.end());
            if (most != kNone) lateText = Seconds(most);
            for (std::size_t i = 0; i < late.size(); ++i)
                if (late[i] != kNone) point(c.sentNs[i] - m_h.steadyStartNs, late[i]);
            // Gaps between successive sends inside a paced chunk also feed the histogram, next to
            // the gaps between records.
            for (std::size_t i = 1; i < c.sentNs.size(); ++i) gap(c.sentNs[i] - c.sentNs[i - 1]);
        }
        // data-hex carries the bytes in the ToHex(bytes, 0) form also used by the CSV and JSON hex
        // fields, while the visible cell uses ToHex's default form.
        out += std::string("<tr class=\"") + dir + "\" data-hex=\"" + ToHex(c.bytes, 0) + "\"><td>" +
               HtmlEscape(FormatWallMs(WallNs(m_h, c.startNs))) + "</td><td>" + rel + "</td><td>" + delta +
               "</td><td class=\"d\">" + CaptureDirectionText(c.direction) + "</td><td>" + std::to_string(c.port) +
               " " + HtmlEscape(ShortDevice(c.device)) + "</td><td>" + HtmlEscape(c.activity) +
               "</td><td class=\"b\">" + ToHex(c.bytes) + "</td><td>" + lateText + "</td></tr>\n";
    }

    void footer(std::string& out, std::int64_t endNs) override {
        out += "</table></div>\n<div class=\"timing\"><h2>Timing</h2>\n";
        out += latenessSvg(endNs - m_h.steadyStartNs);
        out += histogramSvg();
        out += "</div>\n</div></body></html>\n";
    }

private:
    // The bound on stored plot points; each time it is reached, thinning halves the stored points.
    static constexpr std::size_t kMaxPoints = 20000;
    // Upper edges of the gap bins. The last one is INT64_MAX, so any gap below it, a negative one
    // included, finds a bin.
    static constexpr std::array<std::int64_t, 9> kBinEdgesNs{
        100'000, 500'000, 1'000'000, 2'000'000, 5'000'000, 10'000'000, 100'000'000, 1'000'000'000, INT64_MAX};
    static constexpr std::array<const char*, 9> kBinNames{"<0.1ms", "<0.5ms", "<1ms", "<2ms", "<5ms",
                                                          "<10ms",  "<100ms", "<1s",  ">=1s"};

    void point(std::int64_t atNs, std::int64_t lateNs) {
        // Keeps every stride-th point, doubling the stride when full, so a
        // long run still draws its whole length in bounded memory.
        if (m_pointCounter++ % m_stride != 0) return;
        m_points.emplace_back(atNs, lateNs);
        // At 20000 points every second one is kept, leaving 10000, and the stride doubles, so new
        // points arrive at the same spacing as the survivors.
        if (m_points.size() >= kMaxPoints) {
            std::vector<std::pair<std::int64_t, std::int64_t>> kept;
            for (std::size_t i = 0; i < m_points.size(); i += 2) kept.push_back(m_points[i]);
            m_points = std::move(kept);
            m_stride *= 2;
        }
    }
    void gap(std::int64_t ns) {
        // Counts a gap into the first bin whose edge it is below: 1,500,000 ns is not below 1 ms
        // but is below 2 ms, so it lands in <2ms.
        for (std::size_t i = 0; i < kBinEdgesNs.size(); ++i) {
            if (ns < kBinEdgesNs[i]) {
                ++m_bins[i];
                return;
            }
        }
    }

    // Scales x over the whole capture span and y over the lateness range actually seen; with no
    // points it draws only a note.
    std::string latenessSvg(std::int64_t spanNs) const {
        constexpr int W = 640, H = 240, L = 60, B = 30, T = 20, R = 10;
        std::string s =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"240\" role=\"img\" "
            "aria-label=\"Lateness of paced bytes against time\">"
            "<text x=\"60\" y=\"14\" font-size=\"12\">Lateness of each paced byte (ms) against time "
            "(s)</text>";
        if (m_points.empty()) {
            return s + "<text x=\"60\" y=\"120\" font-size=\"12\">No paced bytes in this capture.</text></svg>\n";
        }
        // Starting at 1000 and 0 keeps the range at least 1000 ns, so y never divides by zero and
        // 0 always lies on the y axis.
        std::int64_t maxLate = 1000;  // at least 1 us high
        std::int64_t minLate = 0;
        for (const auto& [at, late] : m_points) {
            maxLate = std::max(maxLate, late);
            minLate = std::min(minLate, late);
        }
        // A span of at least 1 keeps x finite for a zero-length capture.
        const double span = std::max<std::int64_t>(spanNs, 1);
        const double range = static_cast<double>(maxLate - minLate);
        // x maps 0..span onto 60..630 px. y puts minLate on the bottom axis at 210 px and maxLate
        // at the top at 20 px.
        auto x = [&](std::int64_t at) { return L + (W - L - R) * (static_cast<double>(at) / span); };
        auto y = [&](std::int64_t late) {
            return T + (H - T - B) * (1.0 - static_cast<double>(late - minLate) / range);
        };
        char buf[160];
        std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#888\"/>", L, H - B,
                      W - R, H - B);
        s += buf;
        std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#888\"/>", L, T, L,
                      H - B);
        s += buf;
        // The axis labels give lateness in milliseconds and the span in seconds, both with three
        // decimals.
        std::snprintf(buf, sizeof buf, "<text x=\"4\" y=\"%d\" font-size=\"11\">%.3f</text>", T + 10,
                      static_cast<double>(maxLate) / 1e6);
        s += buf;
        std::snprintf(buf, sizeof buf, "<text x=\"4\" y=\"%d\" font-size=\"11\">%.3f</text>", H - B,
                      static_cast<double>(minLate) / 1e6);
        s += buf;
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" font-size=\"11\">0</text>", L, H - 10);
        s += buf;
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">%.3f s</text>",
                      W - R, H - 10, span / 1e9);
        s += buf;
        s += "<g fill=\"#1f5fbf\">";
        for (const auto& [at, late] : m_points) {
            std::snprintf(buf, sizeof buf, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.5\"/>", x(at), y(late));
            s += buf;
        }
        return s + "</g></svg>\n";
    }

    std::string histogramSvg() const {
        constexpr int W = 420, H = 240, L = 40, B = 40, T = 34;
        // Starts at 1, so an all-empty histogram draws zero-height bars instead of dividing by
        // zero.
        std::uint64_t most = 1;
        for (auto n : m_bins) most = std::max(most, n);
        std::string s =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"420\" height=\"240\" role=\"img\" "
            "aria-label=\"Histogram of gaps\"><text x=\"40\" y=\"14\" font-size=\"12\">Gaps between bytes "
            "and chunks</text>";
        // The nine bars share 370 px, about 41.1 px each, with 2 px left clear on each side of a
        // bar.
        const double barW = (W - L - 10) / static_cast<double>(m_bins.size());
        char buf[200];
        for (std::size_t i = 0; i < m_bins.size(); ++i) {
            // Heights are relative to the fullest bin, which reaches the full 166 px between the
            // axis and the title.
            const double h = (H - B - T) * static_cast<double>(m_bins[i]) / static_cast<double>(most);
            const double x = L + barW * static_cast<double>(i);
            std::snprintf(buf, sizeof buf,
                          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2a8a2a\"/>"
                          "<text x=\"%.1f\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%s</text>",
                          x + 2, H - B - h, barW - 4, h, x + barW / 2, H - B + 14, kBinNames[i]);
            s += buf;
            std::snprintf(buf, sizeof buf,
                          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"middle\">%llu</text>",
                          x + barW / 2, H - B - h - 3, static_cast<unsigned long long>(m_bins[i]));
            s += buf;
        }
        return s + "</svg>\n";
    }

    CaptureHeader m_h;
    // Start of the previous record, -1 before the first one.
    std::int64_t m_previous = -1;
    // End of the previous record, used for the idle gap before the next one.
    std::int64_t m_previousEnd = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_points;
    // Counts every offered point, kept or not, so stride sampling stays evenly spaced across
    // thinnings.
    std::uint64_t m_pointCounter = 0;
    std::uint64_t m_stride = 1;
    std::array<std::uint64_t, 9> m_bins{};
};

// ---------------------------------------------------------------- reading back

/// Just enough JSON for our own records: objects, arrays, strings, integers.
struct Json {
    // Numbers are integers only; null and anything not yet parsed leave the type at Null.
    enum class Type { Null, Number, String, Array, Object } type = Type::Null;
    std::int64_t number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // Null when the key is absent, so callers test before use.
    const Json* get(const std::string& key) const {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }
};

// Parses one line into Json. It fails on trailing text, nesting deeper than 8 levels, fractions,
// true, false and unknown escapes.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : m_s(s) {}
    bool parse(Json& out) {
        if (!value(out, 0)) return false;
        skip();
        return m_i == m_s.size();
    }

private:
    void skip() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }
    bool value(Json& out, int depth) {
        // The depth limit bounds recursion on deeply nested input.
        if (depth > 8) return false;
        skip();
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        if (c == '{') {
            out.type = Json::Type::Object;
            ++m_i;
            skip();
            // The comma expression consumes the closing brace and reports success.
            if (m_i < m_s.size() && m_s[m_i] == '}') return ++m_i, true;
            for (;;) {
                Json key;
                skip();
                if (!string(key.text)) return false;
                skip();
                if (m_i >= m_s.size() || m_s[m_i++] != ':') return false;
                if (!value(out.fields[key.text], depth + 1)) return false;
                skip();
                if (m_i >= m_s.size()) return false;
                if (m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                if (m_s[m_i] == '}') return ++m_i, true;
                return false;
            }
        }
        if (c == '[') {
            out.type = Json::Type::Array;
            ++m_i;
            skip();
            if (m_i < m_s.size() && m_s[m_i] == ']') return ++m_i, true;
            for (;;) {
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1)) return false;
                skip();
                if (m_i >= m_s.size()) return false;
                if (m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                if (m_s[m_i] == ']') return ++m_i, true;
                return false;
            }
        }
        if (c == '"') {
            out.type = Json::Type::String;
            return string(out.text);
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t used = 0;
            try {
                // stoll sees at most 24 characters, enough for any int64 with its sign. used says
                // how far it got, and a lone minus or an out-of-range value throws, which fails
                // the parse.
                out.number = std::stoll(m_s.substr(m_i, 24), &used);
            } catch (...) {
                return false;
            }
            m_i += used;
            out.type = Json::Type::Number;
            return true;
        }
        // null consumes four characters and sets no type, so the value stays Null.
        if (m_s.compare(m_i, 4, "null") == 0) return m_i += 4, true;
        return false;
    }
    // Reads a quoted string starting at its opening quote. Raw bytes, invalid UTF-8 included, are
    // copied through, and a string with no closing quote fails.
    bool string(std::string& out) {
        if (m_i >= m_s.size() || m_s[m_i] != '"') return false;
        ++m_i;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size()) return false;
            const char e = m_s[m_i++];
            switch (e) {
            case '"':
            case '\\':
            case '/': out += e; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned long v = 0;
                if (!hex4(v)) return false;
                if (v <= 0xFF || (v >= 0xDC80 && v <= 0xDCFF)) {
                    // A byte: ASCII, a byte escaped on its own (captures
                    // written before UTF-8 was kept), or a surrogate escape.
                    out += static_cast<char>(v & 0xFF);
                } else if (v >= 0xD800 && v <= 0xDBFF) {
                    unsigned long low = 0;
                    if (m_i + 2 > m_s.size() || m_s[m_i] != '\\' || m_s[m_i + 1] != 'u') return false;
                    m_i += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    AppendUtf8(out, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    // Any other value up to 0xFFFF is encoded as UTF-8 directly.
                    AppendUtf8(out, v);
                }
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // Reads exactly four hex digits of either case, and moves past them only on success.
    bool hex4(unsigned long& v) {
        if (m_i + 4 > m_s.size()) return false;
        v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = m_s[m_i + k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned long>(d);
        }
        m_i += 4;
        return true;
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

// Num and Str give 0 or an empty string when a field is missing or of another type, so absent
// fields read as defaults rather than errors.
std::int64_t Num(const Json& o, const char* key) {
    const Json* j = o.get(key);
    return j && j->type == Json::Type::Number ? j->number : 0;
}
std::string Str(const Json& o, const char* key) {
    const Json* j = o.get(key);
    return j && j->type == Json::Type::String ? j->text : std::string();
}
// Adds base to each number and gives -1 for a null or other non-number item. An absent key gives
// an empty list.
std::vector<std::int64_t> Nums(const Json& o, const char* key, std::int64_t base) {
    std::vector<std::int64_t> out;
    if (const Json* j = o.get(key)) {
        for (const Json& item : j->items) out.push_back(item.type == Json::Type::Number ? base + item.number : -1);
    }
    return out;
}

// Splits one CSV row, undoing CsvField's quoting: a doubled quote inside quotes becomes one quote.
// ok is false when the row ends inside quotes, which happens when a quoted line break split it.
std::vector<std::string> SplitCsvRow(const std::string& line, bool* ok) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    *ok = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) *ok = false;
    return fields;
}

// Turns space-separated offsets back into absolute stamps by adding base, with "-" becoming -1. A
// word that is not a number makes stoll throw, and the caller reports it. For example, "0 - 2000"
// with base 5000 gives 5000, -1, 7000.
std::vector<std::int64_t> SpaceNums(const std::string& s, std::int64_t base) {
    std::vector<std::int64_t> out;
    std::istringstream in(s);
    std::string word;
    while (in >> word) out.push_back(word == "-" ? -1 : base + std::stoll(word));
    return out;
}

}  // namespace

std::optional<CaptureFormat> CaptureFormatFromName(const std::string& name) {
    // Names are matched case-insensitively. json maps to JSON Lines, the only JSON form written
    // here.
    const std::string n = Lower(name);
    if (n == "text" || n == "txt") return CaptureFormat::Text;
    if (n == "html" || n == "htm") return CaptureFormat::Html;
    if (n == "csv") return CaptureFormat::Csv;
    if (n == "jsonl" || n == "ndjson" || n == "json") return CaptureFormat::JsonLines;
    return std::nullopt;
}

const char* CaptureFormatName(CaptureFormat f) {
    switch (f) {
    case CaptureFormat::Text: return "text";
    case CaptureFormat::Html: return "html";
    case CaptureFormat::Csv: return "csv";
    case CaptureFormat::JsonLines: return "jsonl";
    }
    // Reached only for a value outside the enum's named cases.
    return "text";
}

CaptureFormat CaptureFormatForPath(const std::string& path) {
    // Only the last path component's extension counts, so a dot in a directory name is ignored. No
    // extension, or an unknown one, means Text: /tmp/run.d/log.HTM gives Html.
    const std::string base = Basename(path);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos) return CaptureFormat::Text;
    return CaptureFormatFromName(base.substr(dot + 1)).value_or(CaptureFormat::Text);
}

std::unique_ptr<CaptureFormatter> MakeCaptureFormatter(CaptureFormat format, CaptureTextStyle style) {
    switch (format) {
    // Only the text formatter takes the style; the others are built without it.
    case CaptureFormat::Html: return std::make_unique<HtmlFormatter>();
    case CaptureFormat::Csv: return std::make_unique<CsvFormatter>();
    case CaptureFormat::JsonLines: return std::make_unique<JsonLinesFormatter>();
    case CaptureFormat::Text: break;
    }
    return std::make_unique<TextFormatter>(style);
}

// Reads a JSON Lines capture record by record. A header record replaces whatever header held, and
// chunks are appended. When state is given, a final line that lacks its line end and does not
// parse counts as cut off and ends the read successfully. Without state, that line is an error.
bool ReadCaptureJsonLines(std::istream& in, CaptureHeader& header, std::vector<CaptureChunk>& chunks,
                          std::string* error, CaptureReadState* state) {
    std::string line;
    int number = 0;
    CaptureReadState seen;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        Json o;
        if (!JsonReader(line).parse(o) || o.type != Json::Type::Object) {
            // A last line without its line end was cut off by a writer that
            // stopped mid-record: what came before it stands.
            if (state && in.eof()) {
                seen.cutOff = true;
                break;
            }
            return bad("not a JSON object");
        }
        const std::string type = Str(o, "type");
        // An end record is noted, and reading goes on, so any lines after it are still read and
        // checked.
        if (type == "end") seen.sawEnd = true;
        if (type == "header") {
            seen.sawHeader = true;
            header.steadyStartNs = Num(o, "steady_start_ns");
            header.wallStartNs = Num(o, "wall_start_ns");
            header.idleGapNs = Num(o, "idle_gap_ns");
            header.ports.clear();
            if (const Json* ports = o.get("ports")) {
                for (const Json& p : ports->items) {
                    header.ports.push_back({static_cast<int>(Num(p, "number")), Str(p, "device"), Str(p, "settings"),
                                            static_cast<int>(Num(p, "latency_timer_ms"))});
                }
            }
        } else if (type == "chunk" || type == "gap") {
            CaptureChunk c;
            c.kind = type == "gap" ? CaptureChunk::Kind::Gap : CaptureChunk::Kind::Data;
            // Anything other than RX, including a gap's missing dir, reads as TX.
            c.direction = Str(o, "dir") == "RX" ? CaptureDirection::Rx : CaptureDirection::Tx;
            c.port = static_cast<int>(Num(o, "port"));
            c.device = Str(o, "device");
            c.activity = Str(o, "activity");
            c.startNs = Num(o, "start_ns");
            c.endNs = Num(o, "end_ns");
            c.lostBytes = static_cast<std::uint64_t>(Num(o, "lost_bytes"));
            c.lostChunks = static_cast<std::uint64_t>(Num(o, "lost_chunks"));
            if (!FromHex(Str(o, "hex"), c.bytes)) return bad("the hex field is not HEX");
            // The count check covers data chunks only, since gap records carry no count.
            if (c.kind == CaptureChunk::Kind::Data && static_cast<std::int64_t>(c.bytes.size()) != Num(o, "count"))
                return bad("count and hex disagree");
            c.sentNs = Nums(o, "sent_ns", c.startNs);
            c.dueNs = Nums(o, "due_ns", c.startNs);
            // Unpaced chunks have neither array, so both come back empty and agree.
            if (c.sentNs.size() != c.dueNs.size()) return bad("sent_ns and due_ns differ in length");
            chunks.push_back(std::move(c));
        } else if (type != "end") {
            return bad("unknown record type \"" + type + "\"");
        }
    }
    // state is written only when the read succeeds, including a cut-off end, and never on an error
    // return.
    if (state) *state = seen;
    return true;
}

// CSV has no header record to restore, so only chunks come back. The first row must equal
// kCsvColumns exactly.
bool ReadCaptureCsv(std::istream& in, std::vector<CaptureChunk>& chunks, std::string* error) {
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // A quoted field may hold a line break: read on until the quotes close.
        bool ok = false;
        std::vector<std::string> f = SplitCsvRow(line, &ok);
        std::string more;
        // Keeps joining physical lines while the row ends inside quotes. At the end of input the
        // row stays open and fails the field check below.
        while (!ok && std::getline(in, more)) {
            line += "\n" + more;
            f = SplitCsvRow(line, &ok);
        }
        if (number == 1) {
            if (line != kCsvColumns) return bad("not a capture's header row");
            continue;
        }
        if (line.empty()) continue;
        // Sixteen fields, one for each column of kCsvColumns.
        if (!ok || f.size() != 16) return bad("expected 16 fields");
        CaptureChunk c;
        c.kind = f[1] == "gap" ? CaptureChunk::Kind::Gap : CaptureChunk::Kind::Data;
        c.direction = f[2] == "RX" ? CaptureDirection::Rx : CaptureDirection::Tx;
        try {
            // A gap row's empty port reads as 0. The stamps and lost counts must parse, and a
            // number too large for its type throws as well.
            c.port = f[3].empty() ? 0 : std::stoi(f[3]);
            c.startNs = std::stoll(f[6]);
            c.endNs = std::stoll(f[7]);
            c.lostBytes = std::stoull(f[14]);
            c.lostChunks = std::stoull(f[15]);
        } catch (...) {
            return bad("a number field is not a number");
        }
        c.device = f[4];
        c.activity = f[5];
        if (!FromHex(f[10], c.bytes)) return bad("the hex field is not HEX");
        // The count is compared as the decimal text of the byte total, the form CsvFormatter
        // writes.
        if (std::to_string(c.bytes.size()) != f[9]) return bad("count and hex disagree");
        try {
            // Send and due offsets become absolute stamps again by adding start_ns. The late_ns
            // column is not read back, since it follows from those two.
            c.sentNs = SpaceNums(f[11], c.startNs);
            c.dueNs = SpaceNums(f[12], c.startNs);
        } catch (...) {
            return bad("a stamp list holds something else than numbers");
        }
        chunks.push_back(std::move(c));
    }
    return true;
}

}  // namespace kv3
