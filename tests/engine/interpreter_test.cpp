/*
 * Checks ConsumeMatch on a ByteRing and ExecuteLine on each pseudo-command code (set variable,
 * delay, jump, call and return, send file, wait, conditional jump, X value), plus device lines,
 * disabled lines and failures. Each test builds a run list through the fixture's ListBuilder,
 * copies it into the Session with load(), then runs single lines with exec(). The FakeHost records
 * what ExecuteLine does: sent bytes, messages, failures, event rounds and deadlines. It also moves
 * a fake clock, firing scheduled callbacks, received bytes and keys at given ticks. Because load()
 * copies the document, builder edits made after load() are never seen by exec().
 */
#include "engine/interpreter.h"

#include <gtest/gtest.h>
#include "../case_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../special_files.h"
#include "document/input_file.h"
#include "fake_host.h"
#include "list_builder.h"

namespace kv3 {
namespace {

using test::FakeHost;
using test::ListBuilder;

// ---------------------------------------------------------------- ConsumeMatch

struct MatchCase {
    // unread is put into the ring before the call, and unreadAfter is what ring.unread() must give
    // afterwards, with the matched bytes cut out and the bytes on either side joined.
    const char* unread;
    const char* text;
    bool found;
    const char* unreadAfter;
};

class ConsumeMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ConsumeMatchTest, FindsFirstOccurrenceAndClosesTheGap) {
    const MatchCase& c = GetParam();
    for (int start : {0, 100, ByteRing::kSize - 3}) {  // the last start puts the match across the wrap
        SCOPED_TRACE(start);
        ByteRing ring;
        // Putting and then taking start filler bytes moves both indices to start with nothing
        // unread, so the case's own bytes begin at that offset.
        for (int i = 0; i < start; ++i) ring.put(std::uint8_t{'z'});
        for (int i = 0; i < start; ++i) ring.take();
        ring.put(std::string(c.unread));
        const int readBefore = ring.readIndex;
        EXPECT_EQ(ConsumeMatch(ring, c.text), c.found);
        EXPECT_EQ(ring.unread(), c.unreadAfter);
        const int advance = c.found ? static_cast<int>(std::string_view(c.text).size()) : 0;
        // On a match the read index moves on by exactly the text length. With xxOKyy at start 100
        // it goes to 102, so the two x bytes must now sit at 102 and 103, just before yy; without
        // a match it stays put.
        EXPECT_EQ(ring.readIndex, (readBefore + advance) % ByteRing::kSize);
    }
}

// Besides the restart case, aaab needs a back-off of two bytes, OKOK loses only its first OK, a
// lone O at the end is only a prefix and not a match, and an empty text is reported as not found
// even though it trivially occurs.
INSTANTIATE_TEST_SUITE_P(Cases, ConsumeMatchTest,
                         ::testing::Values(MatchCase{"OOK", "OK", true, "O"},  // a restart must retry the byte
                                           MatchCase{"aaab", "aab", true, "a"}, MatchCase{"xxOKyy", "OK", true, "xxyy"},
                                           MatchCase{"OKOK", "OK", true, "OK"}, MatchCase{"abc", "OK", false, "abc"},
                                           MatchCase{"O", "OK", false, "O"}, MatchCase{"", "OK", false, ""},
                                           MatchCase{"OK", "", false, "OK"},
                                           MatchCase{"ERR\r\nOK", "OK", true, "ERR\r\n"}),
                         [](const auto& info) {
                             return kv3::test::CaseName(info.index,
                                                        std::string(info.param.text) + " in " + info.param.unread);
                         });

// The text holds all 256 byte values, including zero and those over 127. The match must compare by
// length and not stop at a NUL byte, and it must leave head and tail joined.
TEST(ConsumeMatch, MatchesEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ByteRing ring;
    ring.put("head" + all + "tail");
    EXPECT_TRUE(ConsumeMatch(ring, all));
    EXPECT_EQ(ring.unread(), "headtail");
}

// ---------------------------------------------------------------- fixture

class InterpreterTest : public ::testing::Test {
protected:
    // Sets up a session from the builder. busy stands for a run being in progress and defaults to
    // true; tests pass false to show which commands act outside a run.
    void load(bool busy = true) {
        s.doc = b.doc;
        s.BusyFlag = busy;
    }
    // The session is passed as both state arguments. The return is the index of the next line to
    // run. When output is given, a device line's bytes are written there instead of being sent to
    // the host.
    int exec(int line, std::string* output = nullptr) { return ExecuteLine(s.doc, s, s, host, line, output); }

    ListBuilder b;
    Session s;
    // Built with the session so its scheduled callbacks and received bytes reach it; it must be
    // declared after s, since members are initialised in declaration order.
    FakeHost host{s};
};

// Lines are 0 A, 1 unlabelled, 2 B, 3 A, so the first A wins and the empty name finds the first
// unlabelled line. Matching is case-sensitive, and a missing label gives an empty optional.
TEST_F(InterpreterTest, FindLabelLineTakesTheFirstExactMatch) {
    b.line(test::kInit).label("A").line(test::kInit).line(test::kInit).label("B").line(test::kInit).label("A");
    load();
    EXPECT_EQ(FindLabelLine(s.doc.runList, "A"), 0);
    EXPECT_EQ(FindLabelLine(s.doc.runList, "B"), 2);
    EXPECT_EQ(FindLabelLine(s.doc.runList, ""), 1);
    EXPECT_FALSE(FindLabelLine(s.doc.runList, "a").has_value());
}

TEST_F(InterpreterTest, DeviceLineSendsOrFillsTheOutput) {
    b.line(test::kInit).text("Hi!0D#010").byte("300");
    load();
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(exec(1), 2);
    EXPECT_EQ(exec(2), 3);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].bytes, "\x1B\x40");
    EXPECT_EQ(host.sent[0].section, Section::Runlist);
    EXPECT_EQ(host.sent[1].bytes, std::string("\x02Hi\r\n\x03"));
    EXPECT_EQ(host.sent[2].bytes, "");  // out of range: no byte, but the command still goes through pacing

    // With an output string the stale contents are replaced, nothing more reaches the host, and
    // CurrentRunLine still records the line that ran.
    std::string out = "stale";
    EXPECT_EQ(exec(1, &out), 2);
    EXPECT_EQ(out, std::string("\x02Hi\r\n\x03"));
    EXPECT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(s.CurrentRunLine, s.doc.runList[1]);
}

// The disabled jump names a label that does not exist and still causes no failure. Disabled delay
// and set lines neither run events nor change variable A, and the output is cleared to empty.
TEST_F(InterpreterTest, DisabledLineDoesNothingInEveryWayOfCalling) {
    b.line(test::kInit).disabled().jump("X").disabled().delay("500").disabled().set('A', "5").disabled();
    load();
    for (int line = 0; line < 4; ++line) {
        std::string out = "stale";
        EXPECT_EQ(exec(line), line + 1);
        EXPECT_EQ(exec(line, &out), line + 1);
        EXPECT_EQ(out, "");
    }
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.eventRounds, 0);
    EXPECT_EQ(s.Variables[0], 0);
    EXPECT_EQ(host.failures, 0);
}

TEST_F(InterpreterTest, LetterCodedLineRestartsAtZero) {
    b.line(test::kInit).line(test::kInit).line(test::kLetterA);
    load();
    EXPECT_EQ(exec(2), 0);
    EXPECT_TRUE(host.sent.empty());
}

// ---------------------------------------------------------------- code 1

struct SetCase {
    // The value the chosen variable holds before the line runs.
    double before;
    // Text of the Value parameter; empty keeps the variable's current value before the operation
    // is applied.
    const char* value;
    // Text of the Operation parameter: an operator sign followed by a number, or empty for none.
    const char* operation;
    double after;
};

class SetVariableTest : public InterpreterTest, public ::testing::WithParamInterface<SetCase> {};

// Q is 'Q' - 'A' = 16, which is why the test seeds and reads Variables[16].
TEST_P(SetVariableTest, AssignsThenOperates) {
    const SetCase& c = GetParam();
    b.set('Q', c.value, c.operation);
    load(false);  // acts whatever the busy flag is
    s.Variables[16] = c.before;
    EXPECT_EQ(exec(0), 1);
    EXPECT_DOUBLE_EQ(s.Variables[16], c.after);
    EXPECT_EQ(host.failures, 0);
}

// Cases worth noting: an empty value keeps 4 so +1 gives 5, and %3 leaves 7 untouched. Text that
// is not a number, including upper-case RND, gives 0. Spaces are dropped, so " 1 2" reads as 12
// and "+ 1" makes it 13. None of these counts as a failure.
INSTANTIATE_TEST_SUITE_P(Cases, SetVariableTest,
                         ::testing::Values(SetCase{9, "5", "", 5}, SetCase{4, "", "+1", 5}, SetCase{0, "10", "*3", 30},
                                           SetCase{1, "", "-2.5", -1.5}, SetCase{0, "8", "/2", 4},
                                           SetCase{7, "", "%3", 7}, SetCase{9, "abc", "", 0}, SetCase{9, "RND", "", 0},
                                           SetCase{3, "", "", 3}, SetCase{0, " 1 2", "+ 1", 13}),
                         [](const auto& info) {
                             return kv3::test::CaseName(info.index,
                                                        std::string(info.param.value) + " " + info.param.operation);
                         });

// Only the even lines, the lower-case rnd ones, are executed. Every result must lie in [0, 1), and
// after sorting no value may repeat across the 50 draws.
TEST_F(InterpreterTest, RndGivesFreshValuesInTheHalfOpenUnitRange) {
    for (int i = 0; i < 50; ++i) b.set('A', "rnd").set('B', "", "+0");  // lines in quick succession
    load();
    std::vector<double> seen;
    for (int line = 0; line < 100; line += 2) {
        exec(line);
        ASSERT_GE(s.Variables[0], 0.0);
        ASSERT_LT(s.Variables[0], 1.0);
        seen.push_back(s.Variables[0]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "rnd repeated a value";
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    // Used as the test name suffix.
    const char* name;
    // Appends the failing line after the fixture's labelled first line.
    std::function<void(ListBuilder&)> build;
};

class FailureTest : public InterpreterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsTheRunAndCallsTheFailureHandler) {
    b.line(test::kInit).label("HERE");
    GetParam().build(b);
    load();
    s.Variables[0] = 1e308;
    const int line = static_cast<int>(s.doc.runList.size()) - 1;
    EXPECT_EQ(exec(line), 0);
    EXPECT_FALSE(s.BusyFlag);
    EXPECT_EQ(host.failures, 1);
    EXPECT_FALSE(host.failedWhileBusy);  // the run had ended before the dialog
    EXPECT_TRUE(host.sent.empty());
}

// VariableIndexOutOfRange rewrites prop 3, the value of the first letter entry, to 26, one past
// the 26 variables. SelectionOutOfRange chooses entry 26 of entries 0..25. MissingParameter drops
// the condition parameter of a jump-if line.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(FailureCase{"DivideByZero", [](ListBuilder& b) { b.set('B', "4", "/0"); }},
                      FailureCase{"Overflow", [](ListBuilder& b) { b.set('A', "", "*1e10"); }},
                      FailureCase{"VariableIndexOutOfRange",
                                  [](ListBuilder& b) {
                                      b.set('A', "1");
                                      b.doc.runList.back().params[0].setProp(3, Prop("26"));
                                  }},
                      FailureCase{"SelectionOutOfRange",
                                  [](ListBuilder& b) {
                                      b.set('A', "1");
                                      b.doc.runList.back().params[0].setChosenIndex(Prop(26));
                                  }},
                      FailureCase{"JumpToMissingLabel", [](ListBuilder& b) { b.jump("NOWHERE"); }},
                      FailureCase{"CallToMissingLabel", [](ListBuilder& b) { b.call("NOWHERE"); }},
                      FailureCase{"ConditionalJumpToMissingLabel", [](ListBuilder& b) { b.jumpIf("NOWHERE", "A>0"); }},
                      FailureCase{"ConditionOnLowerCaseLetter", [](ListBuilder& b) { b.jumpIf("HERE", "a>0"); }},
                      FailureCase{"EmptyCondition", [](ListBuilder& b) { b.jumpIf("HERE", ""); }},
                      FailureCase{"EmptyWaitAlternative", [](ListBuilder& b) { b.wait(true, {{",OK"}}); }},
                      FailureCase{"WaitAlternativeEscapeFails", [](ListBuilder& b) { b.wait(true, {{"#999"}}); }},
                      FailureCase{"WaitAlternativeExpandsToNothing",
                                  [](ListBuilder& b) { b.wait(true, {{"![4q A]"}}); }},
                      FailureCase{"MissingParameter", [](ListBuilder& b) { b.add(8).params.pop_back(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, FailureReturnsTheNextLineAsFarAsItWasSet) {
    // Group 0 matches and sets the result; group 1 then fails to expand.
    b.line(test::kInit).wait(false, {{"OK", false, false}, {"#999"}});
    load();
    s.ScriptRxRing.put(std::string("OK"));
    EXPECT_EQ(exec(1), 2);
    EXPECT_EQ(host.failures, 1);
    EXPECT_FALSE(s.BusyFlag);
}

// ---------------------------------------------------------------- code 2

TEST_F(InterpreterTest, DelayRunsEventsUntilTheTimeHasPassed) {
    // Delays of 250, 0 and -5; the last two must return at once without an event round or a
    // recorded deadline.
    b.delay("250").delay("0").delay("-5");
    load();
    const auto start = host.tick;
    bool clicked = false;
    // This callback fires partway through the delay, proving that events keep being handled while
    // waiting.
    host.at(start + 100, [&] { clicked = true; });
    EXPECT_EQ(exec(0), 1);
    EXPECT_GE(host.tick - start, 250);
    // The clock may overshoot the deadline by at most one tick.
    EXPECT_LT(host.tick - start, 252);
    EXPECT_TRUE(clicked);
    const int rounds = host.eventRounds;
    EXPECT_EQ(exec(1), 2);
    EXPECT_EQ(exec(2), 3);
    EXPECT_EQ(host.eventRounds, rounds);
    // The host is handed the whole wait, so it can sleep instead of spinning.
    EXPECT_EQ(host.untilDeadlines, std::vector<std::int64_t>{250000});
}

// Clearing the busy flag 5 ticks in does not cut the delay short, and passing an output string
// does not skip it either.
TEST_F(InterpreterTest, DelayEndsOnlyByTimeAndAlsoWithAnOutputText) {
    b.delay("40");
    load();
    host.at(host.tick + 5, [&] { s.BusyFlag = false; });  // a Stop during the delay
    const auto start = host.tick;
    std::string out;
    EXPECT_EQ(exec(0, &out), 1);
    EXPECT_GE(host.tick - start, 40);
}

// ---------------------------------------------------------------- codes 3, 4, 0

TEST_F(InterpreterTest, JumpActsWhateverTheBusyFlag) {
    b.jump("T").line(test::kInit).line(test::kInit).label("T");
    load(false);
    EXPECT_EQ(exec(0), 2);
}

TEST_F(InterpreterTest, CallAndReturnNest) {
    // Lines are 0 call SUB1, 1 kLetterA, 2 call SUB2 labelled SUB1, 3 return, 4 return labelled
    // SUB2. A call pushes the line after itself and returns the label's line.
    b.call("SUB1").line(test::kLetterA).call("SUB2").label("SUB1").ret().ret().label("SUB2");
    load();
    EXPECT_EQ(exec(0), 2);  // call SUB1
    EXPECT_EQ(exec(2), 4);  // SUB1 calls SUB2
    EXPECT_EQ(s.returnDepth, 2);
    EXPECT_EQ(exec(4), 3);  // SUB2 returns into SUB1
    EXPECT_EQ(exec(3), 1);  // SUB1 returns to the line after the first call
    EXPECT_EQ(s.returnDepth, 0);
    EXPECT_EQ(exec(3), 4);  // an empty stack goes on with the next line
}

TEST_F(InterpreterTest, CallAndReturnNeedARun) {
    b.call("SUB").ret().label("SUB");
    load(false);
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(s.returnDepth, 0);
    s.BusyFlag = true;
    exec(0);
    s.BusyFlag = false;
    EXPECT_EQ(exec(1), 2);
    EXPECT_EQ(s.returnDepth, 1);
}

TEST_F(InterpreterTest, EndlessRecursionFailsInsteadOfOverflowing) {
    b.call("SELF").label("SELF");
    load();
    int line = 0;
    int calls = 0;
    while (s.BusyFlag && calls < 40000) {
        line = exec(line);
        ++calls;
    }
    EXPECT_EQ(calls, 32768);
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(s.returnDepth, 32767);
}

// ---------------------------------------------------------------- code 6

class SendFileTest : public InterpreterTest {
protected:
    // Each test gets its own folder, named after the test, so files never leak between tests;
    // TearDown deletes it.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kv3_sendfile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writes bytes verbatim and returns the full path, as a send-file line needs.
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    std::filesystem::path dir;
};

TEST_F(SendFileTest, BinaryFileIsSentWhole) {
    std::string all;
    // i * 7 cut to a char cycles through every byte value, zero included, so the whole 10000 bytes
    // must arrive unaltered in one send.
    for (int i = 0; i < 10000; ++i) all += static_cast<char>(i * 7);
    b.sendFile(false, write("data.bin", all));
    load(false);  // acts whatever the busy flag is
    EXPECT_EQ(exec(0), 1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].bytes, all);
    EXPECT_EQ(host.sent[0].section, Section::Runlist);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SendFileTest, HexFileSendsTheDataOfItsDataRecords) {
    // Intel HEX: the first and third are data records, with bytes 01 02 0F and 41 42. The type-04
    // extended address record and the end-of-file record give no data, and the data records'
    // addresses are ignored, so the bytes are simply joined.
    const std::string hex = ":0300000001020FEB\r\n:02000004FFFFFC\r\n:0200100041429B\n:00000001FF\r\n";
    b.sendFile(true, write("data.hex", hex));
    load();
    std::string out;
    EXPECT_EQ(exec(0, &out), 1);
    // The literal is split because "\x0FAB" would be read as a single hex escape.
    EXPECT_EQ(out, std::string("\x01\x02\x0F"
                               "AB",
                               5));
    EXPECT_TRUE(host.sent.empty());
}

// A FIFO held the window until some program wrote to it; /dev/zero was read
// until memory ran out.
TEST_F(SendFileTest, WhatIsNotARegularFileOrIsTooLargeIsRefusedWithoutWaiting) {
    const std::string pipe = (dir / "pipe").string();
    const std::string huge = (dir / "huge.bin").string();
    ASSERT_TRUE(test::MakeFifo(pipe));
    // One byte over kMaxSentFileBytes. The expected reason shows the limit as 64 MiB, 67108864
    // bytes, so this file is reported as 67108865 bytes.
    ASSERT_TRUE(test::MakeSparseFile(huge, kMaxSentFileBytes + 1));
    const struct {
        bool hex;
        std::string path;
        std::string reason;
    } cases[] = {
        {false, pipe, "not a regular file but a FIFO (named pipe); only regular files are read"},
        {true, pipe, "not a regular file but a FIFO (named pipe); only regular files are read"},
        {false, "/dev/zero", "not a regular file but a character device; only regular files are read"},
        {true, huge, "too large: 67108865 bytes (64.0 MiB), over the limit of 64 MiB"},
    };
    for (const auto& c : cases) b.sendFile(c.hex, c.path);
    load();
    for (int i = 0; i < 4; ++i) {
        // Each refused line must return without blocking on the FIFO and must go on to the next
        // line.
        const auto next = test::FinishesWithoutAWriter(pipe, [&] { return exec(i); });
        ASSERT_TRUE(next) << cases[i].path << ": the line waited for a writer";
        EXPECT_EQ(*next, i + 1);
    }
    std::vector<std::string> expected;
    // A refusal shows one message, the shared heading and the path with its reason, but sends
    // nothing and does not count as a run failure.
    for (const auto& c : cases) expected.push_back(std::string(kErrorProcessingFile) + "\n" + c.path + ": " + c.reason);
    EXPECT_EQ(host.messages, expected);
    EXPECT_EQ(host.sentBytes(), "");
    EXPECT_EQ(host.failures, 0);
}

TEST_F(SendFileTest, RelativePathIsTakenFromTheCommandFileFolder) {
    write("rel.bin", "REL");
    b.sendFile(false, "rel.bin");
    load();
    // Set after load because exec reads the session's copy; only the folder of this path matters,
    // so the list file need not exist.
    s.doc.currentFilePath = (dir / "list.kv3").string();
    exec(0);
    EXPECT_EQ(host.sentBytes(), "REL");
}

TEST_F(SendFileTest, UnreadableFileShowsTheMessageAndSendsWhatWasRead) {
    const std::string bad = ":0300000001020FEB\n:04000000AABBZZ\n:0100000099FF\n";
    b.sendFile(false, (dir / "missing.bin").string())
        .sendFile(true, write("bad.hex", bad))
        .sendFile(false, dir.string());
    load();
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(exec(1), 2);
    EXPECT_EQ(exec(2), 3);
    const std::string first = std::string(kErrorProcessingFile) + "\n";
    // A missing file gives the system's text for ENOENT, a bad hex file names the record's line,
    // and a folder is refused by kind.
    EXPECT_EQ(host.messages, (std::vector<std::string>{
                                 first + (dir / "missing.bin").string() + ": " + std::strerror(ENOENT),
                                 first + (dir / "bad.hex").string() + ": the data record on line 2 cannot be read",
                                 first + dir.string() + ": a folder, not a file",
                             }));
    // Each of the three lines still makes one send: empty for the missing file, and the bytes read
    // before the error for the bad hex file.
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].bytes, "");
    EXPECT_EQ(host.sent[1].bytes, std::string("\x01\x02\x0F\xAA\xBB", 5));
    EXPECT_EQ(host.failures, 0);
}

TEST_F(SendFileTest, UnknownKindSendsNothing) {
    b.sendFile(false, write("x.bin", "X"));
    // Chosen index 2 lies past the Kind dropdown's two entries, so neither binary nor hex is
    // picked.
    b.doc.runList.back().params[0].setProp(6, Prop(2));
    load();
    EXPECT_EQ(exec(0), 1);
    EXPECT_TRUE(host.sent.empty());
}

// ---------------------------------------------------------------- code 7

TEST_F(InterpreterTest, WaitJumpsWhenTheTextArrivesAndLeavesEarlierBytesUnread) {
    b.line(test::kInit).label("L").wait(true, {{"OK,ERR", false, true, "L"}}).line(test::kInit);
    load();
    host.receiveAt(host.tick + 10, "xxO");
    host.receiveAt(host.tick + 30, "OK");
    const auto start = host.tick;
    EXPECT_EQ(exec(1), 0);
    EXPECT_GE(host.tick - start, 30);
    // The match is OK inside xxOOK, so the O that arrived first with xx stays unread.
    EXPECT_EQ(s.ScriptRxRing.unread(), "xxO");
    EXPECT_EQ(s.MonitorRxRing.unread(), "xxOOK");  // the monitor's ring is not the wait's
    // Between two looks the host may sleep until something arrives.
    EXPECT_GE(host.waits, 30);
}

TEST_F(InterpreterTest, WaitDiscardsKeysTypedBeforeIt) {
    b.wait(true, {{"y", true, false}});
    load();
    s.KeyRing.put(std::string("y"));
    host.typeAt(host.tick + 50, "y");
    const auto start = host.tick;
    EXPECT_EQ(exec(0), 1);
    EXPECT_GE(host.tick - start, 50);
}

TEST_F(InterpreterTest, WaitReadsTheKeyboardOnlyForItsCaption) {
    b.wait(false, {{"K", false, false}, {"K", true, true, "T"}}).line(test::kInit).line(test::kInit).label("T");
    load();
    s.KeyRing.put(std::string("K"));
    EXPECT_EQ(exec(0), 2);
    EXPECT_FALSE(s.KeyRing.hasUnread());
}

// In check mode with no match the result is the next line. With OK present it jumps to T, and
// neither pass runs an event round.
TEST_F(InterpreterTest, CheckRunsOneRoundWithoutEvents) {
    b.wait(false, {{"OK", false, true, "T"}}).line(test::kInit).line(test::kInit).label("T");
    load();
    EXPECT_EQ(exec(0), 1);
    s.ScriptRxRing.put(std::string("OK"));
    EXPECT_EQ(exec(0), 2);
    EXPECT_EQ(host.eventRounds, 0);
}

TEST_F(InterpreterTest, LastMatchingGroupGivesTheResultAndEveryMatchIsRemoved) {
    b.wait(false, {{"A", false, true, "G0"}, {"B", false, false}, {"C", false, true, "G2"}})
        .line(test::kInit)
        .label("G0")
        .line(test::kInit)
        .label("G2");
    load();
    s.ScriptRxRing.put(std::string("CxBA"));
    EXPECT_EQ(exec(0), 2);
    EXPECT_EQ(s.ScriptRxRing.unread(), "x");
}

// The empty field between the commas ends the alternatives, so ERR is never looked for and stays
// unread. The escaped first alternative does match the OK put in afterwards.
TEST_F(InterpreterTest, AlternativesEndAtTheFirstEmptyFieldAndTakeEscapes) {
    b.wait(false, {{"!4F!4B,,ERR", false, false}});
    load();
    s.ScriptRxRing.put(std::string("ERR"));
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(s.ScriptRxRing.unread(), "ERR");
    s.ScriptRxRing.put(std::string("OK"));
    s.Variables[0] = 0;
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(s.ScriptRxRing.unread(), "ERR");
}

// A library may define the wait with fewer parameters than three groups
// take: the groups it lacks are unused, and a missing parameter of a used
// group reads as empty (no keyboard, no jump: the next line).
TEST_F(InterpreterTest, WaitDefinedWithFewerParametersUsesTheGroupsItHas) {
    // params is the count the wait line is cut down to, and afterOk is the next line expected
    // after OK arrives.
    struct Case {
        std::size_t params;
        std::int16_t afterOk;
        std::string unreadAfterKo;  // "KO" stays unread while its group is unused
    };
    for (const Case& c : {Case{5, 2, "KO"}, Case{7, 2, ""}, Case{3, 1, "KO"}}) {
        b = ListBuilder();
        b.wait(false, {{"OK", false, true, "T"}, {"KO", false, false}}).line(test::kInit).line(test::kInit).label("T");
        b.doc.runList[0].params.resize(c.params);
        load();
        // load() does not reset the rings, so bytes from the previous case must be cleared here.
        s.ScriptRxRing.clear();
        s.ScriptRxRing.put(std::string("OK"));
        EXPECT_EQ(exec(0), c.afterOk) << c.params << " parameters";
        s.ScriptRxRing.put(std::string("KO"));
        EXPECT_EQ(exec(0), 1) << c.params << " parameters";
        EXPECT_EQ(s.ScriptRxRing.unread(), c.unreadAfterKo) << c.params << " parameters";
        EXPECT_EQ(host.failures, 0) << c.params << " parameters";
    }
}

TEST_F(InterpreterTest, WaitJumpToMissingLabelGoesToLineZero) {
    b.line(test::kInit).wait(false, {{"OK", false, true, "NONE"}});
    load();
    s.ScriptRxRing.put(std::string("OK"));
    EXPECT_EQ(exec(1), 0);
    EXPECT_EQ(host.failures, 0);
}

TEST_F(InterpreterTest, StopEndsTheWaitWithLineZero) {
    b.line(test::kInit).wait(true, {{"OK"}});
    load();
    host.at(host.tick + 20, [&] { s.BusyFlag = false; });
    EXPECT_EQ(exec(1), 0);
    EXPECT_EQ(host.failures, 0);
}

// Outside a run the wait does nothing, and even the OK already in the ring stays unread.
TEST_F(InterpreterTest, WaitIsSkippedOutsideARun) {
    b.wait(true, {{"OK"}});
    load(false);
    s.ScriptRxRing.put(std::string("OK"));
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(s.ScriptRxRing.unread(), "OK");
}

// ---------------------------------------------------------------- code 8

struct ConditionCase {
    // Its first character picks the variable, so every case starts with the letter it tests.
    const char* condition;
    double value;
    bool jumps;
};

class ConditionTest : public InterpreterTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, ComparesTheVariable) {
    const ConditionCase& c = GetParam();
    b.jumpIf("T", c.condition).line(test::kInit).line(test::kInit).label("T");
    load(false);
    s.Variables[static_cast<std::size_t>(c.condition[0] - 'A')] = c.value;
    EXPECT_EQ(exec(0), c.jumps ? 2 : 1);
    EXPECT_EQ(host.failures, 0);
}

// = tests equality while == does not jump on equal values. <> does not jump on equal values, while
// != jumps on unequal ones. +1 and .5 are read as numbers. A space after the letter gives no jump,
// an empty number jumps when the value is 0, a bare letter gives no jump, and trailing text after
// 3 is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, ConditionTest,
                         ::testing::Values(ConditionCase{"A=3", 3, true}, ConditionCase{"A==3", 3, false},
                                           ConditionCase{"B>=10", 10, true}, ConditionCase{"B>=10", 9.5, false},
                                           ConditionCase{"C<-2.5", -3, true}, ConditionCase{"C<-2.5", -2.5, false},
                                           ConditionCase{"D<>3", 3, false}, ConditionCase{"D!=3", 4, true},
                                           ConditionCase{"E<=+1", 1, true}, ConditionCase{"F>.5", 0.6, true},
                                           ConditionCase{"G <3", 0, false}, ConditionCase{"H=", 0, true},
                                           ConditionCase{"Z", 0, false}, ConditionCase{"A=3x", 3, true}),
                         kv3::test::NamedBy<&ConditionCase::condition>());

// ---------------------------------------------------------------- code 9

TEST_F(InterpreterTest, XValueTakesTheSelectedValueUnexpanded) {
    // Sets the value of the single dropdown entry, which is the entry chosen by default.
    b.xvalue("!41![c A]");
    load(false);
    EXPECT_EQ(exec(0), 1);
    EXPECT_EQ(s.XValue, "!41![c A]");
}

// The list is empty; a line index past its end just gives the next index and clears the output.
TEST_F(InterpreterTest, LineOutsideTheListGoesOn) {
    load();
    std::string out = "stale";
    EXPECT_EQ(exec(5, &out), 6);
    EXPECT_EQ(out, "");
    EXPECT_EQ(host.failures, 0);
}

}  // namespace
}  // namespace kv3
