#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "engine/session.h"

namespace kv3::cli {

/// A 1-based, inclusive range of run lines as "--lines A-B" gives it (either
/// order; "A" alone is one line).
struct LineRange {
    int first = 1;
    int last = 1;
};

/// Parses "A-B" or "A" against a list of `lineCount` lines; nullopt with
/// `error` set when the text is not a range or leaves the list.
std::optional<LineRange> ParseLineRange(const std::string& text, int lineCount, std::string& error);

/// The arguments of a command split into positional ones and "--name[=value]"
/// options; `valued` names the options that take a value (next argument or
/// after "="). Returns false with `error` set on an unknown option or a
/// missing value.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
};
bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, ParsedArgs& out, std::string& error);

/// Loads the command file named by the one positional argument into `doc`
/// and resolves "--lines" against its run list (all lines when absent).
/// Returns the exit status to end with when it cannot go on.
std::optional<int> LoadListAndRange(const CommandInfo& info, const ParsedArgs& parsed, Document& doc, LineRange& range);

}  // namespace kv3::cli
