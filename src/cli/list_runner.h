#pragma once
// Running a command file's run list headless, on a port the caller set up:
// what `run` and `test` share.

#include <optional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "engine/verdict.h"

namespace kv3 {
class SerialTransport;
}

namespace kv3::cli {

class InterruptWatcher;

struct ListRunOptions {
    /// Typed when the run first waits for the keyboard.
    std::string keys;
    /// A limit on the whole run, in seconds.
    std::optional<double> timeout;
    /// Print the traffic as it flows, in hex or as text.
    std::optional<bool> monitorHex;
    /// With rules, the run ends at a verdict line, at a wait's limit or at a
    /// failure text; without, it runs as it always did.
    std::optional<VerdictRules> verdict;
};

struct ListRunResult {
    /// Passed, Failed, Ended, TimedOut or Errored (a failed line, a lost or
    /// failed port). A signal leaves it as far as it got.
    RunVerdict verdict;
    /// The signal that ended the run, 0 when none did.
    int signal = 0;
    std::string signalName;
    double seconds = 0;
    // What went wrong, for the caller's own words.
    bool timedOut = false;
    /// A line failed (0-based when known), with its command's name.
    bool lineFailed = false;
    int failedLine = -1;
    std::string failedCommand;
    bool portFailed = false;
    bool notDrained = false;
};

struct ParsedArgs;
/// Reads --keys, --timeout, --monitor, --pass, --fail, --wait-limit and
/// --fail-on into `options`; the verdict's rules are on when `verdicts` is
/// set or any of the last four is given. An error text for a wrong value.
std::string ReadListRunOptions(const ParsedArgs& parsed, bool verdicts, ListRunOptions& options);
/// The options ReadListRunOptions reads, for ParseArgs.
inline const std::vector<std::string> kListRunOptionNames{"--keys", "--timeout",    "--monitor", "--pass",
                                                          "--fail", "--wait-limit", "--fail-on"};

/// Runs the session's list from line 0 on the Runlist Section (the caller
/// validated it). `device` names the port in messages.
ListRunResult RunListHeadless(Session& session, SerialTransport& transport, const ListRunOptions& options,
                              InterruptWatcher& watcher, const std::string& device);

/// The exit status of a run that ended so: 0 passed or ended, 1 errored, 3
/// failed, 124 timed out, 128 + the signal.
int ExitStatusOf(const ListRunResult& result);
inline constexpr int kExitVerdictFailed = 3;
inline constexpr int kExitTimeout = 124;

}  // namespace kv3::cli
