#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comms/monitor_history.h"

namespace kv3 {

/// The data of a monitor window cut into the rows a view paints: in HEX mode
/// a fixed number of bytes a row, in ASCII mode the lines wrapped at a fixed
/// number of columns. ASCII rows are indexed as the window grows (one 8-byte
/// entry a row, and a character count every 64 rows), so any row, or any
/// character of the window's text, is found at once in a history of any
/// length; nothing of the text is stored.
///
/// Offsets count the characters of the window's data text as
/// MonitorHistory::text() renders it below its messages ("\n" included).
class MonitorRows {
public:
    explicit MonitorRows(const MonitorHistory& window) : m_window(window) {}

    /// Columns a row holds (at least 1). HEX rows hold a third of that in
    /// bytes, in eights when there is room for eight.
    void setColumns(int columns);
    int columns() const { return m_columns; }
    int bytesPerRow() const;

    /// Brings the rows up to date with the window. `reset`: the window was
    /// rebuilt, cleared or switched mode, so the index starts again; otherwise
    /// only bytes shown since the last sync are indexed.
    void sync(bool reset);

    std::size_t rowCount() const;
    /// A row's text (Latin-1), without its line break.
    std::string row(std::size_t index) const;

    /// Characters of the data text.
    std::size_t charCount() const;
    /// The data text's characters [from, to).
    std::string text(std::size_t from, std::size_t to) const;
    /// The row that holds character `offset` (the last row past the end).
    std::size_t rowOfChar(std::size_t offset) const;
    /// The offset of a row's first character.
    std::size_t charOfRow(std::size_t row) const;

private:
    static constexpr std::size_t kCheckpointRows = 64;
    std::size_t rowBegin(std::size_t row) const { return static_cast<std::size_t>(m_rows[row] >> 2); }
    LineBreakState rowState(std::size_t row) const { return static_cast<LineBreakState>(m_rows[row] & 3); }
    std::size_t rowEnd(std::size_t row) const { return row + 1 < m_rows.size() ? rowBegin(row + 1) : m_end; }
    /// The row's text with its "\n" when a line break ends it.
    std::string rowWithBreak(std::size_t row) const;
    void startRow(std::size_t offset, LineBreakState state);
    void rebuild();
    void extend(std::size_t to);

    const MonitorHistory& m_window;
    int m_columns = 80;
    bool m_hex = false;
    std::size_t m_begin = 0;  // window's shownBegin at the last rebuild
    std::size_t m_end = 0;    // history indexed so far
    // ASCII only: row starts as (history offset << 2 | LineBreakState).
    std::vector<std::uint64_t> m_rows;
    std::vector<std::uint64_t> m_checkpoints;  // character offset of every 64th row
    std::size_t m_chars = 0;
    int m_col = 0;
    LineBreakState m_state = LineBreakState::None;
    std::string m_scratch;
};

}  // namespace kv3
