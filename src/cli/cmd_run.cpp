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
    "[--timeout SECONDS] [--monitor hex|ascii]"
    " [--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]",
    "validate the run list, then run it from line 0 on DEVICE (Runlist Section); exit 0 at its end, 1 on a failed "
    "line or a lost port, 124 on --timeout, 130 on Ctrl-C, 143 on SIGTERM, 129 on SIGHUP",
    &RunRun};
const Registrar reg{kInfo};

constexpr int kExitTimeout = 124;
const std::string kPrefix = "kelvora3-cli run: ";

/// Chosen entry's caption of a DD parameter, as the interpreter reads it.
std::string DdCaption(const ParamDef& p) {
    const int chosen = p.chosenIndex();
    if (chosen < 0 || chosen >= p.ddCount()) return {};
    return p.ddEntryCaption(chosen);
}

/// A wait-for-input line with a group on the keyboard: 0 none, 1 "wait until
/// found" (it empties the KeyRing first), 2 "check once".
int KeyboardWaitKind(const RunLine& line) {
    if (line.code != 7 || !line.enabled || line.params.size() < 13) return 0;
    bool keyboard = false;
    for (std::size_t g = 0; g < 3; ++g) keyboard = keyboard || DdCaption(line.params[1 + 4 * g]) == "PC Keyboard";
    if (!keyboard) return 0;
    const ParamDef& kind = line.params[0];
    return kind.chosenIndex() == 0 ? 1 : 2;
}

/// Prints the traffic as it flows: each change of direction starts a line
/// with "TX " or "RX ".
class TrafficPrinter {
public:
    explicit TrafficPrinter(MonitorModel& m) {
        m.tx.onChanged = [this](MonitorHistory::Change c, const std::string& t) { print(true, c, t); };
        m.rx.onChanged = [this](MonitorHistory::Change c, const std::string& t) { print(false, c, t); };
    }
    void finish() {
        if (m_started) std::cout << '\n';
        std::cout.flush();
    }

private:
    void print(bool tx, MonitorHistory::Change change, const std::string& text) {
        if (change != MonitorHistory::Change::Appended || text.empty()) return;
        const char* label = tx ? "TX " : "RX ";
        if (!m_started || m_tx != tx) {
            if (m_started) std::cout << '\n';
            std::cout << label;
            m_started = true;
            m_tx = tx;
        }
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '\n') {
                std::cout << '\n' << label;
            } else if (b < 0x80) {
                std::cout << c;
            } else {  // Latin-1 to UTF-8
                std::cout << static_cast<char>(0xC0 | (b >> 6)) << static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        std::cout.flush();
    }
    bool m_started = false;
    bool m_tx = true;
};

/// The host of a headless run: the Qt host plus the deadline, the keys given
/// on the command line and the record of a failed line.
class RunHost : public QtHost, public RunObserver {
public:
    RunHost(Session& session, SerialTransport& transport, std::string keys)
        : QtHost(transport), m_session(session), m_keys(std::move(keys)) {}

    RunController* control = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timedOut = false;
    bool failed = false;
    int failedLine = -1;

    void processEvents() override {
        QtHost::processEvents();
        afterEvents();
    }
    void waitForEvents(std::int64_t maxWaitUs) override {
        QtHost::waitForEvents(maxWaitUs);
        afterEvents();
    }
    // A delay ends as soon as the run does: a window's Stop lets the line
    // finish, but --timeout, a signal or a lost port end a headless run at
    // once, and a delay may be a minute long.
    void processEventsUntil(std::int64_t deadlineUs) override {
        while (m_session.BusyFlag && deadlineUs - tickUs() > 2 * kEventSliceUs) waitForEvents(kEventSliceUs);
        if (m_session.BusyFlag) QtHost::processEventsUntil(deadlineUs);
    }
    void lineFailed() override {
        failed = true;
        failedLine = m_row;
    }
    // Reported at the end with the other failures of the port.
    void portLost(const std::string&) override { lostPort = true; }

    bool lostPort = false;

    // The keys are typed when the run first waits for keyboard input: a
    // "wait until found" empties the KeyRing as it starts, so they arrive
    // during its first pause; a "check once" finds them already there.
    void selectRow(int row) override {
        if (!m_session.BusyFlag) return;
        m_row = row;
        if (m_keys.empty() || row < 0 || static_cast<std::size_t>(row) >= m_session.doc.runList.size()) return;
        const int kind = KeyboardWaitKind(m_session.doc.runList[static_cast<std::size_t>(row)]);
        if (kind == 2) typeKeys();
        if (kind == 1) m_armed = true;
    }

private:
    void afterEvents() {
        if (m_armed) typeKeys();
        if (deadline && !timedOut && std::chrono::steady_clock::now() >= *deadline) {
            timedOut = true;
            if (control) control->stop();
        }
    }
    void typeKeys() {
        m_armed = false;
        for (char c : m_keys) m_session.KeyRing.put(static_cast<std::uint8_t>(c));
        m_keys.clear();
    }

    Session& m_session;
    std::string m_keys;
    bool m_armed = false;
    int m_row = -1;
};

int RunRun(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    SerialOptions serial;
    if (const std::string problem = ParseSerialOptions(args, serial); !problem.empty())
        return UsageError(kInfo, problem);
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, {"--keys", "--timeout", "--monitor"}, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.size() != 1)
        return UsageError(kInfo, parsed.positional.empty() ? "FILE is missing" : "one FILE only");

    std::optional<double> timeout;
    if (const auto t = parsed.value("--timeout")) {
        // from_chars, unlike strtod, ignores the user's locale: "1.5" stays 1.5 under de_DE.
        double seconds = 0;
        const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), seconds);
        if (t->empty() || ec != std::errc() || end != t->data() + t->size() || !std::isfinite(seconds) || seconds <= 0)
            return UsageError(kInfo, "--timeout needs a number of seconds above 0");
        timeout = seconds;
    }
    std::optional<bool> monitorHex;
    if (const auto m = parsed.value("--monitor")) {
        if (*m != "hex" && *m != "ascii") return UsageError(kInfo, "--monitor must be hex or ascii");
        monitorHex = *m == "hex";
    }

    Session session;
    if (!LoadDocumentForCli(parsed.positional[0], session.doc)) return kExitFailure;
    ValidateAll(session.doc, session);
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
    MonitorModel monitor;
    std::optional<TrafficPrinter> printer;
    if (monitorHex) {
        monitor.tx.presetHexMode(*monitorHex);
        monitor.rx.presetHexMode(*monitorHex);
        printer.emplace(monitor);
        transport.setMonitor(&monitor);
    }
    MonitorTimer timer(session, monitor, &transport);
    timer.start();

    RunHost host(session, transport, parsed.value("--keys").value_or(""));
    QObject::connect(&host, &QtHost::message, [](const std::string& text) { std::cerr << kPrefix << text << '\n'; });
    RunController control(session, host, host);
    host.control = &control;
    // A send that waits for the line (a full queue) runs events through the
    // host, so --timeout still ends it.
    transport.setEventPump([&host] { host.processEvents(); });
    transport.setEventWait([&host](std::int64_t maxWaitUs) { host.waitForEvents(maxWaitUs); });
    if (timeout)
        host.deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(*timeout * 1e6));
    InterruptWatcher watcher([&control] { control.stop(); });

    control.run();

    // Stop leaves the bytes still queued unsent; a run that ended by itself
    // gets everything out before the program ends.
    const bool stopped = watcher.interrupted() || host.timedOut;
    const bool drained = stopped || transport.DrainAll();
    // The capture's outcome is reported but is not the command's: the send went on without it.
    FinishCapture(transport, "kelvora3-cli run: ");
    timer.tick();
    if (printer) printer->finish();

    if (watcher.interrupted()) {
        std::cerr << kPrefix << "stopped by " << watcher.signalName() << '\n';
        return watcher.exitCode();
    }
    if (host.timedOut) {
        std::cerr << kPrefix << "stopped after " << *timeout << " s (--timeout)\n";
        return kExitTimeout;
    }
    if (host.failed) {
        std::string name;
        if (host.failedLine >= 0 && static_cast<std::size_t>(host.failedLine) < session.doc.runList.size()) {
            const int c = session.doc.runList[static_cast<std::size_t>(host.failedLine)].commandIndex;
            if (c >= 0 && static_cast<std::size_t>(c) < session.doc.library.size())
                name = " (" + session.doc.library[static_cast<std::size_t>(c)].name + ")";
        }
        std::cerr << kPrefix << "line " << host.failedLine + 1 << name
                  << " failed: a label it needs is missing, a variable or value is out of range, or a wait text is "
                     "empty; the run has ended\n";
        return kExitFailure;
    }
    // A port that came back before the end still lost the bytes sent while
    // it was away: every failed send left SendFailed behind.
    if (host.lostPort || session.SendFailed || (!transport.PortTable.empty() && !transport.PortTable[0].present)) {
        std::cerr << kPrefix << "the serial port " << serial.device
                  << " failed or went away during the run; some bytes were not sent\n";
        return kExitFailure;
    }
    if (!drained) {
        std::cerr << kPrefix << "the serial port " << serial.device
                  << " stopped taking bytes (flow control holds it, or the far end stopped reading); the last bytes "
                     "were not sent\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
