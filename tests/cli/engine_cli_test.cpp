/*
 * Checks the hex, checksum and validate commands of kelvora3-cli on command files built from one
 * fixed library plus each test's own run lines. Library supplies the command definitions,
 * EngineCli::List appends the run lines and the End marker and writes list.kv3, and Run executes
 * the CLI on that file. The expected bytes are worked out by hand from the templates in Library,
 * so editing a template changes the expectations of every test.
 */
#include <gtest/gtest.h>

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

// The library every test file uses; the run list is each test's own.
std::string Library() {
    std::string blockTemplate;
    // The block command sends 300 bytes of FF, enough to make a 16-bit sum overflow in the
    // checksum test.
    for (int i = 0; i < 300; ++i) blockTemplate += "!FF";
    return "/ Engine CLI test library\r\n"
           "*1,Set variable,0,0,#1#2#3\r\n"
           "#1,DD,Variable,3,A,0,B,1,C,2,0\r\n"
           "#2,TB,Value,20,!,#,\r\n"
           "#3,TB,Operation,20,!,#,\r\n"
           "*3,Jump,0,0,#1\r\n"
           "#1,TB,Label,8,!,#,\r\n"
           "*6,Send file,0,0,#1#2\r\n"
           "#1,DD,Kind,2,Binary,0,Hex,1,0\r\n"
           "#2,FP,File,Choose a file,.bin\r\n"
           "*12,Clear display,0,1000,!0C\r\n"
           "*20,Init,0,0,!1B!40\r\n"
           "*21,Block,0,0," +
           blockTemplate +
           "\r\n"
           "*22,Ex,0,0,!58#X\r\n"
           "*30,Cursor,0,0,!1F!24#1#2\r\n"
           "#1,NBLH,X position,0,255,0\r\n"
           "#2,NBHL,Y position,0,63,0\r\n"
           "*31,Write text,0,0,#1\r\n"
           "#1,TB,Text,5,!,#,Hello\r\n"
           "?\r\n";
}

class EngineCli : public kv3::test::CliTest {
protected:
    // A command file of the test library with these run lines.
    std::string List(const std::vector<std::string>& lines) {
        std::string text = Library();
        for (const std::string& l : lines) text += l + "\r\n";
        // Every call writes the same list.kv3 in m_dir, so each test must run the CLI on a list
        // before building the next one.
        return Write("list.kv3", text + "End\r\n");
    }
};

TEST_F(EngineCli, HexPrintsTheViewTextAndTheLengthLabel) {
    Write("data.bin", "ABC");
    const std::string file = List({"12,Clear display,1", "START,31,Write text,1,Hi!0D", "30,Cursor,0,10,2",
                                   "30,Cursor,1,300,16", "3,Jump,1,START", "6,Send,1,0,data.bin"});
    const Outcome all = Run({"hex", file});
    EXPECT_EQ(all.status, 0) << all.err;
    // Worked bytes: Clear display gives 0C, and "Hi!0D" gives 48 69 0D. The third line is disabled
    // and gives nothing. X=300 is written low byte first as 2C 01, and Y=16 high byte first as 00
    // 10. Jump adds nothing and data.bin adds 41 42 43, for 13 bytes, shown as Dh.
    EXPECT_EQ(all.out, "0C 48 69 0D 1F 24 2C 01 00 10 41 42 43 \nLength = Dh / 13d\n");
    EXPECT_EQ(all.err, "");

    const Outcome part = Run({"hex", file, "--lines", "4-2"});
    EXPECT_EQ(part.out, "48 69 0D 1F 24 2C 01 00 10 \nLength = 9h / 9d\n");
    EXPECT_EQ(Run({"hex", file, "--lines=2-4"}).out, part.out);
    EXPECT_EQ(Run({"hex", file, "--lines", "3"}).out, "\nLength = 0h / 0d\n");  // a disabled line
}

TEST_F(EngineCli, HexOfAnEmptyListShowsOnlyTheLabel) {
    const Outcome o = Run({"hex", List({})});
    EXPECT_EQ(o.status, 0) << o.err;
    // With no bytes the label drops the "= ...h / ...d" part entirely.
    EXPECT_EQ(o.out, "\nLength\n");
}

TEST_F(EngineCli, EveryInvocationStartsWithZeroVariablesAndNoXValue) {
    const std::string file = List({"1,Set,1,0,7,", "31,Write text,1,![00d A]", "22,Ex,1"});
    // The expected bytes only hold if no variable value or X value survives from an earlier run of
    // the CLI.
    EXPECT_EQ(Run({"hex", file}).out, "30 30 58 \nLength = 3h / 3d\n");
}

TEST_F(EngineCli, HexFailsWhenAFileToSendCannotBeRead) {
    const Outcome o = Run({"hex", List({"20,Init,1", "6,Send,1,0,missing.bin"})});
    EXPECT_EQ(o.status, 1);
    // The bytes before the failing line are still printed, and the status becomes 1.
    EXPECT_EQ(o.out, "1B 40 \nLength = 2h / 2d\n");
    EXPECT_NE(o.err.find("Error processing file"), std::string::npos);
}

TEST_F(EngineCli, ChecksumPrintsFourHexDigitsAndH) {
    const std::string file = List({"20,Init,1", "1,Set,1,0,5,", "21,Block,1", "21,Block,0"});
    EXPECT_EQ(Run({"checksum", file, "--xor", "--lines", "1-2"}).out, "005Bh\n");
    EXPECT_EQ(Run({"checksum", file, "--sum", "--lines", "2-1"}).out, "005Bh\n");
    EXPECT_EQ(Run({"checksum", file, "--sum", "--lines", "2"}).out, "0000h\n");
    // 5B + 300 x FF = 76591: the sum wraps at 16 bits.
    const Outcome sum = Run({"checksum", file, "--sum"});
    EXPECT_EQ(sum.status, 0) << sum.err;
    // 5B plus 300 x FF is 76591, or 12B2Fh, which keeps 2B2F in 16 bits. The disabled fourth line
    // is not counted.
    EXPECT_EQ(sum.out, "2B2Fh\n");
    // 300 FF bytes cancel in pairs under XOR, leaving the 5B from Init.
    EXPECT_EQ(Run({"checksum", file, "--xor"}).out, "005Bh\n");
}

TEST_F(EngineCli, ValidatePrintsNothingForAGoodList) {
    const Outcome o = Run({"validate", List({"L,12,Clear,1", "3,Jump,1,L", "31,Write text,1,Hi"})});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
}

TEST_F(EngineCli, ValidatePrintsTheErrorList) {
    const Outcome o = Run({"validate", List({"L,12,Clear,1", "31,Write text,1,Too long", "30,Cursor,1,10,64",
                                             "3,Jump,1,NOWHERE", "6,Send,1,0,missing.bin"})});
    EXPECT_EQ(o.status, 1);
    // Errors are tab-separated as line, field name, message, with the line numbered from 1. The
    // header uses "errors" for more than one.
    EXPECT_EQ(o.out,
              "4 errors in the program list\n"
              "2\tText\tInvalid text\n"
              "3\tY position\tValue out of range\n"
              "4\tLabel\tInvalid text\n"
              "5\tFile\tInvalid file/path\n");
    const Outcome one = Run({"validate", List({"31,Write text,1,Too long"})});
    EXPECT_EQ(one.out, "1 error in the program list\n1\tText\tInvalid text\n");
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(EngineCli, BadUsageAndUnreadableFiles) {
    const std::string file = List({"20,Init,1"});
    const std::string missing = (m_dir / "none.kv3").string();
    // Status 2 covers bad arguments, such as a range starting at 0 or running past the single run
    // line. Status 1 covers a missing file. In every case stdout must stay empty.
    const UsageCase cases[] = {
        {{"hex"}, 2},
        {{"hex", file, file}, 2},
        {{"hex", file, "--lines"}, 2},
        {{"hex", file, "--lines", "0-1"}, 2},
        {{"hex", file, "--lines", "1-2"}, 2},
        {{"hex", file, "--lines", "a-b"}, 2},
        {{"hex", file, "--bytes"}, 2},
        {{"checksum", file}, 2},
        {{"checksum", file, "--xor", "--sum"}, 2},
        {{"checksum", file, "--xor=1"}, 2},
        {{"validate"}, 2},
        {{"validate", file, "--lines", "1"}, 2},
        {{"hex", missing}, 1},
        {{"checksum", missing, "--sum"}, 1},
        {{"validate", missing}, 1},
    };
    for (const UsageCase& c : cases) {
        const Outcome o = Run(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(o.status, c.status) << shown;
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_FALSE(o.err.empty()) << shown;
        if (c.status == 2) {
            EXPECT_NE(o.err.find("usage: kelvora3-cli"), std::string::npos) << shown;
        }
    }
}

}  // namespace
