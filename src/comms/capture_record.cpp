/*
 * Formats capture stamps as wall-clock text and converts bytes to and from HEX and escaped ASCII,
 * both ways. It also holds CaptureChunker, which keeps at most one open chunk. add and addMany
 * call startIfNeeded, which hands the open chunk to the sink and starts a new one when the
 * direction, port, device or activity changes, the idle gap is exceeded, or the chunk is full.
 * closeIfIdle and closeOpen flush the open chunk, and retractSent trims sent bytes from its end.
 */
#include "comms/capture_record.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kv3 {

const char* CaptureDirectionText(CaptureDirection d) { return d == CaptureDirection::Tx ? "TX" : "RX"; }

namespace {

// C++ division truncates toward zero, so a negative remainder is folded back into range: -1 ns
// gives secs -1 and subNs 999999999.
std::tm Broken(std::int64_t wallNs, bool utc, long& subNs) {
    std::int64_t secs = wallNs / 1'000'000'000;
    subNs = static_cast<long>(wallNs % 1'000'000'000);
    if (subNs < 0) {
        subNs += 1'000'000'000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    return tm;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormatWallMs(std::int64_t wallNs) {
    long sub = 0;
    const std::tm tm = Broken(wallNs, false, sub);
    char buf[48];
    // Milliseconds are truncated, not rounded: sub 974999999 prints ".974".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, sub / 1'000'000);
    return buf;
}

std::string FormatWallIso(std::int64_t wallNs) {
    long sub = 0;
    const std::tm tm = Broken(wallNs, true, sub);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, sub / 1000);
    return buf;
}

// Uppercase digits, two per byte; a separator of '\0' joins them with nothing between, so "\x1B@"
// gives "1B40".
std::string ToHex(const std::string& bytes, char separator) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (i > 0 && separator) out += separator;
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// `high` holds a pending first nibble. A separator between the two nibbles of a byte ("1 B")
// fails, and so does a trailing lone nibble. Runs of separators between whole bytes are accepted.
bool FromHex(const std::string& hex, std::string& out) {
    out.clear();
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == ',' || c == ':') {
            if (high >= 0) return false;
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    return high < 0;
}

// The backslash is doubled so that FromEscapedAscii can undo every escape. Any other byte outside
// 0x20..0x7E becomes \xNN in uppercase, so 0x1B gives "\x1B".
std::string ToEscapedAscii(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (b) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                out += c;
            } else {
                out += "\\x";
                out += ToHex(std::string(1, c));
            }
        }
    }
    return out;
}

// Characters other than a backslash are copied as they are, even unprintable ones. Hex digits
// after \x may be either case, and an unknown escape or a trailing lone backslash returns false.
bool FromEscapedAscii(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Both digits must exist at i+1 and i+2; "\x4" at the end of the text fails.
            if (i + 2 >= text.size()) return false;
            const int h = HexDigit(text[i + 1]);
            const int l = HexDigit(text[i + 2]);
            if (h < 0 || l < 0) return false;
            out += static_cast<char>(h * 16 + l);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Reuses the open chunk only when every key matches. Otherwise the open chunk goes to the sink
// before a fresh one is started at nowNs.
void CaptureChunker::startIfNeeded(CaptureDirection d, int port, const std::string& device, const std::string& activity,
                                   std::int64_t nowNs) {
    if (m_open) {
        const CaptureChunk& c = m_current;
        // A gap exactly equal to m_idleGapNs keeps the chunk. A chunk holding kMaxBytes (4096)
        // closes before the next byte is added.
        const bool same = c.direction == d && c.port == port && c.device == device && c.activity == activity &&
                          nowNs - c.endNs <= m_idleGapNs && c.bytes.size() < kMaxBytes;
        if (same) return;
        closeOpen();
    }
    m_current = CaptureChunk{};
    m_current.direction = d;
    m_current.port = port;
    m_current.device = device;
    m_current.activity = activity;
    m_current.startNs = nowNs;
    m_open = true;
}

void CaptureChunker::add(CaptureDirection d, int port, const std::string& device, const std::string& activity,
                         std::uint8_t byte, std::int64_t nowNs, std::int64_t dueNs) {
    startIfNeeded(d, port, device, activity, nowNs);
    m_current.bytes += static_cast<char>(byte);
    m_current.endNs = nowNs;
    m_current.sentNs.push_back(nowNs);
    // dueNs is created lazily on the first paced byte. If that byte is at index 3, three -1
    // entries are back-filled so dueNs stays index-aligned with bytes, and every later byte then
    // appends an entry.
    if (dueNs >= 0 && m_current.dueNs.empty()) m_current.dueNs.assign(m_current.bytes.size() - 1, -1);
    if (dueNs >= 0 || !m_current.dueNs.empty()) m_current.dueNs.push_back(dueNs < 0 ? -1 : dueNs);
}

// Received bytes carry an empty activity and no sentNs or dueNs. 5000 bytes into an empty chunker
// make one full chunk of 4096, closed by the next startIfNeeded, and a second open chunk of 904.
void CaptureChunker::addMany(CaptureDirection d, int port, const std::string& device, const std::string& bytes,
                             std::int64_t nowNs) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        startIfNeeded(d, port, device, std::string(), nowNs);
        const std::size_t take = std::min(bytes.size() - at, kMaxBytes - m_current.bytes.size());
        m_current.bytes.append(bytes, at, take);
        m_current.endNs = nowNs;
        at += take;
    }
}

// Acts only on an open TX chunk of that port; the device is not compared. An emptied chunk is
// dropped without reaching the sink, otherwise endNs moves back to the last remaining byte's
// stamp.
std::size_t CaptureChunker::retractSent(int port, std::size_t count) {
    if (!m_open || m_current.direction != CaptureDirection::Tx || m_current.port != port) return 0;
    const std::size_t n = std::min(count, m_current.bytes.size());
    m_current.bytes.resize(m_current.bytes.size() - n);
    m_current.sentNs.resize(std::min(m_current.sentNs.size(), m_current.bytes.size()));
    if (!m_current.dueNs.empty()) m_current.dueNs.resize(m_current.bytes.size());
    if (m_current.bytes.empty()) {
        m_open = false;
        m_current = CaptureChunk{};
    } else if (!m_current.sentNs.empty()) {
        m_current.endNs = m_current.sentNs.back();
    }
    return n;
}

// Uses strictly greater, matching the <= that startIfNeeded uses to keep a chunk.
void CaptureChunker::closeIfIdle(std::int64_t nowNs) {
    if (m_open && nowNs - m_current.endNs > m_idleGapNs) closeOpen();
}

// The chunk is moved out and m_open cleared before the sink runs, so the sink sees the chunker
// with no open chunk.
void CaptureChunker::closeOpen() {
    if (!m_open) return;
    m_open = false;
    CaptureChunk done = std::move(m_current);
    m_current = CaptureChunk{};
    m_sink(std::move(done));
}

}  // namespace kv3
