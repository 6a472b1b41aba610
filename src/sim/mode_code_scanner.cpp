/*
 * Splits the controller's USB input, byte by byte, into mode selections and data for the module.
 * Bytes matching a growing prefix of "CTRLALTSHIFT" wait in m_pending; the full prefix plus a mode
 * letter gives a Mode event, and any other byte releases them as data, so feeding "CTRLX" gives
 * one PassOn of "CTRLX".
 */
#include "sim/mode_code_scanner.h"

#include "comms/usb_setup.h"

namespace kv3 {

namespace {

constexpr std::string_view kPrefix = "CTRLALTSHIFT";

}  // namespace

int ModeCodeScanner::RowOfLetter(char letter) {
    const auto& modes = InterfaceModes();
    for (std::size_t row = 0; row < modes.size(); ++row) {
        const std::string& code = modes[row].code;
        // Only codes one letter longer than the prefix count, matched by their last letter; the
        // first such row wins.
        if (code.size() == kPrefix.size() + 1 && code.back() == letter) return static_cast<int>(row);
    }
    return -1;
}

void ModeCodeScanner::passOn(std::string bytes, std::vector<Event>& out) {
    if (bytes.empty()) return;
    // Merging keeps a run of data in one event instead of one per byte.
    if (!out.empty() && out.back().kind == Event::Kind::PassOn)
        out.back().bytes += bytes;
    else
        out.push_back({Event::Kind::PassOn, std::move(bytes), -1});
}

void ModeCodeScanner::feedOne(char c, std::vector<Event>& out) {
    // A held string as long as the prefix means the prefix is complete, so c can only be a mode
    // letter.
    if (m_pending.size() == kPrefix.size()) {
        const int row = RowOfLetter(c);
        if (row >= 0) {
            m_pending.clear();
            out.push_back({Event::Kind::Mode, {}, row});
            return;
        }
        // Not a code after all: the held bytes were data, and c starts afresh.
        passOn(std::move(m_pending), out);
        m_pending.clear();
    } else if (c == kPrefix[m_pending.size()]) {
        m_pending += c;
        return;
    } else if (!m_pending.empty()) {
        passOn(std::move(m_pending), out);
        m_pending.clear();
    }
    // The prefix repeats no letter of its own start, so a broken code can only restart here.
    if (c == kPrefix[0])
        m_pending += c;
    else
        passOn(std::string(1, c), out);
}

std::vector<ModeCodeScanner::Event> ModeCodeScanner::feed(std::string_view bytes) {
    std::vector<Event> out;
    for (char c : bytes) feedOne(c, out);
    return out;
}

std::string ModeCodeScanner::release() {
    std::string held = std::move(m_pending);
    m_pending.clear();
    return held;
}

}  // namespace kv3
