/*
 * Implements snippets: it loads a snippet file, prints the loaded name and data pairs as
 * TAB-separated lines on stdout, and then reports any load error on stderr with a failure exit.
 */
#include <iostream>

#include "cli/command_registry.h"
#include "comms/snippet_file.h"

namespace kv3::cli {

namespace {

int RunSnippets(const std::vector<std::string>& args);
const CommandInfo kInfo{"snippets", "snippets FILE",
                        "list the snippets of a snippet file: name, TAB, data in the edit form", &RunSnippets};
const Registrar reg{kInfo};

int RunSnippets(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError(kInfo, args.empty() ? "FILE is missing" : "too many arguments");
    if (args[0].starts_with("--")) return UsageError(kInfo, "unknown option " + args[0]);
    SnippetTable table;
    const SnippetParseResult result = LoadSnippetFile(args[0], table);
    // What was read before a fault is listed too: it is what the table holds.
    for (int i = 0; i + 1 < table.count(); ++i) std::cout << table.at(i).name << '\t' << table.at(i).data << '\n';
    // stdout is flushed first, so the listing appears before the error text when both go to the
    // same terminal.
    std::cout.flush();
    if (!result.ok) {
        std::cerr << kSnippetLoadError << '\n' << "kelvora3-cli snippets: " << args[0] << ": " << result.detail << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
