/*
 * Implements send-file. It opens the serial port and sends one file's bytes on the Terminal
 * section through a FileSender driven by a QtHost, then drains the port and closes any capture.
 * The FileSender's started, progress and finished signals feed a ProgressBar when stderr is a
 * terminal. The InterruptWatcher cancels the sender on a signal. The sender's outcome, together
 * with whether draining succeeded, chooses the message and the exit status.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "comms/file_send.h"
#include "comms/qt_host.h"

namespace kv3::cli {

namespace {

int RunSendFile(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "send-file",
    "send-file PATH --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s]"
    " [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]",
    "send a file byte by byte on the Terminal Section, as Send File does (progress on a terminal; Ctrl-C, SIGTERM or SIGHUP cancels, exit 128 + the signal)",
    &RunSendFile};
const Registrar reg{kInfo};

/// A one-line bar on stderr, redrawn at most every 100 ms and at the end.
class ProgressBar {
public:
    // Resetting the last draw time to the epoch makes the first show after start draw at once.
    void start(std::int64_t length) {
        m_length = length;
        m_last = {};
    }
    // A draw is skipped when it comes under 100 ms after the last one, unless it is forced or
    // position has reached the length. The arithmetic is 64-bit, so large files do not overflow
    // before the division. Example: position 250 of 1000 gives 40*250/1000 = 10 '#' and 25%.
    void show(std::int64_t position, bool force = false) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && position != m_length && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(kWidth * position / m_length);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d%% %lld/%lld bytes", bar.c_str(), static_cast<int>(100 * position / m_length),
                     static_cast<long long>(position), static_cast<long long>(m_length));
        std::fflush(stderr);
    }
    // The forced draw shows the final count even within 100 ms of the previous draw, and then the
    // line is ended.
    void finish(std::int64_t position) {
        show(position, true);
        std::fputc('\n', stderr);
    }

private:
    // It starts at 1 so that show never divides by zero before start has run.
    std::int64_t m_length = 1;
    std::chrono::steady_clock::time_point m_last{};
};

int RunSendFile(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    SerialOptions options;
    if (const std::string problem = ParseSerialOptions(args, options); !problem.empty())
        return UsageError(kInfo, problem);
    if (args.size() != 1) return UsageError(kInfo, args.empty() ? "PATH is missing" : "too many arguments");
    if (args[0].starts_with("--")) return UsageError(kInfo, "unknown option " + args[0]);

    Session session;
    SerialTransport transport(session);
    std::string error;
    if (!SetUpSerial(options, transport, &error)) {
        std::cerr << "kelvora3-cli send-file: " << error << '\n';
        return kExitFailure;
    }
    QtHost host(transport);
    QObject::connect(&host, &QtHost::message, [](const std::string& text) { std::cerr << text << '\n'; });
    FileSender sender(session, host);
    ProgressBar bar;
    if (::isatty(STDERR_FILENO)) {
        // These lambdas hold bar by reference; bar lives until this function returns, which is
        // after SendFile has finished.
        QObject::connect(&sender, &FileSender::started, [&](std::int64_t length) { bar.start(length); });
        QObject::connect(&sender, &FileSender::progress, [&](std::int64_t p) { bar.show(p); });
        QObject::connect(&sender, &FileSender::finished, [&](const FileSender::Result& r) { bar.finish(r.bytesSent); });
    }
    // The watcher only asks the sender to cancel; the switch below judges whatever SendFile then
    // returns.
    InterruptWatcher watcher([&sender] { sender.cancel(); });
    const FileSender::Result result = sender.SendFile(args[0], Section::Terminal);
    // The drain shows whether the last bytes really left the port; a Sent outcome with a failed
    // drain still exits with failure.
    const bool drained = transport.DrainAll();
    // The capture's outcome is reported but is not the command's: the send went on without it.
    FinishCapture(transport, "kelvora3-cli send-file: ");

    const std::string prefix = "kelvora3-cli send-file: ";
    switch (result.outcome) {
    case FileSender::Outcome::Sent:
        if (drained) return kExitOk;
        std::cerr << prefix << "the port " << options.device << " failed before the last bytes had left it\n";
        return kExitFailure;
    // An empty file is not an error: the note goes to stderr, but the exit status is success.
    case FileSender::Outcome::Empty: std::cerr << prefix << args[0] << " is empty; nothing was sent\n"; return kExitOk;
    case FileSender::Outcome::Unreadable: std::cerr << prefix << result.error << '\n'; return kExitFailure;
    case FileSender::Outcome::Cancelled:
        std::cerr << prefix << "cancelled after " << result.bytesSent << " of " << result.length << " bytes"
                  << (watcher.interrupted() ? " (" + watcher.signalName() + ")" : std::string()) << '\n';
        // A cancel caused by a signal exits with the watcher's code; any other cancel is a plain
        // failure.
        return watcher.interrupted() ? watcher.exitCode() : kExitFailure;
    case FileSender::Outcome::Failed:
    // Failed and Busy leave the switch and get the generic port-failure message below, with the
    // byte counts.
    case FileSender::Outcome::Busy: break;
    }
    std::cerr << prefix << "the port " << options.device << " failed after " << result.bytesSent << " of "
              << result.length << " bytes\n";
    return kExitFailure;
}

}  // namespace
}  // namespace kv3::cli
