#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// Code 255 stands for a comma inside a run list field.
inline constexpr char kProtectedComma = static_cast<char>(0xFF);

/// Every comma becomes the character of code 255.
std::string ProtectCommas(std::string_view text);

/// Every character of code 255 becomes a comma.
std::string RestoreCommas(std::string_view text);

/// Removes leading spaces but always keeps the last character, so a text of
/// spaces only becomes one space.
std::string TrimLeadingSpaces(std::string_view text);

/// True when the whole text (blanks aside) is one number as LeadingNumber reads
/// it: "12", " -3.5e2 ", "&H1F". Decides whether a code field is a number.
bool IsNumberText(std::string_view text);

/// LeadingNumber with a shortcut for the plain integers that fill run lists.
double PlainNumber(std::string_view text);

/// The bitmap byte count of a GB parameter (as ParamDef::gbByteCount), quick
/// for the plain numbers a file holds.
int BitmapBytesOf(const ParamDef& param);

/// A label as written in a run line: commas protected, and a label that would
/// read as a command code (first character a digit, possibly after spaces)
/// gets one extra leading space.
std::string EncodeLabel(std::string_view label);
/// Undoes EncodeLabel.
std::string DecodeLabel(std::string_view field);

/// Line ends cannot live inside a one-line field of the run list section:
/// each CR and LF becomes a space.
std::string OneLineField(std::string_view text);

/// MB text as run list fields: "=L" followed by the text's L lines (split at
/// CR LF), each with commas as code 255 and a lone CR, LF, code 254 or code 255
/// escaped behind code 254. Appends to `out`, each field preceded by a comma.
void AppendMultiLineFields(std::string& out, std::string_view text);

/// Reads an MB value starting at fields[k] and returns the text; `k` moves
/// past every field the value used. Accepts the "=L" form written above and
/// the older count-then-text form ("3first line" then two more fields).
std::string ReadMultiLineFields(const std::vector<std::string_view>& fields, std::size_t& k);

}  // namespace kv3
