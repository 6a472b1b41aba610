/*
 * Runs a command file's run list headless on one serial port. The serial options are taken out
 * first, the rest is parsed as run options, and the whole document is validated before any port
 * opens. The run goes through RunListHeadless with an interrupt watcher; the capture is then
 * finished, at most one reason for the end is printed, and the exit status comes from the result.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "cli/list_runner.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "document/number_rules.h"
#include "engine/run_control.h"
#include "engine/validation.h"

namespace kv3::cli {

namespace {

int RunRun(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "run",
    "run FILE --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s] [--keys TEXT] "
    "[--timeout SECONDS] [--monitor hex|ascii] [--pass LABEL] [--fail LABEL] [--wait-limit SECONDS] [--fail-on TEXT]..."
    " [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]",
    "validate the run list, then run it from line 0 on DEVICE (Runlist Section); exit 0 at its end, 1 on a failed "
    "line or a lost port, 124 on --timeout, 130 on Ctrl-C, 143 on SIGTERM, 129 on SIGHUP. With --pass, --fail, "
    "--wait-limit or --fail-on the run also ends with a verdict (as test does): 0 passed, 3 failed",
    &RunRun};
const Registrar reg{kInfo};

const std::string kPrefix = "kelvora3-cli run: ";

int RunRun(const std::vector<std::string>& argsIn) {
    // Copied because ParseSerialOptions removes the options it takes.
    std::vector<std::string> args = argsIn;
    SerialOptions serial;
    // The serial options go first, so ParseArgs sees only the file and the run options.
    if (const std::string problem = ParseSerialOptions(args, serial); !problem.empty())
        return UsageError(kInfo, problem);
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, kListRunOptionNames, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.size() != 1)
        return UsageError(kInfo, parsed.positional.empty() ? "FILE is missing" : "one FILE only");
    ListRunOptions options;
    if (const std::string problem = ReadListRunOptions(parsed, false, options); !problem.empty())
        return UsageError(kInfo, problem);

    Session session;
    if (!LoadDocumentForCli(parsed.positional[0], session.doc)) return kExitFailure;
    ValidateAll(session.doc, session);
    // An invalid run list is listed on stdout, one tab-separated line per error with its line
    // number, and the port is never opened.
    if (const auto invalid = InvalidParams(session.doc.runList); !invalid.empty()) {
        const ErrorList list = MakeErrorList(session.doc.runList, invalid);
        std::cout << list.caption << '\n';
        for (const ErrorListEntry& e : list.entries)
            std::cout << e.lineNumber << '\t' << e.caption << '\t' << e.message << '\n';
        return kExitFailure;
    }

    SerialTransport transport(session);
    if (!SetUpSerial(serial, transport, &error)) {
        std::cerr << kPrefix << error << '\n';
        return kExitFailure;
    }
    // Line errors (framing, parity, ...) would otherwise only reach a receive
    // window, which a headless run does not have.
    transport.setLineErrorSink([](const std::string& text) { std::cerr << kPrefix << text << '\n'; });
    // Starts with no handler; a run can install its own through setHandler.
    InterruptWatcher watcher({});
    const ListRunResult result = RunListHeadless(session, transport, options, watcher, serial.device);
    // The capture's outcome is reported but is not the command's: the send went on without it.
    FinishCapture(transport, "kelvora3-cli run: ");

    // Only the first matching reason is printed, in this order: a signal before a timeout, a
    // verdict, a failed line, a lost port and undrained bytes.
    if (result.signal != 0) {
        std::cerr << kPrefix << "stopped by " << result.signalName << '\n';
    } else if (result.timedOut) {
        std::cerr << kPrefix << "stopped after " << *options.timeout << " s (--timeout)\n";
    } else if (result.verdict.kind == RunVerdict::Kind::Passed || result.verdict.kind == RunVerdict::Kind::Failed) {
        std::cerr << kPrefix << DescribeVerdict(result.verdict) << '\n';
    } else if (result.lineFailed) {
        // failedLine is 0-based; one is added to match the numbers list prints.
        std::cerr << kPrefix << "line " << result.failedLine + 1
                  << (result.failedCommand.empty() ? std::string() : " (" + result.failedCommand + ")")
                  << " failed: a label it needs is missing, a variable or value is out of range, or a wait text is "
                     "empty; the run has ended\n";
    } else if (result.portFailed) {
        std::cerr << kPrefix << "the serial port " << serial.device
                  << " failed or went away during the run; some bytes were not sent\n";
    } else if (result.notDrained) {
        std::cerr << kPrefix << "the serial port " << serial.device
                  << " stopped taking bytes (flow control holds it, or the far end stopped reading); the last bytes "
                     "were not sent\n";
    }
    return ExitStatusOf(result);
}

}  // namespace
}  // namespace kv3::cli
