/*
 * Holds the argument helpers the commands share. ParseArgs splits arguments into positional ones
 * and named options, and ParsedArgs answers lookups on them. ParseLineRange turns "--lines" text
 * into a range checked against the run list. LoadListAndRange loads the single FILE and then
 * resolves the range against that file's line count.
 */
#include "cli/engine_cli.h"

#include "cli/cli_common.h"

#include <algorithm>
#include <charconv>

namespace kv3::cli {

namespace {

// The whole text must be a base-10 int: "", "+3", " 3" and "3x" all give nullopt.
std::optional<int> WholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<LineRange> ParseLineRange(const std::string& text, int lineCount, std::string& error) {
    // Without a dash the single number is both ends. A leading dash, as in "-3", leaves an empty
    // first part and fails, so negative numbers cannot be written.
    const std::size_t dash = text.find('-');
    const auto first = WholeNumber(text.substr(0, dash));
    const auto last = dash == std::string::npos ? first : WholeNumber(text.substr(dash + 1));
    if (!first || !last) {
        error = "'" + text + "' is not a line range such as 2-5";
        return std::nullopt;
    }
    // The ends are put in order: "7-3" becomes {3, 7}.
    LineRange range{std::min(*first, *last), std::max(*first, *last)};
    // With lineCount 0 every range fails; with 10 lines, "9-12" fails because 12 is past the end.
    if (range.first < 1 || range.last > lineCount) {
        error = "lines " + text + " are outside the run list, which has " + std::to_string(lineCount) +
                (lineCount == 1 ? " line" : " lines");
        return std::nullopt;
    }
    return range;
}

bool ParsedArgs::has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, ParsedArgs& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything shorter than three characters or not starting "--" is positional, including
        // "-", "--" and "-x".
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            out.positional.push_back(arg);
            continue;
        }
        const std::size_t eq = arg.find('=');
        // The name stops at '=', so "--lines=2-5" has the name "--lines".
        const std::string name = arg.substr(0, eq);
        const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
        const bool isValued = std::find(valued.begin(), valued.end(), name) != valued.end();
        // A flag written with "=" falls through to the unknown-option error.
        if (isFlag && eq == std::string::npos) {
            out.options.emplace_back(name, "");
        } else if (isValued && eq != std::string::npos) {
            // The "=" form may give an empty value: "--keys=" stores "".
            out.options.emplace_back(name, arg.substr(eq + 1));
        } else if (isValued && i + 1 < args.size()) {
            // The next argument is taken as the value even when it starts with "--".
            out.options.emplace_back(name, args[++i]);
        } else {
            error = isValued ? name + " needs a value" : "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// nullopt means the caller goes on; a value is the exit status to end with.
std::optional<int> LoadListAndRange(const CommandInfo& info, const ParsedArgs& parsed, Document& doc,
                                    LineRange& range) {
    if (parsed.positional.size() != 1)
        return UsageError(info, parsed.positional.empty() ? "FILE is missing" : "one FILE only");
    if (!LoadDocumentForCli(parsed.positional[0], doc)) return kExitFailure;
    const int count = static_cast<int>(doc.runList.size());
    // Defaults to all lines; an empty run list gives {1, 0}.
    range = LineRange{1, count};
    if (const auto lines = parsed.value("--lines")) {
        std::string error;
        const auto given = ParseLineRange(*lines, count, error);
        if (!given) return UsageError(info, error);
        range = *given;
    }
    return std::nullopt;
}

}  // namespace kv3::cli
