#pragma once
// The capture's record: what went over the lines and when, in chunks. Plain
// C++ (no Qt), so the chunker and the formats are tested on their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv3 {

enum class CaptureDirection : std::uint8_t { Tx, Rx };

/// "TX" or "RX".
const char* CaptureDirectionText(CaptureDirection d);

/// One port as the capture's header names it.
struct CapturePort {
    int number = 0;
    std::string device;
    /// "115200,N,8,1 No handshake, delay 1ms"
    std::string settings;
    /// The USB adapter's latency timer in ms, -1 when the driver has none.
    int latencyTimerMs = -1;
};

struct CaptureHeader {
    /// The two clocks read once at the start: wall = wallStartNs + (steady - steadyStartNs).
    std::int64_t steadyStartNs = 0;
    std::int64_t wallStartNs = 0;  ///< system_clock, ns since the epoch
    std::int64_t idleGapNs = 5'000'000;
    std::vector<CapturePort> ports;
};

/// Consecutive bytes of one direction on one port, or a gap: bytes that
/// went over the lines but could not be recorded.
struct CaptureChunk {
    enum class Kind : std::uint8_t { Data, Gap };
    Kind kind = Kind::Data;
    CaptureDirection direction = CaptureDirection::Tx;
    int port = 0;
    std::string device;
    /// What sent it ("run line 12", "snippet Reset", ...); empty for received bytes.
    std::string activity;
    std::int64_t startNs = 0;  ///< steady_clock of the first byte
    std::int64_t endNs = 0;    ///< steady_clock of the last byte
    std::string bytes;
    /// Sent bytes: per byte, when it was handed to the driver (steady ns).
    std::vector<std::int64_t> sentNs;
    /// Per byte, when it was due by the pacing (-1: no deadline, the first
    /// byte of a send); empty when no byte of the chunk was paced.
    std::vector<std::int64_t> dueNs;
    /// Gap records: how many bytes and chunks are missing between startNs and endNs.
    std::uint64_t lostBytes = 0;
    std::uint64_t lostChunks = 0;

    bool paced() const { return !dueNs.empty(); }
};

/// Wall-clock nanoseconds of a steady stamp under this header.
inline std::int64_t WallNs(const CaptureHeader& h, std::int64_t steadyNs) {
    return h.wallStartNs + (steadyNs - h.steadyStartNs);
}

/// "2026-12-13 10:04:32.974" (local time, milliseconds).
std::string FormatWallMs(std::int64_t wallNs);
/// "2026-12-13T10:04:32.974512Z" (UTC, microseconds), for tools.
std::string FormatWallIso(std::int64_t wallNs);

/// "1B 40"; "" for no bytes.
std::string ToHex(const std::string& bytes, char separator = ' ');
/// The bytes of a HEX text (separators and spaces skipped); false on a bad digit or odd count.
bool FromHex(const std::string& hex, std::string& out);
/// Printable ASCII as is, the rest escaped: \r \n \t \\ \xNN.
std::string ToEscapedAscii(const std::string& bytes);
bool FromEscapedAscii(const std::string& text, std::string& out);

/// Gathers bytes into chunks. A chunk ends when the direction changes,
/// another port speaks, the activity changes, more than the idle gap passes
/// between two bytes, or it reaches kMaxBytes (a long unpaced send would
/// otherwise be one chunk of megabytes).
class CaptureChunker {
public:
    static constexpr std::size_t kMaxBytes = 4096;
    using Sink = std::function<void(CaptureChunk&&)>;

    /// `sink` gets each chunk as it closes.
    CaptureChunker(std::int64_t idleGapNs, Sink sink) : m_idleGapNs(idleGapNs), m_sink(std::move(sink)) {}

    /// Adds one byte; dueNs < 0 for an unpaced one.
    void add(CaptureDirection d, int port, const std::string& device, const std::string& activity, std::uint8_t byte,
             std::int64_t nowNs, std::int64_t dueNs = -1);
    /// Adds bytes read at once (received).
    void addMany(CaptureDirection d, int port, const std::string& device, const std::string& bytes, std::int64_t nowNs);
    /// Closes the open chunk when more than the idle gap passed since its last byte.
    void closeIfIdle(std::int64_t nowNs);
    /// Closes the open chunk, if any.
    void closeOpen();
    /// Takes back up to `count` sent bytes of `port` from the end of the open
    /// chunk (a cancel threw them away before they left); how many it took.
    std::size_t retractSent(int port, std::size_t count);
    bool hasOpen() const { return m_open; }

private:
    void startIfNeeded(CaptureDirection d, int port, const std::string& device, const std::string& activity,
                       std::int64_t nowNs);

    std::int64_t m_idleGapNs;
    Sink m_sink;
    bool m_open = false;
    CaptureChunk m_current;
};

}  // namespace kv3
