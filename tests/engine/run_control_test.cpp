/*
 * Drives RunController against a FakeHost and a ViewRecorder to pin down how Run, Step, Pause,
 * Stop and Run Line behave. Each test builds a program list with ListBuilder, copies it into the
 * Session with load() and lazily creates the controller. run() and step() return only once the run
 * has ended. Actions scheduled with after() therefore fire during them at fake-clock ticks, and
 * they drive pauses, stops and port losses from inside the run. Assertions then read what the host
 * sent, held or reported, and what the view was asked to show.
 */
#include "engine/run_control.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "list_builder.h"

namespace kv3 {
namespace {

using test::FakeHost;
using test::ListBuilder;

// A run list view of `rows` visible rows that records what the run asks of it.
class ViewRecorder : public RunObserver {
public:
    void stateChanged() override { ++stateChanges; }
    void refused(const std::string& reason) override { refusals.push_back(reason); }
    void selectRow(int row) override {
        selected = row;
        selections.push_back(row);
        // A row counts as visible only if it lies in [top, top + rows) at the moment it is
        // selected, so with top 3 and 4 rows only rows 3 to 6 are recorded. This is how the tests
        // see whether the controller scrolled before selecting.
        if (row >= top && row < top + rows) visibleWhenSelected.push_back(row);
    }
    int selectedRow() const override { return selected; }
    int topRow() const override { return top; }
    void setTopRow(int row) override {
        top = row;
        topsSet.push_back(row);
    }
    // rows defaults to 4, and tests change it before the run first asks.
    int visibleRowCount() const override { return rows; }
    void lineExecuted(int line, int next) override { executed.emplace_back(line, next); }
    void showErrorList(const ErrorList& list) override { errors.push_back(list); }
    void clearHistories() override { ++historiesCleared; }
    void statusChanged(const std::string& text) override { statuses.push_back(text); }

    int stateChanges = 0;
    std::vector<std::string> refusals;
    // selected and top start at 0. Tests set them before a run to check that they are put back
    // afterwards.
    int selected = 0;
    int top = 0;
    int rows = 4;
    int historiesCleared = 0;
    std::vector<int> selections;
    std::vector<int> topsSet;
    std::vector<int> visibleWhenSelected;
    std::vector<std::pair<int, int>> executed;
    std::vector<ErrorList> errors;
    std::vector<std::string> statuses;
};

class RunControlTest : public ::testing::Test {
protected:
    // Copies the builder's list into the session. Tests may later replace s.doc directly, as
    // EmptyListCannotStart does, and the same controller runs the new list.
    void load() { s.doc = b.doc; }
    RunController& controller() {
        // Created on first use, so each test can seed view and session fields such as
        // view.selected and view.top before the controller sees them.
        if (!m_controller) m_controller = std::make_unique<RunController>(s, host, view);
        return *m_controller;
    }
    // Schedules `action` `ms` after the current tick.
    void after(int ms, std::function<void()> action) { host.at(host.tick + ms, std::move(action)); }

    ListBuilder b;
    Session s;
    // s is declared before host, so the session already exists when FakeHost is constructed with
    // it, because members are built in declaration order.
    FakeHost host{s};
    ViewRecorder view;

private:
    // Declared last, so it is destroyed first, before the session, host and view it was given.
    std::unique_ptr<RunController> m_controller;
};

TEST_F(RunControlTest, RunsToTheEndAndRestoresSelectionAndScroll) {
    // Builder rows 0 to 11 send the bytes 0 to 11, which the expected string rebuilds with char
    // casts.
    for (int i = 0; i < 12; ++i) b.byte(std::to_string(i));
    load();
    view.selected = 5;
    view.top = 3;
    RunController& rc = controller();
    rc.run();
    std::string expected;
    for (int i = 0; i < 12; ++i) expected += static_cast<char>(i);
    EXPECT_EQ(host.sentBytes(), expected);
    for (const auto& sent : host.sent) EXPECT_TRUE(sent.busy);
    EXPECT_FALSE(s.BusyFlag);
    EXPECT_EQ(rc.state(), RunState::Idle);
    EXPECT_EQ(view.historiesCleared, 1);
    // Every executed row after the first was scrolled into sight before it ran.
    const std::vector<int> run(view.selections.begin(), view.selections.end() - 1);
    // The last selection is the restore to row 5, so it is left out before comparing the executed
    // rows.
    EXPECT_EQ(run, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Row 0 is missing here because, when it was selected, the view still showed rows 3 to 6.
    EXPECT_EQ(view.visibleWhenSelected, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(view.selected, 5);
    EXPECT_EQ(view.top, 3);
    EXPECT_GE(view.stateChanges, 2);  // started and ended
}

TEST_F(RunControlTest, ScrollPutsAnInvisibleRowAtTheBottom) {
    // A label attaches to the line before it, so TOP names the set line at row 0. Rows 1 to 9 are
    // bytes and row 10 is the conditional jump. A is 1 at the first jump, so the list runs twice.
    b.set('A', "", "+1").label("TOP");
    for (int i = 0; i < 9; ++i) b.byte("1");
    b.jumpIf("TOP", "A<2");
    load();
    view.rows = 5;
    controller().run();
    // Rows 0..4 are shown; each row below becomes the last visible one, and the
    // jump back to row 0 scrolls up as far as it can.
    EXPECT_EQ(view.topsSet, (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0}));
}

// The kLetterA line keeps restarting until the stop at 50 ms. At least ten sends, all 0x07, show
// the repetition.
TEST_F(RunControlTest, LetterCodedLineRestartsUntilStop) {
    b.byte("7").line(test::kLetterA);
    load();
    RunController& rc = controller();
    after(50, [&] { rc.stop(); });
    rc.run();
    EXPECT_GE(host.sent.size(), 10u);
    EXPECT_EQ(host.sentBytes(), std::string(host.sent.size(), '\x07'));
    EXPECT_EQ(rc.state(), RunState::Idle);
}

TEST_F(RunControlTest, StepRunsOneLineAtATimeThenRunContinues) {
    b.byte("1").byte("2").byte("3").byte("4");
    load();
    RunController& rc = controller();
    std::vector<std::size_t> sentAt;
    // At 10 ms the first step has sent row 0 and paused, and this step sends row 1. At 20 ms run()
    // resumes and sends rows 2 and 3 without pausing, so sentAt is {1, 2}.
    after(10, [&] {
        sentAt.push_back(host.sent.size());
        EXPECT_EQ(rc.state(), RunState::Paused);
        rc.step();
    });
    after(20, [&] {
        sentAt.push_back(host.sent.size());
        rc.run();
        EXPECT_EQ(rc.state(), RunState::Running);
    });
    rc.step();
    EXPECT_EQ(sentAt, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(host.sentBytes(), "\x01\x02\x03\x04");
    EXPECT_EQ(rc.state(), RunState::Idle);
    // Once run() has taken over, the run no longer counts as started by a step.
    EXPECT_FALSE(rc.startedByStep());
}

TEST_F(RunControlTest, StepRunWaitsOnceMoreAfterItsLastLine) {
    b.byte("1");
    load();
    RunController& rc = controller();
    bool waited = false;
    // After its only line, the step run stays Paused with BusyFlag off. This second step ends it
    // without sending again. The later rc.run() starts a fresh run that sends 01 a second time.
    after(30, [&] {
        waited = rc.state() == RunState::Paused && !s.BusyFlag;
        rc.step();
    });
    rc.step();
    EXPECT_TRUE(waited);
    EXPECT_EQ(rc.state(), RunState::Idle);
    rc.run();  // a new run
    EXPECT_EQ(host.sentBytes(), "\x01\x01");
}

TEST_F(RunControlTest, PauseTakesEffectAfterTheDelay) {
    b.delay("100").byte("1").byte("2");
    load();
    RunController& rc = controller();
    const auto start = host.tick;
    std::int64_t pausedAt = 0;
    // The pause at 10 ms falls inside the 100 ms delay. At 150 ms the state is Paused with nothing
    // sent, and the first byte leaves only after the resume, no earlier than start + 150.
    after(10, [&] { rc.pause(); });
    after(150, [&] {
        EXPECT_EQ(rc.state(), RunState::Paused);
        EXPECT_TRUE(host.sent.empty());
        pausedAt = host.tick;
        rc.run();  // resume
    });
    rc.run();
    EXPECT_GE(pausedAt - start, 150);
    EXPECT_EQ(host.sentBytes(), "\x01\x02");
    ASSERT_FALSE(host.sent.empty());
    EXPECT_GE(host.sent[0].tick, start + 150);
}

TEST_F(RunControlTest, StopDuringADelayEndsAfterIt) {
    b.delay("100").byte("1");
    load();
    RunController& rc = controller();
    const auto start = host.tick;
    // The stop at 10 ms does not cut the 100 ms delay short. run() returns only after at least 100
    // ms, and the byte after the delay is never sent.
    after(10, [&] { rc.stop(); });
    rc.run();
    EXPECT_GE(host.tick - start, 100);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(RunControlTest, StopDuringADelayKeepsRunAndStepOffUntilTheLineReturns) {
    b.delay("100").byte("1");
    load();
    RunController& rc = controller();
    RunState stateWhileStopping = RunState::Idle;
    after(10, [&] { rc.stop(); });
    // At 20 ms the delay is still running, so the state reads Stopping and both clicks are
    // dropped. The status shows "Stopping..." and goes back to empty when the run ends.
    after(20, [&] {
        stateWhileStopping = rc.state();
        rc.run();  // ignored: the stopped line has not returned
        rc.step();
    });
    rc.run();
    EXPECT_EQ(stateWhileStopping, RunState::Stopping);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(view.statuses, (std::vector<std::string>{"Stopping...", ""}));
    EXPECT_EQ(rc.state(), RunState::Idle);
    // The clicks made while stopping started nothing afterwards either.
    EXPECT_EQ(view.historiesCleared, 1);
}

TEST_F(RunControlTest, StopThrowsAwayWhatIsStillQueued) {
    b.delay("50").byte("1");
    load();
    RunController& rc = controller();
    Lease seen;
    after(10, [&] {
        // The lease is read before the stop because the controller no longer has one once the run
        // ends, as EveryRunHoldsTheLineWhileItGoes checks.
        seen = rc.lease();
        rc.stop();
    });
    rc.run();
    // Stop ends the run's own lease (its queue goes), and nothing else.
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->cancelled);
    EXPECT_EQ(host.cancels, 1);
}

TEST_F(RunControlTest, APausedRunSleepsBetweenLooks) {
    b.byte("1").byte("2");
    load();
    RunController& rc = controller();
    int waitsWhilePaused = 0;
    // Thirty milliseconds of a paused step run must count at least 25 host waits, so the paused
    // loop goes back to the host again and again while it looks for a change.
    after(30, [&] {
        waitsWhilePaused = host.waits;
        rc.stop();
    });
    rc.step();
    EXPECT_GE(waitsWhilePaused, 25);
}

TEST_F(RunControlTest, ARunsPortGoneEndsTheRunAndIsReported) {
    b.byte("1").delay("100").byte("2").byte("3");
    load();
    RunController& rc = controller();
    s.LostRunPort = "/dev/stale";  // left over from a snippet send: not this run's
    // The transport finds the port gone during the delay.
    after(20, [&] {
        // Setting LostRunPort and clearing BusyFlag is how the test acts out the transport losing
        // the port during the delay. The run must end before 02, report one failure naming this
        // port and clear LostRunPort.
        s.LostRunPort = "/dev/ttyUSB0";
        s.BusyFlag = false;
    });
    // The stale value set before the run does not end it: 01 still goes out first.
    rc.run();
    EXPECT_EQ(host.sentBytes(), "\x01");
    EXPECT_EQ(host.failures, 1);  // Port Setup, as for a failed line
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("/dev/ttyUSB0"), std::string::npos) << host.messages[0];
    EXPECT_TRUE(s.LostRunPort.empty());
    EXPECT_EQ(rc.state(), RunState::Idle);
}

// A paused run whose port goes away does not wait for a Step to find out.
TEST_F(RunControlTest, APortLostWhileAStepRunWaitsEndsItAtOnce) {
    b.byte("1").byte("2");
    load();
    RunController& rc = controller();
    bool stillWaiting = false;
    // The port loss at 10 ms ends the paused step run by itself. The stop scheduled at 200 ms has
    // not fired by the time step() returns, which stillWaiting confirms.
    after(10, [&] {
        s.LostRunPort = "/dev/ttyUSB0";
        s.BusyFlag = false;
    });
    after(200, [&] {
        stillWaiting = true;
        rc.stop();
    });
    rc.step();
    EXPECT_FALSE(stillWaiting);
    EXPECT_EQ(host.failures, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("/dev/ttyUSB0"), std::string::npos);
    EXPECT_EQ(host.sentBytes(), "\x01");
    EXPECT_EQ(rc.state(), RunState::Idle);
}

TEST_F(RunControlTest, AFailedLineEndsAPausedRunAtOnce) {
    // Row 1 is a set line that fails, and the step at 5 ms runs it. The run then ends at once with
    // Paused cleared, before the stop scheduled at 100 ms.
    b.byte("1").set('A', "1", "/0").byte("2");
    load();
    RunController& rc = controller();
    bool stillWaiting = false;
    after(5, [&] { rc.step(); });  // runs the failing line
    after(100, [&] {
        stillWaiting = true;
        rc.stop();
    });
    rc.step();
    EXPECT_FALSE(stillWaiting);
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(host.sentBytes(), "\x01");
    EXPECT_EQ(rc.state(), RunState::Idle);
    EXPECT_FALSE(s.Paused);
}

TEST_F(RunControlTest, StopDuringAWaitEndsAtOnce) {
    // Unlike a delay, a wait line is cut short by stop: run() returns less than 25 ms after start,
    // with the stop at 20 ms.
    b.wait(true, {{"OK"}}).byte("1");
    load();
    RunController& rc = controller();
    const auto start = host.tick;
    after(20, [&] { rc.stop(); });
    rc.run();
    EXPECT_LT(host.tick - start, 25);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(rc.state(), RunState::Idle);
}

TEST_F(RunControlTest, ListEndingInAJumpBackRunsUntilStop) {
    // TOP labels the byte line, so the jump loops back to it. At least 90 sends in 200 ms of fake
    // time show that it keeps running.
    b.byte("1").label("TOP").jump("TOP");
    load();
    RunController& rc = controller();
    after(200, [&] { rc.stop(); });
    rc.run();
    EXPECT_GE(host.sent.size(), 90u);
}

TEST_F(RunControlTest, AFailedLineEndsTheRun) {
    b.byte("1").set('A', "1", "/0").byte("2");
    load();
    RunController& rc = controller();
    rc.run();
    EXPECT_EQ(host.sentBytes(), "\x01");
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(rc.state(), RunState::Idle);
}

// Each leftover of an earlier run would change what is sent: a text in the
// receive ring or a key makes the check jump to BAD, a stale return stack
// returns there, and variables that were reset would send 00.
TEST_F(RunControlTest, RunStartsWithEmptyRingsAndReturnStackAndKeepsTheVariables) {
    // Labels attach to the line before them, so BAD is the 238 line and END is the line that sends
    // 01. Byte "A" sends variable A, 7, kept from before the run, and the jump to END skips BAD.
    b.wait(false, {{"OLD", false, true, "BAD"}, {"k", true, true, "BAD"}})
        .ret()
        .byte("A")
        .jump("END")
        .byte("238")
        .label("BAD")
        .byte("1")
        .label("END");
    load();
    // Seeds each leftover the comment above names. ReturnStack {4, 4} points at row 4, the BAD
    // line.
    s.ScriptRxRing.put(std::string("OLD"));
    s.MonitorRxRing.put(std::string("OLD"));
    s.KeyRing.put(std::string("k"));
    s.returnDepth = 2;
    s.ReturnStack = {4, 4};
    s.Variables[0] = 7;
    controller().run();
    EXPECT_EQ(host.sentBytes(), "\x07\x01");
    EXPECT_FALSE(s.KeyRing.hasUnread());
    EXPECT_FALSE(s.MonitorRxRing.hasUnread());
    EXPECT_EQ(s.returnDepth, 0);
    EXPECT_EQ(s.Variables[0], 7);
}

TEST_F(RunControlTest, InvalidParametersStopRunBeforeAnythingIsSent) {
    b.byte("300").jump("GONE").byte("2");
    load();
    RunController& rc = controller();
    rc.run();
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].caption, "2 errors in the program list");
    EXPECT_EQ(view.errors[0].entries[0].lineNumber, "1");
    EXPECT_EQ(view.errors[0].entries[1].lineNumber, "2");
    EXPECT_EQ(rc.state(), RunState::Idle);
    EXPECT_EQ(view.historiesCleared, 0);

    // Prop 3 is the number's value text (see NumberParam), and this jump keeps its target at prop
    // 4. Labelling row 2 END makes the jump land on it, so 03 then 02 go out.
    s.doc.runList[0].params[0].setProp(3, Prop("3"));
    s.doc.runList[1].params[0].setProp(4, Prop("END"));
    s.doc.runList[2].label = "END";
    rc.run();
    EXPECT_EQ(host.sentBytes(), "\x03\x02");
}

TEST_F(RunControlTest, StepDoesNotValidate) {
    // Step skips validation, so the out-of-range 300 sends nothing and only 02 goes out. The run()
    // at 5 ms lets the paused step run finish.
    b.byte("300").byte("2");
    load();
    RunController& rc = controller();
    after(5, [&] { rc.run(); });
    rc.step();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(host.sentBytes(), "\x02");
}

TEST_F(RunControlTest, RunLineSendsOneLineAndIgnoresItsJump) {
    // Row 1 is the jump: running it alone sends nothing and selects no row. Row 0 then sends its
    // one byte with busy set while it goes, and BusyFlag is off again afterwards.
    b.byte("9").jump("T").line(test::kInit).label("T");
    load();
    view.selected = 1;
    RunController& rc = controller();
    rc.runLine(1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(view.selections.empty());
    rc.runLine(0);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(host.sent[0].busy);
    EXPECT_FALSE(s.BusyFlag);
    EXPECT_EQ(rc.state(), RunState::Idle);
}

TEST_F(RunControlTest, RunLineWithAnInvalidParameterShowsOneError) {
    // 256 is one past the byte range, and the caption uses the singular for a single error.
    b.byte("256");
    load();
    controller().runLine(0);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].caption, "1 error in the program list");
}

TEST_F(RunControlTest, ClicksOfDisabledButtonsDoNothing) {
    b.delay("20").byte("1");
    load();
    RunController& rc = controller();
    // Before any run, pause and stop are ignored and Paused stays false.
    rc.pause();
    rc.stop();
    EXPECT_FALSE(s.Paused);
    int ignored = 0;
    after(5, [&] {
        rc.run();       // already running
        rc.step();      // disabled while running
        rc.runLine(1);  // the view ignores clicks during a run
        ignored = static_cast<int>(host.sent.size());
    });
    rc.run();
    EXPECT_EQ(ignored, 0);
    EXPECT_EQ(host.sentBytes(), "\x01");
}

// Run, Step and Run Line each hold the Runlist's line from their start to
// their end, and give it back however they end.
TEST_F(RunControlTest, EveryRunHoldsTheLineWhileItGoes) {
    b.delay("5").byte("1");
    load();
    RunController& rc = controller();
    std::vector<int> heldDuring;
    // Each look records host.held plus 10 when a lease is live, so 11 means one hold on the line
    // and an active lease. The final checks show both given back.
    const auto look = [&] { heldDuring.push_back(host.held + (rc.lease() ? 10 : 0)); };
    after(2, look);
    rc.run();
    after(2, look);
    after(20, [&] { rc.stop(); });
    rc.step();
    after(2, look);
    rc.runLine(0);
    EXPECT_EQ(heldDuring, (std::vector<int>{11, 11, 11}));
    EXPECT_EQ(host.held, 0);
    EXPECT_EQ(rc.lease(), nullptr);
}

// Another activity holding the Runlist's line: nothing is validated away,
// cleared or sent, and the reason reaches the view.
TEST_F(RunControlTest, ARefusedLineStartsNothing) {
    b.byte("1").byte("2");
    load();
    // With a refusal set, run, step and runLine each report the same reason once and start
    // nothing. Clearing it lets the next run send both bytes.
    host.refusal = "Busy: a file is being sent on /dev/pts/9. Press Esc or Cancel to end it.";
    RunController& rc = controller();
    rc.run();
    rc.step();
    rc.runLine(0);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(view.historiesCleared, 0);
    EXPECT_EQ(view.refusals, std::vector<std::string>(3, host.refusal));
    EXPECT_EQ(rc.state(), RunState::Idle);
    EXPECT_FALSE(s.BusyFlag || s.Paused);
    host.refusal.clear();
    rc.run();
    EXPECT_EQ(host.sentBytes(), "\x01\x02");
}

TEST_F(RunControlTest, EmptyListCannotStart) {
    // An empty list starts no event rounds and takes no hold on the line. Replacing s.doc
    // afterwards is enough for the same controller to run.
    load();
    RunController& rc = controller();
    rc.run();
    rc.step();
    EXPECT_EQ(host.eventRounds, 0);
    EXPECT_EQ(host.held, 0);
    s.doc = ListBuilder().byte("1").doc;
    rc.run();
    EXPECT_EQ(host.sentBytes(), "\x01");
}

}  // namespace
}  // namespace kv3
