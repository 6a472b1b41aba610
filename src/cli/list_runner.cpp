#include "cli/list_runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>

#include "cli/cli_interrupt.h"
#include "cli/engine_cli.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "engine/run_control.h"

namespace kv3::cli {

namespace {

/// A wait-for-input line with a group on the keyboard: 0 none, 1 "wait until
/// found" (it empties the KeyRing first), 2 "check once".
int KeyboardWaitKind(const RunLine& line) {
    if (line.code != 7 || !line.enabled || line.params.size() < 13) return 0;
    bool keyboard = false;
    for (std::size_t g = 0; g < 3; ++g) keyboard = keyboard || line.params[1 + 4 * g].chosenCaption() == "PC Keyboard";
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
/// on the command line, the verdict's rules and the record of a failed line.
class RunHost : public QtHost, public RunObserver {
public:
    RunHost(Session& session, SerialTransport& transport, std::string keys, VerdictWatch* watch)
        : QtHost(transport), m_session(session), m_keys(std::move(keys)), m_watch(watch) {}

    RunController* control = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timedOut = false;
    bool failed = false;
    int failedLine = -1;
    bool lostPort = false;

    void processEvents() override {
        QtHost::processEvents();
        afterEvents();
    }
    void waitForEvents(std::int64_t maxWaitUs) override {
        QtHost::waitForEvents(maxWaitUs);
        afterEvents();
    }
    // A delay ends as soon as the run does: a window's Stop lets the line
    // finish, but --timeout, a signal, a verdict or a lost port end a
    // headless run at once, and a delay may be a minute long.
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

    // The keys are typed when the run first waits for keyboard input: a
    // "wait until found" empties the KeyRing as it starts, so they arrive
    // during its first pause; a "check once" finds them already there.
    void selectRow(int row) override {
        if (!m_session.BusyFlag) return;
        m_row = row;
        if (m_watch) m_watch->lineStarting(row, tickMs());
        if (m_keys.empty() || row < 0 || static_cast<std::size_t>(row) >= m_session.doc.runList.size()) return;
        const int kind = KeyboardWaitKind(m_session.doc.runList[static_cast<std::size_t>(row)]);
        if (kind == 2) typeKeys();
        if (kind == 1) m_armed = true;
    }
    void lineExecuted(int line, int) override {
        if (m_watch && m_watch->lineExecuted(line)) end();
    }
    void received(const QByteArray& bytes) {
        if (m_watch && m_watch->received(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            end();
    }
    int row() const { return m_row; }

private:
    void end() {
        if (control) control->stop();
    }
    void afterEvents() {
        if (m_armed) typeKeys();
        if (m_watch && m_watch->tick(tickMs())) end();
        if (deadline && !timedOut && std::chrono::steady_clock::now() >= *deadline) {
            timedOut = true;
            end();
        }
    }
    void typeKeys() {
        m_armed = false;
        for (char c : m_keys) m_session.KeyRing.put(static_cast<std::uint8_t>(c));
        m_keys.clear();
    }

    Session& m_session;
    std::string m_keys;
    VerdictWatch* m_watch;
    bool m_armed = false;
    int m_row = -1;
};

}  // namespace

ListRunResult RunListHeadless(Session& session, SerialTransport& transport, const ListRunOptions& options,
                              InterruptWatcher& watcher, const std::string& device) {
    const auto started = std::chrono::steady_clock::now();
    MonitorModel monitor;
    std::optional<TrafficPrinter> printer;
    if (options.monitorHex) {
        monitor.tx.presetHexMode(*options.monitorHex);
        monitor.rx.presetHexMode(*options.monitorHex);
        printer.emplace(monitor);
        transport.setMonitor(&monitor);
    }
    MonitorTimer timer(session, monitor, &transport);
    timer.start();

    std::optional<VerdictWatch> watch;
    if (options.verdict) watch.emplace(session.doc.runList, *options.verdict);
    RunHost host(session, transport, options.keys, watch ? &*watch : nullptr);
    QObject::connect(&host, &QtHost::message, [](const std::string& text) { std::cerr << text << '\n'; });
    RunController control(session, host, host);
    host.control = &control;
    // A send that waits for the line (a full queue) runs events through the
    // host, so --timeout still ends it.
    transport.setEventPump([&host] { host.processEvents(); });
    transport.setEventWait([&host](std::int64_t maxWaitUs) { host.waitForEvents(maxWaitUs); });
    transport.setReceiveTap([&host](const QByteArray& bytes) { host.received(bytes); });
    if (options.timeout)
        host.deadline = started + std::chrono::microseconds(static_cast<long long>(*options.timeout * 1e6));
    // A signal ends this run; the caller's own handling comes back after it.
    std::function<void()> before = watcher.setHandler([&control] { control.stop(); });
    if (!watcher.interrupted()) control.run();
    watcher.setHandler(std::move(before));

    // Stop leaves the bytes still queued unsent; a run that ended by itself
    // gets everything out before the program ends.
    const bool stopped = watcher.interrupted() || host.timedOut || (watch && watch->decided());
    const bool drained = stopped || transport.DrainAll();
    transport.setReceiveTap({});
    transport.setEventPump({});
    transport.setEventWait({});
    timer.tick();
    if (printer) printer->finish();
    transport.setMonitor(nullptr);

    ListRunResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (watcher.interrupted()) {
        result.signal = watcher.signal();
        result.signalName = watcher.signalName();
    }
    VerdictWatch fallback(session.doc.runList, {"", "", 0, {}});
    VerdictWatch& verdict = watch ? *watch : fallback;
    result.timedOut = host.timedOut;
    if (host.timedOut) verdict.timedOut(host.row());
    if (host.failed) {
        result.lineFailed = true;
        result.failedLine = host.failedLine;
        if (host.failedLine >= 0 && static_cast<std::size_t>(host.failedLine) < session.doc.runList.size()) {
            const int c = session.doc.runList[static_cast<std::size_t>(host.failedLine)].commandIndex;
            if (c >= 0 && static_cast<std::size_t>(c) < session.doc.library.size())
                result.failedCommand = session.doc.library[static_cast<std::size_t>(c)].name;
        }
        verdict.errored(host.failedLine,
                        (result.failedCommand.empty() ? std::string("the line") : result.failedCommand) +
                            " failed: a label it needs is missing, a variable or value is out of "
                            "range, or a wait text is empty");
    }
    // A port that came back before the end still lost the bytes sent while
    // it was away: every failed send left SendFailed behind.
    result.portFailed =
        host.lostPort || session.SendFailed || (!transport.PortTable.empty() && !transport.PortTable[0].present);
    if (result.portFailed)
        verdict.errored(host.row(), "the serial port " + device + " failed or went away; some bytes were not sent");
    result.notDrained = !drained;
    if (!drained)
        verdict.errored(-1, "the serial port " + device +
                                " stopped taking bytes (flow control holds it, or the far end stopped reading); "
                                "the last bytes were not sent");
    result.verdict = verdict.verdict();
    return result;
}

namespace {

// from_chars, unlike strtod, ignores the user's locale: "1.5" stays 1.5 under de_DE.
std::optional<double> Seconds(const std::string& t) {
    double seconds = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

}  // namespace

std::string ReadListRunOptions(const ParsedArgs& parsed, bool verdicts, ListRunOptions& options) {
    options.keys = parsed.value("--keys").value_or("");
    if (const auto t = parsed.value("--timeout")) {
        options.timeout = Seconds(*t);
        if (!options.timeout) return "--timeout needs a number of seconds above 0";
    }
    if (const auto m = parsed.value("--monitor")) {
        if (*m != "hex" && *m != "ascii") return "--monitor must be hex or ascii";
        options.monitorHex = *m == "hex";
    }
    VerdictRules rules;
    bool asked = verdicts;
    for (const auto& [name, value] : parsed.options) {
        if (name == "--pass") {
            rules.passLabel = value;
        } else if (name == "--fail") {
            rules.failLabel = value;
        } else if (name == "--wait-limit") {
            const std::optional<double> s = Seconds(value);
            if (!s) return "--wait-limit needs a number of seconds above 0";
            rules.waitLimitMs = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(*s * 1000)));
        } else if (name == "--fail-on") {
            if (value.empty()) return "--fail-on needs a text";
            rules.failPatterns.push_back(value);
        } else {
            continue;
        }
        asked = true;
    }
    if (asked) options.verdict = rules;
    return {};
}

int ExitStatusOf(const ListRunResult& result) {
    if (result.signal != 0) return 128 + result.signal;
    switch (result.verdict.kind) {
    case RunVerdict::Kind::Passed:
    case RunVerdict::Kind::Ended: return 0;
    case RunVerdict::Kind::Failed: return kExitVerdictFailed;
    case RunVerdict::Kind::TimedOut: return kExitTimeout;
    case RunVerdict::Kind::Errored: return 1;
    }
    return 1;
}

}  // namespace kv3::cli
