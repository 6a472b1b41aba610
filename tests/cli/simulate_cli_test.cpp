/*
 * Drives the CLI's simulate command end to end. Each test starts one or more simulators as child
 * processes, each in its own folder under the test directory, and reads the pseudo-terminal path
 * each one prints on its first output line. It then points other CLI commands, or another
 * simulator, at that path and checks what the simulators logged. Sim wraps one running simulator:
 * out() reads its output so far, shows() waits for text to appear, and stop() sends Ctrl-C and
 * returns the exit status. Logged() joins the bytes logged in one direction, so a whole exchange
 * compares as one string.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cli_support.h"

namespace {

namespace fs = std::filesystem;
using kv3::test::CliProcess;
using kv3::test::SlurpFile;

// The fixture folder comes from the KV3_FIXTURES_DIR macro, so the .kv3 inputs are found whatever
// the working directory is.
const fs::path kFixtures = fs::path(KV3_FIXTURES_DIR);
const std::string kHandshake = (kFixtures / "sim" / "handshake.kv3").string();

// Checks the condition before each 10 ms sleep, so it is tested at least once even when timeoutMs
// is zero. It returns true as soon as the condition holds, or false once the deadline has passed.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// What a simulator logged one way, its lines joined: "from PC", "to PC", ...
/// HEX lines lose their spaces ("0252").
std::string Logged(const std::string& out, std::string label, bool hex = true) {
    // Pads or cuts the label to 12 columns, so a match covers the label and its padding and the
    // logged bytes start right after it. For example, "to module" plus three spaces matches "to
    // module   1F", leaving "1F".
    label.resize(12, ' ');
    std::string joined;
    std::size_t at = 0;
    // Each match adds the rest of its line, and the next search starts at that line's newline.
    // When the last match has no newline, end is npos: substr takes everything to the end, and the
    // next find from npos ends the loop.
    while ((at = out.find(label, at)) != std::string::npos) {
        const std::size_t end = out.find('\n', at);
        joined += out.substr(at + label.size(), end - at - label.size());
        at = end;
    }
    // Only HEX mode drops spaces, so "02 52" and "0252" compare equal. ASCII mode keeps them
    // because a space there may be data.
    if (hex) std::erase(joined, ' ');
    return joined;
}

class SimulateCli : public kv3::test::CliTest {
protected:
    /// A simulator running in a folder of its own, and the path it printed.
    struct Sim {
        // Owns the child process; destroying the Sim destroys the CliProcess.
        std::unique_ptr<CliProcess> process;
        // Stays empty when the first output line does not start with "pty ". The tests assert on
        // this and print the simulator's output when it happens.
        std::string path;
        std::string out() const { return process->out(); }
        bool shows(const std::string& text, int timeoutMs = 20000) const {
            return Eventually([&] { return out().find(text) != std::string::npos; }, timeoutMs);
        }
        /// Ctrl-C, then the exit status.
        int stop() {
            process->interrupt();
            return process->wait();
        }
    };

    // Runs "simulate <args> --timeout 60" in m_dir/name and waits up to 10 s for a complete first
    // line. The result of that wait is not checked: if no line arrives, path stays empty and the
    // caller's assertion reports it. A first line of "pty /dev/pts/5" gives a path of
    // "/dev/pts/5".
    Sim start(const std::string& name, std::vector<std::string> args) {
        const fs::path dir = m_dir / name;
        fs::create_directories(dir);
        args.insert(args.begin(), "simulate");
        args.insert(args.end(), {"--timeout", "60"});
        Sim sim{std::make_unique<CliProcess>(dir, args), {}};
        Eventually([&] { return sim.out().find('\n') != std::string::npos; }, 10000);
        const std::string out = sim.out();
        if (out.starts_with("pty ")) sim.path = out.substr(4, out.find('\n') - 4);
        return sim;
    }
};

// The whole chain: send-controller loads the zeldor simulator, which plays
// the program to a module simulator whose answer lets its wait go on.
TEST_F(SimulateCli, SendControllerLoadsTheControllerWhichPlaysToTheModule) {
    // The module simulator answers RDY? with K, which lets the program's wait continue.
    Sim module = start("module", {"module", "--reply", "RDY?=K"});
    ASSERT_FALSE(module.path.empty()) << module.out() << module.process->err();
    const fs::path saved = m_dir / "stored.txt";
    // Chains the controller simulator to the module's pseudo-terminal. --save keeps the program it
    // receives, for the comparison with export below.
    Sim zeldor = start("zeldor", {"zeldor", "--module", module.path, "--save", saved.string(), "--times"});
    ASSERT_FALSE(zeldor.path.empty()) << zeldor.out() << zeldor.process->err();

    const Outcome sent = Run({"send-controller", kHandshake, "--port", zeldor.path});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(zeldor.shows("program ended")) << zeldor.out();
    EXPECT_NE(zeldor.out().find("program of 34 bytes accepted"), std::string::npos) << zeldor.out();
    // With --times the log lines carry a millisecond stamp, hence the " ms" before the label.
    EXPECT_NE(zeldor.out().find(" ms  from module 4B"), std::string::npos) << zeldor.out();
    EXPECT_EQ(Logged(zeldor.out(), "to module"), "025244593F0302474F03") << zeldor.out();
    // The module must have received exactly the bytes the controller logged as sent. Eventually is
    // used because the module's output can lag behind.
    ASSERT_TRUE(Eventually([&] { return Logged(module.out(), "from PC") == "025244593F0302474F03"; })) << module.out();
    EXPECT_EQ(Logged(module.out(), "to PC"), "4B") << module.out();

    const Outcome exported = Run({"export", kHandshake, (m_dir / "export.txt").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The program the controller stored must match byte for byte what export writes for the same
    // file.
    EXPECT_EQ(SlurpFile(saved), SlurpFile(m_dir / "export.txt"));
    EXPECT_EQ(zeldor.stop(), 0) << zeldor.out();
    EXPECT_EQ(module.stop(), 0) << module.out();
}

TEST_F(SimulateCli, ARunGetsItsAnswerFromTheModuleSimulator) {
    Sim module = start("module", {"module", "--reply", "RDY?=K", "--monitor", "ascii"});
    ASSERT_FALSE(module.path.empty()) << module.out() << module.process->err();
    const Outcome run = Run({"run", kHandshake, "--port", module.path, "--timeout", "20"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With --monitor ascii, control bytes are logged in angle brackets, and hex=false keeps the
    // spaces as data.
    EXPECT_TRUE(Eventually([&] { return Logged(module.out(), "from PC", false) == "<02>RDY?<03><02>GO<03>"; }))
        << module.out();
    EXPECT_EQ(Logged(module.out(), "to PC", false), "K") << module.out();
    EXPECT_EQ(module.stop(), 0);
}

TEST_F(SimulateCli, UsbSetupSwitchesTheTamrixSimulator) {
    Sim tamrix = start("tamrix", {"tamrix"});
    ASSERT_FALSE(tamrix.path.empty()) << tamrix.out() << tamrix.process->err();
    const Outcome r = Run({"usb-setup", "--port", tamrix.path, "--mode", "RS485 Async 19200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tamrix.shows("-- interface mode RS485 Async 19200")) << tamrix.out();
    EXPECT_EQ(tamrix.stop(), 0);
}

TEST_F(SimulateCli, PlaysAnExportFileWithoutATransfer) {
    const fs::path text = m_dir / "program.txt";
    // Produces the text program that the controller simulator plays directly, with no transfer
    // from the PC.
    ASSERT_EQ(Run({"export", (kFixtures / "export" / "worked_example.kv3").string(), text.string()}).status, 0);
    // The worked example sends its cursor bytes, waits 500 ms and jumps back.
    Sim zeldor = start("zeldor", {"zeldor", "--program", text.string()});
    ASSERT_TRUE(zeldor.shows("playing")) << zeldor.out();
    // Two "to module   1F" lines mean the program jumped back and played at least once more.
    EXPECT_TRUE(Eventually([&] {
        const std::string out = zeldor.out();
        const std::size_t first = out.find("to module   1F");
        return first != std::string::npos && out.find("to module   1F", first + 1) != std::string::npos;
    })) << zeldor.out();
    EXPECT_EQ(zeldor.stop(), 0);

    const fs::path broken = m_dir / "broken.txt";
    // A binary stream keeps the CRLF line ends as written.
    std::ofstream(broken, std::ios::binary) << "StartDemo\r\n0004\r\n0200090B";
    // Runs through Run rather than start, because this simulator is expected to exit by itself
    // with status 1.
    const Outcome r = Run({"simulate", "zeldor", "--program", broken.string(), "--timeout", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("lies outside the program"), std::string::npos) << r.out;
}

TEST_F(SimulateCli, BadUsage) {
    // Usage errors exit with status 2. A missing program file is a run failure with status 1, and
    // its name appears on stderr.
    EXPECT_EQ(Run({"simulate"}).status, 2);
    EXPECT_EQ(Run({"simulate", "printer"}).status, 2);
    EXPECT_EQ(Run({"simulate", "module", "--reply", "no-equals-sign"}).status, 2);
    EXPECT_EQ(Run({"simulate", "module", "--save", "x.txt"}).status, 2);
    EXPECT_EQ(Run({"simulate", "zeldor", "--echo"}).status, 2);
    EXPECT_EQ(Run({"simulate", "module", "--pty", "--port", "/dev/null"}).status, 2);
    EXPECT_EQ(Run({"simulate", "module", "--timeout", "0"}).status, 2);
    const Outcome missing = Run({"simulate", "zeldor", "--program", (m_dir / "none.txt").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.txt"), std::string::npos) << missing.err;
}

TEST_F(SimulateCli, ALinkNamesThePseudoTerminalAndGoesAway) {
    const fs::path link = m_dir / "module-link";
    Sim module = start("module", {"module", "--link", link.string(), "--echo"});
    ASSERT_EQ(module.path, link.string()) << module.out();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(module.stop(), 0);
    // symlink_status tests the link itself rather than its target, so even a dangling link left
    // behind would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    std::ofstream(m_dir / "plain") << "keep me";
    // An existing regular file at the link path makes the run fail with status 1 and leaves the
    // file's content untouched.
    const Outcome r = Run({"simulate", "module", "--link", (m_dir / "plain").string(), "--timeout", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(SlurpFile(m_dir / "plain"), "keep me");
}

}  // namespace
