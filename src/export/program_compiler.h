#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.h"
#include "export/controller_program.h"

namespace kv3 {

/// A line the controller's format cannot carry, and why.
struct Refusal {
    int line = 0;  // 1-based
    std::string reason;
    /// "Line 3: <reason>".
    std::string message() const;
};

enum class CompileStatus { Ok, TooMuch, Refused };

struct CompileResult {
    CompileStatus status = CompileStatus::Ok;
    /// The program, end byte included (empty unless Ok).
    std::string program;
    /// Offset of each run line's first item; lines that compile to nothing
    /// share the offset of the next line that does.
    std::vector<std::int16_t> LineOffsets;
    /// Size of all lines without the end byte, as measured by the first pass.
    std::int64_t measuredSize = 0;
    /// Why nothing was exported (status Refused), in list order.
    std::vector<Refusal> refusals;

    bool ok() const { return status == CompileStatus::Ok; }
    /// Total length L of the program.
    int length() const { return static_cast<int>(program.size()); }
    /// What to tell the user when not Ok: kTooMuchData, or the refusals one a line.
    std::string message() const;
};

/// Compiles the run list of `doc` into the standalone controller's
/// program. Pass 1 measures every line (and refuses what the format cannot
/// carry), pass 2 writes; both walk the list in order, disabled lines
/// included. TooMuch when the lines measure more than `limit` bytes; Refused,
/// with every offending line, when a line cannot be carried faithfully.
/// Side effects on `run`, as a run has: XValue ends at the last code-9 line's value
/// and CurrentRunLine at the last line. Variables are never read.
CompileResult CompileProgram(const Document& doc, RunContext& run, int limit);

/// The token form of a HEX template for run.CurrentRunLine: literal runs
/// (00, length, bytes) and variable tokens (0A, variable, format). Plain
/// characters gather into one pending run; every placeholder, hex byte and
/// bitmap marker closes it first. `usesXValue` is set when "#X" is met.
std::string CompileTemplate(const Document& doc, const RunContext& run, std::string_view hexTemplate,
                            bool* usesXValue = nullptr);

}  // namespace kv3
