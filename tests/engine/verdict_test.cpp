// A run's verdict from its lines, its waits and what the module sends.

#include "engine/verdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "list_builder.h"

namespace kv3 {
namespace {

using test::ListBuilder;
using WaitGroup = ListBuilder::WaitGroup;

// Rows are 0 "go", 1 the wait, 2 "bad" labelled FAIL and 3 "good" labelled PASS. The default
// options use PASS and FAIL, and only executing a labelled row decides.
TEST(VerdictTest, TheFirstVerdictLineThatRunsDecides) {
    ListBuilder b;
    b.text("go").wait(true, {WaitGroup("OK", false, true, "PASS"), WaitGroup("ERR", false, true, "FAIL")});
    b.text("bad").label("FAIL").text("good").label("PASS");
    VerdictWatch watch(b.doc.runList, {});
    watch.lineStarting(0, 0);
    // lineExecuted returns true only on the call that decides the verdict; the wait row decides
    // nothing.
    EXPECT_FALSE(watch.lineExecuted(0));
    EXPECT_FALSE(watch.decided());
    watch.lineStarting(3, 10);
    EXPECT_TRUE(watch.lineExecuted(3));
    EXPECT_EQ(watch.verdict().kind, RunVerdict::Kind::Passed);
    EXPECT_EQ(watch.verdict().line, 3);
    EXPECT_EQ(DescribeVerdict(watch.verdict()), "passed");
    // Decided once: a later FAIL line or error does not change it.
    EXPECT_FALSE(watch.lineExecuted(2));
    watch.errored(2, "the port went away");
    EXPECT_EQ(watch.verdict().kind, RunVerdict::Kind::Passed);

    // A fresh watch with no lineStarting call shows that lineExecuted alone can decide.
    VerdictWatch failing(b.doc.runList, {});
    EXPECT_TRUE(failing.lineExecuted(2));
    EXPECT_EQ(DescribeVerdict(failing.verdict()), "failed at line 3: the list reached its FAIL line");
}

TEST(VerdictTest, LabelsAreTheCallersAndExact) {
    ListBuilder b;
    b.text("a").label("PASS").text("b").label("GOOD").text("c").label("pass");
    // The options give the pass label, the fail label, the wait limit in ms and the failure
    // patterns, in that order.
    VerdictWatch renamed(b.doc.runList, {"GOOD", "BAD", 0, {}});
    EXPECT_FALSE(renamed.lineExecuted(0));  // PASS means nothing now
    EXPECT_FALSE(renamed.lineExecuted(2));  // nor does a label in other case
    EXPECT_TRUE(renamed.lineExecuted(1));
    EXPECT_EQ(renamed.verdict().kind, RunVerdict::Kind::Passed);

    // With both labels empty no row decides, and the verdict stays Ended.
    VerdictWatch none(b.doc.runList, {"", "", 0, {}});
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(none.lineExecuted(row));
    EXPECT_EQ(none.verdict().kind, RunVerdict::Kind::Ended);
    EXPECT_EQ(DescribeVerdict(none.verdict()), "ended");
}

TEST(VerdictTest, AnEndlessWaitFailsAtItsLimitAndNamesWhatItWaitedFor) {
    struct Case {
        std::vector<WaitGroup> groups;
        bool endless;
        std::int64_t limitMs;
        const char* says;  // nullptr: never fails
    };
    const std::vector<Case> cases{
        {{WaitGroup("OK,ERR")}, true, 2000, "failed at line 2: no OK or ERR from the module within 2 s"},
        {{WaitGroup("y", true), WaitGroup("n,q", true)},
         true,
         1500,
         "failed at line 2: no y, n or q from the keyboard within 1.5 s"},
        {{WaitGroup("RDY"), WaitGroup("y", true)},
         true,
         250,
         "failed at line 2: no RDY or y from the module or the keyboard within 0.25 s"},
        {{WaitGroup("OK")}, false, 2000, nullptr},  // "check once" never waits
        {{WaitGroup("OK")}, true, 0, nullptr},      // no limit asked for
    };
    for (const Case& c : cases) {
        ListBuilder b;
        b.text("go").wait(c.endless, c.groups).text("next");
        VerdictWatch watch(b.doc.runList, {"PASS", "FAIL", c.limitMs, {}});
        watch.lineStarting(1, 1000);
        // The wait starts at 1000, so one ms short of the limit tick stays false; far past it,
        // tick returns true only for a case that fails.
        EXPECT_FALSE(watch.tick(1000 + c.limitMs - 1));
        const bool failed = watch.tick(1000 + c.limitMs + 100000);
        EXPECT_EQ(failed, c.says != nullptr);
        if (c.says) {
            EXPECT_EQ(DescribeVerdict(watch.verdict()), c.says);
        }
    }

    // The limit is per wait: a wait that got its answer is not held to it.
    ListBuilder b;
    // Row 0 is the wait; it is executed at once and row 1, which is not a wait, starts at 400, so
    // ticking at 10000 is well past the 500 ms limit yet fails nothing.
    b.wait(true, {WaitGroup("OK")}).text("next");
    VerdictWatch watch(b.doc.runList, {"PASS", "FAIL", 500, {}});
    watch.lineStarting(0, 0);
    watch.lineExecuted(0);
    watch.lineStarting(1, 400);
    EXPECT_FALSE(watch.tick(10000));
}

TEST(VerdictTest, AFailurePatternFailsTheRunAcrossChunks) {
    ListBuilder b;
    b.text("go").delay("5000");
    VerdictWatch watch(b.doc.runList, {"PASS", "FAIL", 0, {"ERROR", "", "E9"}});
    watch.lineStarting(1, 0);
    EXPECT_FALSE(watch.received("all fine, no ER"));
    EXPECT_FALSE(watch.received("R"));
    EXPECT_TRUE(watch.received("OR here"));
    EXPECT_EQ(DescribeVerdict(watch.verdict()), "failed at line 2: the module sent \"ERROR\"");

    // With no patterns, text from the module never fails the run.
    VerdictWatch quiet(b.doc.runList, {"PASS", "FAIL", 0, {}});
    EXPECT_FALSE(quiet.received("ERROR"));
}

TEST(VerdictTest, ErrorsAndTimeoutsDecideOnlyWhenNothingElseHas) {
    ListBuilder b;
    b.text("go");
    VerdictWatch watch(b.doc.runList, {});
    watch.errored(0, "the serial port went away");
    EXPECT_EQ(DescribeVerdict(watch.verdict()), "errored at line 1: the serial port went away");
    VerdictWatch late(b.doc.runList, {});
    late.timedOut(0);
    EXPECT_EQ(late.verdict().kind, RunVerdict::Kind::TimedOut);
}

TEST(VerdictTest, ResultsRowsAreCsvThatASpreadsheetCannotRun) {
    // Columns are time, command file, port, verdict, line and duration in seconds.
    RunResult r{"2026-12-14 09:41:07", "/bench/self test.kv3", "/dev/ttyUSB0", {}, 1.5};
    r.verdict = {RunVerdict::Kind::Failed, 11, "the module sent \"ERR, 42\""};
    EXPECT_EQ(
        RunResultCsv(r),
        "2026-12-14 09:41:07,/bench/self test.kv3,/dev/ttyUSB0,failed,12,\"the module sent \"\"ERR, 42\"\"\",1.500");
    r.verdict = {RunVerdict::Kind::Passed, 3, {}};
    r.commandFile = "=HYPERLINK(\"x\")";
    // A cell starting with "=" gets a leading apostrophe and quotes, so a spreadsheet shows it as
    // text instead of evaluating it.
    EXPECT_EQ(RunResultCsv(r), "2026-12-14 09:41:07,\"'=HYPERLINK(\"\"x\"\")\",/dev/ttyUSB0,passed,4,,1.500");
    r.verdict = {RunVerdict::Kind::Ended, 7, {}};
    // Ended leaves the line and message cells empty, even with row 7 set.
    EXPECT_EQ(RunResultCsv(r).substr(RunResultCsv(r).find(",ended")), ",ended,,,1.500");
}

TEST(VerdictTest, AResultsFileGetsItsHeaderOnceAndARowPerRun) {
    const std::string path = ::testing::TempDir() + "/kv3_results_test.csv";
    // Removes any earlier file so the header is written by the first append.
    std::remove(path.c_str());
    RunResult r{"t1", "a.kv3", "p", {RunVerdict::Kind::Passed, 0, {}}, 0.25};
    ASSERT_TRUE(AppendRunResult(path, r));
    r.time = "t2";
    r.verdict = {RunVerdict::Kind::Errored, 1, "the serial port p failed"};
    ASSERT_TRUE(AppendRunResult(path, r));
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header appears once, and every row, the header included, ends in CRLF.
    EXPECT_EQ(all, std::string(kRunResultsHeader) +
                       "\r\nt1,a.kv3,p,passed,1,,0.250\r\nt2,a.kv3,p,errored,2,the serial port p failed,0.250\r\n");
    std::string error;
    // A path whose folder does not exist makes AppendRunResult return false and explain why
    // through the error string.
    EXPECT_FALSE(AppendRunResult(::testing::TempDir() + "/no/such/folder/r.csv", r, &error));
    EXPECT_NE(error.find("cannot write the results file"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kv3
