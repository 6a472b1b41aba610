/*
 * Exercises SerialTransport against fake serial devices from FakeBus, so each write, drain,
 * discard, CTS level and open failure can be set and read back without hardware. Rig builds one
 * Session, bus, MonitorModel and transport per test and counts every event-pump round, calling an
 * optional onPump hook after the count so a test can stop a run, cancel a lease, drop a port or
 * free the queue at a chosen round. RigHost sends QtHost's event rounds to the same counter and
 * hook, so FileSender, SnippetSender and NotesKeyPress are driven the same way. Timing checks
 * compare steady_clock readings and the fakes' write times against lower bounds in microseconds,
 * so they hold on slow machines.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "comms/file_send.h"
#include "comms/monitor_history.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/snippet_sender.h"
#include "comms/terminal.h"
#include "fake_link.h"
#include "send_recorder.h"

using namespace kv3;
using kv3::test::FakeBus;
using Clock = std::chrono::steady_clock;

namespace {

// Truncates to whole microseconds; the timing checks are all lower bounds such as 1100 or 3100, so
// truncation can only make a check stricter, never pass a short wait.
long long Micros(Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

/// A transport over fake devices with a session, a monitor and a countable pump.
struct Rig {
    Session session;
    FakeBus bus;
    MonitorModel monitor;
    // Built on the bus's factory, so every device the transport opens is a FakeDevice the test can
    // look up by path and inspect.
    SerialTransport transport{session, bus.factory(), LineMode::Caller};
    // Tests compare this to exact counts, so a second phase of a test resets it to zero before
    // counting again.
    int pumps = 0;
    // Called after pumps is bumped, so a hook testing pumps == 3 acts during the third round, not
    // before it.
    std::function<void()> onPump;
    // Collects what the transport reports through its message sink, for example the single
    // permission-denied or busy-port message.
    std::vector<std::string> messages;

    // All three hooks are wired before any port opens, so startup reports reach messages and the
    // first send's rounds are already counted.
    Rig() {
        transport.setMonitor(&monitor);
        transport.setEventPump([this] {
            ++pumps;
            if (onPump) onPump();
        });
        transport.setMessageSink([this](const std::string& m) { messages.push_back(m); });
    }
    /// Ports 1..n on /dev/fakeN, every Section on port 1.
    void ports(int n, const std::vector<StoredPortChoice>& stored = {}) {
        // Port i gets device /dev/fakei. Stored choices are {port, settings choice, delay choice};
        // for example {1, 0, 1} gives port 1 choice 0 (4800,N,8,1) and delay choice 1 ("1ms").
        std::vector<PortCandidate> c;
        for (int i = 1; i <= n; ++i) c.push_back({static_cast<std::int16_t>(i), QStringLiteral("/dev/fake%1").arg(i)});
        transport.OpenPortsAtStartup(c, stored);
        // Every Section goes to port 1 and ConfigureSectionPorts applies that port's settings;
        // tests that need other routes then overwrite SectionPort directly.
        transport.SectionPort = {1, 1, 1, 1};
        transport.ConfigureSectionPorts();
    }
    test::FakeDevice& dev(int n) { return *bus.device(QStringLiteral("/dev/fake%1").arg(n)); }
    /// A Runlist command with busy times, made current.
    void currentCommand(int byteBusy, int commandBusy) {
        // A one-command library. The busy times are in microseconds, as the runlist test shows:
        // ByteBusyTime 100 plus the "1ms" delay gives at least 1100 between two writes.
        CommandDef c;
        c.code = 10;
        c.ByteBusyTime = static_cast<std::int16_t>(byteBusy);
        c.CommandBusyTime = static_cast<std::int16_t>(commandBusy);
        session.doc.library = {c};
        // Index 0 makes this command current, so Runlist sends take its busy times.
        session.CurrentRunLine.commandIndex = 0;
    }
};

/// The window's host over the rig's transport; its rounds of events are the rig's pump.
class RigHost : public QtHost {
public:
    // Hands the rig's transport to QtHost, so sends through this host reach the same fake devices.
    explicit RigHost(Rig& rig) : QtHost(rig.transport), m_rig(rig) {}
    // Replaces the window's event round with the rig's counter and hook, so senders built on this
    // host stop, cancel or drop ports at the same rounds as direct transport sends.
    void processEvents() override {
        ++m_rig.pumps;
        if (m_rig.onPump) m_rig.onPump();
    }

private:
    Rig& m_rig;
};

}  // namespace

// Each test builds its own Rig, so no port table, lease or flag carries over from one test to the
// next.
class SerialTransportTest : public QObject {
    Q_OBJECT

private slots:
    // A sample of settings choices with the caption, settings string and line values each one must
    // give; indexes between the listed rows are not checked here.
    void settingsChoices_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("handshake");
        QTest::newRow("0") << 0 << "4800,N,No handshake"
                           << "4800,N,8,1" << 4800 << int(Parity::None) << false;
        QTest::newRow("1") << 1 << "4800,N,Handshake"
                           << "4800,N,8,1" << 4800 << int(Parity::None) << true;
        QTest::newRow("6") << 6 << "9600,N,No handshake"
                           << "9600,N,8,1" << 9600 << int(Parity::None) << false;
        QTest::newRow("7") << 7 << "9600,N,Handshake"
                           << "9600,N,8,1" << 9600 << int(Parity::None) << true;
        QTest::newRow("13") << 13 << "19200,N,Handshake"
                            << "19200,N,8,1" << 19200 << int(Parity::None) << true;
        QTest::newRow("21") << 21 << "38400,O,Handshake"
                            << "38400,O,8,1" << 38400 << int(Parity::Odd) << true;
        QTest::newRow("28") << 28 << "115200,E,No handshake"
                            << "115200,E,8,1" << 115200 << int(Parity::Even) << false;
        QTest::newRow("29") << 29 << "115200,E,Handshake"
                            << "115200,E,8,1" << 115200 << int(Parity::Even) << true;
    }
    // Checks each table in both directions: the choice maps to caption, string and LineSettings,
    // and SettingsChoiceFor maps those settings back to the same index.
    void settingsChoices() {
        QFETCH(int, choice);
        QFETCH(QString, caption);
        QFETCH(QString, settings);
        QCOMPARE(QString::fromStdString(SettingsChoiceCaption(choice)), caption);
        QCOMPARE(QString::fromStdString(SettingsChoiceString(choice)), settings);
        const LineSettings s = LineSettingsForChoice(choice);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(bool, handshake);
        QCOMPARE(s.baud, baud);
        QCOMPARE(int(s.parity), parity);
        QCOMPARE(s.rtsCts, handshake);
        QCOMPARE(SettingsChoiceFor(s.baud, s.parity, s.rtsCts), choice);
    }

    // The six delay choices, with captions and microsecond values in matching order;
    // DelayChoiceForCaption must invert the caption table.
    void delayChoices() {
        const char* captions[] = {"0ms", "1ms", "10ms", "0.1s", "0.5s", "1s"};
        const long long us[] = {0, 1000, 10000, 100000, 500000, 1000000};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(QString::fromStdString(DelayChoiceCaption(i)), QString::fromLatin1(captions[i]));
            QCOMPARE(static_cast<long long>(DelayMicroseconds(i)), us[i]);
            QCOMPARE(DelayChoiceForCaption(captions[i]), i);
        }
        QCOMPARE(static_cast<long long>(DelayMicroseconds(-1)), 0LL);  // a stored -1 acts as "0ms"
    }

    // Startup keeps only ports whose devices open, sorted by port number, each with its stored
    // choices or 0 and 0.
    void startupKeepsOpenablePortsInNumberOrderWithStoredChoices() {
        Rig r;
        // Port 2's device refuses to open, so port 2 gets no entry and FindPortEntry(2) gives 0.
        r.bus.device(QStringLiteral("/dev/gone"))->openOk = false;
        // Offered out of number order; port 20 is absent from the result as well, since only ports
        // 1 and 3 remain. The stored entry for port 7 names a port never offered and has no
        // effect.
        r.transport.OpenPortsAtStartup({{3, QStringLiteral("/dev/c")},
                                        {1, QStringLiteral("/dev/a")},
                                        {2, QStringLiteral("/dev/gone")},
                                        {20, QStringLiteral("/dev/far")}},
                                       {{3, 13, 2}, {7, 5, 5}});
        QCOMPARE(r.transport.PortTable.size(), std::size_t(2));
        QCOMPARE(r.transport.PortTable[0].portNumber, std::int16_t(1));
        QCOMPARE(r.transport.PortTable[0].settingsChoice, std::int16_t(0));
        QCOMPARE(r.transport.PortTable[0].delayChoice, std::int16_t(0));
        QCOMPARE(r.transport.PortTable[1].portNumber, std::int16_t(3));
        QCOMPARE(r.transport.PortTable[1].settingsChoice, std::int16_t(13));
        QCOMPARE(r.transport.PortTable[1].delayChoice, std::int16_t(2));
        QVERIFY(r.transport.PortTable[1].present);
        // FindPortEntry counts from 1: port 3 sits at index 1 and gives 2, and a missing port
        // gives 0.
        QCOMPARE(r.transport.FindPortEntry(3), 2);
        QCOMPARE(r.transport.FindPortEntry(2), 0);
        // Held open with the default line settings until a Section needs it.
        QVERIFY(r.bus.device(QStringLiteral("/dev/c"))->isOpen);
        QCOMPARE(r.bus.device(QStringLiteral("/dev/c"))->settingsAtOpen.back(), LineSettings{});
        QVERIFY(r.messages.empty());  // a missing port is no news
    }

    // A Section naming a port with no entry is switched off (-1); a Section on an existing port
    // opens it with that port's stored settings.
    void sectionPortsAreConfiguredOrSwitchedOff() {
        Rig r;
        r.transport.OpenPortsAtStartup({{1, QStringLiteral("/dev/a")}, {3, QStringLiteral("/dev/c")}}, {{3, 13, 0}});
        r.transport.SectionPort = {1, 5, 3, -1};
        r.transport.ConfigureSectionPorts();
        // Port 5 has no entry, so Section 1 becomes -1; Section 3 was already off and stays so.
        QCOMPARE(r.transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, 3, -1}));
        const auto& c = *r.bus.device(QStringLiteral("/dev/c"));
        QVERIFY(c.isOpen);
        // Stored choice 13 for port 3 is 19200,N with handshake, per the settings table.
        QCOMPARE(c.settingsAtOpen.back(), (LineSettings{19200, Parity::None, true}));
        // Port 1 without stored choices: choice 0 is 4800,N,8,1 without handshake.
        QCOMPARE(r.bus.device(QStringLiteral("/dev/a"))->settingsAtOpen.back(),
                 (LineSettings{4800, Parity::None, false}));
    }

    // The via-Tamrix choice keeps whatever the device is set to: the port reopens at 38400,E as
    // set, not at a table value.
    void viaTamrixKeepsTheLineSettings() {
        Rig r;
        r.ports(1);
        r.dev(1).settings = LineSettings{38400, Parity::Even, false};
        r.transport.PortTable[0].settingsChoice = kViaTamrixChoice;
        // ConfigurePort takes an index into PortTable, not a port number.
        QVERIFY(r.transport.ConfigurePort(0));
        QCOMPARE(r.dev(1).settingsAtOpen.back(), (LineSettings{38400, Parity::Even, false}));
    }

    // No candidates leave an empty table, so each Section is switched off; a busy send then fails
    // and nothing reaches the tx history.
    void noPortsMeansEverySectionOffAndSendsFail() {
        Rig r;
        r.transport.OpenPortsAtStartup({}, {});
        r.transport.SectionPort = {1, 1, 1, 1};
        r.transport.ConfigureSectionPorts();
        QCOMPARE(r.transport.SectionPort, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
        r.session.BusyFlag = true;
        r.transport.SendToSection("AB", Section::Runlist);
        QVERIFY(r.session.SendFailed);
        QVERIFY(r.monitor.tx.history().empty());
    }

    // Outside a run (BusyFlag false) only the first byte of the string goes out, and it is echoed
    // and lights the tx indicator.
    void idleSendTakesOnlyTheFirstByte() {
        Rig r;
        r.ports(1);
        r.transport.SendToSection("ABC", Section::Terminal);
        QCOMPARE(QString::fromStdString(r.dev(1).written), QStringLiteral("A"));
        QCOMPARE(QString::fromStdString(r.monitor.tx.history()), QStringLiteral("A"));
        QVERIFY(r.monitor.TxIndicator.lit());
        QVERIFY(!r.session.SendFailed);
    }

    // Under BusyFlag every byte goes, NUL and 0xFF included. Echo is skipped when EchoSuppressed
    // is set or when the tx view is disabled, but the bytes are still written.
    void busySendTakesEveryByteAndEchoesUnlessSuppressed() {
        Rig r;
        r.ports(1);
        r.session.BusyFlag = true;
        r.transport.SendToSection(std::string("\x00\xFF\x41", 3), Section::Snippet);
        QCOMPARE(r.dev(1).written, std::string("\x00\xFF\x41", 3));
        QCOMPARE(r.monitor.tx.history(), std::string("\x00\xFF\x41", 3));
        r.session.EchoSuppressed = true;
        r.transport.SendToSection("XY", Section::Snippet);
        r.session.EchoSuppressed = false;
        r.monitor.tx.setViewEnabled(false);
        r.transport.SendToSection("Z", Section::Snippet);
        QCOMPARE(r.dev(1).written, std::string("\x00\xFF\x41XYZ", 6));
        QCOMPARE(r.monitor.tx.history(), std::string("\x00\xFF\x41", 3));
    }

    // With delay "1ms" and ByteBusyTime 100, each byte holds the line at least 1100 us. The last
    // byte's 1100 plus the 2000 command time gives the 3100 after it, and 3 × 1100 + 2000 = 5300
    // in all.
    void runlistWaitsBusyTimePlusDelayAfterEachByteThenTheCommandTime() {
        Rig r;
        r.ports(1, {{1, 0, 1}});  // "1ms"
        r.currentCommand(100, 2000);
        r.session.BusyFlag = true;
        const auto start = Clock::now();
        r.transport.SendToSection("abc", Section::Runlist);
        const auto end = Clock::now();
        const auto& d = r.dev(1);
        QCOMPARE(d.written, std::string("abc"));
        QCOMPARE(d.writeTimes.size(), std::size_t(3));
        QVERIFY(Micros(d.writeTimes[1] - d.writeTimes[0]) >= 1100);
        QVERIFY(Micros(d.writeTimes[2] - d.writeTimes[1]) >= 1100);
        QVERIFY(Micros(end - d.writeTimes[2]) >= 3100);
        QVERIFY(Micros(end - start) >= 3 * 1100 + 2000);
        // Each paced byte is drained before its wait starts; the command's
        // wait follows the last byte's.
        QCOMPARE(d.drains, 3);
        QCOMPARE(r.pumps, 3);
    }

    // A Runlist send of no bytes still waits the command's 20000 us, writes and echoes nothing,
    // and is not a failure.
    void emptyRunlistSendStillWaitsTheCommandTime() {
        Rig r;
        r.ports(1);
        r.currentCommand(100, 20000);
        r.session.BusyFlag = true;
        const auto start = Clock::now();
        r.transport.SendToSection("", Section::Runlist);
        QVERIFY(Micros(Clock::now() - start) >= 20000);
        QVERIFY(r.dev(1).written.empty());
        QVERIFY(r.monitor.tx.history().empty());
        QVERIFY(!r.session.SendFailed);
    }

    // The hook zeroes the library's CommandBusyTime during the first byte's wait. The wait after
    // the last byte is still 1000 (delay) plus 3000, read when the send began.
    void busyTimesAreThoseOfTheCommandTheSendStartedWith() {
        Rig r;
        r.ports(1, {{1, 0, 1}});  // "1ms": events run after every byte
        r.currentCommand(0, 3000);
        r.session.BusyFlag = true;
        // A file opened during the send replaces the library under it.
        r.onPump = [&] { r.session.doc.library[0].CommandBusyTime = 0; };
        r.transport.SendToSection("ab", Section::Runlist);
        const auto end = Clock::now();
        QCOMPARE(r.dev(1).written, std::string("ab"));
        // The last byte's wait and then the command's own busy time.
        QVERIFY(Micros(end - r.dev(1).writeTimes.back()) >= 1000 + 3000);
    }

    // Busy times are set, yet Terminal, Snippet and Program sends never drain: one idle byte plus
    // two busy bytes per Section makes 9. Only the Runlist send drains.
    void onlyTheRunlistWaitsBusyTimes() {
        // A key typed after a run: the last command's busy times do not apply.
        Rig r;
        r.ports(1);
        r.currentCommand(20000, 30000);
        for (Section s : {Section::Terminal, Section::Snippet, Section::Program}) {
            r.transport.SendToSection("k", s);
            r.session.BusyFlag = true;
            r.transport.SendToSection("kk", s);
            r.session.BusyFlag = false;
        }
        QCOMPARE(r.dev(1).written.size(), std::size_t(9));
        QCOMPARE(r.dev(1).drains, 0);
        r.transport.SendToSection("r", Section::Runlist);
        QCOMPARE(r.dev(1).drains, 1);
    }

    // A PortTable entry pushed by hand for port 9 has no opened device behind it; a busy Terminal
    // send through it must set SendFailed and write nothing anywhere.
    void entryWithoutItsPortFailsInsteadOfCrashing() {
        Rig r;
        r.ports(1);
        PortAssignment handMade;
        handMade.portNumber = 9;
        handMade.present = true;
        r.transport.PortTable.push_back(handMade);
        r.transport.SectionPort[1] = 9;
        r.session.BusyFlag = true;
        r.transport.SendToSection("A", Section::Terminal);
        QVERIFY(r.session.SendFailed);
        QVERIFY(r.dev(1).written.empty());
    }

    // No delay choice and no current command busy times: even 1000 bytes on the Runlist are
    // written without a single drain.
    void unpacedSendNeverDrains() {
        Rig r;
        r.ports(1);
        r.session.BusyFlag = true;
        r.transport.SendToSection(std::string(1000, 'x'), Section::Runlist);
        QCOMPARE(r.dev(1).written.size(), std::size_t(1000));
        QCOMPARE(r.dev(1).drains, 0);
    }

    // DrainAll returns true once a line that keeps taking bytes is empty: 10000 pending at 3000
    // per drain goes 7000, 4000, 1000, 0. A line that stops taking bytes makes it return false and
    // keeps its 500 queued.
    void drainAllKeepsGoingWhileTheLineTakesBytes() {
        Rig r;
        r.ports(2);
        r.dev(1).pending = 10000;  // a slow line: each drain gets some out
        r.dev(1).drainTakes = 3000;
        QVERIFY(r.transport.DrainAll());
        QCOMPARE(r.dev(1).pending, std::int64_t(0));
        r.dev(2).pending = 500;  // a line that takes nothing any more
        QVERIFY(!r.transport.DrainAll());
        QCOMPARE(r.dev(2).pending, std::int64_t(500));
    }

    // An idle send finds far more queued than the transport allows, so it runs event rounds until
    // room appears; the hook empties the queue at round 3, and the byte then goes.
    void idleSendWaitsForRoomUntilTheLineTakesBytesOrEsc() {
        Rig r;
        r.ports(1);
        auto& d = r.dev(1);
        d.pending = 1 << 24;  // far more than the transport lets pile up
        r.onPump = [&] {
            if (r.pumps == 3) d.pending = 0;  // the line has taken them
        };
        r.transport.SendToSection("A", Section::Terminal);
        QCOMPARE(r.pumps, 3);
        QCOMPARE(d.written, std::string("A"));
        QVERIFY(!r.session.SendFailed);

        // Second phase: a file-send lease holds the line, and its cancel at round 5 ends the wait
        // for room.
        d.pending = 1 << 24;
        r.pumps = 0;
        const Lease file = r.transport.AcquireLine(Activity::FileSend, Section::Terminal, {});
        r.onPump = [&] {
            if (r.pumps == 5) r.transport.CancelLease(file);  // Esc
        };
        r.transport.SendToSection("B", Section::Terminal);
        QCOMPARE(r.pumps, 5);
        QCOMPARE(d.written, std::string("AB"));  // the byte being sent completes
        // The test took this lease itself, so it releases it through the arbiter.
        r.transport.arbiter().release(file);
    }

    // Stop (BusyFlag cleared) after the fourth byte ends the send before the fifth, but that
    // byte's 1000 us delay and the 5000 us command time are still waited.
    void stopEndsTheSendAfterTheCurrentByte() {
        Rig r;
        r.ports(1, {{1, 0, 1}});
        r.currentCommand(0, 5000);
        r.session.BusyFlag = true;
        r.onPump = [&] {
            if (r.dev(1).written.size() == 4) r.session.BusyFlag = false;
        };
        r.transport.SendToSection("0123456789", Section::Runlist);
        const auto end = Clock::now();
        // Stop came during the fourth byte's wait: nothing after it.
        QCOMPARE(r.dev(1).written, std::string("0123"));
        // A stopped command still holds the line for its busy time.
        QVERIFY(Micros(end - r.dev(1).writeTimes.back()) >= 1000 + 5000);
    }

    // Choice 7 has handshake, so with CTS low a busy send runs event rounds and writes nothing;
    // raising CTS at round 5 lets both bytes out.
    void handshakePortWaitsForCtsWhileBusy() {
        Rig r;
        r.ports(1, {{1, 7, 0}});  // 9600,N,Handshake
        auto& d = r.dev(1);
        d.cts = false;
        r.session.BusyFlag = true;
        r.onPump = [&] {
            QVERIFY(d.written.empty());  // nothing goes while CTS is low
            if (r.pumps == 5) d.cts = true;
        };
        r.transport.SendToSection("AB", Section::Terminal);
        QCOMPARE(d.written, std::string("AB"));
        QVERIFY(r.pumps >= 5);
    }

    // Stop during the first byte's CTS wait still lets that byte go; B and C are never written.
    void stopDuringCtsWaitSendsThatOneByte() {
        Rig r;
        r.ports(1, {{1, 7, 0}});
        r.dev(1).cts = false;
        r.session.BusyFlag = true;
        r.onPump = [&] {
            if (r.pumps == 3) r.session.BusyFlag = false;
        };
        r.transport.SendToSection("ABC", Section::Program);
        QCOMPARE(r.dev(1).written, std::string("A"));
    }

    // CTS is ignored for busy Runlist sends and for idle sends, so all three bytes go while CTS
    // stays low.
    void ctsIsNotWaitedForOnTheRunlistOrWhileIdle() {
        Rig r;
        r.ports(1, {{1, 7, 0}});
        r.dev(1).cts = false;
        r.session.BusyFlag = true;
        r.transport.SendToSection("AB", Section::Runlist);
        r.session.BusyFlag = false;
        r.transport.SendToSection("C", Section::Terminal);
        QCOMPARE(r.dev(1).written, std::string("ABC"));
    }

    // A burst of more than three times the ring's size arrives in two calls before any drain; one
    // DrainReceiveRing must still move every byte, in order, into the rx history and leave nothing
    // unread.
    void aBurstLongerThanTheRingReachesTheHistoryWhole() {
        Rig r;
        r.ports(1);
        QByteArray burst;
        // The bytes vary along the burst, so a lost, repeated or reordered stretch would make the
        // comparison fail.
        for (int i = 0; i < 3 * ByteRing::kSize + 17; ++i) burst += static_cast<char>(i * 7 + i / 256);
        r.dev(1).link->onReceived(burst.left(100));
        r.dev(1).link->onReceived(burst.mid(100));
        r.monitor.DrainReceiveRing(r.session);
        QCOMPARE(r.monitor.rx.history().size(), std::size_t(burst.size()));
        QVERIFY(r.monitor.rx.history() == burst.toStdString());
        QVERIFY(!r.session.MonitorRxRing.hasUnread());
    }

    // Bytes from port 2, which no Section uses, still reach both receive rings and light rx;
    // draining empties only the monitor's ring and leaves the script's ring unread.
    void receivedBytesReachBothRingsAndTheMonitor() {
        Rig r;
        r.ports(2);
        r.dev(2).link->onReceived(QByteArray("OK\r\n"));  // a port no Section uses
        QCOMPARE(QString::fromStdString(r.session.ScriptRxRing.unread()), QStringLiteral("OK\r\n"));
        QCOMPARE(QString::fromStdString(r.session.MonitorRxRing.unread()), QStringLiteral("OK\r\n"));
        QVERIFY(r.monitor.RxIndicator.lit());
        r.monitor.DrainReceiveRing(r.session);
        QCOMPARE(QString::fromStdString(r.monitor.rx.history()), QStringLiteral("OK\r\n"));
        QVERIFY(!r.session.MonitorRxRing.hasUnread());
        QCOMPARE(QString::fromStdString(r.session.ScriptRxRing.unread()), QStringLiteral("OK\r\n"));
    }

    // The sink is set before ports open. A framing error is written to the top of the receive
    // window's text and sent to the sink, while the byte history holds only the received 'x'.
    void lineErrorsGoToTheTopOfTheReceiveWindow() {
        Rig r;
        std::vector<std::string> sunk;
        r.transport.setLineErrorSink([&](const std::string& t) { sunk.push_back(t); });
        r.ports(1);
        r.monitor.rx.record('x');
        r.dev(1).link->onLineError(LineError::FramingError);
        QCOMPARE(QString::fromStdString(r.monitor.rx.text()), QStringLiteral("\nFraming Error\nx"));
        QCOMPARE(sunk, std::vector<std::string>{"Framing Error"});
        QCOMPARE(QString::fromStdString(r.monitor.rx.history()), QStringLiteral("x"));
    }

    // A Section's port whose adapter is away at start: an absent entry in
    // the order of numbers, used once the device is back.
    void anAbsentPortKeepsItsPlaceAndIsUsedWhenBack() {
        // Ports 1 and 3 open at startup; port 2 is then added as absent, between them in number
        // order.
        Rig r;
        std::vector<PortCandidate> c{{1, QStringLiteral("/dev/fake1")}, {3, QStringLiteral("/dev/fake3")}};
        r.transport.OpenPortsAtStartup(c, {});
        r.dev(2).openOk = false;
        r.transport.AddAbsentPort(2, QStringLiteral("/dev/fake2"), 6, 1);
        // Port 3 already has an entry, so this call changes nothing: the entry keeps /dev/fake3.
        r.transport.AddAbsentPort(3, QStringLiteral("/dev/other"), 0, 0);  // 3 has its entry
        r.transport.SectionPort = {2, 3, -1, -1};
        r.transport.ConfigureSectionPorts();
        // Port 2 stays assigned to its Section although it is absent; only a port with no entry at
        // all is switched off.
        QCOMPARE(r.transport.SectionPort, (std::array<std::int16_t, 4>{2, 3, -1, -1}));
        QCOMPARE(r.transport.PortTable.size(), std::size_t(3));
        QCOMPARE(r.transport.PortTable[1].portNumber, std::int16_t(2));
        QVERIFY(!r.transport.PortTable[1].present);
        QCOMPARE(r.transport.PortTable[1].settingsChoice, std::int16_t(6));
        QCOMPARE(r.transport.PortTable[2].device, QStringLiteral("/dev/fake3"));

        // The entry after it still reports as itself.
        static_cast<test::FakeLink*>(r.dev(3).link)->vanish();
        // Losing port 3's device marks its own entry absent and leaves port 1's present.
        QVERIFY(!r.transport.PortTable[2].present);
        QVERIFY(r.transport.PortTable[0].present);

        // Away: the send fails. Plugged in again: the next send after the
        // retry interval opens it with its own settings.
        r.transport.SendToSection("Y", Section::Runlist);
        QVERIFY(r.session.SendFailed);
        r.session.SendFailed = false;
        r.dev(2).openOk = true;
        // Waits past the retry interval; a send sooner after the failure could still be refused.
        QTest::qWait(600);
        r.transport.SendToSection("Z", Section::Runlist);
        QVERIFY(!r.session.SendFailed);
        QCOMPARE(r.dev(2).written, std::string("Z"));
        QVERIFY(r.transport.PortTable[1].present);
        // The reopened port takes its stored choice 6, not the default.
        QCOMPARE(r.dev(2).settingsAtOpen.back(), LineSettingsForChoice(6));
    }

    // The device vanishes after the second byte: the send stops there, fails, and marks the entry
    // absent.
    void vanishedPortFailsTheSendAndComesBackWhenPresent() {
        Rig r;
        r.ports(1, {{1, 0, 1}});
        r.session.BusyFlag = true;
        r.onPump = [&] {
            if (r.dev(1).written.size() == 2) {
                r.dev(1).openOk = false;
                static_cast<test::FakeLink*>(r.dev(1).link)->vanish();
            }
        };
        r.transport.SendToSection("ABCDEF", Section::Runlist);
        QCOMPARE(r.dev(1).written, std::string("AB"));
        QVERIFY(r.session.SendFailed);
        QVERIFY(!r.transport.PortTable[0].present);

        // Still gone: fails at once, without sending.
        r.session.SendFailed = false;
        r.onPump = nullptr;
        // Waits past the retry interval again, so the failure below comes from the device still
        // being gone.
        QTest::qWait(600);
        r.transport.SendToSection("G", Section::Runlist);
        QVERIFY(r.session.SendFailed);

        // Plugged back in: the next send opens it again with its settings.
        r.dev(1).openOk = true;
        r.session.SendFailed = false;
        QTest::qWait(600);
        r.transport.SendToSection("H", Section::Runlist);
        QVERIFY(!r.session.SendFailed);
        QVERIFY(r.transport.PortTable[0].present);
        QCOMPARE(r.dev(1).written, std::string("ABH"));
        // Reopened with choice 0, since no stored choice was given: 4800,N without handshake.
        QCOMPARE(r.dev(1).settingsAtOpen.back(), (LineSettings{4800, Parity::None, false}));

        // Closed on purpose (USB setup): no send opens it behind the owner's back.
        r.transport.ClosePort(0);
        QTest::qWait(600);
        r.transport.SendToSection("I", Section::Runlist);
        QVERIFY(r.session.SendFailed);
        QVERIFY(!r.dev(1).isOpen);
        QCOMPARE(r.dev(1).written, std::string("ABH"));
    }

    // Two startups hit the same permission-denied device, yet only one message appears; it names
    // the device and the dialout group.
    void permissionDeniedIsReportedOncePerDevice() {
        Rig r;
        auto locked = r.bus.device(QStringLiteral("/dev/ttyUSB7"));
        locked->openOk = false;
        locked->failure = OpenFailure::PermissionDenied;
        r.transport.OpenPortsAtStartup({{1, QStringLiteral("/dev/ttyUSB7")}}, {});
        r.transport.OpenPortsAtStartup({{1, QStringLiteral("/dev/ttyUSB7")}}, {});
        QCOMPARE(r.messages.size(), std::size_t(1));
        const QString m = QString::fromStdString(r.messages[0]);
        QVERIFY2(m.contains(QStringLiteral("/dev/ttyUSB7")) && m.contains(QStringLiteral("dialout")), qPrintable(m));

        QString error;
        // AddPort gives -1 on failure and passes the same advice through error, adding no entry.
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/ttyUSB7"), 6, 0, &error), -1);
        QVERIFY(error.contains(QStringLiteral("dialout")));
        QVERIFY(r.transport.PortTable.empty());
    }

    // A busy device keeps its diagnosis from the link; a plain refusal still records a summary
    // with the fake's own text.
    void failuresKeepTheLinksDiagnosisUntilTheDeviceOpens() {
        Rig r;
        auto held = r.bus.device(QStringLiteral("/dev/ttyUSB3"));
        held->openOk = false;
        held->failure = OpenFailure::Busy;
        held->diagnosis = PortDiagnosis{PortProblem::Busy, "/dev/ttyUSB3 is in use by picocom (process 42)",
                                        "/dev/ttyUSB3 is in use by picocom (process 42).\nClose that program.\n"};
        auto gone = r.bus.device(QStringLiteral("/dev/ttyUSB4"));
        gone->openOk = false;  // not found: shown absent, no message
        r.transport.OpenPortsAtStartup({{1, QStringLiteral("/dev/ttyUSB3")}, {2, QStringLiteral("/dev/ttyUSB4")}}, {});
        // The rescan repeats both failures, yet only one message appears; the absent device adds
        // none.
        r.transport.RescanPorts({{1, QStringLiteral("/dev/ttyUSB3")}, {2, QStringLiteral("/dev/ttyUSB4")}});

        // A held port is the user's to free: said once, with the link's reason.
        QCOMPARE(r.messages.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(r.messages[0]).contains(QStringLiteral("picocom (process 42)")),
                 r.messages[0].c_str());
        const PortDiagnosis* why = r.transport.OpenFailureOf(QStringLiteral("/dev/ttyUSB3"));
        QVERIFY(why && why->problem == PortProblem::Busy);
        // A link that cannot say more still leaves its own message.
        QVERIFY(r.transport.OpenFailureOf(QStringLiteral("/dev/ttyUSB4")));
        QVERIFY(r.transport.OpenFailureOf(QStringLiteral("/dev/ttyUSB4"))->summary.find("refused by the fake") !=
                std::string::npos);

        QString error;
        // AddPort's error carries the diagnosis's longer text, not only its summary.
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/ttyUSB3"), 6, 0, &error), -1);
        QVERIFY2(error.contains(QStringLiteral("Close that program")), qPrintable(error));

        held->openOk = true;
        // Once the device opens, AddPort returns its index 0 and its failure record is cleared;
        // only ttyUSB4's remains.
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/ttyUSB3"), 6, 0), 0);
        QVERIFY(!r.transport.OpenFailureOf(QStringLiteral("/dev/ttyUSB3")));
        QCOMPARE(r.transport.OpenFailures().size(), std::size_t(1));
    }

    // AddPort returns the entry's index in PortTable. The same number with the same exclusive
    // device reopens it with the new settings instead of opening it twice; a new device replaces
    // the entry and closes the old one.
    void addPortReplacesTheEntryWithItsNumber() {
        Rig r;
        r.bus.device(QStringLiteral("/dev/a"))->exclusive = true;
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/a"), 6, 0), 0);
        QCOMPARE(r.transport.AddPort(2, QStringLiteral("/dev/b"), 6, 0), 1);
        // The same device again (a held device opens once) and then another one.
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/a"), 13, 2), 0);
        QCOMPARE(r.transport.PortTable.size(), std::size_t(2));
        QCOMPARE(r.transport.PortTable[0].settingsChoice, std::int16_t(13));
        QCOMPARE(r.bus.device(QStringLiteral("/dev/a"))->settingsAtOpen.back(), LineSettingsForChoice(13));
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/c"), 6, 0), 0);
        QCOMPARE(r.transport.PortTable.size(), std::size_t(2));
        QCOMPARE(r.transport.PortTable[0].device, QStringLiteral("/dev/c"));
        QVERIFY(!r.bus.device(QStringLiteral("/dev/a"))->isOpen);
        // Port 1 is at index 0, so the 1-based lookup gives 1.
        QCOMPARE(r.transport.FindPortEntry(1), 1);

        // A replacement that cannot be opened leaves the entry as it was, open.
        r.bus.device(QStringLiteral("/dev/gone"))->openOk = false;
        // A replacement that fails gives -1 and leaves /dev/c open and in use, as the send that
        // follows shows.
        QCOMPARE(r.transport.AddPort(1, QStringLiteral("/dev/gone"), 6, 0), -1);
        QCOMPARE(r.transport.PortTable[0].device, QStringLiteral("/dev/c"));
        QVERIFY(r.transport.IsPortOpen(0));
        r.transport.SectionPort = {1, 1, 1, 1};
        r.transport.SendToSection("x", Section::Terminal);
        QCOMPARE(r.bus.device(QStringLiteral("/dev/c"))->written, std::string("x"));
    }

    // Indicator and port-presence callbacks fire in a set order: tx lights once for a two-byte
    // send, both lights go out before "c" lights tx again, and losing and then reopening port 1
    // reports lost 1 and found 1.
    void indicatorsTellWhenTheyLightAndWhenAPortIsLost() {
        Rig r;
        r.ports(2);
        std::vector<std::string> events;
        r.monitor.onIndicatorOn = [&](bool tx) { events.push_back(tx ? "tx on" : "rx on"); };
        r.monitor.onIndicatorOff = [&](bool tx) { events.push_back(tx ? "tx off" : "rx off"); };
        r.monitor.onPortLost = [&](int n) { events.push_back("lost " + std::to_string(n)); };
        r.monitor.onPortFound = [&](int n) { events.push_back("found " + std::to_string(n)); };
        r.session.BusyFlag = true;
        r.transport.SendToSection("ab", Section::Terminal);  // lit once, not once per byte
        r.dev(2).link->onReceived(QByteArray("z"));
        for (int i = 0; i < 6; ++i) r.monitor.DrainReceiveRing(r.session);
        r.transport.SendToSection("c", Section::Terminal);
        r.session.BusyFlag = false;
        r.dev(1).openOk = false;
        static_cast<test::FakeLink*>(r.dev(1).link)->vanish();
        r.dev(1).openOk = true;
        QTest::qWait(600);
        r.transport.SendToSection("d", Section::Terminal);  // reconnects outside a run
        QCOMPARE(events,
                 (std::vector<std::string>{"tx on", "rx on", "tx off", "rx off", "tx on", "lost 1", "found 1"}));
    }

    // SendKey never runs events and gives up within half a second on a line that takes nothing:
    // Dropped, nothing written, no failure. The hook at round 50 would end a wait that should
    // never start.
    void aKeyNeverWaitsOnAStalledLine() {
        Rig r;
        r.ports(1);
        auto& d = r.dev(1);
        d.pending = 1 << 20;  // CTS held off: nothing moves
        r.onPump = [&] {
            if (r.pumps == 50) d.pending = 0;  // ends a key that would wait for good
        };
        const auto start = Clock::now();
        QCOMPARE(r.transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Dropped);
        QVERIFY(Micros(Clock::now() - start) < 500000);
        QCOMPARE(r.pumps, 0);  // no events: no second key can nest in it
        QVERIFY(d.written.empty());
        QVERIFY(!r.session.SendFailed);
        d.pending = 0;
        r.onPump = nullptr;
        // With the queue empty the key is Sent; with Terminal switched off it is Failed and
        // SendFailed is set.
        QCOMPARE(r.transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Sent);
        QCOMPARE(d.written, std::string("k"));
        r.transport.SectionPort[1] = -1;
        QCOMPARE(r.transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Failed);
        QVERIFY(r.session.SendFailed);
    }

    // A key on a Handshake port whose CTS stays low: dropped within a byte's
    // time and the key's least wait, and no events run meanwhile.
    void aKeyNeverWaitsForCts() {
        // Same as the stalled-queue case, but the stall is CTS low on a handshake port while a key
        // lease is held; the lease must not stay marked as waiting for CTS.
        Rig r;
        r.ports(1, {{1, 7, 0}});  // 9600,N,Handshake
        auto& d = r.dev(1);
        d.cts = false;
        r.onPump = [&] {
            if (r.pumps == 200) d.cts = true;  // ends a key that would wait for good
        };
        const Lease lease = r.transport.AcquireLine(Activity::Key, Section::Terminal, "k");
        QVERIFY(lease);
        const auto start = Clock::now();
        QCOMPARE(r.transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Dropped);
        QVERIFY2(Micros(Clock::now() - start) < 200000, qPrintable(QString::number(Micros(Clock::now() - start))));
        QCOMPARE(r.pumps, 0);
        QVERIFY(!lease->waitingForCts);
        QVERIFY(d.written.empty());
        QVERIFY(!r.session.SendFailed);
        d.cts = true;
        QCOMPARE(r.transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Sent);
        QCOMPARE(d.written, std::string("k"));
        r.transport.arbiter().release(lease);
    }

    // Cancelling a lease ends only its own waits and discards only its own port's queue, once;
    // port 2's five pending bytes and zero discards show the other line untouched.
    void cancellingALeaseEndsItsOwnWaitsAndQueueOnly() {
        Rig r;
        r.ports(2, {{1, 7, 0}});  // port 1: 9600,N,Handshake
        r.transport.SectionPort = {2, 1, 1, 1};
        auto& d = r.dev(1);
        auto& other = r.dev(2);
        // A file send's lease waiting for room in a full queue: nothing but
        // its own cancel ends the wait.
        const Lease file = r.transport.AcquireLine(Activity::FileSend, Section::Terminal, "f");
        QVERIFY(file);
        d.pending = 1 << 20;
        other.pending = 5;
        r.onPump = [&] {
            if (r.pumps == 3) r.transport.CancelLease(file);
            if (r.pumps == 100) {  // ends a wait the cancel did not
                d.pending = 0;
                d.cts = true;
            }
        };
        // The byte being sent when the cancel lands still completes; the later Z is not written
        // because the lease has ended.
        r.transport.SendToSection("A", Section::Terminal);
        QCOMPARE(r.pumps, 3);
        QCOMPARE(d.written, std::string("A"));  // the byte being sent completes
        QCOMPARE(d.discards, 1);
        QCOMPARE(d.pending, std::int64_t(0));
        // The other port's queue is not the cancel's business.
        QCOMPARE(other.discards, 0);
        QCOMPARE(other.pending, std::int64_t(5));
        // An ended lease sends nothing more.
        r.transport.SendToSection("Z", Section::Terminal);
        QCOMPARE(d.written, std::string("A"));
        r.transport.arbiter().release(file);

        // A snippet's lease waiting for CTS shows it, and a cancel ends the wait.
        d.cts = false;
        r.pumps = 0;
        r.onPump = nullptr;
        const Lease snippet = r.transport.AcquireLine(Activity::Snippet, Section::Snippet, "s");
        bool shownWaiting = false;
        r.onPump = [&] {
            shownWaiting = shownWaiting || snippet->waitingForCts;
            if (r.pumps == 5) r.transport.CancelLease(snippet);
        };
        r.transport.SendToSection("BC", Section::Snippet);
        QCOMPARE(d.written, std::string("AB"));  // B was waiting; C never goes
        QVERIFY(shownWaiting);
        QVERIFY(!snippet->waitingForCts);
        r.transport.arbiter().release(snippet);
    }

    // Esc with no file send going used to throw away every port's queue and
    // end every send: a run's command was cut in the middle.
    void aCancelOfNothingLeavesARunsCommandWhole() {
        // The run drains four bytes a round from a queue that fills as it writes. Cancelling the
        // file and snippet senders at round 5, with neither sending, must not discard the queue or
        // end the run's lease.
        Rig r;
        r.ports(1, {{1, 6, 0}});
        auto& d = r.dev(1);
        d.queueWrites = true;
        Session& s = r.session;
        RigHost host(r);
        FileSender files(s, host);
        SnippetSender snippets(s, host);
        r.onPump = [&] {
            d.pending = std::max<std::int64_t>(0, d.pending - 4);
            if (r.pumps == 5) {
                files.cancel();     // Esc: no file is going
                snippets.cancel();  // nor a snippet
            }
        };
        const Lease run = r.transport.AcquireLine(Activity::Run, Section::Runlist, {});
        s.BusyFlag = true;
        r.transport.SendToSection(std::string(200, 'r'), Section::Runlist);
        QCOMPARE(d.written, std::string(200, 'r'));
        QCOMPARE(d.discards, 0);
        QVERIFY(!run->ended());
        r.transport.arbiter().release(run);
    }

    // Only the leases on a port that went away end; a file send on another
    // port goes on to its last byte.
    void losingAPortEndsOnlyTheLeasesOnIt() {
        // Terminal is on port 1 and the Runlist on port 2. Losing port 2 partway through a file on
        // port 1 marks port 2 absent but lets the file finish all 40 bytes.
        Rig r;
        r.ports(2);
        r.transport.SectionPort = {2, 1, 1, 1};
        auto& d = r.dev(1);
        Session& s = r.session;
        RigHost host(r);
        FileSender files(s, host);
        QTemporaryDir dir;
        const std::string path = test::WriteTestFile(dir, "f.bin", std::string(40, 'f'));
        r.onPump = [&] {
            if (d.written.size() == 10 && r.dev(2).link) r.dev(2).link->onLost(QStringLiteral("gone"));
        };
        const FileSender::Result result = files.SendFile(path, Section::Terminal);
        QCOMPARE(int(result.outcome), int(FileSender::Outcome::Sent));
        QCOMPARE(d.written, std::string(40, 'f'));
        QVERIFY(!r.transport.PortTable[1].present);

        // The file's own port going away stops it, and says where and why:
        // it goes away between the tenth byte and the eleventh (not inside a
        // byte's send, where a slow machine may also run events).
        d.written.clear();
        r.onPump = nullptr;
        // Losing the file's own port at the progress report for position 11 stops the send: 10
        // bytes counted, outcome Failed, and an end text naming the device and the reason.
        QObject::connect(&files, &FileSender::progress, &files, [&](std::int64_t position) {
            if (position == 11 && d.link) d.link->onLost(QStringLiteral("gone"));
        });
        const FileSender::Result cut = files.SendFile(path, Section::Terminal);
        QCOMPARE(int(cut.outcome), int(FileSender::Outcome::Failed));
        QCOMPARE(cut.bytesSent, std::int64_t(10));
        QCOMPARE(QString::fromStdString(FileSendEndText(cut)),
                 QStringLiteral("File send stopped after 10 of 40 bytes: /dev/fake1 was unplugged"));
    }

    // A key on a line another activity holds is refused and not sent; a key
    // on a line no one holds goes out meanwhile.
    void aKeyGoesOnlyOnALineNoOneHolds() {
        // A transfer lease on the Runlist holds port 1, so a Terminal key there is refused with a
        // reason naming the activity and device, and neither written nor buffered; a Program key
        // on port 2 goes and is buffered.
        Rig r;
        r.ports(2);
        r.transport.SectionPort = {1, 1, 1, 2};  // Terminal on 1 with the transfer, Program on 2
        Session& s = r.session;
        RigHost host(r);
        TerminalBuffers buffers;
        const Lease transfer = r.transport.AcquireLine(Activity::Transfer, Section::Runlist, {});
        std::string why;
        QCOMPARE(int(NotesKeyPress(s, host, buffers, FunctionMode::Terminal, 'k', &why)), int(KeySendResult::Refused));
        QVERIFY2(why.find("a program is being sent to the controller on /dev/fake1") != std::string::npos, why.c_str());
        QVERIFY(r.dev(1).written.empty());
        QVERIFY(buffers.TerminalBuffer.empty());
        QCOMPARE(int(NotesKeyPress(s, host, buffers, FunctionMode::Program, 'p')), int(KeySendResult::Sent));
        QCOMPARE(r.dev(2).written, std::string("p"));
        QCOMPARE(buffers.ProgramBuffer, std::string("p"));
        r.transport.arbiter().release(transfer);
        // Once the transfer's lease is released, the same Terminal key is sent.
        QCOMPARE(int(NotesKeyPress(s, host, buffers, FunctionMode::Terminal, 'k')), int(KeySendResult::Sent));
        QCOMPARE(r.dev(1).written, std::string("k"));
    }

    // A second's delay after each byte used to run events once and then
    // sleep: the window froze for a second a byte.
    void aLongByteDelayKeepsEventsRunning() {
        // Choice 6 with delay 3 is 9600,N and 100000 us a byte. The event pump is cleared and the
        // event wait hook sleeps at most 1 ms, so passing means the delay was spent in many short
        // event waits.
        Rig r;
        r.ports(1, {{1, 6, 3}});  // 9600,N and "0.1s"
        r.transport.setEventPump({});
        int rounds = 0;
        r.transport.setEventWait([&](std::int64_t maxWaitUs) {
            ++rounds;
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(maxWaitUs, 1000)));
        });
        const Lease run = r.transport.AcquireLine(Activity::Run, Section::Runlist, {});
        r.session.BusyFlag = true;
        const auto start = Clock::now();
        r.transport.SendToSection("ab", Section::Runlist);
        const auto took = Micros(Clock::now() - start);
        QCOMPARE(r.dev(1).written, std::string("ab"));
        // Two bytes, each followed by 100 ms in which events ran all along.
        QVERIFY2(took >= 200000, qPrintable(QString::number(took)));
        // 200 ms of waiting at no more than 1 ms a round gives many more than 20 rounds, so this
        // bound holds with room to spare.
        QVERIFY2(rounds >= 20, qPrintable(QString::number(rounds)));
        r.transport.arbiter().release(run);
    }

    void unpacedQueueHoldsAboutFiftyMillisecondsOfTheLine() {
        Rig r;
        // At 9600 baud, 8N1 frames carry 960 bytes a second, so 50 ms is 48 bytes. The queue's
        // peak must stay at or under 48 while draining five bytes a round, and reach at least 40.
        r.ports(1, {{1, 6, 0}});  // 9600 baud: 48 bytes are 50 ms
        auto& d = r.dev(1);
        d.queueWrites = true;
        r.onPump = [&] { d.pending = std::max<std::int64_t>(0, d.pending - 5); };
        r.session.BusyFlag = true;
        r.transport.SendToSection(std::string(300, 'u'), Section::Runlist);
        QCOMPARE(d.written.size(), std::size_t(300));
        QVERIFY2(d.mostPending <= 48, qPrintable(QString::number(d.mostPending)));
        QVERIFY(d.mostPending >= 40);
    }

    // The line holds the first byte (CTS off for good), so the wait for it must run event rounds;
    // after 20 such rounds the hook stops the run and cancels the current lease, well before a
    // two-second drain would end.
    void aByteHeldBackByTheLineLetsEventsRun() {
        Rig r;
        r.ports(1, {{1, 1, 1}});  // 4800,N,Handshake and "1ms"
        auto& d = r.dev(1);
        d.heldDrainLooks = 1 << 30;  // CTS stays off for good
        int pumpsWhileHeld = 0;
        const Lease run = r.transport.AcquireLine(Activity::Run, Section::Runlist, {});
        r.onPump = [&] {
            if (d.written.size() == 1 && d.heldDrainLooks > 0 && ++pumpsWhileHeld == 20) {
                r.session.BusyFlag = false;  // Stop
                r.transport.CancelLease(r.transport.arbiter().current());
            }
        };
        r.session.BusyFlag = true;
        const auto start = Clock::now();
        r.transport.SendToSection("AB", Section::Runlist);
        QCOMPARE(pumpsWhileHeld, 20);
        QVERIFY(Micros(Clock::now() - start) < 1500000);  // not the drain's two seconds
        QCOMPARE(d.written, std::string("A"));
    }

    // At 9600 baud a byte takes 1/960 s, about 1042 us, so with the "1ms" delay the next write
    // comes at least 2042 us later. With the device's byte time set to 0 only the 1000 us delay
    // remains.
    void aByteCountsAsGoneOneCharacterAfterItWasWritten() {
        Rig r;
        r.ports(1, {{1, 6, 1}});  // 9600,N: 1042 microseconds a byte; "1ms"
        r.session.BusyFlag = true;
        r.transport.SendToSection("ab", Section::Terminal);
        const auto& d = r.dev(1);
        QVERIFY(Micros(d.writeTimes[1] - d.writeTimes[0]) >= 1042 + 1000);
        // No line (a pseudo-terminal): the delay alone.
        r.dev(1).byteTimeUs = 0;
        r.transport.SendToSection("cd", Section::Terminal);
        QVERIFY(Micros(d.writeTimes[3] - d.writeTimes[2]) >= 1000);
    }

    // A run's port vanishing mid-send clears BusyFlag and records the device in LostRunPort; a
    // later run on the still-missing port ends the same way at its first send.
    void aRunsPortThatGoesAwayEndsTheRun() {
        Rig r;
        r.ports(1, {{1, 0, 1}});
        r.session.BusyFlag = true;
        r.onPump = [&] {
            if (r.dev(1).written.size() == 2) {
                r.dev(1).openOk = false;
                static_cast<test::FakeLink*>(r.dev(1).link)->vanish();
            }
        };
        r.transport.SendToSection("ABCDEF", Section::Runlist);
        QCOMPARE(r.dev(1).written, std::string("AB"));
        QVERIFY(!r.session.BusyFlag);
        QCOMPARE(QString::fromStdString(r.session.LostRunPort), QStringLiteral("/dev/fake1"));

        // The next run finds it still gone: it ends at its first send.
        r.session.LostRunPort.clear();
        r.session.BusyFlag = true;
        r.onPump = nullptr;
        r.transport.SendToSection("G", Section::Runlist);
        QVERIFY(!r.session.BusyFlag);
        QCOMPARE(QString::fromStdString(r.session.LostRunPort), QStringLiteral("/dev/fake1"));
        // Back before a run starts: the run takes it at once.
        r.session.LostRunPort.clear();
        // The device is back before the next run, so that run's send opens it at once and BusyFlag
        // stays set.
        r.dev(1).openOk = true;
        r.session.BusyFlag = true;
        r.transport.SendToSection("H", Section::Runlist);
        QVERIFY(r.session.BusyFlag);
        QCOMPARE(r.dev(1).written, std::string("ABH"));
    }

    // BusyWait must never return before the time asked, from a short 50 us up to 12 ms.
    void busyWaitWaitsAtLeastTheNominalTime() {
        for (const long long us : {50LL, 1000LL, 12000LL}) {
            const auto start = Clock::now();
            BusyWait(us);
            QVERIFY(Micros(Clock::now() - start) >= us);
        }
    }
};

// QTEST_GUILESS_MAIN runs the suite with a non-GUI application object; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(SerialTransportTest)
#include "serial_transport_test.moc"
