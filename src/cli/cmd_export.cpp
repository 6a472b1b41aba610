/*
 * Compiles a command file's run list for the standalone controller and writes it as export text.
 * The options and the two file names may come in any order; --limit takes "--limit N" or
 * "--limit=N". The result's message goes to stderr on failure, and the compiled length to stdout
 * on success.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "export/text_export.h"

namespace kv3::cli {

namespace {

int RunExport(const std::vector<std::string>& args);
const CommandInfo kInfo{"export", "export FILE OUT [--limit N]",
                        "compile the run list for the standalone controller and write it as export text "
                        "(limit of the lines in bytes, 65535 by default)",
                        &RunExport};
const Registrar reg{kInfo};

int RunExport(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    int limit = kTextFileLimit;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--limit" || arg.starts_with("--limit=")) {
            std::string text;
            if (arg == "--limit") {
                if (i + 1 == args.size()) return UsageError(kInfo, "--limit needs a value");
                text = args[++i];
            } else {
                // Eight is the length of "--limit=".
                text = arg.substr(8);
            }
            // At most five digits are checked before std::stoi, so it cannot overflow; a value
            // such as 99999 is then refused for exceeding kTextFileLimit. An empty "--limit=" is
            // refused too.
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(text) > kTextFileLimit)
                return UsageError(kInfo, "--limit takes a number of bytes from 0 to 65535");
            limit = std::stoi(text);
        } else if (arg.starts_with("--")) {
            return UsageError(kInfo, "unknown option " + arg);
        } else {
            // Anything not starting with "--" is a file name, including a lone "-".
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return UsageError(kInfo, positional.size() < 2 ? "FILE and OUT are needed" : "too many arguments");

    Session session;
    if (!LoadDocumentForCli(positional[0], session.doc)) return kExitFailure;
    const TextExportResult result = ExportToTextFile(session.doc, session, positional[1], limit);
    if (!result.ok()) {
        std::cerr << result.message() << '\n';
        return kExitFailure;
    }
    // The length printed is that of the compiled program, not of the file written.
    std::cout << positional[1] << ": program of " << result.compiled.length() << " bytes\n";
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
