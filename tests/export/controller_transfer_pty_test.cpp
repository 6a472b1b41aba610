// The controller transfer over a real pseudo-terminal pair made by socat:
// the export writes one end, the test reads the other and timestamps every
// byte as it arrives.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "export/controller_transfer.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::Hex;

// The shell's "command -v" exits with zero only when socat is on the PATH.
bool SocatAvailable() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

// Runs socat in a child process to join two pseudo-terminals, linked as paths a and b under the
// given folder.
class SocatPair {
public:
    explicit SocatPair(const fs::path& dir) : a((dir / "a").string()), b((dir / "b").string()) {
        m_pid = ::fork();
        // The child replaces itself with socat. If exec fails it leaves through _exit(127), so it
        // never returns into the test's own code.
        if (m_pid == 0) {
            const std::string first = "pty,raw,echo=0,link=" + a;
            const std::string second = "pty,raw,echo=0,link=" + b;
            ::execlp("socat", "socat", first.c_str(), second.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits up to 500 × 10 ms = 5 s for socat to create both links.
        for (int i = 0; i < 500 && !(fs::exists(a) && fs::exists(b)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGTERM ends socat, and waitpid reaps it so no child outlives the test.
    ~SocatPair() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // False when fork failed or either link never appeared.
    bool ready() const { return m_pid > 0 && fs::exists(a) && fs::exists(b); }

    const std::string a;
    const std::string b;

private:
    pid_t m_pid = -1;
};

int OpenRaw(const std::string& path) {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fd;
    // cfmakeraw turns off echo, line editing and byte translation, so bytes pass exactly as
    // written. A failure to read the settings leaves the terminal as it was; a failed open returns
    // the negative descriptor.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Writes each byte straight to the pty and keeps the time of every write.
class PtyHost : public Host {
public:
    explicit PtyHost(int fd) : m_fd(fd) {}
    // The time is taken before the write, so it marks when the export handed over the bytes. The
    // loop finishes partial writes and stops at the first error.
    void sendToSection(const std::string& bytes, Section) override {
        writes.push_back(Clock::now());
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    // Yielding lets the reader thread run; tickMs reads the real steady clock, so the export's
    // pauses take real time.
    void processEvents() override { std::this_thread::yield(); }
    std::int64_t tickMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    void showMessage(const std::string&) override {}
    void lineFailed() override {}

    std::vector<Clock::time_point> writes;

private:
    int m_fd;
};

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(ControllerTransferPty, BytesAndSilencesArriveOnTheWire) {
    if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
    // The process id in the folder name keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kv3_transfer_pty_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        SocatPair pair(dir);
        ASSERT_TRUE(pair.ready()) << "socat did not create the pty pair";
        // The export writes to end a, and the reader thread reads end b.
        const int writer = OpenRaw(pair.a);
        const int reader = OpenRaw(pair.b);
        ASSERT_GE(writer, 0);
        ASSERT_GE(reader, 0);

        testing::ListBuilder b;
        b.device("!1F!24#1", {testing::Num(ParamType::NBLH, "300")}, "START");
        b.delay("500");
        b.jump(3, "START");
        // The wire carries the ten-character announcement, two length bytes and the 20 program
        // bytes compiled from the three lines.
        const std::string expected = std::string("StartDemoB") + Bytes("00 14") +
                                     Bytes("00 00 01 1F 00 00 01 24 00 00 02 2C 01 01 01 F4 02 00 00 0B");

        std::string received;
        std::vector<Clock::time_point> arrivals;
        std::thread readerThread([&] {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            // Stops once every expected byte has arrived or after 10 s. The 20 ms poll lets it
            // check the deadline, and all bytes from one read share one arrival time.
            while (received.size() < expected.size() && Clock::now() < deadline) {
                pollfd p{reader, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                char buf[64];
                const ssize_t n = ::read(reader, buf, sizeof buf);
                const auto now = Clock::now();
                for (ssize_t i = 0; i < n; ++i) {
                    received += buf[i];
                    arrivals.push_back(now);
                }
            }
        });

        PtyHost host(writer);
        // The export runs on this thread and returns after its last byte; join then waits for the
        // reader to drain the pty.
        const CompileResult r = ExportToController(b.session.doc, b.session, host).compiled;
        readerThread.join();
        ::close(writer);
        ::close(reader);

        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_EQ(Hex(received), Hex(expected));
        // One write per byte, so write i carries byte i.
        ASSERT_EQ(host.writes.size(), expected.size());

        // The export waits at least 150 ms after the announcement and 10 ms after each program byte.
        EXPECT_GE(Ms(host.writes[9], host.writes[10]), 150.0);
        // Writes 12 onward are program bytes, so every gap from 12 to 13 on is a pause after a
        // program byte.
        for (std::size_t i = 13; i < host.writes.size(); ++i) EXPECT_GE(Ms(host.writes[i - 1], host.writes[i]), 10.0);

        // Nothing can arrive before it was written, so on the wire the length comes at least 150 ms
        // after the announcement left, and the program spreads over at least 19 pauses.
        EXPECT_GE(Ms(host.writes[9], arrivals[10]), 150.0);
        // 20 program bytes leave 19 gaps between the first program write and the last arrival.
        EXPECT_GE(Ms(host.writes[12], arrivals.back()), 19 * 10.0);
        EXPECT_LT(Ms(arrivals[0], arrivals[9]), 100.0) << "the announcement goes out without pauses";
    }
    // The pair's block has ended by now, so socat is stopped before its folder is removed.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv3
