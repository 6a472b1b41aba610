/*
 * Decides in one pass over the lines whether bytes look like a command file. Before the first "?"
 * anywhere, a line whose first non-blank is a command record counts. After that "?", a line that
 * is exactly "End" counts. Line starts are tracked through CR and LF, and the first match returns
 * true.
 */
#include "document/file_shape.h"

namespace kv3 {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// "*", blanks, digits, blanks, "," from `at`.
bool CommandRecordAt(std::string_view b, std::size_t at) {
    std::size_t i = at + 1;
    while (i < b.size() && IsBlank(b[i])) ++i;
    const std::size_t digits = i;
    while (i < b.size() && IsDigit(b[i])) ++i;
    // At least one digit is required: "* ,x" is not a record, while "*12,x" and "* 12 ,x" are.
    if (i == digits) return false;
    while (i < b.size() && IsBlank(b[i])) ++i;
    return i < b.size() && b[i] == ',';
}

}  // namespace

bool HasCommandFileStructure(std::string_view b) {
    bool lineStart = true;
    std::size_t question = std::string_view::npos;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const char c = b[i];
        if (IsLineEnd(c)) {
            lineStart = true;
            continue;
        }
        if (lineStart) {
            std::size_t j = i;
            while (j < b.size() && IsBlank(b[j])) ++j;
            if (j < b.size() && b[j] == '*' && question == std::string_view::npos && CommandRecordAt(b, j)) return true;
            // Checked at i, before any blanks are skipped, so "End" must open the line and fill
            // it: " End" and "Ending" do not count, and the "?" must sit on an earlier line.
            if (question != std::string_view::npos && b.substr(i, 3) == "End" &&
                (i + 3 == b.size() || IsLineEnd(b[i + 3])))
                return true;
        }
        // Only the first "?" is kept, wherever it sits in its line, and from then on command
        // records no longer count.
        if (c == '?' && question == std::string_view::npos) question = i;
        lineStart = false;
    }
    return false;
}

}  // namespace kv3
