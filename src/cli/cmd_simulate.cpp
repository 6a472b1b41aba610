/*
 * Implements simulate. It plays a display module, a tamrix or a zeldor device on a pseudo-terminal
 * or a real serial port, and logs the traffic to stdout until the event loop quits. All options
 * are parsed and checked first, including reply rules and any program file, so bad input fails
 * before a line is opened. It then opens the lines, prints the simulated side's path and builds a
 * TrafficLog whose entries can also feed a Capture. The lines go to the chosen simulator, and
 * QCoreApplication runs until Ctrl-C or --timeout. The exit status tells whether the log counted
 * any violations.
 */
#include <QCoreApplication>
#include <QTimer>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "comms/serial_transport.h"
#include "sim/module_simulator.h"
#include "sim/program_check.h"
#include "sim/sim_clock.h"
#include "sim/tamrix_simulator.h"
#include "sim/zeldor_simulator.h"

namespace kv3::cli {

namespace {

int RunSimulate(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "simulate",
    "simulate module|tamrix|zeldor [--pty [--link PATH] | --port DEVICE [--settings 9600,N,8,1] [--handshake]] "
    "[--timeout SECONDS] [--monitor hex|ascii] [--times]  module: [--reply AFTER=SEND]... [--rules FILE] [--echo] "
    "[--min-gap MS]  tamrix, zeldor: [--module DEVICE [--module-settings 9600,N,8,1]]  zeldor: [--save FILE] "
    "[--program FILE] [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] "
    "[--capture-gap MS]]",
    "play a display module, the USB I/O controller or the standalone controller on a pseudo-terminal of its own "
    "(its path is printed first) or on DEVICE, logging the traffic, until Ctrl-C or --timeout; exit 1 when it "
    "reported a violation",
    &RunSimulate};
const Registrar reg{kInfo};

const std::string kPrefix = "kelvora3-cli simulate: ";

// Prints the reason after the command's prefix and returns the failure status; it is used for
// errors that are not mistakes in usage.
int Fail(const std::string& why) {
    std::cerr << kPrefix << why << '\n';
    return kExitFailure;
}

// The file is read as raw bytes. A file that cannot be opened gives nullopt, which keeps it apart
// from an empty file.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunSimulate(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    SerialOptions serial;
    if (const std::string problem = ParseSerialOptions(args, serial, false); !problem.empty())
        return UsageError(kInfo, problem);
    ParsedArgs parsed;
    std::string error;
    // The first set are flags that take no value; the second set take a value.
    if (!ParseArgs(args, {"--pty", "--times", "--echo"},
                   {"--link", "--timeout", "--monitor", "--reply", "--rules", "--min-gap", "--module",
                    "--module-settings", "--save", "--program"},
                   parsed, error))
        return UsageError(kInfo, error);
    if (parsed.positional.size() != 1)
        return UsageError(kInfo,
                          parsed.positional.empty() ? "KIND is missing (module, tamrix or zeldor)" : "one KIND only");
    const std::string kind = parsed.positional[0];
    if (kind != "module" && kind != "tamrix" && kind != "zeldor")
        return UsageError(kInfo, "KIND must be module, tamrix or zeldor, not \"" + kind + "\"");
    // --port and --pty or --link cannot be given together.
    if (!serial.device.empty() && (parsed.has("--pty") || parsed.has("--link")))
        return UsageError(kInfo, "--port and --pty are each other's alternative");
    // This is true when the option is allowed for this kind or was not given, so only an option
    // given for the wrong kind is a usage error.
    auto onlyFor = [&](const std::string& option, bool allowed) { return allowed || !parsed.has(option); };
    for (const char* o : {"--reply", "--rules", "--echo", "--min-gap"})
        if (!onlyFor(o, kind == "module")) return UsageError(kInfo, std::string(o) + " is for the module");
    for (const char* o : {"--module", "--module-settings"})
        if (!onlyFor(o, kind != "module")) return UsageError(kInfo, std::string(o) + " is for tamrix and zeldor");
    for (const char* o : {"--save", "--program"})
        if (!onlyFor(o, kind == "zeldor")) return UsageError(kInfo, std::string(o) + " is for zeldor");

    std::optional<double> timeout;
    if (const auto t = parsed.value("--timeout")) {
        char* end = nullptr;
        const double seconds = std::strtod(t->c_str(), &end);
        // The whole text must be a number. If end is still at the start, there were no digits; if
        // end is not at the terminator, there was trailing text. !(seconds > 0) also rejects NaN.
        // Example: "2.5" passes, while "0" and "5s" are refused.
        if (end == t->c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e6)
            return UsageError(kInfo, "--timeout needs a number of seconds above 0");
        timeout = seconds;
    }
    MonitorMode mode = MonitorMode::Hex;
    if (const auto m = parsed.value("--monitor")) {
        if (*m != "hex" && *m != "ascii") return UsageError(kInfo, "--monitor is hex or ascii");
        mode = *m == "hex" ? MonitorMode::Hex : MonitorMode::Ascii;
    }
    ModuleSimulator::Options moduleOptions;
    moduleOptions.echo = parsed.has("--echo");
    if (const auto g = parsed.value("--min-gap")) {
        // Only digits are allowed, and at most six of them, so the largest value, 999999, fits in
        // an int and stoi is never given empty text.
        if (g->empty() || g->size() > 6 || g->find_first_not_of("0123456789") != std::string::npos)
            return UsageError(kInfo, "--min-gap needs a whole number of milliseconds");
        moduleOptions.minGapMs = std::stoi(*g);
    }
    // Rules from --reply and --rules are appended in the order parsed.options yields them. A
    // --reply that does not parse is a usage error; a --rules file that cannot be read is an
    // ordinary failure.
    for (const auto& [name, value] : parsed.options) {
        if (name == "--reply") {
            auto rule = ParseReplyRule(value, &error);
            if (!rule) return UsageError(kInfo, error);
            moduleOptions.rules.push_back(std::move(*rule));
        } else if (name == "--rules") {
            auto rules = ReadReplyRules(value, &error);
            if (!rules) return Fail(error);
            moduleOptions.rules.insert(moduleOptions.rules.end(), rules->begin(), rules->end());
        }
    }
    LineSettings moduleSettings = LineSettingsForChoice(6);
    if (const auto s = parsed.value("--module-settings")) {
        // A negative choice means the text did not parse.
        const int choice = ParseSettingsText(*s, false);
        if (choice < 0) return UsageError(kInfo, "--module-settings must be BAUD,PARITY,8,1 as --settings is");
        moduleSettings = LineSettingsForChoice(choice);
    }
    std::optional<std::string> program;
    if (const auto p = parsed.value("--program")) {
        const auto text = ReadWholeFile(*p);
        if (!text) return Fail("cannot read " + *p);
        // The program is parsed now, so a bad file stops the command before any line is opened.
        program = ParseProgramText(*text, &error);
        if (!program) return Fail(*p + ": " + error);
    }

    // Watch for Ctrl-C before the path is printed: whoever reads the path may
    // interrupt at once, and the link must still be removed on the way out.
    InterruptWatcher watcher([] { QCoreApplication::quit(); });
    // pc is the line that the other side talks to. Without --port it is a new pseudo-terminal,
    // given the --link value, or an empty string when there is none.
    std::unique_ptr<SimLine> pc;
    if (serial.device.empty())
        pc = OpenPtyLine(parsed.value("--link").value_or(""), &error);
    else
        pc = OpenSerialLine(serial.device, LineSettingsForChoice(serial.settingsChoice), &error);
    if (!pc) return Fail(error);
    std::unique_ptr<SimLine> module;
    if (const auto m = parsed.value("--module")) {
        module = OpenSerialLine(*m, moduleSettings, &error);
        if (!module) return Fail(error);
    }
    // std::endl flushes, so a reader waiting for this first line gets the path before the
    // simulator starts.
    std::cout << (serial.device.empty() ? "pty " : "port ") << pc->path() << std::endl;

    TrafficLog log(&std::cout);
    log.setKeepEntries(false);
    log.setMode(mode);
    log.setTimes(parsed.has("--times"), SimNowUs());

    // The capture sees the lines from the simulated device's side: what it
    // sends is TX, what the program sends it is RX.
    std::unique_ptr<Capture> capture;
    if (!serial.capturePath.empty()) {
        // Port 1 is the pc line, described as a pseudo-terminal or by its line settings; port 2
        // exists only when a module line was opened.
        std::vector<CapturePort> ports{
            {1, pc->path(), serial.device.empty() ? "pseudo-terminal" : SettingsChoiceString(serial.settingsChoice),
             UsbLatencyTimerMs(pc->path())}};
        if (module) ports.push_back({2, module->path(), "module line", UsbLatencyTimerMs(module->path())});
        capture = Capture::Start(serial.capturePath, serial.capture, ports, &error);
        if (!capture) return Fail(error);
        // ports is copied into the lambda, while capture is held by reference, so the null and
        // failed checks read its current state.
        log.onEntry = [&capture, ports](const TrafficLog::Entry& e) {
            if (e.kind != TrafficLog::Kind::Bytes || !capture || capture->failed()) return;
            // Both directions on the module line map to port 2 when there is one, and to port 1
            // otherwise.
            const bool toModule = e.direction == Direction::ToModule || e.direction == Direction::FromModule;
            const CapturePort& port = ports[toModule && ports.size() > 1 ? 1 : 0];
            // The entry's time is scaled by 1000 for the capture: an entry at 1500 is recorded at
            // 1500000.
            const std::int64_t at = e.atUs * 1000;
            // Bytes coming from the pc or the module are recorded as received in a single call;
            // bytes the simulator sends are recorded one at a time as sent, with "simulator" as
            // the sender.
            if (e.direction == Direction::FromPc || e.direction == Direction::FromModule) {
                capture->received(port.number, port.device, e.bytes, at);
            } else {
                for (char c : e.bytes)
                    capture->sent(port.number, port.device, "simulator", static_cast<std::uint8_t>(c), at);
            }
        };
    }

    std::unique_ptr<ModuleSimulator> moduleSim;
    std::unique_ptr<TamrixSimulator> tamrix;
    std::unique_ptr<ZeldorSimulator> zeldor;
    if (kind == "module") {
        // The lines are moved in, so the simulator owns them from here on.
        moduleSim = std::make_unique<ModuleSimulator>(std::move(pc), moduleOptions, log);
    } else if (kind == "tamrix") {
        tamrix = std::make_unique<TamrixSimulator>(std::move(pc), std::move(module), log);
    } else {
        zeldor = std::make_unique<ZeldorSimulator>(std::move(pc), std::move(module), log);
        zeldor->setSavePath(parsed.value("--save").value_or(""));
        // A program that play rejects ends the command before the event loop starts.
        if (program && !zeldor->play(*program)) return kExitFailure;
    }

    // The seconds are turned into milliseconds, truncated toward zero: 0.0015 gives 1 ms.
    if (timeout)
        QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(*timeout * 1000)),
                           QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    // This blocks until the watcher or the timer calls quit.
    QCoreApplication::exec();
    std::cout.flush();
    // The capture is stopped only after the loop, so it holds all the traffic; its outcome is
    // reported but does not change the exit status.
    if (capture) std::cerr << kPrefix << capture->stop().message << '\n';
    return log.violationCount() > 0 ? kExitFailure : kExitOk;
}

}  // namespace
}  // namespace kv3::cli
