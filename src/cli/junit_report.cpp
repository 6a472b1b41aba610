/*
 * Writes a JUnit XML report from a JUnitSuite. XmlEscape makes each string fit an attribute or
 * element body. Hex and Seconds format stray bytes and durations. JUnitXml first counts failures,
 * errors and total time, writes the same counts on both testsuites and testsuite, then writes one
 * testcase per case with an optional failure or error element and the transcript.
 */
#include "cli/junit_report.h"

#include <cstdio>

#include "comms/utf8.h"

namespace kv3::cli {

namespace {

// Gives four characters such as "\x07" for byte 0x07; the 8-byte buffer holds them and the
// terminator.
std::string Hex(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    return buf;
}

// Negative times are clamped to 0 and three decimals kept: 1.23456 becomes "1.235".
std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s < 0 ? 0.0 : s);
    return buf;
}

}  // namespace

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Each case's continue skips the checks below, so escaped characters are written once.
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        default: break;
        }
        // XML 1.0 cannot carry these control characters, so 0x01 becomes the text "\x01".
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += Hex(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = Utf8SequenceAt(text, i); n > 0) {
            out.append(text, i, n);
            // n - 1, because the loop's ++i adds the last step.
            i += n - 1;
        } else {
            // A byte that starts no valid sequence, such as a lone 0xFF, is written as "\xFF".
            out += Hex(c);
        }
    }
    return out;
}

std::string JUnitXml(const JUnitSuite& suite) {
    int failures = 0;
    int errors = 0;
    double total = 0;
    for (const JUnitCase& c : suite.cases) {
        total += c.seconds;
        // An interrupted case counts as an error whatever its verdict. Errors are tested before
        // failures, so each case is counted once.
        if (!c.interruptedBy.empty() || c.verdict.kind == RunVerdict::Kind::TimedOut ||
            c.verdict.kind == RunVerdict::Kind::Errored)
            ++errors;
        else if (c.verdict.kind == RunVerdict::Kind::Failed)
            ++failures;
    }
    // skipped is always 0, since no case kind maps to it.
    const std::string counts = " tests=\"" + std::to_string(suite.cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\" skipped=\"0\" time=\"" + Seconds(total) + "\"";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"" + XmlEscape(suite.name) + "\"" + counts + ">\n";
    x += "  <testsuite name=\"" + XmlEscape(suite.name) + "\"" + counts;
    // Timestamp and hostname are left out entirely when empty.
    if (!suite.timestamp.empty()) x += " timestamp=\"" + XmlEscape(suite.timestamp) + "\"";
    if (!suite.hostname.empty()) x += " hostname=\"" + XmlEscape(suite.hostname) + "\"";
    x += ">\n";
    if (!suite.properties.empty()) {
        x += "    <properties>\n";
        for (const auto& [name, value] : suite.properties)
            x += "      <property name=\"" + XmlEscape(name) + "\" value=\"" + XmlEscape(value) + "\"/>\n";
        x += "    </properties>\n";
    }
    for (const JUnitCase& c : suite.cases) {
        x += "    <testcase name=\"" + XmlEscape(c.name) + "\" classname=\"" + XmlEscape(suite.name) + "\" file=\"" +
             XmlEscape(c.file) + "\" time=\"" + Seconds(c.seconds) + "\">\n";
        const std::string said = DescribeVerdict(c.verdict);
        // Interruption takes precedence over the verdict, matching how the counts above were made.
        if (!c.interruptedBy.empty()) {
            x += "      <error type=\"interrupted\" message=\"" + XmlEscape("stopped by " + c.interruptedBy) + "\"/>\n";
        } else if (c.verdict.kind == RunVerdict::Kind::Failed) {
            x += "      <failure type=\"failed\" message=\"" + XmlEscape(said) + "\">" + XmlEscape(said) +
                 "</failure>\n";
        } else if (c.verdict.kind == RunVerdict::Kind::TimedOut || c.verdict.kind == RunVerdict::Kind::Errored) {
            const char* type = c.verdict.kind == RunVerdict::Kind::TimedOut ? "timeout" : "errored";
            x += std::string("      <error type=\"") + type + "\" message=\"" + XmlEscape(said) + "\">" +
                 XmlEscape(said) + "</error>\n";
        }
        // The transcript is written for every case, even when empty.
        x += "      <system-out>" + XmlEscape(c.transcript) + "</system-out>\n";
        x += "    </testcase>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    return x;
}

}  // namespace kv3::cli
