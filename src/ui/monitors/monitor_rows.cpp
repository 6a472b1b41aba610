/*
 * Indexes the shown part of a MonitorHistory into the rows a view paints. HEX rows need no index:
 * their counts and offsets are arithmetic on bytes at three characters each. ASCII rows come from
 * walking the history one byte at a time through AsciiStep, recording each row's start and every
 * 64th row's character offset. A row's text is rendered again from the history whenever it is
 * asked for. sync() either extends the index with new bytes or rebuilds it from scratch.
 */
#include "ui/monitors/monitor_rows.h"

#include <algorithm>

namespace kv3 {

void MonitorRows::setColumns(int columns) {
    // A width below 1 becomes 1. In HEX mode bytesPerRow is computed on demand, so only ASCII rows
    // have to be rebuilt.
    columns = std::max(1, columns);
    if (columns == m_columns) return;
    m_columns = columns;
    if (!m_hex) rebuild();
}

int MonitorRows::bytesPerRow() const {
    // Example: 80 columns give (80 + 1) / 3 = 27 bytes, rounded down to a multiple of eight, so
    // 24; 20 columns give 7, which stays 7.
    int n = std::max(1, (m_columns + 1) / 3);  // the last byte's space may fall off the edge
    if (n >= 8) n -= n % 8;
    return n;
}

void MonitorRows::sync(bool reset) {
    // The recorded row starts stay valid only while the mode and the shown start are unchanged and
    // the history has not shrunk; otherwise the whole index is rebuilt.
    if (reset || m_window.hexMode() != m_hex || m_window.shownBegin() != m_begin || m_window.shownEnd() < m_end)
        rebuild();
    else
        extend(m_window.shownEnd());
}

void MonitorRows::rebuild() {
    m_hex = m_window.hexMode();
    m_begin = m_end = m_window.shownBegin();
    // Swapping with an empty vector also releases the old capacity, which clear() would keep.
    std::vector<std::uint64_t>().swap(m_rows);
    std::vector<std::uint64_t>().swap(m_checkpoints);
    m_chars = 0;
    m_col = 0;
    m_state = m_window.startState();
    // ASCII mode always opens with a row at the shown start, so m_rows is never empty once data is
    // shown.
    if (!m_hex) startRow(m_begin, m_state);
    extend(m_window.shownEnd());
}

void MonitorRows::startRow(std::size_t offset, LineBreakState state) {
    // The checkpoint is taken before the row is pushed, so checkpoint k holds the character offset
    // of row k * 64, and checkpoint 0 is always 0.
    if (m_rows.size() % kCheckpointRows == 0) m_checkpoints.push_back(m_chars);
    // The history offset goes in the upper bits and the line-break state in the low two bits;
    // rowBegin and rowState unpack them.
    m_rows.push_back(static_cast<std::uint64_t>(offset) << 2 | static_cast<std::uint64_t>(state));
}

void MonitorRows::extend(std::size_t to) {
    if (m_hex) {
        m_end = to;
        // Each byte shows as three characters, for example "4F ".
        m_chars = 3 * (m_end - m_begin);
        return;
    }
    const std::string& history = m_window.history();
    for (std::size_t i = m_end; i < to; ++i) {
        const LineBreakState before = m_state;
        m_scratch.clear();
        // A true result counts one character for the line break and starts the next row after this
        // byte, with no pending break state.
        if (MonitorHistory::AsciiStep(static_cast<std::uint8_t>(history[i]), m_state, m_scratch)) {
            ++m_chars;
            startRow(i + 1, LineBreakState::None);
            m_col = 0;
        } else if (!m_scratch.empty()) {
            if (m_col == m_columns) {
                // The new row starts at this byte and carries the state from before it, so
                // rendering the row from here reproduces the same output.
                startRow(i, before);
                m_col = 0;
            }
            ++m_col;
            ++m_chars;
        }
    }
    m_end = to;
}

std::size_t MonitorRows::rowCount() const {
    if (m_end == m_begin) return 0;
    if (m_hex) {
        const auto per = static_cast<std::size_t>(bytesPerRow());
        // Rounds up: 50 bytes at 24 a row give 3 rows.
        return (m_end - m_begin + per - 1) / per;
    }
    return m_rows.size();
}

std::string MonitorRows::rowWithBreak(std::size_t row) const {
    std::string out;
    m_window.render(rowBegin(row), rowEnd(row), rowState(row), out);
    return out;
}

std::string MonitorRows::row(std::size_t index) const {
    if (index >= rowCount()) return {};
    if (m_hex) {
        const auto per = static_cast<std::size_t>(bytesPerRow());
        return m_window.hexText(index * per, std::min(per, m_end - m_begin - index * per));
    }
    std::string out = rowWithBreak(index);
    // The line break is counted in offsets but is never painted.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::size_t MonitorRows::charCount() const { return m_chars; }

std::size_t MonitorRows::rowOfChar(std::size_t offset) const {
    const std::size_t rows = rowCount();
    if (rows == 0) return 0;
    // Offsets past the end are clamped to the last row.
    if (m_hex) return std::min(rows - 1, offset / 3 / static_cast<std::size_t>(bytesPerRow()));
    // upper_bound minus one finds the last checkpoint at or before the offset; at most 63 rows are
    // then rendered to find the exact row.
    const auto k = static_cast<std::size_t>(std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), offset) -
                                            m_checkpoints.begin()) -
                   1;
    std::size_t row = k * kCheckpointRows;
    std::size_t chars = m_checkpoints[k];
    // The walk stops on the last row, so any larger offset maps to it.
    while (row + 1 < rows) {
        const std::size_t length = rowWithBreak(row).size();
        if (chars + length > offset) break;
        chars += length;
        ++row;
    }
    return row;
}

std::size_t MonitorRows::charOfRow(std::size_t row) const {
    // Example: row 2 at 24 bytes a row starts at 2 * 24 * 3 = 144.
    if (m_hex) return row * static_cast<std::size_t>(bytesPerRow()) * 3;
    row = std::min(row, m_rows.size());
    // One past the last row maps to the total, which is where appended text begins.
    if (row == m_rows.size()) return m_chars;
    const std::size_t k = row / kCheckpointRows;
    std::size_t chars = m_checkpoints[k];
    for (std::size_t r = k * kCheckpointRows; r < row; ++r) chars += rowWithBreak(r).size();
    return chars;
}

std::string MonitorRows::text(std::size_t from, std::size_t to) const {
    to = std::min(to, m_chars);
    if (from >= to) return {};
    if (m_hex) {
        const std::size_t firstByte = from / 3;
        const std::size_t lastByte = (to + 2) / 3;
        // Example: from 4 to 10 renders bytes 1 to 3, whose text starts at character 3, and keeps
        // substr(1, 6).
        return m_window.hexText(firstByte, lastByte - firstByte).substr(from - firstByte * 3, to - from);
    }
    std::size_t row = rowOfChar(from);
    std::size_t chars = charOfRow(row);
    std::string out;
    while (chars < to && row < m_rows.size()) {
        const std::string piece = rowWithBreak(row);
        // Only the first and last rows are trimmed; a row's "\n" is copied when it falls inside
        // [from, to).
        const std::size_t a = from > chars ? from - chars : 0;
        const std::size_t b = std::min(piece.size(), to - chars);
        if (a < b) out.append(piece, a, b - a);
        chars += piece.size();
        ++row;
    }
    return out;
}

}  // namespace kv3
