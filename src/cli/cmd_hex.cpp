#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "engine/headless_host.h"
#include "engine/hex_view.h"

namespace kv3::cli {

namespace {

int RunHex(const std::vector<std::string>& args);
const CommandInfo kInfo{"hex", "hex FILE [--lines A-B]",
                        "print the bytes the run lines would send, as the HEX view shows them, and their length",
                        &RunHex};
const Registrar reg{kInfo};

int RunHex(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, {"--lines"}, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.size() != 1) return UsageError(kInfo, parsed.positional.empty() ? "FILE is missing" : "one FILE only");
    Session session;
    if (!LoadDocumentForCli(parsed.positional[0], session.doc)) return kExitFailure;
    const int count = static_cast<int>(session.doc.runList.size());
    LineRange range{1, count};
    if (const auto lines = parsed.value("--lines")) {
        const auto given = ParseLineRange(*lines, count, error);
        if (!given) return UsageError(kInfo, error);
        range = *given;
    }
    HeadlessHost host(session, [](const std::string& text) { std::cerr << "kelvora3-cli hex: " << text << '\n'; });
    session.doc.documentOpen = true;
    const auto view = MakeHexView(session, host, range.first - 1, range.last - 1);
    std::cout << view->text << '\n' << view->lengthLabel << '\n';
    // A send-file line whose file could not be read shows fewer bytes than it would send.
    return host.messageCount() > 0 ? kExitFailure : kExitOk;
}

}  // namespace
}  // namespace kv3::cli
