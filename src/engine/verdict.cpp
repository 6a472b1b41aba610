/*
 * Decides what a run of the list says about the module and records it. The runner drives a
 * VerdictWatch: lineStarting before each line arms a deadline for a wait that would wait for ever,
 * lineExecuted after it looks for a pass or fail label, received scans module bytes for fail
 * patterns, and tick fires the wait deadline; errored and timedOut come from outside. Every path
 * goes through decide, so the first verdict stands and later events change nothing. The rest turns
 * a verdict into text and appends a CSV row to a results file.
 */
#include "engine/verdict.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kv3 {

namespace {

// Line code of a wait for input; waitDescription only describes lines with this code.
constexpr std::int16_t kWaitCode = 7;

// The alternatives of a group as the wait takes them: up to the first empty one.
std::vector<std::string> Alternatives(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (field.empty() && !out.empty()) break;
        out.push_back(std::move(field));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Joins with commas and an "or" before the last word: {"A","B","C"} gives "A, B or C",
// {"OK","ERR"} gives "OK or ERR", and one word stays as it is.
std::string JoinOr(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
        out += words[i];
    }
    return out;
}

// Whole seconds print bare (2000 gives "2 s"); otherwise three decimals with trailing zeros
// dropped: 2050 gives "2.050", then "2.05 s". Adding 1000 before substr(1) pads the remainder to
// three digits.
std::string Seconds(std::int64_t ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    std::string s = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (s.back() == '0') s.pop_back();
    return s + " s";
}

}  // namespace

const char* VerdictWord(RunVerdict::Kind kind) {
    switch (kind) {
    case RunVerdict::Kind::Ended: return "ended";
    case RunVerdict::Kind::Passed: return "passed";
    case RunVerdict::Kind::Failed: return "failed";
    case RunVerdict::Kind::TimedOut: return "timed out";
    case RunVerdict::Kind::Errored: return "errored";
    }
    // A value outside the enum falls back to "ended".
    return "ended";
}

std::string DescribeVerdict(const RunVerdict& verdict) {
    std::string text = VerdictWord(verdict.kind);
    // Passed and Ended carry no line or reason in the text.
    if (verdict.kind == RunVerdict::Kind::Passed || verdict.kind == RunVerdict::Kind::Ended) return text;
    if (verdict.line >= 0) text += " at line " + std::to_string(verdict.line + 1);
    if (!verdict.reason.empty()) text += ": " + verdict.reason;
    return text;
}

VerdictWatch::VerdictWatch(const RunList& list, VerdictRules rules) : m_list(list), m_rules(std::move(rules)) {
    // An empty pattern would be found in any text and fail every run at its first byte, so it is
    // dropped.
    std::erase_if(m_rules.failPatterns, [](const std::string& p) { return p.empty(); });
    // The longest pattern sets how many received bytes received() keeps between calls.
    for (const std::string& p : m_rules.failPatterns) m_longestPattern = std::max(m_longestPattern, p.size());
}

void VerdictWatch::decide(RunVerdict::Kind kind, int row, std::string reason) {
    // First decision wins: errored or timedOut after a PASS line leaves the verdict Passed.
    if (m_decided) return;
    m_decided = true;
    m_verdict = {kind, row, std::move(reason)};
}

std::string VerdictWatch::waitDescription(const RunLine& line) const {
    // Thirteen parameters cover the three groups read below. The result is never empty for a line
    // that passes this test (with no texts it reads "no answer from the module"), so a non-empty
    // result marks an enabled wait line.
    if (line.code != kWaitCode || !line.enabled || line.params.size() < 13) return {};
    std::vector<std::string> texts;
    bool module = false;
    bool keyboard = false;
    for (std::size_t g = 0; g < 3; ++g) {
        // Each group of four keeps its texts at 2+4g and its source choice at 1+4g; a group
        // without texts adds nothing and names no source.
        const std::string alternatives = line.params[2 + 4 * g].text();
        if (alternatives.empty()) continue;
        for (std::string& a : Alternatives(alternatives)) texts.push_back(std::move(a));
        (line.params[1 + 4 * g].chosenCaption() == "PC Keyboard" ? keyboard : module) = true;
    }
    // A group whose source caption is not "PC Keyboard" counts as the module.
    const std::string from = module && keyboard ? "from the module or the keyboard"
                             : keyboard         ? "from the keyboard"
                                                : "from the module";
    return "no " + (texts.empty() ? std::string("answer") : JoinOr(texts)) + " " + from;
}

void VerdictWatch::lineStarting(int row, std::int64_t nowMs) {
    // Every line start clears the previous deadline, so a wait's limit only runs while that wait
    // is the current line.
    m_row = row;
    m_waitUntilMs = -1;
    // With waitLimitMs 2000 and nowMs 10000, a wait-for-ever line gets the deadline 12000; a zero
    // or negative limit, or a row outside the list, arms nothing.
    if (m_rules.waitLimitMs <= 0 || row < 0 || static_cast<std::size_t>(row) >= m_list.size()) return;
    const RunLine& line = m_list[static_cast<std::size_t>(row)];
    // Only a wait that would wait for ever: "Check once" looks and goes on.
    if (!waitDescription(line).empty() && line.params[0].chosenIndex() == 0)
        m_waitUntilMs = nowMs + m_rules.waitLimitMs;
}

bool VerdictWatch::lineExecuted(int row) {
    // The line has finished, so any wait deadline it had is over.
    m_waitUntilMs = -1;
    if (m_decided || row < 0 || static_cast<std::size_t>(row) >= m_list.size()) return false;
    const RunLine& line = m_list[static_cast<std::size_t>(row)];
    if (line.label.empty()) return false;
    // The fail label is tested first, so a line whose label matches both rules fails the run. An
    // empty rule label never matches, as unlabelled lines return above.
    if (line.label == m_rules.failLabel) {
        decide(RunVerdict::Kind::Failed, row, "the list reached its " + line.label + " line");
        return true;
    }
    if (line.label == m_rules.passLabel) {
        decide(RunVerdict::Kind::Passed, row, {});
        return true;
    }
    return false;
}

bool VerdictWatch::received(std::string_view bytes) {
    if (m_decided || m_rules.failPatterns.empty()) return false;
    // Only the tail a pattern could still end in is kept.
    m_tail.append(bytes);
    for (const std::string& pattern : m_rules.failPatterns) {
        // Patterns are tried in order and the first one found names the failure; it is charged to
        // the line current when the bytes arrived.
        if (m_tail.find(pattern) == std::string::npos) continue;
        decide(RunVerdict::Kind::Failed, m_row, "the module sent \"" + pattern + "\"");
        return true;
    }
    // Keeps the last longest-1 bytes, enough for a pattern split across calls: with a longest
    // pattern of 5, "...ERRO" keeps "ERRO" and a following "R" completes "ERROR".
    if (m_tail.size() >= m_longestPattern) m_tail.erase(0, m_tail.size() - (m_longestPattern - 1));
    return false;
}

bool VerdictWatch::tick(std::int64_t nowMs) {
    // The deadline is armed only for a row inside the list, so m_row is a valid index here.
    if (m_decided || m_waitUntilMs < 0 || nowMs < m_waitUntilMs) return false;
    const RunLine& line = m_list[static_cast<std::size_t>(m_row)];
    // Reads, for example, "no OK or ERR from the module within 2 s".
    decide(RunVerdict::Kind::Failed, m_row, waitDescription(line) + " within " + Seconds(m_rules.waitLimitMs));
    return true;
}

namespace {

// A leading =, +, -, @, tab or CR gets an apostrophe, and a comma, quote, CR or LF makes the field
// quoted with inner quotes doubled: -5,"x" becomes '-5,"x" and then "'-5,""x""".
std::string CsvField(std::string field) {
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r'))
        field.insert(0, 1, '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Duration(double seconds) {
    char buf[32];
    // Negative durations print as 0.000; 1.23456 prints as 1.235.
    std::snprintf(buf, sizeof buf, "%.3f", seconds < 0 ? 0.0 : seconds);
    return buf;
}

}  // namespace

std::string RunResultCsv(const RunResult& r) {
    // Ended runs and runs with no line leave the line column empty; the verdict word needs no
    // quoting, as none of the words holds a comma.
    const bool hasLine = r.verdict.line >= 0 && r.verdict.kind != RunVerdict::Kind::Ended;
    return CsvField(r.time) + ',' + CsvField(r.commandFile) + ',' + CsvField(r.port) + ',' +
           VerdictWord(r.verdict.kind) + ',' + (hasLine ? std::to_string(r.verdict.line + 1) : std::string()) + ',' +
           CsvField(r.verdict.reason) + ',' + Duration(r.seconds);
}

bool AppendRunResult(const std::string& path, const RunResult& result, std::string* error) {
    std::error_code ec;
    // The error_code overloads keep a failed check from throwing; a missing or empty file gets the
    // header.
    const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
    // Binary mode writes "\r\n" exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (out && fresh) out << kRunResultsHeader << "\r\n";
    if (out) out << RunResultCsv(result) << "\r\n";
    // Closing flushes, so the check below also catches a write that failed only at the flush.
    out.close();
    if (out) return true;
    if (error) *error = "cannot write the results file " + path;
    return false;
}

// Both go through decide, so they only set the verdict when nothing was decided before.
void VerdictWatch::errored(int row, const std::string& reason) { decide(RunVerdict::Kind::Errored, row, reason); }

void VerdictWatch::timedOut(int row) { decide(RunVerdict::Kind::TimedOut, row, {}); }

}  // namespace kv3
