/*
 * Runs the built kelvora3-cli on command files through CliTest's Run helper and checks its exit
 * status, stdout and stderr for the list, resave, snippets and help commands. Status 0 means
 * success, 1 means a file could not be read, parsed or written, and 2 means bad usage. Each test
 * writes its scratch files into m_dir through Write. The demo and fixture files come from
 * directories fixed at build time.
 */
#include <gtest/gtest.h>

#include "../special_files.h"
#include "cli_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kv3::test::SlurpFile;

class DocumentCli : public kv3::test::CliTest {};

const std::string kDemo = std::string(KV3_EXAMPLES_DIR) + "/demo.kv3";

TEST_F(DocumentCli, ListPrintsLibraryAndRunList) {
    const Outcome o = Run({"list", kDemo});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    for (const char* text :
         {"Library: 26 commands", "Run list: 23 lines", "\"LOOP\":  13  \"Cursor to A\"",
          "#1 DD \"Level\": 4 entries: 0 \"25%\"=\"!01\"", "GB \"Glyph\": 5 x 7 \"V\", 5 bytes",
          "\"Lines\" = \"Kelvora3 demo\\r\\n140 x 32 dots\\r\\nPress q to stop\"",
          "' Clears the screen and homes the cursor.", "(disabled)", "(not listed)", "\"Text\" = \"Hello, VFD\""})
        EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
}

// Resaving a file once may normalise it, but resaving that result must not change it again. The
// demo alone must already be stored in exactly the form the writer produces.
TEST_F(DocumentCli, ResaveRoundTripsTheDemoAndEveryFixture) {
    std::vector<std::string> files = {kDemo};
    for (const auto& e : fs::directory_iterator(std::string(KV3_FIXTURES_DIR) + "/document"))
        if (e.path().extension() == ".kv3") files.push_back(e.path().string());
    for (const std::string& file : files) {
        // Both outputs are overwritten for each file, so a failure message names the input through
        // the streamed file name rather than the output path.
        const std::string once = (m_dir / "once.kv3").string(), twice = (m_dir / "twice.kv3").string();
        ASSERT_EQ(Run({"resave", file, once}).status, 0) << file;
        ASSERT_EQ(Run({"resave", once, twice}).status, 0) << file;
        EXPECT_EQ(SlurpFile(once), SlurpFile(twice)) << file;
        if (file == kDemo) {
            EXPECT_EQ(SlurpFile(once), SlurpFile(file)) << "the demo is written as it is stored";
        }
    }
}

// Each case has a missing, extra or unknown argument. The usage text must name the subcommand
// given first, so args[0] is always the command word.
TEST_F(DocumentCli, BadUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"list"},        {"list", "a", "b"},        {"list", "--bogus"},   {"resave"},
        {"resave", "a"}, {"resave", "a", "b", "c"}, {"resave", "--x", "b"}};
    for (const auto& args : cases) {
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << args.size();
        EXPECT_NE(o.err.find("usage: kelvora3-cli " + args[0]), std::string::npos) << o.err;
    }
}

TEST_F(DocumentCli, UnreadableFilesExitWithOneAndSayWhy) {
    const Outcome missing = Run({"list", (m_dir / "none.kv3").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

    // The parse error is on the fourth line, "#1,GB,...", counting the blank third line, so the
    // reported number is a physical line number.
    const std::string bad = Write("bad.kv3", "*12,C,0,0,\r\n*20,T,0,0,#1\r\n\r\n#1,GB,g,40,8,H,0\r\n?\r\nEnd\r\n");
    const Outcome format = Run({"resave", bad, (m_dir / "out.kv3").string()});
    EXPECT_EQ(format.status, 1);
    EXPECT_NE(format.err.find("Error on line 4"), std::string::npos) << format.err;
    // A failed resave must leave no partial output file behind.
    EXPECT_FALSE(fs::exists(m_dir / "out.kv3"));

    const Outcome unwritable = Run({"resave", kDemo, (m_dir / "no" / "dir" / "out.kv3").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;
}

// A FIFO named on the command line held the tool until some program wrote to
// it, and /dev/zero was read until memory ran out.
TEST_F(DocumentCli, AFifoOrADeviceIsRefusedAtOnce) {
    const std::string pipe = (m_dir / "pipe").string();
    ASSERT_TRUE(kv3::test::MakeFifo(pipe));
    for (const std::string command : {"list", "snippets"}) {
        const Outcome fifo = Run({command, pipe});
        EXPECT_EQ(fifo.status, 1) << command;
        EXPECT_NE(fifo.err.find("not a regular file but a FIFO (named pipe)"), std::string::npos) << fifo.err;
        const Outcome device = Run({command, "/dev/zero"});
        EXPECT_EQ(device.status, 1) << command;
        EXPECT_NE(device.err.find("not a regular file but a character device"), std::string::npos) << device.err;
    }
}

TEST_F(DocumentCli, ReaderWarningsGoToStderrAndTheCommandStillSucceeds) {
    const std::string file = Write("warn.kv3", "*12,C,0,0,\r\n?\r\n12,C,1\r\n77,Gone,1\r\nEnd\r\n");
    const Outcome o = Run({"list", file});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("warning: 1 run line(s) left out"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("Run list: 1 lines"), std::string::npos) << o.out;
}

TEST_F(DocumentCli, HelpNamesBothCommands) {
    const Outcome o = Run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("list FILE"), std::string::npos);
    EXPECT_NE(o.out.find("resave FILE OUT"), std::string::npos);
}

}  // namespace
