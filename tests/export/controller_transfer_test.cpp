#include <gtest/gtest.h>

#include <vector>

#include "export/controller_transfer.h"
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
        sent.push_back({bytes, section, now, m_session.EchoSuppressed, m_session.CurrentRunLine.code});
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
    const CompileResult r =
        ExportToController(b.session, host, [&](int value, int maximum) { progress.emplace_back(value, maximum); });
    ASSERT_TRUE(r.ok()) << r.message();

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
    ASSERT_TRUE(ExportToController(b.session, host).ok());
    EXPECT_EQ(host.wire(), std::string("StartDemoB") + Bytes("00 01 0B"));
}

TEST(ControllerTransfer, FullProgramOfFourThousandNinetySevenBytes) {
    ListBuilder b;
    b.device(std::string(4093, 'Q'));
    ClockHost host(b.session);
    ASSERT_TRUE(ExportToController(b.session, host).ok());
    const std::string wire = host.wire();
    ASSERT_EQ(wire.size(), 10u + 2u + 4097u);
    EXPECT_EQ(Hex(wire.substr(10, 5)), "10 01 00 0F FD");
    EXPECT_EQ(wire.back(), '\x0B');
}

TEST(ControllerTransfer, TooMuchDataSendsNothing) {
    ListBuilder b;
    b.device(std::string(4094, 'Q'));
    ClockHost host(b.session);
    const CompileResult r = ExportToController(b.session, host);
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
    EXPECT_EQ(ExportToController(b.session, host).status, CompileStatus::Refused);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("Line 2: "), std::string::npos) << host.messages[0];
}

}  // namespace
}  // namespace kv3
