// `kelvora3-cli run` driven as a user runs it, against a socat
// pseudo-terminal pair that plays the module.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_library.h"

// Runs the built CLI as a child process against a pseudo-terminal pair that socat joins. Each test
// then checks the exit status, the output and the exact bytes the far end of the pair received.
// RunCli spawns the program with stdout and stderr on pipes and drains both through Collector
// threads. It can also act on the running process through a callback, for example to send a signal
// or unplug the device. PtyModule owns the socat process and reads the far end on its own thread
// into a history that is never cleared; it can pause, slow, kill or restart the link. Each test
// writes its command list after kRunLibrary through RunCliTest::list, then compares that history
// with what the run should have sent.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// Reads a file descriptor to its end on a thread.
class Collector {
public:
    // The thread starts in the initializer list, so it relies on m_fd, m_mutex and m_text being
    // declared, and so built, before m_thread. It reads until read returns 0 at end of file or a
    // negative error, so it ends only once every write end of the pipe is closed.
    explicit Collector(int fd)
        : m_fd(fd), m_thread([this] {
              char buf[4096];
              for (;;) {
                  const ssize_t n = ::read(m_fd, buf, sizeof buf);
                  if (n <= 0) break;
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_text.append(buf, static_cast<std::size_t>(n));
              }
          }) {}
    // Joining before closing keeps the reader from reading a descriptor that is already closed and
    // possibly reused.
    ~Collector() {
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    // After the join no other thread touches m_text, so it is returned without the lock; a second
    // call joins nothing and returns the same text.
    std::string finish() {
        if (m_thread.joinable()) m_thread.join();
        return m_text;
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::string m_text;
    std::thread m_thread;
};

// exit is the exit code, or 128 plus the signal number, and stays -1 when the pipes or the spawn
// failed. ms runs from just before the spawn until the process was reaped, including time spent in
// during.
struct Result {
    int exit = -1;
    std::string out;
    std::string err;
    long long ms = 0;
};

/// One run of the CLI; `during` runs while it is running (pid given). A CLI
/// still running after `limit` is killed (exit 128 + 9), so a hang fails the
/// test instead of stalling the suite.
Result RunCli(const std::vector<std::string>& args, const std::function<void(pid_t)>& during = {},
              std::chrono::milliseconds limit = 60s) {
    // The child gets the write ends as descriptors 1 and 2 and closes its copies of the read ends,
    // so only the parent reads.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    // argv[0] is the program path; argv points into the strings of all, so all must outlive
    // posix_spawn.
    std::vector<std::string> all = {KV3_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int rc = ::posix_spawn(&pid, KV3_CLI_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed its write ends just above, which the collectors need to ever see end of
    // file. They are built before the spawn result is checked, so both pipes are drained and
    // closed on every path. Draining while the child runs keeps it from blocking on a full pipe.
    Collector o(out[0]), e(err[0]);
    Result r;
    if (rc != 0) return r;
    // during runs on this thread before the wait loop, so the limit is only checked after it
    // returns.
    if (during) during(pid);
    int status = 0;
    // Polls every 5 ms rather than blocking so the limit can be checked; after SIGKILL a blocking
    // wait reaps the child and status reports the signal.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // A normal exit with 124 stays 124; death by SIGINT gives 128 + 2 = 130, the same value as a
    // program that exits with 130.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // finish joins each reader, which returns once its pipe reaches end of file.
    r.out = o.finish();
    r.err = e.finish();
    return r;
}

/// socat joining two pseudo-terminals; the far end read on a thread.
class PtyModule {
public:
    // If mkdtemp fails, m_dir stays empty, start never runs and ok() stays false, so the tests
    // skip. near is the link the CLI opens; the far link lives in the same directory.
    PtyModule() {
        char tmpl[] = "/tmp/kv3runXXXXXX";
        if (!::mkdtemp(tmpl)) return;
        m_dir = tmpl;
        near = m_dir + "/near";
        start();
    }
    // The reader is stopped while its descriptor is still open; remove_all then deletes the
    // directory with any leftover links.
    ~PtyModule() {
        stopReader();
        kill();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    bool ok() const { return m_ok; }
    /// The device comes back at the same path (socat started again), as an
    /// adapter plugged back in; what the old pair received is kept.
    void restart() {
        // stopReader must come before start, because start assigns a new thread to m_reader and
        // assigning to a still-joinable std::thread calls std::terminate. m_got is not cleared, so
        // received() spans both pairs.
        kill();
        stopReader();
        start();
    }

private:
    void start() {
        // m_ok turns true only at the end, once socat runs, both links exist and the far end is
        // open with its reader started.
        m_ok = false;
        // raw and echo=0 keep the pty from translating or echoing bytes, so the far end sees what
        // the CLI wrote.
        const std::string a = "pty,raw,echo=0,link=" + near;
        const std::string b = "pty,raw,echo=0,link=" + m_dir + "/far";
        std::vector<std::string> args = {"socat", a, b};
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_socat, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
            m_socat = 0;
            return;
        }
        // socat creates the links after it starts; wait up to 5 s for both, giving up early if
        // socat has already exited.
        const auto deadline = Clock::now() + 5s;
        while (!(fs::exists(near) && fs::exists(m_dir + "/far"))) {
            if (Clock::now() > deadline) return;
            int status = 0;
            if (::waitpid(m_socat, &status, WNOHANG) == m_socat) {
                m_socat = 0;  // socat is missing or refused
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        // O_NONBLOCK keeps read from hanging once poll has woken, and O_NOCTTY keeps the pty from
        // becoming the test's controlling terminal.
        m_fd = ::open((m_dir + "/far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        // cfmakeraw on this side too turns off line editing and character translation.
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
        // poll waits at most 20 ms, so m_stop is noticed within about that time.
        m_reader = std::thread([this] {
            char buf[4096];
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                // While paused nothing is read, so the pty buffers fill and the CLI's writes stop
                // going through. A poll timeout or a wakeup without POLLIN just loops.
                if (m_paused || ::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
                    if (m_paused) std::this_thread::sleep_for(5ms);
                    continue;
                }
                // Reading at most slow bytes and then sleeping 1 ms caps the rate near slow bytes
                // a millisecond; at 1024, one million bytes take about 977 reads, so at least
                // about a second.
                const int slow = m_slowRead;
                const ssize_t n = ::read(m_fd, buf, slow > 0 ? static_cast<std::size_t>(slow) : sizeof buf);
                if (slow > 0) std::this_thread::sleep_for(1ms);
                // A read returning 0 or -1 adds nothing and the loop polls again.
                if (n <= 0) continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_got.append(buf, static_cast<std::size_t>(n));
            }
        });
        m_ok = true;
    }
    // m_stop is reset after the join so a later start's reader does not exit at once; the
    // descriptor is closed only after the thread reading it has ended.
    void stopReader() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        m_stop = false;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

public:
    /// A module that stops reading: the line fills up and takes no more.
    void pause(bool paused) { m_paused = paused; }
    /// A module that reads at most `bytes` a millisecond (0: as fast as it can).
    void readSlowly(int bytes) { m_slowRead = bytes; }
    // Reaping with waitpid leaves no zombie, and m_socat = 0 makes a second call do nothing.
    void kill() {
        if (m_socat > 0) {
            ::kill(m_socat, SIGKILL);
            ::waitpid(m_socat, nullptr, 0);
            m_socat = 0;
            // The links would dangle into pty numbers the next pair may reuse,
            // where the still-running program's retries would land.
            std::error_code ignored;
            fs::remove(near, ignored);
            fs::remove(m_dir + "/far", ignored);
        }
    }
    // Returns a copy taken under the lock: a snapshot of everything received since construction.
    std::string received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }
    // Searches the whole history, so text from an earlier run or from before a restart also
    // counts; checked every 2 ms until the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (received().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // Writes to the far end, which the CLI reads at near. The descriptor is nonblocking, so a
    // write that does not fit comes back short or -1 and fails the assertion instead of waiting.
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The path given to the CLI as --port: a link socat makes and kill removes.
    std::string near;

private:
    std::string m_dir;
    pid_t m_socat = 0;
    int m_fd = -1;
    bool m_ok = false;
    // These three are read by the reader thread while the test thread sets them, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_slowRead{0};
    std::thread m_reader;
    std::mutex m_mutex;
    // Everything the far end has read, guarded by m_mutex, appended by the reader and never
    // cleared.
    std::string m_got;
};

using kv3::test::kRunLibrary;

class RunCliTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory for lists and captures; TearDown removes it with
    // everything in it.
    void SetUp() override {
        char tmpl[] = "/tmp/kv3listXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// Writes a command file with the library and these run lines.
    std::string list(const std::vector<std::string>& lines) {
        // Every call writes the same path, so a new list replaces the previous one.
        const std::string path = m_dir + "/list.kv3";
        std::ofstream f(path, std::ios::binary);
        // The library's definitions come first, then the run lines ending in CR LF like
        // kRunLibrary's, then End.
        f << kRunLibrary;
        for (const auto& l : lines) f << l << "\r\n";
        f << "End\r\n";
        return path;
    }

    std::string m_dir;
};

// Skips rather than fails where socat cannot make the pair, since every test using it needs one.
#define REQUIRE_MODULE(m) \
    if (!(m).ok()) GTEST_SKIP() << "socat cannot make a pseudo-terminal pair here (is socat installed?)"

TEST_F(RunCliTest, BranchesOnLateReplyAndPrintsTheTraffic) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // Following kRunLibrary's Wait for input fields, Wait waits until found (0) on the serial port
    // (0) for the texts of slot 1 and jumps to HIT on a match; slots 2 and 3 are set to Continue
    // (1). Without a match the run would go on to Miss.
    const std::string file =
        list({"10,Go,1,go", "7,Wait,1,0,0,NO\xffREADY,0,HIT,0,,1,,0,,1,", "10,Miss,1,miss", "HIT,10,Hit,1,hit"});
    // Replies only after the CLI has sent go, so the wait is already active; abc matches none of
    // the texts, and READY comes 300 ms later.
    std::thread replier([&] {
        if (!module.waitFor("\x02go\x03", 5s)) return;
        module.write("abc");
        std::this_thread::sleep_for(300ms);
        module.write("READY");
    });
    const Result r = RunCli({"run", file, "--port", module.near, "--monitor", "ascii", "--timeout", "20"});
    replier.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    // At least 300 ms shows the run waited for the late READY rather than acting on abc.
    EXPECT_GE(r.ms, 300);
    EXPECT_TRUE(module.waitFor("hit", 2s));
    // The exact history shows Miss was skipped; each Text line is framed by the 0x02 and 0x03
    // bytes that code 10's !02 and !03 put around its text.
    EXPECT_EQ(module.received(), std::string("\x02go\x03\x02hit\x03"));
    EXPECT_NE(r.out.find("TX go"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RX abc"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("miss"), std::string::npos) << r.out;
}

TEST_F(RunCliTest, KeysAnswerAKeyboardWait) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // Source 1 here is PC Keyboard (1) with text y, jumping to YES.
    const std::string file = list({"7,Wait for y,1,0,1,y,0,YES,0,,1,,0,,1,", "10,No,1,no", "YES,10,Yes,1,yes"});
    const Result r =
        RunCli({"run", file, "--port", module.near, "--keys", "xy", "--timeout", "20", "--monitor", "hex"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(module.waitFor("yes", 2s));
    EXPECT_EQ(module.received(), std::string("\x02yes\x03"));
    // The hex monitor prints each byte sent: the frame bytes around the ASCII codes of yes.
    EXPECT_NE(r.out.find("TX 02 79 65 73 03"), std::string::npos) << r.out;
}

TEST_F(RunCliTest, InvalidListIsReportedAndNothingIsSent) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // The Text parameter allows 10 characters, so the second run line, at 21, is invalid and the
    // whole list must be refused before anything is sent.
    const std::string file = list({"10,Fine,1,ok", "10,Too long,1,this text is too long"});
    const Result r = RunCli({"run", file, "--port", module.near});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("1 error in the program list"), std::string::npos) << r.out;
    // The error gives the run line number, a tab, then the parameter name.
    EXPECT_NE(r.out.find("2\tText"), std::string::npos) << r.out;
    // A second run's bytes are the first the module sees.
    const Result marker = RunCli({"run", list({"10,Mark,1,end"}), "--port", module.near});
    EXPECT_EQ(marker.exit, 0) << marker.err;
    EXPECT_TRUE(
        module.waitFor("\x02"
                       "end\x03",
                       5s));
    // received() holds everything since the module started, so an exact match proves the first run
    // sent nothing.
    EXPECT_EQ(module.received(),
              "\x02"
              "end\x03");
}

TEST_F(RunCliTest, TimeoutStopsAnEndlessList) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // The jump back to LOOP never ends; only --timeout, given in seconds, can stop it.
    const std::string file = list({"LOOP,10,Tick,1,t", "3,Again,1,LOOP"});
    const Result r = RunCli({"run", file, "--port", module.near, "--delay", "1ms", "--timeout", "0.5"});
    // 124 marks the timeout, at least 500 ms shows it did not fire early, and t on the line shows
    // the loop ran.
    EXPECT_EQ(r.exit, 124) << r.err;
    EXPECT_GE(r.ms, 500);
    EXPECT_LT(r.ms, 10000);
    EXPECT_NE(module.received().find("\x02t\x03"), std::string::npos);
}

TEST_F(RunCliTest, TimeoutEndsASendStuckOnAFullLine) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // With the far end not reading, the pty buffer fills and the CLI's sends block; the 1 s
    // timeout must still end the run.
    module.pause(true);
    const std::string file = list({"LOOP,10,Tick,1,abcdefghij", "3,Again,1,LOOP"});
    // The 20 s limit makes a hang fail as 137 well before the default 60 s.
    const Result r = RunCli({"run", file, "--port", module.near, "--timeout", "1"}, {}, 20s);
    EXPECT_EQ(r.exit, 124) << r.err;
    EXPECT_LT(r.ms, 10000);
}

TEST_F(RunCliTest, CtrlCStopsTheRun) {
    PtyModule module;
    REQUIRE_MODULE(module);
    const std::string file = list({"LOOP,10,Tick,1,t", "3,Again,1,LOOP"});
    // SIGINT is sent only once a t has arrived, so the run is under way.
    const Result r = RunCli({"run", file, "--port", module.near, "--delay", "1ms"}, [&](pid_t pid) {
        module.waitFor("t", 5s);
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_NE(r.err.find("Ctrl-C"), std::string::npos);
}

// A headless run ends at once on --timeout and on every signal, even in
// the middle of an 8 s Delay, with the exit status naming what ended it and
// the capture closed whole.
TEST_F(RunCliTest, TimeoutAndSignalsEndADelayAtOnce) {
    struct Case {
        const char* name;
        int signal;  // 0: --timeout
        int exit;
        const char* says;
    };
    // The signal cases expect 128 plus 2, 15 and 1 for SIGINT, SIGTERM and SIGHUP.
    for (const Case& c :
         {Case{"timeout", 0, 124, "stopped after 1 s (--timeout)"}, Case{"SIGINT", SIGINT, 130, "stopped by Ctrl-C"},
          Case{"SIGTERM", SIGTERM, 143, "stopped by SIGTERM"}, Case{"SIGHUP", SIGHUP, 129, "stopped by SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        PtyModule module;
        REQUIRE_MODULE(module);
        // 8000 ms lies within the Delay's 0 to 60000 range; Done must never be reached.
        const std::string file = list({"10,Go,1,go", "2,Wait,1,8000", "10,Done,1,done"});
        const std::string capture = m_dir + "/run-" + c.name + ".html";
        std::vector<std::string> args{"run", file, "--port", module.near, "--capture", capture};
        if (c.signal == 0) args.insert(args.end(), {"--timeout", "1"});
        const Result r = RunCli(args, [&](pid_t pid) {
            // The signal goes in only after go has arrived, so the run is already inside the
            // Delay.
            ASSERT_TRUE(module.waitFor("\x02go\x03", 5s));
            if (c.signal != 0) ::kill(pid, c.signal);
        });
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Well inside the Delay: it did not run out.
        EXPECT_LT(r.ms, 5000);
        EXPECT_EQ(module.received().find("done"), std::string::npos);
        std::ifstream in(capture, std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // On failure, the last 200 characters show where the capture stopped.
        EXPECT_NE(html.find("</html>"), std::string::npos) << html.substr(html.size() > 200 ? html.size() - 200 : 0);
        // The capture's hex of the framed go, sent before the run ended.
        EXPECT_NE(html.find("02 67 6F 03"), std::string::npos);  // what was sent before the end
    }
}

TEST_F(RunCliTest, FailedLineEndsTheRun) {
    PtyModule module;
    REQUIRE_MODULE(module);
    const std::string file = list({"10,Before,1,a", "1,Divide by zero,1,0,1,/0", "10,After,1,b"});
    const Result r = RunCli({"run", file, "--port", module.near});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("line 2 (Set variable) failed"), std::string::npos) << r.err;
    EXPECT_TRUE(
        module.waitFor("\x02"
                       "a\x03",
                       2s));
    EXPECT_EQ(module.received(), std::string("\x02"
                                             "a\x03"));
}

TEST_F(RunCliTest, VanishingPortFailsTheRun) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // Twenty 10-byte chunks 10 ms apart keep the run going long enough to unplug it partway.
    const std::vector<std::string> lines(20, "10,Chunk,1,abcdefghij");
    const Result r =
        RunCli({"run", list(lines), "--port", module.near, "--delay", "10ms", "--timeout", "20"}, [&](pid_t) {
            module.waitFor("a", 5s);
            // Killing socat also removes the near link, so the CLI's next send has no device.
            module.kill();
        });
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("went away during the run"), std::string::npos) << r.err;
    EXPECT_LT(r.ms, 10000);
}

TEST_F(RunCliTest, PortThatComesBackDoesNotTakeTheRestOfTheRun) {
    PtyModule module;
    REQUIRE_MODULE(module);
    std::vector<std::string> lines;
    // Eight chunks, each followed by a 300 ms pause, make a run of about 2.4 s, so the restart 100
    // ms after the kill comes while lines remain.
    for (int i = 0; i < 8; ++i) {
        lines.push_back("10,Chunk,1,abc");
        lines.push_back("2,Pause,1,300");
    }
    std::size_t beforeRestart = 0;
    const Result r = RunCli({"run", list(lines), "--port", module.near, "--timeout", "20"}, [&](pid_t) {
        module.waitFor("a", 5s);
        module.kill();
        std::this_thread::sleep_for(100ms);  // unplugged for a while
        // Taken before the new pair exists; any byte the new far end reads would grow received()
        // past this size.
        beforeRestart = module.received().size();
        module.restart();
    });
    // The module missed lines: the run ended when its port went away, and
    // the device plugged back in got none of the lines after them.
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("went away during the run"), std::string::npos) << r.err;
    // ok() shows the restart worked, so the size check cannot pass merely because no pair existed.
    EXPECT_TRUE(module.ok());
    EXPECT_EQ(module.received().size(), beforeRestart);
}

TEST_F(RunCliTest, VanishingPortEndsALoopingRun) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // Unplugged during an endless loop, the run must end on its port error well before the 20 s
    // timeout.
    const std::string file = list({"LOOP,10,Tick,1,t", "3,Again,1,LOOP"});
    const Result r = RunCli({"run", file, "--port", module.near, "--delay", "1ms", "--timeout", "20"}, [&](pid_t) {
        module.waitFor("t", 5s);
        module.kill();
    });
    EXPECT_EQ(r.exit, 1) << r.err;  // not the timeout: the run ended with its port
    EXPECT_NE(r.err.find("went away during the run"), std::string::npos) << r.err;
}

TEST_F(RunCliTest, BytesStillQueuedAtTheEndAreDrained) {
    PtyModule module;
    REQUIRE_MODULE(module);
    // A slow module: much of the list is still on its way when it ends, and
    // the program must not end before the line has taken it.
    module.readSlowly(1024);
    // A list with its own command: code 11 sends its 1000-x text, and its 1000 run lines total one
    // million bytes; ? ends the definitions, as in kRunLibrary.
    const std::string path = m_dir + "/block.kv3";
    {
        std::ofstream f(path, std::ios::binary);
        f << "*11,Block,0,0," << std::string(1000, 'x') << "\r\n?\r\n";
        for (int i = 0; i < 1000; ++i) f << "11,Block,1\r\n";
        f << "End\r\n";
    }
    const Result r = RunCli({"run", path, "--port", module.near, "--timeout", "60"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::size_t total = 1000 * 1000;
    // With the CLI gone, reading at full speed lets the far end take what the pty still holds,
    // within 10 s.
    module.readSlowly(0);
    const auto deadline = Clock::now() + 10s;
    while (module.received().size() < total && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Any shortfall from a million means the CLI exited before all its output had left.
    EXPECT_EQ(module.received().size(), total);
}

TEST_F(RunCliTest, DeviceThatCannotBeOpened) {
    const std::string file = list({"10,Go,1,go"});
    // This path inside the fresh temporary directory does not exist, and the error must name it.
    const Result r = RunCli({"run", file, "--port", m_dir + "/no-such-tty"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("no-such-tty"), std::string::npos) << r.err;
}

TEST_F(RunCliTest, BadUsage) {
    const std::string file = list({"10,Go,1,go"});
    // Each set has one fault: no --port, a 2 ms delay, 1200 baud settings, an octal monitor, a
    // zero timeout, or no file. Elsewhere 1ms and 10ms delays, 115200 settings and the ascii and
    // hex monitors are accepted.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"run", file},
                                               {"run", file, "--port", "/dev/null", "--delay", "2ms"},
                                               {"run", file, "--port", "/dev/null", "--settings", "1200,N,8,1"},
                                               {"run", file, "--port", "/dev/null", "--monitor", "octal"},
                                               {"run", file, "--port", "/dev/null", "--timeout", "0"},
                                               {"run", "--port", "/dev/null"}}) {
        const Result r = RunCli(args);
        // args.back() shows which set failed.
        EXPECT_EQ(r.exit, 2) << args.back();
        EXPECT_NE(r.err.find("usage: kelvora3-cli run FILE --port DEVICE"), std::string::npos) << r.err;
    }
}

}  // namespace
