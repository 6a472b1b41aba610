/*
 * Checks CompileProgram, which turns a session's run list into controller program bytes ending
 * with the end byte 0B and reports where each line's first item starts. Worked examples fix the
 * byte layout of each item kind, and a table of list shapes checks one construct per case. Later
 * tests cover the offsets of lines without items, the session state left after compiling, and the
 * byte limits. ListBuilder appends run-list lines to its session, and each test compiles that
 * session's document against a chosen limit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "export/program_compiler.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ListBuilder;
using testing::Num;
using testing::Tb;

// Uses the text-file limit unless another is given. A result that is not ok is recorded without
// stopping the test, and the program comes back as hex so mismatches print readably.
std::string Compiled(ListBuilder& b, int limit = kTextFileLimit) {
    const CompileResult r = CompileProgram(b.session.doc, b.session, limit);
    EXPECT_TRUE(r.ok()) << r.message();
    return Hex(r.program);
}

// Trace of the bytes: the device line writes three literal runs, each as op 00, a two-byte length
// and the data. NBLH 300 = 0x012C is written low byte first as 2C 01. Delay 500 = 0x01F4 becomes
// 01 01 F4, the jump writes 02 and START's offset 00 00, and 0B closes the program: 13 + 3 + 3 + 1
// = 20.
TEST(CompileProgram, WorkedExampleOfTwentyBytes) {
    ListBuilder b;
    b.device("!1F!24#1", {Num(ParamType::NBLH, "300")}, "START");
    b.delay("500");
    b.jump(3, "START");
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(Hex(r.program), Hex(Bytes("00 00 01 1F 00 00 01 24 00 00 02 2C 01  01 01 F4  02 00 00  0B")));
    EXPECT_EQ(r.length(), 20);
    // The delay starts after the 13-byte device line, and the jump starts 3 bytes after the delay.
    EXPECT_EQ(r.LineOffsets, (std::vector<std::int16_t>{0, 13, 16}));
}

TEST(CompileProgram, WorkedExampleWithVariableValue) {
    ListBuilder b;
    // A variable letter where a number was expected becomes a variable-data item instead of a
    // literal run: 0A, the letter's index (C is 02), and 02 for NBLH.
    b.device("!1F!24#1", {Num(ParamType::NBLH, "C")}, "START");
    b.jump(3, "START");
    EXPECT_EQ(Compiled(b), Hex(Bytes("00 00 01 1F 00 00 01 24 0A 02 02  02 00 00  0B")));
}

// With no lines the program holds only 0B, and there is no line offset to report.
TEST(CompileProgram, EmptyListIsTheEndByteAlone) {
    ListBuilder b;
    const CompileResult r = CompileProgram(b.session.doc, b.session, kControllerLimit);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(Hex(r.program), "0B");
    EXPECT_TRUE(r.LineOffsets.empty());
}

// One table row: the instance name, the steps that fill the run list, and the expected program.
struct ListCase {
    const char* name;
    std::function<void(ListBuilder&)> build;
    const char* program;  // hex, end byte included
};

class CompileListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(CompileListTest, WritesTheItems) {
    ListBuilder b;
    GetParam().build(b);
    EXPECT_EQ(Compiled(b), Hex(Bytes(GetParam().program)));
}

// Assignment is 05, add 06, subtract 07, multiply 08 and divide 09, each followed by the variable
// index and a 16-bit big-endian value. A conditional jump is 03, its target, the variable, the
// value and a comparison code: < 00, > 01, <= 02, >= 03, and 04 for both <> and !=. A wait is 04,
// a look-once flag, the first byte of its text, and a target. Delays and assignments round halves
// to even: 10.5 gives 0A and 2.5 gives 02.
const ListCase kListCases[] = {
    {"PlainTemplate", [](ListBuilder& b) { b.device("AB"); }, "00 00 02 41 42 0B"},
    // A run assigns and then operates, so the program does both; the jump
    // after it shows that the first pass counted both items.
    {"AssignmentThenOperation",
     [](ListBuilder& b) {
         // The assignment at 0 and the add at 4 put line L at offset 8, which is why the jump
         // writes 00 08.
         b.setVariable('C', "5", "+1");
         b.device("Q", {}, "L");
         b.jump(3, "L");
     },
     "05 02 00 05 06 02 00 01  00 00 01 51  02 00 08  0B"},
    {"AssignmentWithAnOperationARunIgnores", [](ListBuilder& b) { b.setVariable('C', "5", "x1"); }, "05 02 00 05 0B"},
    {"AssignRoundsHalfToEven", [](ListBuilder& b) { b.setVariable('A', "2.5", ""); }, "05 00 00 02 0B"},
    {"Add", [](ListBuilder& b) { b.setVariable('Z', "", "+1"); }, "06 19 00 01 0B"},
    {"Subtract", [](ListBuilder& b) { b.setVariable('B', "", "-300"); }, "07 01 01 2C 0B"},
    {"Multiply", [](ListBuilder& b) { b.setVariable('B', "", "*3"); }, "08 01 00 03 0B"},
    {"Divide", [](ListBuilder& b) { b.setVariable('B', "", "/4"); }, "09 01 00 04 0B"},
    {"Delay", [](ListBuilder& b) { b.delay("32767"); }, "01 7F FF 0B"},
    {"DelayRounded", [](ListBuilder& b) { b.delay("10.5"); }, "01 00 0A 0B"},
    {"JumpIfGreaterEqual", [](ListBuilder& b) { b.jumpIf("L", "B>=10").label = "L"; }, "03 00 00 01 00 0A 03 0B"},
    {"JumpIfDiffers", [](ListBuilder& b) { b.jumpIf("L", "A<>3").label = "L"; }, "03 00 00 00 00 03 04 0B"},
    {"JumpIfNotEqual", [](ListBuilder& b) { b.jumpIf("L", "A!=3").label = "L"; }, "03 00 00 00 00 03 04 0B"},
    {"JumpIfLess", [](ListBuilder& b) { b.jumpIf("L", "D<7").label = "L"; }, "03 00 00 03 00 07 00 0B"},
    {"JumpIfGreater", [](ListBuilder& b) { b.jumpIf("L", "A>0").label = "L"; }, "03 00 00 00 00 00 01 0B"},
    {"JumpIfLessEqual", [](ListBuilder& b) { b.jumpIf("L", "A<=256").label = "L"; }, "03 00 00 00 01 00 02 0B"},
    {"WaitForOkToLabel",
     [](ListBuilder& b) {
         // Only 4F, the first byte of the first alternative in "OK,ERR", is written; TOP is at
         // offset 0.
         b.device("Q", {}, "TOP");
         b.wait("OK,ERR", "TOP");
     },
     "00 00 01 51  04 00 4F 00 00  0B"},
    {"WaitLookOnceThenNextLine",
     [](ListBuilder& b) {
         // With an empty label the target is the next line's offset, 5, because the wait item is
         // five bytes long.
         b.wait("!41", "", 1);
         b.device("Q");
     },
     "04 01 41 00 05  00 00 01 51  0B"},
    {"WaitForUnknownLabelGoesToLineZero",
     [](ListBuilder& b) {
         // Unlike a jump to a missing label, which is refused, a wait whose label is not found is
         // compiled with target 0.
         b.device("Q");
         b.wait("K", "NOWHERE");
     },
     "00 00 01 51  04 00 4B 00 00  0B"},
    {"DisabledLineIsCompiled", [](ListBuilder& b) { b.device("AB").enabled = false; }, "00 00 02 41 42 0B"},
    {"LetterCodedLineIsCompiled",
     [](ListBuilder& b) {
         // Command 1065 is registered with template "!07", and the line using it compiles like any
         // device line.
         b.addCommand(1065, "Letter", "!07", {});
         b.add(1065);
     },
     "00 00 01 07 0B"},
    {"PseudoCommandsWithoutItems",
     [](ListBuilder& b) {
         // The code 0 line, the code 4 jump, the code 6 line and the X setter write no items. Only
         // the #X device line writes one, taking 31 from the setter.
         b.add(0);
         b.jump(4, "L");
         b.add(6);
         b.setX(1);
         b.device("#X", {}, "L");
     },
     "00 00 01 31 0B"},
    {"JumpToALineWithoutItemsLandsOnTheNext",
     [](ListBuilder& b) {
         b.device("AB");
         // Line R writes nothing, so it shares the offset of the C line, 5, and the jump writes 00
         // 05.
         b.add(0).label = "R";
         b.device("C");
         b.jump(3, "R");
     },
     "00 00 02 41 42  00 00 01 43  02 00 05  0B"},
    {"JumpToAnEmptyLastLineLandsOnTheEndByte",
     [](ListBuilder& b) {
         // The empty last line E shares offset 3 with the end byte.
         b.jump(3, "E");
         b.add(0).label = "E";
     },
     "02 00 03 0B"},
    {"JumpWithEmptyLabelFindsFirstUnlabelledLine",
     [](ListBuilder& b) {
         // An empty label matches the first unlabelled line. Here that is the jump itself at
         // offset 4, so the jump targets itself.
         b.device("A", {}, "X1");
         b.jump(3, "");
     },
     "00 00 01 41  02 00 04  0B"},
};

// Each instance takes its name from the row's name field.
INSTANTIATE_TEST_SUITE_P(Items, CompileListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Trace: the empty first line takes 0 from AB; AB spans 0 to 5; the code 6 line and the setter
// take 5 from the delay; the delay spans 5 to 8; the empty last line takes 8, the end byte's
// offset. The total is 8 + 1 = 9.
TEST(CompileProgram, LineOffsetsOfLinesWithoutItemsAreThoseOfTheNextLine) {
    ListBuilder b;
    b.add(0);
    b.device("AB");
    b.add(6);
    b.setX(1);
    b.delay("1");
    b.add(0);
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.LineOffsets, (std::vector<std::int16_t>{0, 0, 5, 5, 5, 8}));
    EXPECT_EQ(r.length(), 9);
}

// Compiling writes to the session. Afterwards XValue holds the last setter's value and
// CurrentRunLine is the last run-list line, yet the #X line used 31 from the first setter.
TEST(CompileProgram, LeavesXValueAtTheLastSetterAndCurrentRunLineAtTheLastLine) {
    ListBuilder b;
    b.setX(1);
    b.device("#X");
    b.setX(2);
    b.delay("7");
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(Hex(r.program), Hex(Bytes("00 00 01 31  01 00 07  0B")));
    EXPECT_EQ(b.session.XValue, "!32");
    EXPECT_EQ(b.session.CurrentRunLine, b.session.doc.runList.back());
}

// #X ahead of the first setter is accepted here because XValue already holds 31, the value setX(1)
// yields, so the setter changes nothing.
TEST(CompileProgram, XBeforeTheFirstSetterIsAcceptedWhenXDoesNotChange) {
    ListBuilder b;
    b.device("#X");
    b.setX(1);
    b.session.XValue = "!31";
    EXPECT_EQ(Compiled(b), Hex(Bytes("00 00 01 31 0B")));
}

// The limit counts only the lines' bytes: 4096 fits, and the end byte makes a 4097-byte program.
TEST(CompileProgram, ControllerLimitIsFourThousandNinetySixBytesOfLines) {
    ListBuilder b;
    b.device(std::string(4093, 'A'));  // 3 + 4093 = 4096
    const CompileResult fits = CompileProgram(b.session.doc, b.session, kControllerLimit);
    ASSERT_TRUE(fits.ok()) << fits.message();
    EXPECT_EQ(fits.length(), 4097);
    EXPECT_EQ(fits.program.back(), '\x0B');

    // One more byte makes 4097 line bytes. The result is TooMuch with no program, and measuredSize
    // reports those 4097 bytes.
    b.session.doc.library.back().hexTemplate += 'A';
    const CompileResult over = CompileProgram(b.session.doc, b.session, kControllerLimit);
    EXPECT_EQ(over.status, CompileStatus::TooMuch);
    EXPECT_EQ(over.message(), "Too much data in Run List");
    EXPECT_TRUE(over.program.empty());
    EXPECT_EQ(over.measuredSize, 4097);
}

// Under the controller limit the size check wins over the missing label. The text-file limit is
// large enough that the same list passes the size check and is refused for the label.
TEST(CompileProgram, TooMuchIsReportedBeforeAnyRefusal) {
    ListBuilder b;
    b.jump(3, "MISSING");
    b.device(std::string(5000, 'A'));
    EXPECT_EQ(CompileProgram(b.session.doc, b.session, kControllerLimit).status, CompileStatus::TooMuch);
    EXPECT_EQ(CompileProgram(b.session.doc, b.session, kTextFileLimit).status, CompileStatus::Refused);
}

}  // namespace
}  // namespace kv3
