// The README's first example against the module simulator, run as a reader
// would type it (the lines are read from README.md, not copied here); the
// version and the demo notes the first hour meets.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The indented command lines of the code block that follows `marker`.
std::vector<std::string> BlockAfter(const std::string& text, const std::string& marker) {
    std::vector<std::string> lines;
    const auto at = text.find(marker);
    if (at == std::string::npos) return lines;
    std::istringstream in(text.substr(at + marker.size()));
    std::string line;
    bool started = false;
    while (std::getline(in, line)) {
        if (line.rfind("    ", 0) == 0) {
            started = true;
            lines.push_back(line.substr(4));
        } else if (started) {
            break;
        }
    }
    return lines;
}

/// A line typed into a shell in the source folder, with the built
/// kelvora3-cli first on the PATH.
class Typed {
public:
    Typed(const std::string& line, const fs::path& out) {
        m_pid = ::fork();
        if (m_pid != 0) return;
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(KV3_SOURCE_DIR) != 0) ::_exit(126);
        const std::string path = fs::path(KV3_CLI_PATH).parent_path().string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", out.parent_path().c_str(), 1);
        const std::string command = "exec " + line;
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~Typed() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void interrupt() { ::kill(m_pid, SIGINT); }
    /// The exit status; -1 when it did not end within the time.
    int wait(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int raw = 0;
        while (::waitpid(m_pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_done = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(ReadmeExample, TheSimulatorRunRunsClean) {
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
    const std::vector<std::string> lines =
        BlockAfter(Slurp(fs::path(KV3_SOURCE_DIR) / "README.md"), "<!-- first-run example -->");
    ASSERT_EQ(lines.size(), 2u) << "the README's first example is a simulator line and a run line";
    ASSERT_EQ(lines[0].rfind("kelvora3-cli simulate module ", 0), 0u) << lines[0];
    ASSERT_EQ(lines[1].rfind("kelvora3-cli run ", 0), 0u) << lines[1];

    // Only the link's place changes, so that runs of the suite side by side
    // do not share one pseudo-terminal.
    const fs::path dir = fs::temp_directory_path() / ("kv3_readme_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string link = (dir / "kv3-module").string();
    const std::string simLine = Replace(lines[0], "/tmp/kv3-module", link);
    const std::string runLine = Replace(lines[1], "/tmp/kv3-module", link);
    ASSERT_NE(simLine, lines[0]) << "the simulator line names /tmp/kv3-module";
    ASSERT_NE(runLine, lines[1]) << "the run line names /tmp/kv3-module";

    Typed sim(simLine, dir / "sim.txt");
    for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(link)) << Slurp(dir / "sim.txt");

    Typed run(runLine, dir / "run.txt");
    const int runStatus = run.wait(180000);
    // What reached the simulator has been judged once it is read; give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.interrupt();
    const int simStatus = sim.wait(10000);
    const std::string simLog = Slurp(dir / "sim.txt");
    const std::string runLog = Slurp(dir / "run.txt");
    EXPECT_EQ(runStatus, 0) << runLog;
    EXPECT_EQ(simLog.find("too soon"), std::string::npos) << simLog.substr(0, 2000);
    EXPECT_EQ(simStatus, 0) << simLog.substr(0, 2000);
    // The run sent the whole demo: at least the bytes its lines send once
    // (517; the loop sends some of them again).
    std::istringstream log(simLog);
    std::string line;
    std::size_t bytes = 0;
    while (std::getline(log, line)) {
        if (line.rfind("from PC", 0) != 0) continue;
        std::istringstream tokens(line.substr(7));
        std::string token;
        while (tokens >> token) ++bytes;
    }
    EXPECT_GE(bytes, 517u) << simLog.substr(0, 2000);
    fs::remove_all(dir);
}

}  // namespace

namespace {

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// The title bar and About say v3.1.8; --version says the same.
TEST(Version, IsTheOneTheWindowShows) {
    EXPECT_EQ(Output(std::string(KV3_CLI_PATH) + " --version"), "kelvora3-cli 3.1.8\n");
}

// The demo's notes say what the README's example does, and what Stop does now.
TEST(Demo, NotesAgreeWithTheReadme) {
    const std::string demo = Slurp(fs::path(KV3_EXAMPLES_DIR) / "demo.kv3");
    const std::vector<std::string> lines =
        BlockAfter(Slurp(fs::path(KV3_SOURCE_DIR) / "README.md"), "<!-- first-run example -->");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(demo.find("38400 baud"), std::string::npos);
    EXPECT_NE(demo.find("\"10ms\""), std::string::npos);
    EXPECT_NE(lines[1].find("--settings 38400,N,8,1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("--delay 10ms"), std::string::npos) << lines[1];
    EXPECT_NE(lines[0].find("--min-gap 2"), std::string::npos) << lines[0];
    EXPECT_EQ(demo.find("Stop and Pause act after the delay"), std::string::npos);
    EXPECT_NE(demo.find("Stop ends the run at once"), std::string::npos);
}

}  // namespace
