#pragma once
// For the CLI tests: the CLI run as a child process (so a test can press
// Ctrl-C), a fixture with a scratch folder, and a socat pseudo-terminal pair
// whose far end the test reads. Plain POSIX, no Qt.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv3::test {

namespace fs = std::filesystem;

inline std::string SlurpFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// One run of the CLI with its output in files of `dir`.
class CliProcess {
public:
    /// With `stderrTerminal` the child's stderr is a pseudo-terminal whose
    /// output ends up in err.txt as well, so a progress bar shows.
    CliProcess(const fs::path& dir, const std::vector<std::string>& args, bool stderrTerminal = false) : m_dir(dir) {
        int master = -1;
        std::string slave;
        if (stderrTerminal) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
        }
        m_pid = ::fork();
        if (m_pid != 0) {
            if (master >= 0) m_terminalCopier = std::thread([master, dir] { CopyTerminal(master, dir / "err.txt"); });
            return;
        }
        const int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = slave.empty() ? ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                      : ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(KV3_CLI_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KV3_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ~CliProcess() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_terminalCopier.joinable()) m_terminalCopier.join();
    }
    void interrupt() { ::kill(m_pid, SIGINT); }
    pid_t pid() const { return m_pid; }
    /// The exit status, or -1 when it did not end normally within the timeout.
    int wait(int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int raw = 0;
        while (::waitpid(m_pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_done = true;
        if (m_terminalCopier.joinable()) m_terminalCopier.join();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string out() const { return SlurpFile(m_dir / "out.txt"); }
    std::string err() const { return SlurpFile(m_dir / "err.txt"); }

private:
    /// Copies what the child writes to its terminal until it hangs up.
    static void CopyTerminal(int master, const fs::path& file) {
        std::ofstream out(file, std::ios::binary);
        char buf[1024];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // EIO once the child has closed its end
            out.write(buf, n);
            out.flush();
        }
        ::close(master);
    }

    fs::path m_dir;
    pid_t m_pid = -1;
    bool m_done = false;
    std::thread m_terminalCopier;
};

/// A scratch folder per test, and the CLI run inside it.
class CliTest : public ::testing::Test {
protected:
    struct Outcome {
        int status = -1;
        std::string out;
        std::string err;
    };

    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("kv3_cli_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    Outcome Run(const std::vector<std::string>& args) {
        CliProcess cli(m_dir, args);
        const int status = cli.wait();
        return {status, cli.out(), cli.err()};
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path m_dir;
};

/// socat joining two pseudo-terminals: `near` for the CLI, `far` for the test.
class SocatPair {
public:
    explicit SocatPair(const fs::path& dir) : m_near(dir / "near"), m_far(dir / "far") {
        if (std::system("command -v socat >/dev/null 2>&1") != 0) {
            m_reason = "socat is not installed";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            const std::string a = "pty,raw,echo=0,link=" + m_near.string();
            const std::string b = "pty,raw,echo=0,link=" + m_far.string();
            ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(fs::exists(m_near) && fs::exists(m_far))) {
            if (std::chrono::steady_clock::now() > deadline) {
                m_reason = "socat made no pseudo-terminals";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_fd = ::open(m_far.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            m_reason = "cannot open the far end";
            return;
        }
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_reader = std::thread([this] { readLoop(); });
    }
    ~SocatPair() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_fd >= 0) ::close(m_fd);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    bool ok() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    std::string near() const { return m_near.string(); }
    std::string received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    /// Waits until `count` bytes arrived, then `settleMs` more for any extra ones.
    std::string receive(std::size_t count, int timeoutMs = 10000, int settleMs = 150) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return received();
    }

private:
    void readLoop() {
        char buf[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (!(p.revents & POLLIN)) {
                // The near end is not open: the line hangs up until it is.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<std::size_t>(n));
        }
    }

    fs::path m_near;
    fs::path m_far;
    std::string m_reason;
    pid_t m_pid = -1;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

}  // namespace kv3::test
