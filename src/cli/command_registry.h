#pragma once

#include <string>
#include <vector>

namespace kv3::cli {

/// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// A command gets the arguments after its name and returns the exit status.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct CommandInfo {
    const char* name;
    const char* usage;    // e.g. "list FILE"
    const char* summary;  // one line
    CommandFn run;
};

std::vector<CommandInfo>& Registry();

/// Declared at namespace scope in a command's file: registers it at start-up.
struct Registrar {
    explicit Registrar(const CommandInfo& info) { Registry().push_back(info); }
};

/// Prints "usage: kelvora3-cli <usage>" on stderr and returns kExitUsage.
int UsageError(const CommandInfo& info, const std::string& message);

}  // namespace kv3::cli
