/*
 * Reads a command file and writes it again under a new name, with nothing changed in between; a
 * read error is reported by the loader and a write error here.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "document/command_file.h"

namespace kv3::cli {

namespace {

int RunResave(const std::vector<std::string>& args);
const CommandInfo kInfo{"resave", "resave FILE OUT", "read a command file and write it again to OUT", &RunResave};
const Registrar reg{kInfo};

int RunResave(const std::vector<std::string>& args) {
    // Exactly two arguments, and neither may start with '-'.
    if (args.size() != 2) return UsageError(kInfo, args.size() < 2 ? "FILE and OUT are needed" : "too many arguments");
    for (const std::string& a : args)
        if (!a.empty() && a[0] == '-') return UsageError(kInfo, "unknown option " + a);
    Document doc;
    if (!LoadDocumentForCli(args[0], doc)) return kExitFailure;
    // The error text comes first in the message, so it reads "cannot save" followed by it.
    const WriteResult written = WriteCommandFile(args[1], doc);
    if (!written.ok) {
        std::cerr << "kelvora3-cli: cannot save " << written.error << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
