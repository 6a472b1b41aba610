#pragma once
// What a run list says of the module it tested. A list states its verdict
// by reaching a line labelled PASS or FAIL (the labels can be others), by a
// wait for input that gets no answer within a limit, or by the module
// sending a text that means failure. Nothing in the file format changes:
// these are a caller's rules for reading a run, and a list without such
// labels means what it always meant.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/model.h"

namespace kv3 {

struct RunVerdict {
    enum class Kind : std::uint8_t {
        /// The run ended without a verdict line (the end of the list, Stop).
        Ended,
        Passed,
        Failed,
        /// A limit on the whole run (the CLI's --timeout) ended it.
        TimedOut,
        /// A failed line or a lost port ended it.
        Errored,
    };
    Kind kind = Kind::Ended;
    /// The 0-based line it was decided on, -1 when none.
    int line = -1;
    /// Why, for Failed and Errored ("no OK or ERR from the module within 2 s").
    std::string reason;
};

/// "ended", "passed", "failed", "timed out", "errored".
const char* VerdictWord(RunVerdict::Kind kind);
/// "passed", or "failed at line 12: no OK or ERR from the module within 2 s"
/// (lines counted from 1, as the window numbers them).
std::string DescribeVerdict(const RunVerdict& verdict);

struct VerdictRules {
    /// Labels whose line, once it has run, decides the verdict; empty: none.
    std::string passLabel = "PASS";
    std::string failLabel = "FAIL";
    /// A limit for every wait for input that would wait for ever (wait kind
    /// 0); 0 lets them wait.
    std::int64_t waitLimitMs = 0;
    /// Received texts that fail the run at once, wherever it is.
    std::vector<std::string> failPatterns;
};

/// Follows a run line by line and decides its verdict. Whoever runs the
/// list tells it what happens and ends the run when it says so.
class VerdictWatch {
public:
    VerdictWatch(const RunList& list, VerdictRules rules);

    /// A line is about to run at `nowMs` (a millisecond tick).
    void lineStarting(int row, std::int64_t nowMs);
    /// The line has run. True when it decided the verdict (a PASS or FAIL
    /// line): the run can end now.
    bool lineExecuted(int row);
    /// Bytes from the module. True when a failure pattern is now complete.
    bool received(std::string_view bytes);
    /// The clock moved on. True when the wait in progress has reached its
    /// limit (the verdict is then Failed).
    bool tick(std::int64_t nowMs);
    /// A failed line or a lost port, a --timeout: unless a verdict was
    /// already decided, this is it.
    void errored(int row, const std::string& reason);
    void timedOut(int row);

    bool decided() const { return m_decided; }
    const RunVerdict& verdict() const { return m_verdict; }

private:
    void decide(RunVerdict::Kind kind, int row, std::string reason);
    /// "no OK or ERR from the module" for a wait line; empty for other lines.
    std::string waitDescription(const RunLine& line) const;

    const RunList& m_list;
    VerdictRules m_rules;
    RunVerdict m_verdict;
    bool m_decided = false;
    int m_row = -1;
    std::int64_t m_waitUntilMs = -1;
    std::string m_tail;
    std::size_t m_longestPattern = 0;
};

/// One run for a results file: a production bench's record of module
/// after module.
struct RunResult {
    /// Local time, "2026-12-14 09:41:07".
    std::string time;
    std::string commandFile;
    std::string port;
    RunVerdict verdict;
    double seconds = 0;
};

/// "time,command file,port,verdict,line,reason,duration"
inline constexpr const char* kRunResultsHeader = "time,command file,port,verdict,line,reason,duration";
/// One CSV row (without its line end): fields quoted where CSV needs it,
/// and a field a spreadsheet would take for a formula (=, +, -, @ first)
/// led by an apostrophe, since the reason can quote what a module sent.
std::string RunResultCsv(const RunResult& result);
/// Appends the row to the file, with the header first when the file is new
/// or empty. False with `error` when it cannot be written.
bool AppendRunResult(const std::string& path, const RunResult& result, std::string* error = nullptr);

}  // namespace kv3
