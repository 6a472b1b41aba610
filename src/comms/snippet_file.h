#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comms/snippet.h"

namespace kv3 {

/// The fixed message for a snippet file that cannot be read or taken apart.
inline constexpr std::string_view kSnippetLoadError = "Error loading snippet file!";

/// What reading a snippet file gave. On failure `snippets` holds the records
/// read before the fault, and `detail` says what went wrong and where.
struct SnippetParseResult {
    std::vector<Snippet> snippets;
    bool ok = true;
    std::string detail;
};

/// Reads the records of a snippet file's bytes. A record is a line
/// "*NAME,'SEND-SYNTAX'"; "//" comments to the end of the line and "/*"
/// comments up to the next "*/" are skipped, as is every other character
/// outside a record. A record without a comma or an apostrophe ends the
/// reading as a failure.
SnippetParseResult ParseSnippetFile(std::string_view bytes);

/// Reads a snippet file into the table: the table is emptied, takes every
/// record read (even when the reading fails part-way) and ends in the blank
/// entry. A file that cannot be read is a failure with nothing read; so is
/// anything but a regular file of at most kMaxSnippetFileBytes, refused
/// before it is opened.
SnippetParseResult LoadSnippetFile(const std::string& path, SnippetTable& table);

/// The file text of a table: one record line per snippet with data, ending
/// in CR LF; the blank entry and snippets without data are left out.
std::string SnippetFileText(const SnippetTable& table);

/// Writes the table to a file through a temporary file renamed into place, so
/// a failed save never leaves a half-written file. Empty `error` on success.
struct SnippetSaveResult {
    bool ok = false;
    std::string error;
};
SnippetSaveResult SaveSnippetFile(const std::string& path, const SnippetTable& table);

}  // namespace kv3
