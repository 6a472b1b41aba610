/*
 * Prints the 8-bit XOR or the 16-bit sum of the bytes that a range of run lines would send. The
 * run list and range are loaded from the arguments, and a headless host collects any message the
 * byte building raises.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "engine/headless_host.h"
#include "engine/hex_view.h"

namespace kv3::cli {

namespace {

int RunChecksum(const std::vector<std::string>& args);
const CommandInfo kInfo{"checksum", "checksum FILE --xor|--sum [--lines A-B]",
                        "print the 8-bit XOR or the 16-bit sum of the device lines' bytes, e.g. 005Bh", &RunChecksum};
const Registrar reg{kInfo};

int RunChecksum(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"--xor", "--sum"}, {"--lines"}, parsed, error)) return UsageError(kInfo, error);
    // Both flags together or neither are rejected alike.
    if (parsed.has("--xor") == parsed.has("--sum")) return UsageError(kInfo, "give exactly one of --xor and --sum");
    Session session;
    LineRange range;
    if (const auto exit = LoadListAndRange(kInfo, parsed, session.doc, range)) return *exit;
    HeadlessHost host(session, [](const std::string& text) { std::cerr << "kelvora3-cli checksum: " << text << '\n'; });
    const auto kind = parsed.has("--xor") ? ChecksumKind::Xor : ChecksumKind::Sum;
    // The range is 1-based on the command line and 0-based for Checksum.
    std::cout << FormatChecksum(Checksum(session.doc, session, host, range.first - 1, range.last - 1, kind)) << '\n';
    // The checksum is printed even when the host reported a problem, but the exit then says it
    // failed.
    return host.messageCount() > 0 ? kExitFailure : kExitOk;
}

}  // namespace
}  // namespace kv3::cli
