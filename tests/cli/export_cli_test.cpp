/*
 * Checks the export and send-controller commands of kelvora3-cli against fixture command files.
 * export turns a run list into a text file and must write nothing when the list is refused or too
 * large. send-controller sends the same program in binary over a serial port and must refuse
 * before opening the port. The serial tests need a socat pseudo-terminal pair from SocatPair and
 * are skipped without one.
 */
#include <gtest/gtest.h>

#include "cli_support.h"

namespace {

namespace fs = std::filesystem;
using kv3::test::CliProcess;
using kv3::test::SlurpFile;
using kv3::test::SocatPair;

const fs::path kFixtures = fs::path(KV3_FIXTURES_DIR) / "export";

// The worked example: a cursor line at START, a 500 ms delay, a jump back.
const std::string kWorkedProgram("\x00\x00\x01\x1F\x00\x00\x01\x24\x00\x00\x02\x2C\x01\x01\x01\xF4\x02\x00\x00\x0B",
                                 20);

class ExportCli : public kv3::test::CliTest {};

TEST_F(ExportCli, WritesTheExportText) {
    const fs::path out = m_dir / "program.txt";
    const Outcome r = Run({"export", (kFixtures / "worked_example.kv3").string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text is a name line, the 20-byte length as four hex digits, and then the program as hex
    // rows of at most 8 bytes. Lines are joined by CRLF, with no line break after the last row.
    EXPECT_EQ(SlurpFile(out), "StartDemo\r\n0014\r\n0000011F00000124\r\n0000022C010101F4\r\n0200000B");
}

TEST_F(ExportCli, TooMuchDataWritesNoFile) {
    const fs::path out = m_dir / "program.txt";
    // large.kv3 goes over a limit of 4096 bytes but fits under the default one, so the same file
    // shows both outcomes.
    const Outcome r = Run({"export", (kFixtures / "large.kv3").string(), out.string(), "--limit", "4096"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Too much data in Run List\n");
    EXPECT_FALSE(fs::exists(out));

    const Outcome fits = Run({"export", (kFixtures / "large.kv3").string(), out.string()});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(ExportCli, RefusalNamesEveryLineAndWritesNoFile) {
    const fs::path out = m_dir / "program.txt";
    const Outcome r = Run({"export", (kFixtures / "refused.kv3").string(), out.string()});
    EXPECT_EQ(r.status, 1);
    // Both refused lines are reported in one run, not just the first.
    EXPECT_NE(r.err.find("Line 3: the comparison \"=\" cannot be exported"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Line 4: no line carries the label \"NOWHERE\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportCli, UnwritableOutputNamesThePath) {
    const fs::path out = m_dir / "no-such-folder" / "program.txt";
    const Outcome r = Run({"export", (kFixtures / "worked_example.kv3").string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
}

TEST_F(ExportCli, BadUsage) {
    const std::string file = (kFixtures / "worked_example.kv3").string();
    EXPECT_EQ(Run({"export", file}).status, 2);
    EXPECT_EQ(Run({"export", file, "x.txt", "--limit", "many"}).status, 2);
    // A non-numeric limit and a limit of 70000 are both usage errors, as are an unknown option and
    // send-controller without --port. None of them may create x.txt.
    EXPECT_EQ(Run({"export", file, "x.txt", "--limit", "70000"}).status, 2);
    EXPECT_EQ(Run({"export", file, "x.txt", "--fast"}).status, 2);
    EXPECT_EQ(Run({"send-controller", file}).status, 2) << "--port is required";
    EXPECT_FALSE(fs::exists(m_dir / "x.txt"));
}

TEST_F(ExportCli, MissingCommandFileFails) {
    EXPECT_EQ(Run({"export", (m_dir / "none.kv3").string(), (m_dir / "x.txt").string()}).status, 1);
}

TEST_F(ExportCli, SendControllerPutsTheTransferOnTheWire) {
    SocatPair pair(m_dir);
    if (!pair.ok()) GTEST_SKIP() << pair.reason();
    const Outcome r = Run({"send-controller", (kFixtures / "worked_example.kv3").string(), "--port", pair.near(),
                           "--settings", "38400,N,8,1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The wire form is the name, a B, the length as two raw bytes 00 14, and then the 20 program
    // bytes, which makes exactly 32 bytes to receive.
    EXPECT_EQ(pair.receive(32), std::string("StartDemoB") + std::string("\x00\x14", 2) + kWorkedProgram);
}

TEST_F(ExportCli, SendControllerRefusesBeforeTouchingThePort) {
    SocatPair pair(m_dir);
    if (!pair.ok()) GTEST_SKIP() << pair.reason();
    const Outcome refused = Run({"send-controller", (kFixtures / "refused.kv3").string(), "--port", pair.near()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Line 3: "), std::string::npos) << refused.err;
    const Outcome tooMuch = Run({"send-controller", (kFixtures / "large.kv3").string(), "--port", pair.near()});
    EXPECT_EQ(tooMuch.status, 1);
    EXPECT_EQ(tooMuch.err, "Too much data in Run List\n");
    // The far end must get no byte at all after both refusals.
    EXPECT_EQ(pair.receive(1, 300, 50), "");
}

TEST_F(ExportCli, SendControllerReportsAPortThatCannotOpen) {
    const Outcome r = Run(
        {"send-controller", (kFixtures / "worked_example.kv3").string(), "--port", (m_dir / "no-such-tty").string()});
    EXPECT_EQ(r.status, 1);
    // The error must name the path that failed, so the user sees which port to check.
    EXPECT_NE(r.err.find("no-such-tty"), std::string::npos) << r.err;
}

}  // namespace
