// Run lists as tests: each list a test case with a verdict, the worst one
// the exit status, and a JUnit report that CI systems read.

#include <QDateTime>
#include <QFileInfo>
#include <QHostInfo>
#include <QTemporaryDir>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_serial.h"
#include "cli/command_registry.h"
#include "cli/engine_cli.h"
#include "cli/junit_report.h"
#include "cli/list_runner.h"
#include "comms/serial_transport.h"
#include "engine/validation.h"

namespace kv3::cli {

namespace {

int RunTest(const std::vector<std::string>& args);
const CommandInfo kInfo{
    "test",
    "test LIST.kv3... --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s] "
    "[--junit REPORT.xml] [--repeat N] [--timeout SECONDS] [--wait-limit SECONDS] [--fail-on TEXT]... "
    "[--pass LABEL] [--fail LABEL] [--keys TEXT]",
    "run each list as a test on DEVICE (a path or rfc2217://HOST:PORT): it passes at its PASS line (or its end), "
    "fails at its FAIL line, at a wait with no answer within --wait-limit or when the module sends a --fail-on "
    "text; --junit writes a JUnit XML report with each run's transcript. Exit: the worst verdict, 0 passed, 3 "
    "failed, 124 timed out, 1 errored; 130, 143 or 129 on Ctrl-C, SIGTERM or SIGHUP",
    &RunTest};
const Registrar reg{kInfo};

const std::string kPrefix = "kelvora3-cli test: ";

// How bad a case's ending is, for the exit status: the worst wins.
int Severity(const ListRunResult& r) {
    // A signal outranks every verdict. Ended counts the same as a pass, and a kind the switch does
    // not cover is treated as errored.
    if (r.signal != 0) return 5;
    switch (r.verdict.kind) {
    case RunVerdict::Kind::Passed:
    case RunVerdict::Kind::Ended: return 0;
    case RunVerdict::Kind::Failed: return 1;
    case RunVerdict::Kind::TimedOut: return 2;
    case RunVerdict::Kind::Errored: return 3;
    }
    return 3;
}

std::string CaseName(const std::string& path, int run, int runs) {
    // completeBaseName drops only the last suffix. Example: tests/smoke.kv3 on run 2 of 3 gives
    // "smoke (run 2 of 3)"; with a single run, the run suffix is left off.
    std::string name = QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
    if (runs > 1) name += " (run " + std::to_string(run) + " of " + std::to_string(runs) + ")";
    return name;
}

std::string ReadWhole(const std::string& path) {
    // A file that cannot be opened gives an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Loads and checks one list; an empty text when it can run, else why not.
std::string LoadForTest(const std::string& path, Document& doc, Session& checks) {
    // Validation writes into the scratch session the caller passes in, not the session that later
    // runs the list.
    if (!LoadDocumentForCli(path, doc)) return "the command file cannot be read";
    ValidateAll(doc, checks);
    if (const auto invalid = InvalidParams(doc.runList); !invalid.empty()) {
        const ErrorList list = MakeErrorList(doc.runList, invalid);
        std::string why = list.caption;
        // Each invalid entry adds its line, caption and message after the list's caption, all on
        // one line and separated by semicolons.
        for (const ErrorListEntry& e : list.entries)
            why += "; line " + e.lineNumber + " " + e.caption + ": " + e.message;
        return why;
    }
    return {};
}

int RunTest(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    SerialOptions serial;
    if (const std::string problem = ParseSerialOptions(args, serial); !problem.empty())
        return UsageError(kInfo, problem);
    // Each case already captures its own transcript through the transport, so a second capture is
    // refused.
    if (!serial.capturePath.empty())
        return UsageError(kInfo, "test writes each run's transcript into its --junit report; --capture is for run");
    ParsedArgs parsed;
    std::string error;
    std::vector<std::string> names = kListRunOptionNames;
    // The list-run options, plus --junit and --repeat, all take values; this command has no flags.
    names.insert(names.end(), {"--junit", "--repeat"});
    if (!ParseArgs(args, {}, names, parsed, error)) return UsageError(kInfo, error);
    if (parsed.positional.empty()) return UsageError(kInfo, "LIST.kv3 is missing");
    ListRunOptions options;
    if (const std::string problem = ReadListRunOptions(parsed, true, options); !problem.empty())
        return UsageError(kInfo, problem);
    int repeat = 1;
    if (const auto r = parsed.value("--repeat")) {
        // from_chars must use the whole text and give at least 1: "3" passes, but "3x", "0" and
        // "-1" do not.
        const auto [end, ec] = std::from_chars(r->data(), r->data() + r->size(), repeat);
        if (r->empty() || ec != std::errc() || end != r->data() + r->size() || repeat < 1)
            return UsageError(kInfo, "--repeat needs a whole number of runs above 0");
    }
    const std::string junitPath = parsed.value("--junit").value_or("");

    // Every list is read before the line is touched: a list that cannot run
    // is a case that errored, and the others still run.
    std::vector<Document> docs(parsed.positional.size());
    std::vector<std::string> unusable(parsed.positional.size());
    for (std::size_t i = 0; i < docs.size(); ++i) {
        Session checks;
        unusable[i] = LoadForTest(parsed.positional[i], docs[i], checks);
    }

    JUnitSuite suite;
    suite.timestamp = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    suite.hostname = QHostInfo::localHostName().toStdString();
    suite.properties = {{"port", serial.device},
                        {"settings", SettingsChoiceCaption(serial.settingsChoice)},
                        {"delay", DelayChoiceCaption(serial.delayChoice)}};
    // Returns true when no report was asked for. When the write fails, this is reported on stderr
    // and the lambda returns false.
    const auto writeReport = [&] {
        if (junitPath.empty()) return true;
        std::ofstream out(junitPath, std::ios::binary | std::ios::trunc);
        out << JUnitXml(suite);
        out.close();
        if (!out) std::cerr << kPrefix << "cannot write the report " << junitPath << '\n';
        return static_cast<bool>(out);
    };

    Session session;
    SerialTransport transport(session);
    if (!SetUpSerial(serial, transport, &error)) {
        std::cerr << kPrefix << error << '\n';
        // CI still gets a report: every case errored, and why.
        for (const std::string& path : parsed.positional)
            suite.cases.push_back({CaseName(path, 1, 1), path, 0, {RunVerdict::Kind::Errored, -1, error}, {}, {}});
        writeReport();
        return kExitFailure;
    }
    // Line errors are printed on stderr as they happen, under the command's prefix.
    transport.setLineErrorSink([](const std::string& text) { std::cerr << kPrefix << text << '\n'; });
    // Transcripts go into a temporary directory; if the directory cannot be made, the cases still
    // run without transcripts.
    QTemporaryDir scratch;
    // There is no callback: the loops poll interrupted(), and RunListHeadless is also given the
    // watcher.
    InterruptWatcher watcher({});

    int worst = 0;
    int worstStatus = kExitOk;
    // Runs go list by list within each repeat: with lists A and B and --repeat 2, the order is A1,
    // B1, A2, B2. A signal stops the loops before the next case starts.
    for (int run = 1; run <= repeat && !watcher.interrupted(); ++run) {
        for (std::size_t i = 0; i < docs.size() && !watcher.interrupted(); ++i) {
            const std::string& path = parsed.positional[i];
            JUnitCase c;
            c.name = CaseName(path, run, repeat);
            c.file = path;
            ListRunResult result;
            if (!unusable[i].empty()) {
                result.verdict = {RunVerdict::Kind::Errored, -1, unusable[i]};
            } else {
                // Each case from the same start: no variables, input or failures of the one before.
                session.doc = docs[i];
                session.Variables = {};
                session.XValue.clear();
                session.SendFailed = false;
                session.LostRunPort.clear();
                session.ScriptRxRing.clear();
                session.KeyRing.clear();
                const std::string transcript =
                    scratch.filePath(QStringLiteral("case%1.txt").arg(suite.cases.size())).toStdString();
                CaptureOptions capture;
                capture.format = CaptureFormat::Text;
                capture.text.ascii = true;
                capture.text.relative = true;
                // When the capture cannot start, the case still runs and its transcript stays
                // empty.
                const bool captured = scratch.isValid() && transport.StartCapture(transcript, capture, nullptr);
                result = RunListHeadless(session, transport, options, watcher, serial.device);
                if (captured) {
                    transport.StopCapture();
                    c.transcript = ReadWhole(transcript);
                }
            }
            c.seconds = result.seconds;
            c.verdict = result.verdict;
            c.interruptedBy = result.signalName;
            std::cerr << kPrefix << c.name << ": "
                      << (result.signal != 0 ? "stopped by " + result.signalName : DescribeVerdict(result.verdict))
                      << '\n';
            suite.cases.push_back(std::move(c));
            // A higher severity replaces the status; at equal severity, the status is set only
            // while it is still success. Example: a pass keeps 0, a later failure (1) takes its
            // status, a later error (3) takes over, and a failure after that changes nothing.
            if (const int s = Severity(result); s > worst || (s == worst && worstStatus == kExitOk)) {
                worst = s;
                worstStatus = ExitStatusOf(result);
            }
        }
    }
    // A report that fails to write turns an otherwise passing run into a failure, but it never
    // hides a worse status.
    if (!writeReport() && worstStatus == kExitOk) worstStatus = kExitFailure;
    // A signal decides the exit code even though the report, including the interrupted case, has
    // already been written.
    if (watcher.interrupted()) return watcher.exitCode();
    return worstStatus;
}

}  // namespace
}  // namespace kv3::cli
