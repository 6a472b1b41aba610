#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/label_index.h"
#include "engine/session.h"

namespace kv3 {

/// Recomputes the `valid` flags of run line `line` from its values: TB
/// expanded lengths, NB/NBLH/NBHL ranges and variable references, the labels
/// of jumps, calls and conditional jumps (codes 3, 4, 8) and the file of a
/// send-file line (code 6). A line that cannot be checked (a parameter the
/// command needs is missing) gets its first parameter marked invalid. A TB
/// expands with run.Variables.
void ValidateLine(Document& doc, const RunContext& run, int line);

/// The same, asking `labels` (which must match the run list) whether a jump's
/// label exists instead of searching the list.
void ValidateLine(Document& doc, const RunContext& run, int line, const LabelIndex& labels);

/// ValidateLine for every line of the run list, in time linear in its length.
void ValidateAll(Document& doc, const RunContext& run);

/// One invalid parameter: 0-based line index and parameter position.
struct ParamRef {
    int line = 0;
    int param = 0;
    bool operator==(const ParamRef&) const = default;
};

/// Every parameter whose `valid` flag is false, lines in order and within a
/// line parameters in order.
std::vector<ParamRef> InvalidParams(const RunList& list);

/// The same for one line.
std::vector<ParamRef> InvalidParams(const RunList& list, int line);

/// The message the error list shows for a parameter type (empty for GB and
/// anything unknown).
const char* ErrorMessage(ParamType type);

/// "1 error in the program list", otherwise "N errors in the program list".
std::string ErrorListCaption(std::size_t count);

/// One row of the error list.
struct ErrorListEntry {
    ParamRef ref;
    std::string lineNumber;  // line index + 1
    std::string caption;     // the parameter's property entry 0
    std::string message;
};

/// What the errors dialog shows.
struct ErrorList {
    std::string caption;
    std::vector<ErrorListEntry> entries;
};

/// Column titles and widths (twips) of the error grid, and the spacing of its
/// "OK" button: 90 twips below the grid, 420 twips added under the button.
inline constexpr std::array<const char*, 3> kErrorListHeaders = {"Line", "Parameter", "Error"};
inline constexpr std::array<int, 3> kErrorListColumnTwips = {600, 1100, 1400};
inline constexpr int kErrorListButtonGapTwips = 90;
inline constexpr int kErrorListBottomTwips = 420;

ErrorList MakeErrorList(const RunList& list, const std::vector<ParamRef>& invalid);

}  // namespace kv3
