// Run lists as tests: `kelvora3-cli test` against the module simulator on a
// pseudo-terminal, every way a run can end, and the JUnit report each one
// leaves, checked against the format's schema and read back by a JUnit
// reader.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "run_library.h"

namespace {

namespace fs = std::filesystem;
using kv3::test::CliProcess;
using kv3::test::SlurpFile;
using namespace std::chrono_literals;

using kv3::test::kRunLibrary;

// Ask, then OK goes to PASS and ERR to FAIL.
const char* kAskAndJudge = "7,Wait,1,0,0,OK,0,PASS,0,ERR,0,FAIL,1,,1,";

/// The module simulator on a pseudo-terminal of its own: it answers RDY?
/// with OK and BAD? with ERR.
class Module {
public:
    explicit Module(const fs::path& dir) : m_dir(dir / "module"), m_link(m_dir / "line") {
        fs::create_directories(m_dir);
        m_process = std::make_unique<CliProcess>(
            m_dir, std::vector<std::string>{"simulate", "module", "--link", m_link.string(), "--reply", "RDY?=OK!0D",
                                            "--reply", "BAD?=ERR!0D"});
        for (int i = 0; i < 500 && !fs::exists(m_link); ++i) std::this_thread::sleep_for(10ms);
    }
    bool ok() const { return fs::exists(m_link); }
    std::string line() const { return m_link.string(); }
    /// Pulls the line away, as an unplugged adapter.
    void unplug() {
        ::kill(m_process->pid(), SIGKILL);
        m_process->wait(5000);
    }

private:
    fs::path m_dir;
    fs::path m_link;
    std::unique_ptr<CliProcess> m_process;
};

/// What a JUnit reader from Debian's archive makes of a report: per case
/// "name|result|message", result being pass, failure, error or skipped.
std::string ReadBack(const fs::path& report) {
    const std::string script =
        "import sys, junitparser\n"
        "xml = junitparser.JUnitXml.fromfile(sys.argv[1])\n"
        "for suite in xml:\n"
        "    for case in suite:\n"
        "        r = case.result[0] if case.result else None\n"
        "        kind = type(r).__name__.lower() if r else 'pass'\n"
        "        print(case.name + '|' + kind + '|' + (r.message or '' if r else ''))\n";
    const fs::path file = report.parent_path() / "read_back.py";
    std::ofstream(file) << script;
    const std::string command = "/usr/bin/python3 " + file.string() + " " + report.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

/// ser2net started as labgrid's exporter starts it for a NetworkSerialPort:
/// an RFC 2217 server accepter on a free TCP port, the exported device as a
/// serialdev connector without UUCP locks.
class LabgridExport {
public:
    LabgridExport(const std::string& device, const fs::path& dir) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        ::close(probe);
        const std::vector<std::string> args{
            "ser2net",
            "-d",
            "-n",
            "-Y",
            "connection: &con01#  accepter: telnet(rfc2217,mode=server),tcp," + std::to_string(port),
            "-Y",
            "  connector: serialdev(nouucplock=true)," + device + ",115200n81,local",
            "-Y",
            "  options:",
            "-Y",
            "    max-connections: 10"};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string log = (dir / "ser2net.log").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rc = ::posix_spawnp(&m_pid, "ser2net", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            m_pid = -1;
            return;
        }
        // Up once it takes connections.
        for (int i = 0; i < 300 && !m_up; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            m_up = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(s);
            if (!m_up) std::this_thread::sleep_for(10ms);
        }
    }
    ~LabgridExport() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LabgridExport(const LabgridExport&) = delete;
    LabgridExport& operator=(const LabgridExport&) = delete;
    bool ok() const { return m_up; }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
    int port = 0;

private:
    pid_t m_pid = -1;
    bool m_up = false;
};

bool HaveSer2net() { return std::system("command -v ser2net >/dev/null 2>&1") == 0; }

bool HaveReader() { return std::system("/usr/bin/python3 -c 'import junitparser' >/dev/null 2>&1") == 0; }
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

class TestCli : public kv3::test::CliTest {
protected:
    std::string list(const std::string& name, const std::vector<std::string>& lines) {
        std::string text = kRunLibrary;
        for (const std::string& l : lines) text += l + "\r\n";
        text += "End\r\n";
        return Write(name + ".kv3", text);
    }
};

// Every way a run ends, as exit status, message and report.
TEST_F(TestCli, EveryEndingHasItsExitStatusMessageAndReport) {
    if (!HaveXmllint() || !HaveReader()) GTEST_SKIP() << "needs xmllint and python3-junitparser (scripts/deps.sh)";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> options;
        int exit;
        const char* says;    // on stderr
        const char* result;  // as the JUnit reader sees it
        const char* message;
        int signal = 0;  // sent once the list has asked
        bool unplug = false;
    };
    const std::string pass = "PASS,10,Good,1,good";
    const std::string fail = "FAIL,10,Bad,1,bad";
    const std::vector<Case> cases{
        {"pass_label",
         {"10,Ask,1,RDY?", kAskAndJudge, "10,Odd,1,odd", pass, "10,After,1,after", fail},
         {},
         0,
         "pass_label: passed",
         "pass",
         ""},
        {"fail_label",
         {"10,Ask,1,BAD?", kAskAndJudge, pass, fail},
         {},
         3,
         "fail_label: failed at line 4: the list reached its FAIL line",
         "failure",
         "failed at line 4: the list reached its FAIL line"},
        {"end_of_list", {"10,Ask,1,RDY?", "10,Done,1,done"}, {}, 0, "end_of_list: ended", "pass", ""},
        {"bounded_wait",
         {"10,Ask,1,NOTHING", kAskAndJudge, pass, fail},
         {"--wait-limit", "0.5"},
         3,
         "bounded_wait: failed at line 2: no OK or ERR from the module within 0.5 s",
         "failure",
         "failed at line 2: no OK or ERR from the module within 0.5 s"},
        {"failure_text",
         {"10,Ask,1,RDY?", "2,Wait,1,8000", pass},
         {"--fail-on", "OK"},
         3,
         "failure_text: failed at line 2: the module sent \"OK\"",
         "failure",
         "failed at line 2: the module sent \"OK\""},
        {"failed_line",
         {"10,Ask,1,RDY?", "1,Divide by zero,1,0,1,/0", pass},
         {},
         1,
         "failed_line: errored at line 2: Set variable failed",
         "error",
         "errored at line 2: Set variable failed"},
        {"lost_port", {"10,Ask,1,RDY?", "2,Wait,1,8000", pass}, {}, 1, "lost_port: errored", "error", "", 0, true},
        {"timeout",
         {"10,Ask,1,RDY?", "2,Wait,1,8000", pass},
         {"--timeout", "1"},
         124,
         "timeout: timed out",
         "error",
         "timed out"},
        {"sigint",
         {"10,Ask,1,RDY?", "2,Wait,1,8000", pass},
         {},
         130,
         "sigint: stopped by Ctrl-C",
         "error",
         "stopped by Ctrl-C",
         SIGINT},
        {"sigterm",
         {"10,Ask,1,RDY?", "2,Wait,1,8000", pass},
         {},
         143,
         "sigterm: stopped by SIGTERM",
         "error",
         "stopped by SIGTERM",
         SIGTERM},
        {"sighup",
         {"10,Ask,1,RDY?", "2,Wait,1,8000", pass},
         {},
         129,
         "sighup: stopped by SIGHUP",
         "error",
         "stopped by SIGHUP",
         SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = m_dir / c.name;
        fs::create_directories(dir);
        Module module(dir);
        ASSERT_TRUE(module.ok());
        const fs::path report = dir / "report.xml";
        std::vector<std::string> args{"test",    list(c.name, c.lines), "--port", module.line(),
                                      "--junit", report.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto start = std::chrono::steady_clock::now();
        CliProcess p(dir, args);
        if (c.signal != 0 || c.unplug) {
            // The line is ours once our lock file is there (where the lock
            // folder is writable); a moment later the run is in its Delay.
            std::string name = "LCK.." + fs::canonical(module.line()).string().substr(5);  // after "/dev/"
            std::replace(name.begin(), name.end(), '/', '_');
            const fs::path ours = fs::path("/run/lock") / name;
            for (int i = 0; i < 200 && !fs::exists(ours); ++i) std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(500ms);
            if (c.unplug)
                module.unplug();
            else
                ::kill(p.pid(), c.signal);
        }
        EXPECT_EQ(p.wait(20000), c.exit) << p.err();
        // No ending waits for the 8 s Delay to run out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
        EXPECT_NE(p.err().find(c.says), std::string::npos) << p.err();
        ASSERT_TRUE(fs::exists(report));
        const std::string validate =
            "xmllint --noout --schema " + std::string(KV3_FIXTURES_DIR) + "/junit/junit.xsd " + report.string();
        EXPECT_EQ(std::system((validate + " 2>/dev/null").c_str()), 0) << SlurpFile(report);
        const std::string read = ReadBack(report);
        EXPECT_EQ(read.substr(0, read.find('|', read.find('|') + 1)), std::string(c.name) + "|" + c.result) << read;
        EXPECT_NE(read.find(c.message), std::string::npos) << read;
        // The transcript holds what was sent, up to a whole capture's end.
        const std::string xml = SlurpFile(report);
        EXPECT_NE(xml.find("[TX]"), std::string::npos) << xml;
        const std::string asked = c.lines[0].substr(c.lines[0].rfind(',') + 1);
        EXPECT_NE(xml.find("\\x02" + asked + "\\x03"), std::string::npos) << xml;
        EXPECT_NE(xml.find("# ended"), std::string::npos) << xml;
    }
}

// Several lists, repeated: one case per run, and the worst verdict is the
// exit status.
TEST_F(TestCli, RepeatedListsGiveACasePerRunAndTheWorstVerdict) {
    if (!HaveReader()) GTEST_SKIP() << "needs python3-junitparser (scripts/deps.sh)";
    Module module(m_dir);
    ASSERT_TRUE(module.ok());
    const std::string good = list("good", {"10,Ask,1,RDY?", kAskAndJudge, "PASS,10,Good,1,good", "FAIL,10,Bad,1,bad"});
    const std::string bad = list("bad", {"10,Ask,1,BAD?", kAskAndJudge, "PASS,10,Good,1,good", "FAIL,10,Bad,1,bad"});
    const fs::path report = m_dir / "soak.xml";
    const Outcome o = Run({"test", good, bad, "--port", module.line(), "--repeat", "2", "--junit", report.string()});
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(ReadBack(report),
              "good (run 1 of 2)|pass|\n"
              "bad (run 1 of 2)|failure|failed at line 4: the list reached its FAIL line\n"
              "good (run 2 of 2)|pass|\n"
              "bad (run 2 of 2)|failure|failed at line 4: the list reached its FAIL line\n");
    const std::string xml = SlurpFile(report);
    EXPECT_NE(xml.find("tests=\"4\" failures=\"2\" errors=\"0\""), std::string::npos) << xml;

    // A port that does not open still leaves a report: every case errored.
    const fs::path none = m_dir / "none.xml";
    const Outcome closed = Run({"test", good, "--port", (m_dir / "no-such-line").string(), "--junit", none.string()});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(ReadBack(none).substr(0, 11), "good|error|") << ReadBack(none);

    // Wrong uses are refused before the line is touched.
    EXPECT_EQ(Run({"test", good, "--port", module.line(), "--repeat", "0"}).status, 2);
    EXPECT_EQ(Run({"test", good, "--port", module.line(), "--capture", "x.html"}).status, 2);
    EXPECT_EQ(Run({"test", "--port", module.line()}).status, 2);
}

// A lab farm's line: the module simulator's port exported through ser2net
// exactly as labgrid's exporter does it, and the lists run against its
// rfc2217:// URL: a pass and a fail, at the speed a labgrid place names.
TEST_F(TestCli, ALabFarmLineExportedAsLabgridDoesIt) {
    if (!HaveSer2net() || !HaveReader()) GTEST_SKIP() << "needs ser2net and python3-junitparser (scripts/deps.sh)";
    Module module(m_dir);
    ASSERT_TRUE(module.ok());
    LabgridExport exported(module.line(), m_dir);
    ASSERT_TRUE(exported.ok()) << SlurpFile(m_dir / "ser2net.log");
    const std::string good = list("good", {"10,Ask,1,RDY?", kAskAndJudge, "PASS,10,Good,1,good", "FAIL,10,Bad,1,bad"});
    const std::string bad = list("bad", {"10,Ask,1,BAD?", kAskAndJudge, "PASS,10,Good,1,good", "FAIL,10,Bad,1,bad"});
    const fs::path report = m_dir / "farm.xml";
    const Outcome o = Run({"test", good, bad, "--port", exported.url(), "--settings", "115200,N,8,1", "--wait-limit",
                           "5", "--junit", report.string()});
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(ReadBack(report),
              "good|pass|\n"
              "bad|failure|failed at line 4: the list reached its FAIL line\n");
    EXPECT_NE(SlurpFile(report).find("<property name=\"port\" value=\"" + exported.url() + "\"/>"), std::string::npos);
}

}  // namespace
