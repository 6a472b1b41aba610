// The snippet, file-sending and USB setup commands, run as a user runs them,
// with a socat pseudo-terminal pair standing in for the module.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

namespace fs = std::filesystem;
using kv3::test::CliProcess;
using kv3::test::SocatPair;

// The snippet fixtures live under the directory the build passes in KV3_FIXTURES_DIR.
const std::string kSnippets = std::string(KV3_FIXTURES_DIR) + "/snippets/";

// Byte i is i * 7 mod 256; for example, i = 37 gives 259 mod 256 = 3. Since 7 is odd, the first
// 256 bytes are all distinct and include 0, CR and LF, so any changed, dropped or reordered byte
// shows up.
std::string Pattern(int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(i * 7 % 256);
    return s;
}

class SenderCli : public kv3::test::CliTest {};

// Skips, giving socat's reason, when no pair can be made.
#define REQUIRE_PAIR(pair) \
    if (!(pair).ok()) GTEST_SKIP() << "needs a socat pty pair: " << (pair).reason()

// Each snippet prints as name, tab, then its edit form, where !XX is one byte in hex: Greeting's
// !0D!0A is sent below as CR LF.
TEST_F(SenderCli, SnippetsListsNameTabEditForm) {
    const Outcome o = Run({"snippets", kSnippets + "commented.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "Greeting\tHello!0D!0A\n"
              "Clear\t!0C\n"
              "Quote\tit's a ' test\n"
              "Cursor\tome'!1BH\n"
              "Slash\tafter a lone slash\n"
              "Empty\t\n");
}

TEST_F(SenderCli, SnippetsReportsABrokenFile) {
    const Outcome broken = Run({"snippets", kSnippets + "broken.txt"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "First\tone\nSecond\t!32\n");
    EXPECT_NE(broken.err.find("Error loading snippet file!"), std::string::npos) << broken.err;
    EXPECT_NE(broken.err.find("line 3"), std::string::npos) << broken.err;

    const Outcome missing = Run({"snippets", kSnippets + "none.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Error loading snippet file!"), std::string::npos);

    EXPECT_EQ(Run({"snippets"}).status, 2);
}

TEST_F(SenderCli, SendSnippetSendsItsBytes) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const Outcome o = Run({"send-snippet", kSnippets + "commented.txt", "Greeting", "--port", pair.near()});
    EXPECT_EQ(o.status, 0) << o.err;
    // Hello plus CR LF is seven bytes.
    EXPECT_EQ(pair.receive(7), "Hello\r\n");

    const Outcome unknown = Run({"send-snippet", kSnippets + "commented.txt", "Nope", "--port", pair.near()});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no snippet named \"Nope\""), std::string::npos) << unknown.err;
    // An unknown name fails with 1 and sends nothing, so the history still holds only the first
    // snippet.
    EXPECT_EQ(pair.received(), "Hello\r\n");
}

TEST_F(SenderCli, SendSnippetUsage) {
    // A missing name or a missing --port gives 2; a device path that does not exist gives 1, with
    // that path in the message.
    EXPECT_EQ(Run({"send-snippet", kSnippets + "commented.txt", "Greeting"}).status, 2);
    EXPECT_EQ(Run({"send-snippet", kSnippets + "commented.txt", "--port", "/dev/null"}).status, 2);
    const Outcome gone =
        Run({"send-snippet", kSnippets + "commented.txt", "Greeting", "--port", (m_dir / "gone").string()});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find((m_dir / "gone").string()), std::string::npos) << gone.err;
}

TEST_F(SenderCli, SendFileSendsExactBytes) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string data = Pattern(1000);
    // All 1000 Pattern bytes must arrive unchanged at 115200 baud.
    const Outcome o = Run({"send-file", Write("data.bin", data), "--port", pair.near(), "--settings", "115200,N,8,1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(pair.receive(data.size()), data);
    // Not a terminal: no progress bar.
    EXPECT_EQ(o.err.find('['), std::string::npos) << o.err;
}

TEST_F(SenderCli, SendFileShowsProgressOnATerminal) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string data = Pattern(50);
    CliProcess p(m_dir, {"send-file", Write("data.bin", data), "--port", pair.near(), "--delay", "1ms"}, true);
    EXPECT_EQ(p.wait(), 0);
    const std::string err = p.err();
    // The progress line starts with a carriage return, so each update overwrites the last, and it
    // must reach 100% 50/50 bytes.
    EXPECT_NE(err.find("\r["), std::string::npos) << err;
    EXPECT_NE(err.find("100% 50/50 bytes"), std::string::npos) << err;
    EXPECT_EQ(pair.receive(data.size()), data);
}

TEST_F(SenderCli, SendFilePacesByTheDelayChoice) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string data = Pattern(25);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Run({"send-file", Write("data.bin", data), "--port", pair.near(), "--delay", "10ms"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.status, 0) << o.err;
    // 25 bytes at 10 ms each set the 250 ms lower bound.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_EQ(pair.receive(data.size()), data);
}

TEST_F(SenderCli, CtrlCCancelsAfterTheByteInFlight) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string data = Pattern(300);  // three seconds at 10 ms a byte
    CliProcess p(m_dir, {"send-file", Write("data.bin", data), "--port", pair.near(), "--delay", "10ms"});
    // Bytes on the line mean the send, and the Ctrl-C handling, has started: a
    // fixed sleep could interrupt a start-up slowed by a busy machine.
    ASSERT_GE(pair.receive(3, 10000, 0).size(), 3u);
    p.interrupt();
    EXPECT_EQ(p.wait(5000), 130);
    const std::string err = p.err();
    const std::size_t at = err.find("cancelled after ");
    ASSERT_NE(at, std::string::npos) << err;
    // 16 is the length of "cancelled after ", so stoi reads the count that follows.
    const int sent = std::stoi(err.substr(at + 16));
    // A count strictly between 0 and 300 shows the send was cut short. The line must then hold
    // exactly that many leading bytes of the pattern.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 300);
    EXPECT_NE(err.find("of 300 bytes"), std::string::npos) << err;
    EXPECT_EQ(pair.receive(static_cast<std::size_t>(sent)), data.substr(0, static_cast<std::size_t>(sent)));
}

TEST_F(SenderCli, SendFileEmptyAndMissing) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const Outcome empty = Run({"send-file", Write("empty.bin", ""), "--port", pair.near()});
    EXPECT_EQ(empty.status, 0) << empty.err;
    // An empty file succeeds, with a note that it is empty.
    EXPECT_NE(empty.err.find("empty"), std::string::npos);

    const Outcome noFile = Run({"send-file", (m_dir / "nothing.bin").string(), "--port", pair.near()});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_NE(noFile.err.find("nothing.bin"), std::string::npos) << noFile.err;

    const std::string gone = (m_dir / "unplugged").string();
    const Outcome noPort = Run({"send-file", Write("data.bin", "abc"), "--port", gone});
    EXPECT_EQ(noPort.status, 1);
    EXPECT_NE(noPort.err.find(gone), std::string::npos) << noPort.err;
    // Neither failed run may have put a byte on the pair.
    EXPECT_EQ(pair.receive(0, 0, 100), "");

    // A missing file argument and a 2 ms delay are both usage errors.
    EXPECT_EQ(Run({"send-file", "--port", pair.near()}).status, 2);
    EXPECT_EQ(Run({"send-file", Write("x.bin", "x"), "--port", pair.near(), "--delay", "2ms"}).status, 2);
}

TEST_F(SenderCli, UsbSetupWritesTheModeCode) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const Outcome o = Run({"usb-setup", "--port", pair.near(), "--mode", "Query firmware version"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The mode is chosen by its listed name.
    EXPECT_EQ(pair.receive(13), "CTRLALTSHIFT?");

    const Outcome byNumber = Run({"usb-setup", "--port", pair.near(), "--mode", "11"});
    EXPECT_EQ(byNumber.status, 0) << byNumber.err;
    // The expected 26 bytes begin with the first command's 13, so receive counts from the start of
    // the pair; mode 11's code follows.
    EXPECT_EQ(pair.receive(26), "CTRLALTSHIFT?CTRLALTSHIFTW");
}

TEST_F(SenderCli, UsbSetupListAndErrors) {
    const Outcome list = Run({"usb-setup", "--list"});
    EXPECT_EQ(list.status, 0);
    // Fourteen lines list modes 0 to 13, each as number, name and code separated by tabs. Mode 14
    // is out of range and gives 2, as does a missing --port.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 14);
    EXPECT_NE(list.out.find("0\tCMOS Async 9600\tCTRLALTSHIFTA\n"), std::string::npos);
    EXPECT_NE(list.out.find("13\tQuery firmware version\tCTRLALTSHIFT?\n"), std::string::npos);

    EXPECT_EQ(Run({"usb-setup", "--port", "/dev/null", "--mode", "14"}).status, 2);
    EXPECT_EQ(Run({"usb-setup", "--mode", "1"}).status, 2);
    const std::string gone = (m_dir / "unplugged").string();
    const Outcome noPort = Run({"usb-setup", "--port", gone, "--mode", "1"});
    EXPECT_EQ(noPort.status, 1);
    EXPECT_NE(noPort.err.find(gone), std::string::npos) << noPort.err;
}

}  // namespace
