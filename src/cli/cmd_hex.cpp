/*
 * Prints the bytes a range of run lines would send, laid out as the HEX view does, followed by
 * their length label. Loading, the headless host and the range work as for the checksum command.
 */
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
    Session session;
    LineRange range;
    if (const auto exit = LoadListAndRange(kInfo, parsed, session.doc, range)) return *exit;
    HeadlessHost host(session, [](const std::string& text) { std::cerr << "kelvora3-cli hex: " << text << '\n'; });
    session.doc.documentOpen = true;
    // The range is 1-based on the command line and 0-based for MakeHexView.
    const auto view = MakeHexView(session.doc, session, host, range.first - 1, range.last - 1);
    std::cout << view->text << '\n' << view->lengthLabel << '\n';
    // A send-file line whose file could not be read shows fewer bytes than it would send.
    return host.messageCount() > 0 ? kExitFailure : kExitOk;
}

}  // namespace
}  // namespace kv3::cli
