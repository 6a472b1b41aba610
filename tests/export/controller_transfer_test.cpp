#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "export/controller_transfer.h"
#include "export/text_export.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ListBuilder;

// A host on a simulated clock: each round of event processing takes one
// millisecond, sending takes none.
class ClockHost : public Host {
public:
    explicit ClockHost(Session& session) : m_session(session) {}

    struct Sent {
        std::string bytes;
        Section section;
        std::int64_t tick;
        bool echoSuppressed;
        int lineCode;  // the Runlist pacing reads the command of CurrentRunLine
    };

    void sendToSection(const std::string& bytes, Section section) override {
        if (failFrom > 0 && static_cast<int>(sent.size()) + 1 >= failFrom) {
            m_session.SendFailed = true;
            return;
        }
        sent.push_back({bytes, section, now, m_session.EchoSuppressed, m_session.CurrentRunLine.code});
        if (afterSend) afterSend(static_cast<int>(sent.size()));
    }
    Lease acquireLine(Activity activity, Section section, const std::string& label, std::string* why) override {
        if (!refusal.empty()) {
            if (why) *why = refusal;
            return nullptr;
        }
        return Host::acquireLine(activity, section, label, why);
    }
    void processEvents() override {
        ++now;
        ++eventRounds;
    }
    std::int64_t tickMs() override { return now; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void lineFailed() override { ++failures; }

    std::string wire() const {
        std::string all;
        for (const Sent& s : sent) all += s.bytes;
        return all;
    }

    /// From this send on (1-based) every send fails, as on a port that is Off; 0 = never.
    int failFrom = 0;
    /// Runs after each send that went, with the count so far.
    std::function<void(int)> afterSend;
    std::string refusal;
    std::vector<Sent> sent;
    std::vector<std::string> messages;
    std::int64_t now = 1000;
    int eventRounds = 0;
    int failures = 0;

private:
    Session& m_session;
};

TEST(ControllerTransfer, SendsAnnouncementPauseLengthAndProgramOneBytePerCall) {
    ListBuilder b;
    b.add(0);
    b.device("AB");  // the last line's command paces every byte
    ClockHost host(b.session);
    std::vector<std::pair<int, int>> progress;
    const ControllerExport done = ExportToController(
        b.session.doc, b.session, host, [&](int value, int maximum) { progress.emplace_back(value, maximum); });
    ASSERT_TRUE(done.compiled.ok()) << done.compiled.message();
    EXPECT_TRUE(done.transfer.ok());
    EXPECT_EQ(TransferEndText(done.transfer), "Program loaded: 6 bytes");

    EXPECT_EQ(Hex(host.wire()), Hex(Bytes("53 74 61 72 74 44 65 6D 6F 42  00 06  00 00 02 41 42 0B")));
    for (const auto& s : host.sent) {
        EXPECT_EQ(s.bytes.size(), 1u);
        EXPECT_EQ(s.section, Section::Runlist);
        EXPECT_TRUE(s.echoSuppressed);
        EXPECT_EQ(s.lineCode, 10);
    }
    EXPECT_FALSE(b.session.EchoSuppressed);
    EXPECT_TRUE(host.messages.empty());

    ASSERT_EQ(host.sent.size(), 18u);
    // Announcement back to back, then at least 150 ms before the length.
    EXPECT_EQ(host.sent[9].tick, host.sent[0].tick);
    EXPECT_GE(host.sent[10].tick - host.sent[9].tick, 150);
    EXPECT_LE(host.sent[10].tick - host.sent[9].tick, 152);
    EXPECT_EQ(host.sent[11].tick, host.sent[10].tick);
    // At least 10 ms after every program byte, the last one included.
    EXPECT_EQ(host.sent[12].tick, host.sent[11].tick);
    for (std::size_t i = 13; i < host.sent.size(); ++i) EXPECT_GE(host.sent[i].tick - host.sent[i - 1].tick, 10);
    EXPECT_GE(host.now - host.sent.back().tick, 10);

    const std::vector<std::pair<int, int>> expected{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};
    EXPECT_EQ(progress, expected);
}

TEST(ControllerTransfer, EmptyListSendsLengthOneAndTheEndByte) {
    ListBuilder b;
    ClockHost host(b.session);
    ASSERT_TRUE(ExportToController(b.session.doc, b.session, host).transfer.ok());
    EXPECT_EQ(host.wire(), std::string("StartDemoB") + Bytes("00 01 0B"));
}

TEST(ControllerTransfer, FullProgramOfFourThousandNinetySevenBytes) {
    ListBuilder b;
    b.device(std::string(4093, 'Q'));
    ClockHost host(b.session);
    ASSERT_TRUE(ExportToController(b.session.doc, b.session, host).transfer.ok());
    const std::string wire = host.wire();
    ASSERT_EQ(wire.size(), 10u + 2u + 4097u);
    EXPECT_EQ(Hex(wire.substr(10, 5)), "10 01 00 0F FD");
    EXPECT_EQ(wire.back(), '\x0B');
}

TEST(ControllerTransfer, TooMuchDataSendsNothing) {
    ListBuilder b;
    b.device(std::string(4094, 'Q'));
    ClockHost host(b.session);
    const CompileResult r = ExportToController(b.session.doc, b.session, host).compiled;
    EXPECT_EQ(r.status, CompileStatus::TooMuch);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.messages, std::vector<std::string>{"Too much data in Run List"});
    EXPECT_FALSE(b.session.EchoSuppressed);
}

TEST(ControllerTransfer, RefusalSendsNothingAndShowsTheLine) {
    ListBuilder b;
    b.delay("1");
    b.jumpIf("L", "A=1");
    ClockHost host(b.session);
    EXPECT_EQ(ExportToController(b.session.doc, b.session, host).compiled.status, CompileStatus::Refused);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("Line 2: "), std::string::npos) << host.messages[0];
}

// A transfer used to report nothing and go on: with the Runlist Off the
// progress ran to its end, and a port back within half a second gave the
// controller the rest of a program without its announcement.
TEST(ControllerTransfer, AFailureOrACancelEndsTheTransferAndSaysSo) {
    ListBuilder b;
    b.device("ABCDEFGH");
    const std::string program = CompileProgram(b.session.doc, b.session, kControllerLimit).program;
    ASSERT_EQ(program.size(), 12u);

    {  // The Runlist has no port: the first byte fails, nothing follows.
        ClockHost host(b.session);
        host.failFrom = 1;
        const TransferResult r = TransferProgram(b.session, host, program);
        EXPECT_EQ(r.outcome, TransferResult::Outcome::Failed);
        EXPECT_EQ(r.bytesSent, 0);
        EXPECT_TRUE(host.sent.empty());
        EXPECT_EQ(TransferEndText(r), "Transfer stopped after 0 of 12 bytes: the Runlist Section's port failed");
    }
    {  // The port goes away after the fourth program byte and answers again at once.
        ClockHost host(b.session);
        Lease lease;
        host.afterSend = [&](int count) {
            if (count == 12 + 4 && lease) {
                lease->lost = true;
                lease->endReason = "/dev/ttyUSB0 was unplugged";
            }
        };
        const TransferResult r = TransferProgram(b.session, host, program, {}, &lease);
        EXPECT_EQ(r.outcome, TransferResult::Outcome::Failed);
        EXPECT_EQ(r.bytesSent, 4);
        EXPECT_EQ(host.sent.size(), 12u + 4u);
        EXPECT_EQ(TransferEndText(r), "Transfer stopped after 4 of 12 bytes: /dev/ttyUSB0 was unplugged");
        EXPECT_EQ(lease, nullptr);  // given back
    }
    {  // Esc or Cancel during the pause after the announcement.
        ClockHost host(b.session);
        Lease lease;
        host.afterSend = [&](int count) {
            if (count == 10) host.cancelLease(lease);
        };
        const TransferResult r = TransferProgram(b.session, host, program, {}, &lease);
        EXPECT_EQ(r.outcome, TransferResult::Outcome::Cancelled);
        EXPECT_EQ(host.wire(), "StartDemoB");
        EXPECT_EQ(TransferEndText(r), "Transfer cancelled after 0 of 12 bytes");
    }
    {  // Another activity holds the line.
        ClockHost host(b.session);
        host.refusal = "Busy: a file is being sent on /dev/ttyUSB0. Press Esc or Cancel to end it.";
        const TransferResult r = TransferProgram(b.session, host, program);
        EXPECT_EQ(r.outcome, TransferResult::Outcome::Refused);
        EXPECT_TRUE(host.sent.empty());
        EXPECT_EQ(TransferEndText(r), "Transfer not started: " + host.refusal);
    }
}

// A Step-run paused while the user exports kept the compiler's X value and
// line: the export compiles a copy.
TEST(ControllerTransfer, ExportsLeaveTheRunsXValueAndLineAlone) {
    ListBuilder b;
    b.setX(1);
    b.device("#X");
    b.setX(2);
    b.session.XValue = "3";
    b.session.CurrentRunLine = b.session.doc.runList[1];
    const std::string path = ::testing::TempDir() + "kv3_x_export.txt";
    EXPECT_TRUE(ExportToTextFile(b.session.doc, b.session, path).ok());
    std::remove(path.c_str());
    EXPECT_EQ(b.session.XValue, "3");
    EXPECT_EQ(b.session.CurrentRunLine.code, 10);
    // A transfer that holds the line paces by the last line's command, as
    // after a run of the list; the X value is still the run's.
    ClockHost host(b.session);
    ASSERT_TRUE(ExportToController(b.session.doc, b.session, host).transfer.ok());
    EXPECT_EQ(b.session.XValue, "3");
    EXPECT_EQ(b.session.CurrentRunLine.code, 9);
    EXPECT_EQ(host.sent.back().lineCode, 9);
}

}  // namespace
}  // namespace kv3
