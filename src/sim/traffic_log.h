#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// Which way bytes went, seen from the simulated device.
enum class Direction : std::uint8_t { FromPc, ToPc, ToModule, FromModule };

enum class MonitorMode : std::uint8_t { Hex, Ascii };

/// What a simulator saw and did: bytes each way, notes, and violations of
/// what the device needs. Printed one event a line as it happens (when given
/// a stream) and kept for whoever asks (the tests).
class TrafficLog {
public:
    enum class Kind : std::uint8_t { Bytes, Note, Violation };
    struct Entry {
        Kind kind = Kind::Note;
        Direction direction = Direction::FromPc;
        std::string bytes;  ///< Bytes entries
        std::string text;   ///< notes and violations
        std::int64_t atUs = 0;
    };

    /// `out` may be null: nothing is printed.
    explicit TrafficLog(std::ostream* out = nullptr);

    void setMode(MonitorMode mode) { m_mode = mode; }
    /// Prefixes every line with the milliseconds since `startUs`.
    void setTimes(bool on, std::int64_t startUs) {
        m_times = on;
        m_startUs = startUs;
    }
    /// Whether entries are kept in memory (a long simulation only prints).
    void setKeepEntries(bool keep) { m_keep = keep; }

    void bytes(Direction direction, std::string_view bytes, std::int64_t atUs);
    void note(const std::string& text, std::int64_t atUs);
    void violation(const std::string& text, std::int64_t atUs);

    const std::vector<Entry>& entries() const { return m_entries; }
    int violationCount() const { return m_violations; }
    /// Every kept byte that went one way, in order.
    std::string bytesOf(Direction direction) const;
    /// The texts of the kept notes, or violations.
    std::vector<std::string> texts(Kind kind) const;

    /// Called for every event, kept or not.
    std::function<void(const Entry&)> onEntry;

    /// "41 42 0D" or "AB<0D>": ASCII shows 20..7E as they are ("<" as <3C>)
    /// and every other byte as two hex digits in angle brackets.
    static std::string Render(std::string_view bytes, MonitorMode mode);
    static const char* Label(Direction direction);

private:
    void record(Entry entry);

    std::ostream* m_out;
    MonitorMode m_mode = MonitorMode::Hex;
    bool m_times = false;
    bool m_keep = true;
    std::int64_t m_startUs = 0;
    int m_violations = 0;
    std::vector<Entry> m_entries;
};

}  // namespace kv3
