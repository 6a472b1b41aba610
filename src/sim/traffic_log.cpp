/*
 * Records simulator events and can print each one as a line. bytes, note and violation each build
 * an Entry and pass it to record. record prints it when there is a stream, calls onEntry, and
 * keeps it when keeping is on. bytesOf and texts look only at kept entries.
 */
#include "sim/traffic_log.h"

#include <cstdio>

#include "engine/escapes.h"

namespace kv3 {

TrafficLog::TrafficLog(std::ostream* out) : m_out(out) {}

const char* TrafficLog::Label(Direction direction) {
    switch (direction) {
    case Direction::FromPc: return "from PC";
    case Direction::ToPc: return "to PC";
    case Direction::ToModule: return "to module";
    case Direction::FromModule: return "from module";
    }
    return "";
}

// In hex mode, pairs are separated by spaces. In ASCII mode '<' is escaped so that a bracket
// always starts an escape: "A<B\r" gives "A<3C>B<0D>".
std::string TrafficLog::Render(std::string_view bytes, MonitorMode mode) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (mode == MonitorMode::Hex) {
            if (!out.empty()) out += ' ';
            out += HexByte(b);
        } else if (b >= 0x20 && b <= 0x7E && b != '<') {
            out += c;
        } else {
            out += '<' + HexByte(b) + '>';
        }
    }
    return out;
}

// Empty chunks are dropped: they are not printed, not passed to onEntry and not kept.
void TrafficLog::bytes(Direction direction, std::string_view bytes, std::int64_t atUs) {
    if (bytes.empty()) return;
    record({Kind::Bytes, direction, std::string(bytes), {}, atUs});
}

void TrafficLog::note(const std::string& text, std::int64_t atUs) {
    // For notes and violations the direction field stays FromPc and is never printed.
    record({Kind::Note, Direction::FromPc, {}, text, atUs});
}

void TrafficLog::violation(const std::string& text, std::int64_t atUs) {
    // The counter rises even when entries are not kept, so violationCount holds across long runs.
    ++m_violations;
    record({Kind::Violation, Direction::FromPc, {}, text, atUs});
}

void TrafficLog::record(Entry entry) {
    if (m_out) {
        std::string line;
        if (m_times) {
            char stamp[32];
            // Milliseconds are truncated and right-aligned in nine columns: 1999 us after the
            // start prints as 1.
            std::snprintf(stamp, sizeof stamp, "%9lld ms  ", static_cast<long long>((entry.atUs - m_startUs) / 1000));
            line += stamp;
        }
        switch (entry.kind) {
        case Kind::Bytes: {
            std::string label = Label(entry.direction);
            // Labels are padded to 12 columns so the byte columns line up. The longest label,
            // "from module", has 11 characters.
            label.resize(12, ' ');
            line += label + Render(entry.bytes, m_mode);
            break;
        }
        case Kind::Note: line += "-- " + entry.text; break;
        case Kind::Violation: line += "!! " + entry.text; break;
        }
        *m_out << line << '\n';
        m_out->flush();
    }
    if (onEntry) onEntry(entry);
    // The entry is moved into the list last, after printing and onEntry have used it.
    if (m_keep) m_entries.push_back(std::move(entry));
}

std::string TrafficLog::bytesOf(Direction direction) const {
    std::string out;
    for (const Entry& e : m_entries)
        if (e.kind == Kind::Bytes && e.direction == direction) out += e.bytes;
    return out;
}

std::vector<std::string> TrafficLog::texts(Kind kind) const {
    std::vector<std::string> out;
    for (const Entry& e : m_entries)
        if (e.kind == kind) out.push_back(e.text);
    return out;
}

}  // namespace kv3
