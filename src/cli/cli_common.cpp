/*
 * Loads a command file for the command-line tool, printing the read error and every warning to
 * stderr, each prefixed with the tool name and path.
 */
#include "cli/cli_common.h"

#include <iostream>

#include "document/command_file.h"

namespace kv3 {

bool LoadDocumentForCli(const std::string& path, kv3::Document& doc) {
    const ReadResult result = ReadCommandFile(path, doc);
    if (!result.ok) std::cerr << "kelvora3-cli: " << path << ": " << result.error << '\n';
    for (const std::string& warning : result.warnings)
        std::cerr << "kelvora3-cli: " << path << ": warning: " << warning << '\n';
    return result.ok;
}

}  // namespace kv3
