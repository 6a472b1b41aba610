#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "document/model.h"

namespace kv3 {

/// What follows a stored value: the full after-edit (validate the line, reset
/// the box colours, refresh the HEX view, mark unsaved), or only the HEX view
/// refresh and the unsaved mark (multi-line box, bitmap grid).
enum class AfterWrite { Validate, RefreshOnly };

/// One value to store: property entry `prop` of the widget's parameter.
struct ParamWrite {
    std::size_t prop = 0;
    Prop value;
    AfterWrite after = AfterWrite::Validate;
    bool operator==(const ParamWrite&) const = default;
};

// The write-back of each widget kind. Each takes the selected line and the
// parameter index the widget carries, and gives nothing when that parameter
// does not exist or is not of a type the widget serves, so a stale widget can
// never write into the wrong entry.

/// `pdd`: entry 2N+2 := the chosen 0-based entry, a 16-bit number.
std::optional<ParamWrite> DropDownWrite(const RunLine& line, int param, int entry);
/// `pbox` (NB, NBLH, NBHL): entry 3 := the text as typed.
std::optional<ParamWrite> NumberBoxWrite(const RunLine& line, int param, const std::string& text);
/// `ptbox`: entry 4 of a TB, entry 3 of an FP := the text.
std::optional<ParamWrite> TextBoxWrite(const RunLine& line, int param, const std::string& text);
/// `pmbox` (MB): entry 4 := the text, lines joined by CR LF; no validation.
std::optional<ParamWrite> MultiLineWrite(const RunLine& line, int param, const std::string& text);
/// `pc` (FP): entry 3 := the chosen file's full path.
std::optional<ParamWrite> FileChosenWrite(const RunLine& line, int param, const std::string& path);

/// Stores the write into the line's parameter.
void ApplyParamWrite(RunLine& line, int param, const ParamWrite& write);

/// The MB text as an edit box shows it (LF between lines) and as stored (CR LF).
std::string MultiLineForDisplay(const std::string& stored);
std::string MultiLineForStorage(const std::string& shown);

}  // namespace kv3
