#pragma once
// A JUnit XML report of run lists run as tests: one suite per invocation,
// one test case per run, the transcript in <system-out>.

#include <string>
#include <vector>

#include "engine/verdict.h"

namespace kv3::cli {

struct JUnitCase {
    std::string name;
    /// The command file, as given.
    std::string file;
    double seconds = 0;
    RunVerdict verdict;
    /// Set when a signal cut the case short: "SIGTERM".
    std::string interruptedBy;
    /// UTF-8 text; characters XML cannot carry are written as \xNN.
    std::string transcript;
};

struct JUnitSuite {
    std::string name = "kelvora3-cli test";
    /// ISO 8601 local time without zone, as JUnit readers expect it.
    std::string timestamp;
    std::string hostname;
    /// Shown as properties: the port, its settings.
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<JUnitCase> cases;
};

/// The whole document. Failed verdicts are <failure>; timed out, errored
/// and interrupted runs are <error>; passed and ended ones pass.
std::string JUnitXml(const JUnitSuite& suite);

/// Text for an XML attribute or element: &, <, >, " and ' escaped; control
/// characters other than tab, line feed and carriage return, and bytes that
/// are not UTF-8, as \xNN.
std::string XmlEscape(const std::string& text);

}  // namespace kv3::cli
