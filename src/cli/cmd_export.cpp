#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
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
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, {"--limit"}, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.size() != 2)
        return UsageError(kInfo, parsed.positional.size() < 2 ? "FILE and OUT are needed" : "too many arguments");
    int limit = kTextFileLimit;
    if (const auto text = parsed.value("--limit")) {
        if (text->empty() || text->size() > 5 || text->find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(*text) > kTextFileLimit)
            return UsageError(kInfo, "--limit takes a number of bytes from 0 to 65535");
        limit = std::stoi(*text);
    }

    Session session;
    if (!LoadDocumentForCli(parsed.positional[0], session.doc)) return kExitFailure;
    const TextExportResult result = ExportToTextFile(session, parsed.positional[1], limit);
    if (!result.ok()) {
        std::cerr << result.message() << '\n';
        return kExitFailure;
    }
    std::cout << parsed.positional[1] << ": program of " << result.compiled.length() << " bytes\n";
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
