/*
 * Registers the validate command: it takes exactly one FILE and no options, loads it into a fresh
 * Session, runs ValidateAll, and collects the run list's invalid parameters. With none it exits 0;
 * otherwise it prints the error list's caption and one tab-separated line per entry, then exits 1.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "engine/validation.h"

namespace kv3::cli {

namespace {

int RunValidate(const std::vector<std::string>& args);
const CommandInfo kInfo{"validate", "validate FILE",
                        "check every run line's parameters; print the error list (line, parameter, error) and exit 1 "
                        "when there are errors",
                        &RunValidate};
const Registrar reg{kInfo};

int RunValidate(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    std::string error;
    // Both option lists are empty, so any "--name" argument is an unknown-option usage error.
    if (!ParseArgs(args, {}, {}, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.size() != 1)
        return UsageError(kInfo, parsed.positional.empty() ? "FILE is missing" : "one FILE only");
    Session session;
    // A load failure ends with kExitFailure, not a usage message.
    if (!LoadDocumentForCli(parsed.positional[0], session.doc)) return kExitFailure;
    ValidateAll(session.doc, session);
    const auto invalid = InvalidParams(session.doc.runList);
    if (invalid.empty()) return kExitOk;
    const ErrorList list = MakeErrorList(session.doc.runList, invalid);
    std::cout << list.caption << '\n';
    for (const ErrorListEntry& e : list.entries)
        std::cout << e.lineNumber << '\t' << e.caption << '\t' << e.message << '\n';
    return kExitFailure;
}

}  // namespace
}  // namespace kv3::cli
