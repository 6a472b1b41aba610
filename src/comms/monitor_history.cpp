/*
 * Keeps every recorded byte in a history string and renders the shown part of it as monitor text.
 * The text is either hex or an ASCII form that breaks lines only on CR LF or LF CR. The range
 * m_shownBegin..m_shownEnd is shown, with the line-break state at its start and a list of
 * line-start offsets, so any lines can be rendered on demand. record appends to the history, and
 * to the shown range while the view is ticked; RenderMonitor rebuilds everything from the history.
 * Help text and error messages sit outside the history and reach onChanged as Reset, Appended or
 * Prepended. MonitorModel feeds received bytes into rx and echoed sent bytes into tx.
 */
#include "comms/monitor_history.h"

#include <algorithm>

#include "engine/session.h"

namespace kv3 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Three characters per byte: 0x0D becomes "0D ".
void HexStep(std::uint8_t b, std::string& out) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
    out += ' ';
}

}  // namespace

// Only the pairs CR LF and LF CR make a line break; control bytes are dropped.
bool MonitorHistory::AsciiStep(std::uint8_t b, LineBreakState& state, std::string& out) {
    if (state == LineBreakState::None) {
        if (b == 13)
            state = LineBreakState::AfterCr;
        else if (b == 10)
            state = LineBreakState::AfterLf;
        else if (b >= 32)
            out += static_cast<char>(b);
        return false;
    }
    // After CR only LF closes the pair, after LF only CR. Any other byte leaves the state pending,
    // so CR, "A", LF gives "A\n", and CR CR stays waiting for an LF.
    const std::uint8_t closing = state == LineBreakState::AfterCr ? 10 : 13;
    if (b == closing) {
        out += '\n';
        state = LineBreakState::None;
        return true;
    }
    if (b >= 32) out += static_cast<char>(b);
    return false;
}

const char* MonitorHistory::HelpText(Kind kind) {
    return kind == Kind::Transmit
               ? "When this transmit window is enabled all data sent will be displayed. Displaying data while running a "
                 "list can slow down Kelvora. This can be avoided by unticking the View Transmit Data checkbox. Data is "
                 "not lost and will be shown when the checkbox is ticked."
               : "When this receive window is enabled all data received will be displayed. Displaying data while "
                 "running a list can slow down Kelvora. This can be avoided by unticking the View Receive Data "
                 "checkbox. Data is not lost and will be shown when the checkbox is ticked.";
}

const char* MonitorHistory::ViewCaption(Kind kind) {
    return kind == Kind::Transmit ? "View Transmit Data" : "View Receive Data";
}

void MonitorHistory::notify(Change change, const std::string& text) {
    if (onChanged) onChanged(change, text);
}

void MonitorHistory::SetMonitorHelp() {
    m_helpShowing = true;
    m_helpInWindow = true;
    m_messages.clear();
    // Help starts an empty shown range at the end of the history, so bytes from before help are
    // not shown again once it ends.
    m_shownBegin = m_shownEnd = m_history.size();
    m_lineStarts.assign(1, m_shownBegin);
    notify(Change::Reset, text());
}

void MonitorHistory::leaveHelp() {
    if (!m_helpShowing) return;
    m_helpShowing = false;
    m_helpInWindow = false;
    m_messages.clear();
    m_shownBegin = m_shownEnd;
    // The range now starts mid-stream, so its start state is whatever break was pending.
    m_startState = m_state;
    m_lineStarts.assign(1, m_shownBegin);
    notify(Change::Reset, std::string());
}

void MonitorHistory::record(std::uint8_t byte) {
    m_history += static_cast<char>(byte);
    if (m_viewEnabled) AppendToMonitor(byte);
}

void MonitorHistory::AppendToMonitor(std::uint8_t byte) {
    leaveHelp();
    std::string piece;
    if (m_hexMode) {
        HexStep(byte, piece);
    } else if (AsciiStep(byte, m_state, piece)) {
        // The byte just stored sits at index m_shownEnd, so the next line starts one past it.
        m_lineStarts.push_back(m_shownEnd + 1);
    }
    m_shownEnd = m_history.size();
    if (!piece.empty()) notify(Change::Appended, piece);
}

LineBreakState MonitorHistory::renderRange(std::size_t from, std::size_t to, LineBreakState state,
                                           std::string& out) const {
    for (std::size_t i = from; i < to; ++i) {
        const auto b = static_cast<std::uint8_t>(m_history[i]);
        if (m_hexMode)
            HexStep(b, out);
        else
            AsciiStep(b, state, out);
    }
    return state;
}

void MonitorHistory::rebuildLineIndex() {
    // Hex text keeps only the first entry, since it has no line breaks.
    m_lineStarts.assign(1, m_shownBegin);
    if (m_hexMode) return;
    LineBreakState state = m_startState;
    std::string scratch;
    for (std::size_t i = m_shownBegin; i < m_shownEnd; ++i) {
        scratch.clear();
        if (AsciiStep(static_cast<std::uint8_t>(m_history[i]), state, scratch)) m_lineStarts.push_back(i + 1);
    }
}

void MonitorHistory::RenderMonitor() {
    m_helpShowing = false;
    m_helpInWindow = false;
    m_messages.clear();
    m_state = LineBreakState::None;
    m_startState = LineBreakState::None;
    m_shownBegin = 0;
    m_shownEnd = m_history.size();
    rebuildLineIndex();
    std::string scratch;
    // Only the last line is run again, to find the break state pending at the end. The first line
    // starts from m_startState; each later one starts after a completed break, in None.
    if (!m_hexMode)
        m_state = renderRange(m_lineStarts.back(), m_shownEnd,
                              m_lineStarts.size() == 1 ? m_startState : LineBreakState::None, scratch);
    notify(Change::Reset, text());
}

void MonitorHistory::clear() {
    m_history.clear();
    m_messages.clear();
    m_helpInWindow = false;
    m_shownBegin = m_shownEnd = 0;
    // A CR or LF recorded just before the clear still pairs with the next byte.
    m_startState = m_state;
    m_lineStarts.assign(1, 0);
    notify(Change::Reset, std::string());
}

void MonitorHistory::setViewEnabled(bool ticked) {
    const bool wasTicked = m_viewEnabled;
    m_viewEnabled = ticked;
    // Unticking only stops appending; ticking again renders the whole history, bytes recorded in
    // the meantime included.
    if (ticked && !wasTicked) RenderMonitor();
}

void MonitorHistory::setHexMode(bool hex) {
    m_hexMode = hex;
    RenderMonitor();
}

void MonitorHistory::insertLineError(const std::string& message) {
    const std::string piece = "\n" + message + "\n";
    // Messages go above the bytes, newest first, and stay until the next reset clears m_messages.
    m_messages.insert(0, piece);
    notify(Change::Prepended, piece);
}

std::string MonitorHistory::text() const {
    std::string out = m_messages;
    if (m_helpInWindow) {
        out += "\n\n";
        out += HelpText(m_kind);
        return out;
    }
    renderRange(m_shownBegin, m_shownEnd, m_startState, out);
    return out;
}

// Hex text has no breaks, so it counts as one line.
std::size_t MonitorHistory::lineCount() const { return m_hexMode ? 1 : m_lineStarts.size(); }

std::string MonitorHistory::lines(std::size_t first, std::size_t count) const {
    std::string out;
    if (m_hexMode) {
        if (first == 0 && count > 0) renderRange(m_shownBegin, m_shownEnd, m_startState, out);
        return out;
    }
    const std::size_t last = std::min(m_lineStarts.size(), first + count);
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t from = m_lineStarts[i];
        const std::size_t to = i + 1 < m_lineStarts.size() ? m_lineStarts[i + 1] : m_shownEnd;
        renderRange(from, to, i == 0 ? m_startState : LineBreakState::None, out);
        // Each line's text ends with its own break, and the break of the last line asked for is
        // dropped. Example: history "AB\r\nC" has line starts {0, 4}, so lines(0, 1) gives "AB"
        // and lines(0, 2) gives "AB\nC".
        if (i + 1 == last && !out.empty() && out.back() == '\n' && i + 1 < m_lineStarts.size()) out.pop_back();
    }
    return out;
}

std::string MonitorHistory::hexText(std::size_t first, std::size_t count) const {
    std::string out;
    // first is clamped by shownBytes() and count by the bytes left up to m_shownEnd, so asking
    // past the end gives empty text.
    const std::size_t from = m_shownBegin + std::min(first, shownBytes());
    const std::size_t to = from + std::min(count, m_shownEnd - from);
    out.reserve((to - from) * 3);
    for (std::size_t i = from; i < to; ++i) HexStep(static_cast<std::uint8_t>(m_history[i]), out);
    return out;
}

void MonitorModel::DrainReceiveRing(ReceiveRings& rings) {
    // Indicator ticks come before the drain; onIndicatorOff gets true for the transmit indicator
    // and false for receive.
    if (TxIndicator.tick() && onIndicatorOff) onIndicatorOff(true);
    if (RxIndicator.tick() && onIndicatorOff) onIndicatorOff(false);
    takeReceived(rings);
}

void MonitorModel::takeReceived(ReceiveRings& rings) {
    while (rings.MonitorRxRing.hasUnread()) rx.record(rings.MonitorRxRing.take());
}

void MonitorModel::echoSent(std::uint8_t byte, bool echoSuppressed) {
    // A sent byte enters the transmit history only when echo is not suppressed and the transmit
    // view is ticked.
    if (!echoSuppressed && tx.viewEnabled()) tx.record(byte);
}

}  // namespace kv3
