/*
 * Implements send-snippet. It loads a snippet file and looks up one snippet by name; only then
 * does it open the port and send that snippet's data on the Snippet section through a
 * SnippetSender. A signal caught by the InterruptWatcher cancels the sender. Afterwards the port
 * is drained and the capture closed, and then the outcome sets the exit status.
 */
#include <iostream>

#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "comms/qt_host.h"
#include "comms/snippet_file.h"
#include "comms/snippet_sender.h"

namespace kv3::cli {

namespace {

int RunSendSnippet(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "send-snippet",
    "send-snippet FILE NAME --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s]"
    " [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]",
    "send one snippet of a snippet file on the Snippet Section, as its Send button does (Ctrl-C ends a CTS wait)",
    &RunSendSnippet};
const Registrar reg{kInfo};

int RunSendSnippet(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    SerialOptions options;
    if (const std::string problem = ParseSerialOptions(args, options); !problem.empty())
        return UsageError(kInfo, problem);
    // Exactly FILE and NAME must remain once the serial options have been taken out.
    if (args.size() != 2) return UsageError(kInfo, args.size() < 2 ? "FILE and NAME are needed" : "too many arguments");
    // Both positions are checked, because either one may be an option that was not recognised.
    for (const std::string& a : args)
        if (a.starts_with("--")) return UsageError(kInfo, "unknown option " + a);

    SnippetTable table;
    const SnippetParseResult loaded = LoadSnippetFile(args[0], table);
    if (!loaded.ok) {
        std::cerr << kSnippetLoadError << '\n'
                  << "kelvora3-cli send-snippet: " << args[0] << ": " << loaded.detail << '\n';
        return kExitFailure;
    }
    // A null from find means no snippet has that name; the message points the user to the snippets
    // command, which lists them.
    const Snippet* snippet = table.find(args[1]);
    if (!snippet) {
        std::cerr << "kelvora3-cli send-snippet: " << args[0] << " has no snippet named \"" << args[1]
                  << "\" (kelvora3-cli snippets " << args[0] << " lists them)\n";
        return kExitFailure;
    }

    Session session;
    SerialTransport transport(session);
    std::string error;
    if (!SetUpSerial(options, transport, &error)) {
        std::cerr << "kelvora3-cli send-snippet: " << error << '\n';
        return kExitFailure;
    }
    QtHost host(transport);
    QObject::connect(&host, &QtHost::message, [](const std::string& text) { std::cerr << text << '\n'; });
    SnippetSender sender(session, host);
    InterruptWatcher watcher([&sender] { sender.cancel(); });
    // snippet points into table, which lives until this function returns, so the data stays valid
    // for the whole send.
    const SnippetSender::Result result = sender.SendSnippet(snippet->data);
    const bool drained = transport.DrainAll();
    // The capture's outcome is reported but is not the command's: the send went on without it.
    FinishCapture(transport, "kelvora3-cli send-snippet: ");

    switch (result.outcome) {
    case SnippetSender::Outcome::Sent:
        // A sent snippet whose drain failed falls through to the port-failure message, as Failed
        // and Busy do.
        if (!drained) break;
        return kExitOk;
    case SnippetSender::Outcome::Cancelled:
        std::cerr << "kelvora3-cli send-snippet: cancelled after " << result.bytesSent << " of " << result.byteCount
                  << " bytes" << (watcher.interrupted() ? " (" + watcher.signalName() + ")" : std::string()) << '\n';
        // The signal's exit code is used only when the watcher caught one; any other cancel is a
        // failure.
        return watcher.interrupted() ? watcher.exitCode() : kExitFailure;
    case SnippetSender::Outcome::Failed:
    case SnippetSender::Outcome::Busy: break;
    }
    std::cerr << "kelvora3-cli send-snippet: the port " << options.device
              << " failed while the snippet was sent; not every byte reached it\n";
    return kExitFailure;
}

}  // namespace
}  // namespace kv3::cli
