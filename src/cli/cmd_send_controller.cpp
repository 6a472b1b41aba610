/*
 * Implements the send-controller command. It loads a run-list document, compiles it against
 * kControllerLimit, opens the serial port and passes the compiled program to TransferProgram
 * through a QtHost. Compiling comes first, so a list that cannot go exits without opening the
 * port. A Lease is passed to TransferProgram by pointer and is shared with the InterruptWatcher,
 * so a signal can cancel the transfer in flight. Afterwards the port is drained and the capture
 * finished before the outcome is judged, and a signal takes precedence over a port failure.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "comms/qt_host.h"
#include "export/controller_transfer.h"

namespace kv3::cli {

namespace {

int RunSendController(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "send-controller",
    "send-controller FILE --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s]"
    " [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]",
    "compile the run list and load it into the standalone controller on DEVICE (progress on a terminal)",
    &RunSendController};
// This is a namespace-scope object built with kInfo, so registration happens during static
// initialisation, before main runs.
const Registrar reg{kInfo};

/// "[#####.....]  50% 10/20 bytes" on stderr, redrawn at most every 100 ms.
class ProgressLine {
public:
    // It always draws at 0 and at maximum, so the start and the end are never skipped; any other
    // call less than 100 ms after the last draw returns at once. Example: value 10 and maximum 20
    // give 40*10/20 = 20 '#' and 50%. A maximum of 0 or less draws an empty bar at 0%, and when
    // value equals it the line is ended.
    void show(int value, int maximum) {
        const auto now = std::chrono::steady_clock::now();
        if (value != 0 && value != maximum && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        constexpr int kWidth = 40;
        const int shown = maximum > 0 ? value : 0;
        const int whole = maximum > 0 ? maximum : 1;
        std::string bar(static_cast<std::size_t>(kWidth * shown / whole), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d%% %d/%d bytes", bar.c_str(), 100 * shown / whole, value, maximum);
        // The newline after the final draw leaves the full bar on screen above whatever is printed
        // next.
        if (value == maximum) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    // This starts at the clock's epoch, so the first call is far enough past it to draw.
    std::chrono::steady_clock::time_point m_last{};
};

int RunSendController(const std::vector<std::string>& argsIn) {
    // ParseSerialOptions takes the serial options out of the list it is given, leaving only the
    // positional FILE, so it works on a copy.
    std::vector<std::string> args = argsIn;
    SerialOptions options;
    if (const std::string problem = ParseSerialOptions(args, options); !problem.empty())
        return UsageError(kInfo, problem);
    if (args.size() != 1) return UsageError(kInfo, args.empty() ? "FILE is missing" : "too many arguments");
    // A leftover word that starts with -- is an option that ParseSerialOptions did not take.
    if (args[0].starts_with("--")) return UsageError(kInfo, "unknown option " + args[0]);

    Session session;
    if (!LoadDocumentForCli(args[0], session.doc)) return kExitFailure;
    // Compiled before the port is touched, so a list that cannot go leaves the controller alone.
    const CompileResult compiled = CompileProgram(session.doc, session, kControllerLimit);
    if (!compiled.ok()) {
        std::cerr << compiled.message() << '\n';
        return kExitFailure;
    }

    SerialTransport transport(session);
    std::string error;
    if (!SetUpSerial(options, transport, &error)) {
        std::cerr << "kelvora3-cli send-controller: " << error << '\n';
        return kExitFailure;
    }
    QtHost host(transport);
    QObject::connect(&host, &QtHost::message, [](const std::string& text) { std::cerr << text << '\n'; });
    ProgressLine progress;
    TransferProgress onProgress;
    // Progress is drawn only when stderr is a terminal; otherwise onProgress stays empty.
    if (::isatty(STDERR_FILENO)) onProgress = [&progress](int value, int maximum) { progress.show(value, maximum); };
    Lease lease;
    // Cancelling needs a lease; while none is set, a signal does nothing here beyond what the
    // watcher itself records.
    InterruptWatcher watcher([&host, &lease] {
        if (lease) host.cancelLease(lease);
    });
    const TransferResult sent = TransferProgram(session, host, compiled.program, onProgress, &lease);
    // The port is drained whether or not the transfer succeeded, and the result joins the
    // transfer's in the checks below.
    const bool drained = transport.DrainAll();
    // The capture's outcome is reported but is not the command's: the send went on without it.
    FinishCapture(transport, "kelvora3-cli send-controller: ");
    // A signal is reported first, and its exit code wins over any port failure.
    if (watcher.interrupted()) {
        std::cerr << "kelvora3-cli send-controller: stopped by " << watcher.signalName() << " ("
                  << TransferEndText(sent) << ")\n";
        return watcher.exitCode();
    }
    // When only the drain failed, no end text is added, because the transfer itself reported
    // success.
    if (!sent.ok() || !drained) {
        std::cerr << "kelvora3-cli send-controller: the port " << options.device
                  << " failed; the controller did not get the whole program"
                  << (sent.ok() ? std::string() : " (" + TransferEndText(sent) + ")") << '\n';
        return kExitFailure;
    }
    std::cout << "Sent a program of " << compiled.length() << " bytes to " << options.device << '\n';
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
