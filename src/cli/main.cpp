/*
 * Entry point of the command-line tool. It looks up the first argument in a shared registry of
 * commands and hands that command the remaining arguments. A QCoreApplication is set up before
 * anything else runs. With no argument, the help text goes to stderr and the tool returns the
 * usage exit code. --help, -h and help print the help text to stdout and succeed, and --version
 * prints the version. An unknown name prints an error followed by the help text.
 */
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "cli/command_registry.h"

namespace kv3::cli {

// A function-local static is built on first use, so callers in other translation units reach a
// constructed vector whatever order those units initialise in.
std::vector<CommandInfo>& Registry() {
    static std::vector<CommandInfo> commands;
    return commands;
}

int UsageError(const CommandInfo& info, const std::string& message) {
    if (!message.empty()) std::cerr << "kelvora3-cli " << info.name << ": " << message << '\n';
    std::cerr << "usage: kelvora3-cli " << info.usage << '\n';
    return kExitUsage;
}

namespace {

void PrintHelp(std::ostream& out) {
    // Sorts a copy by name for display, so the registry's own order is left as it was registered.
    auto commands = Registry();
    std::sort(commands.begin(), commands.end(),
              [](const CommandInfo& a, const CommandInfo& b) { return std::strcmp(a.name, b.name) < 0; });
    out << "kelvora3-cli: drive VFD modules from command files (.kv3) without the window.\n\n"
           "usage: kelvora3-cli COMMAND [ARGS...]\n"
           "       kelvora3-cli --help | --version\n\ncommands:\n";
    for (const CommandInfo& c : commands) out << "  " << c.usage << "\n      " << c.summary << '\n';
}

}  // namespace
}  // namespace kv3::cli

int main(int argc, char** argv) {
    using namespace kv3::cli;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora3"));

    if (argc < 2) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    if (first == "--version") {
        std::cout << "kelvora3-cli " << KV3_VERSION << '\n';
        return kExitOk;
    }
    for (const CommandInfo& c : Registry()) {
        if (first == c.name) {
            std::vector<std::string> args(argv + 2, argv + argc);
            // A --help anywhere among the command's arguments prints that command's usage instead
            // of running it, even if other arguments come with it.
            if (std::find(args.begin(), args.end(), "--help") != args.end()) {
                std::cout << "usage: kelvora3-cli " << c.usage << "\n  " << c.summary << '\n';
                return kExitOk;
            }
            return c.run(args);
        }
    }
    std::cerr << "kelvora3-cli: unknown command '" << first << "'\n";
    PrintHelp(std::cerr);
    return kExitUsage;
}
