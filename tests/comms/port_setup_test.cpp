// Port Setup without its widgets: the scan (a port gone, a new one, the
// RS232/USB flag), the ticks and Done, the connection list positions.

#include <QtTest>

#include "comms/port_catalogue.h"
#include "comms/port_setup.h"
#include "comms/serial_transport.h"
#include "comms/settings_store.h"
#include "fake_link.h"
#include "fake_machine.h"

using namespace kv3;
using kv3::test::FakeMachine;

namespace {

/// A fake machine with a built-in port and a USB adapter, and a transport
/// started on it with the Runlist on the USB port.
struct Bench {
    FakeMachine machine;
    test::FakeBus bus;
    Session session;
    // The transport opens its devices through the fake bus's factory, so every device the tests
    // look up with dev() is one the transport itself opened.
    SerialTransport transport{session, bus.factory(), LineMode::Caller};
    // The first argument is the settings store; this test passes none, while
    // extraPortsAreAddedOnceAndRemovedByTheirPath passes a real one.
    PortCatalogue catalogue{nullptr, machine.sys(), machine.dev()};

    Bench() {
        // The flag is false for a built-in port, and the scan reports such a port with isRS232
        // true; the adapter below, added with true, is reported with isRS232 false.
        machine.add(QStringLiteral("ttyS0"), false);
        machine.add(QStringLiteral("ttyUSB0"), true, QStringLiteral("usb-Tamrix_IO-if00"));
        // The stored entry {2, 24, 1} gives port 2, the adapter, settings choice 24, which
        // scanMarksGonePortsAbsentAndAppendsNewOnes later sees it reopened with. The table then
        // holds two entries: port 1 at entry 0 and port 2 at entry 1.
        transport.OpenPortsAtStartup(catalogue.candidates(), {{2, 24, 1}});
        // One port number per Section in the order Runlist, Terminal, Snippet, Program, with -1
        // for none: Runlist uses port 2, Terminal and Snippet use port 1, and Program uses
        // nothing.
        transport.SectionPort = {2, 1, 1, -1};
        transport.ConfigureSectionPorts();
    }
    // The adapter is found by its by-id link under the device directory, and the built-in port by
    // its plain device path.
    QString usb() const { return machine.dev() + QStringLiteral("/serial/by-id/usb-Tamrix_IO-if00"); }
    QString builtIn() const { return machine.path(QStringLiteral("ttyS0")); }
    // Dereferences without a check, so the path must be one the bus has a device for.
    test::FakeDevice& dev(const QString& path) { return *bus.device(path); }
};

}  // namespace

class PortSetupTest : public QObject {
    Q_OBJECT

private slots:
    void scanMarksGonePortsAbsentAndAppendsNewOnes() {
        Bench b;
        QCOMPARE(b.transport.PortTable.size(), std::size_t(2));
        // A choice that is not the default, to show that an absent entry keeps it.
        b.transport.PortTable[1].delayChoice = 3;

        // The adapter is pulled and a second built-in port shows up.
        b.dev(b.usb()).openOk = false;
        // The new port has no stored entry, so the scan appends it as port 3 with default choices.
        b.machine.add(QStringLiteral("ttyS1"), false);
        PortSetup setup(b.transport, b.catalogue);
        setup.scan();

        const auto& table = b.transport.PortTable;
        // The absent adapter keeps its row, so the count grows from 2 to 3 and does not stay at 2.
        QCOMPARE(table.size(), std::size_t(3));
        QVERIFY(table[0].present && table[0].isRS232);
        QVERIFY(!table[1].present);
        QVERIFY(!table[1].isRS232);                           // an absent port keeps its flag
        QCOMPARE(table[1].settingsChoice, std::int16_t(24));  // and its choices
        QCOMPARE(table[1].delayChoice, std::int16_t(3));
        // The port that failed to open is left closed and is not held half-open.
        QVERIFY(!b.dev(b.usb()).isOpen);
        QCOMPARE(table[2].portNumber, std::int16_t(3));
        QVERIFY(table[2].present && table[2].isRS232);
        QCOMPARE(table[2].settingsChoice, std::int16_t(0));
        QCOMPARE(table[2].delayChoice, std::int16_t(0));
        // Every present port is open again with its own settings.
        QVERIFY(b.dev(b.builtIn()).isOpen);
        // settingsAtOpen records the settings at each open; back() is the latest, which here is
        // choice 0 for port 1.
        QCOMPARE(b.dev(b.builtIn()).settingsAtOpen.back(), LineSettingsForChoice(0));
        QVERIFY(b.dev(b.machine.path(QStringLiteral("ttyS1"))).isOpen);

        // Plugged back in: present again and opened with its choice.
        b.dev(b.usb()).openOk = true;
        // The same PortSetup scans again. The adapter has a row already, so no fourth entry
        // appears.
        setup.scan();
        QVERIFY(table[1].present);
        QVERIFY(b.dev(b.usb()).isOpen);
        QCOMPARE(b.dev(b.usb()).settingsAtOpen.back(), LineSettingsForChoice(24));
        QCOMPARE(table.size(), std::size_t(3));
    }

    // With exclusive devices, a second open fails while the transport holds the port. The scan
    // must count a port it already holds as present, and must not mark it absent because its own
    // probe was refused.
    void scanProbesPortsTheProgramHolds() {
        Bench b;
        // Real ports are opened by one holder at a time.
        b.dev(b.usb()).exclusive = true;
        b.dev(b.builtIn()).exclusive = true;
        QVERIFY(b.transport.ConfigurePort(0));
        QVERIFY(b.transport.ConfigurePort(1));
        PortSetup setup(b.transport, b.catalogue);
        setup.scan();
        QVERIFY(b.transport.PortTable[0].present);
        QVERIFY(b.transport.PortTable[1].present);
        QVERIFY(b.transport.IsPortOpen(1));
    }

    void doneAppliesTheTicks() {
        Bench b;
        b.transport.SectionPort = {2, 1, 7, -1};  // 7: no such entry
        PortSetup setup(b.transport, b.catalogue);
        // tickedEntry answers with a row of the table, not a port number: port 2 is at row 1 and
        // port 1 at row 0.
        QCOMPARE(setup.tickedEntry(Section::Runlist), 1);
        QCOMPARE(setup.tickedEntry(Section::Terminal), 0);
        // Port number 7 matches no row, so it shows as off, the same as -1.
        QCOMPARE(setup.tickedEntry(Section::Snippet), PortSetup::kOffRow);
        QCOMPARE(setup.tickedEntry(Section::Program), PortSetup::kOffRow);

        setup.tick(Section::Program, 5);  // no such row: ignored
        QCOMPARE(setup.tickedEntry(Section::Program), PortSetup::kOffRow);
        // The Terminal goes off; its port 1 is used by no Section then.
        setup.tick(Section::Terminal, PortSetup::kOffRow);
        setup.tick(Section::Snippet, 1);
        // Closes row 1 by hand so that done() has to reopen the port it ticks.
        b.transport.ClosePort(1);
        QVERIFY(setup.done().empty());
        // Snippet's unknown 7 becomes port 2 from its tick, and Terminal becomes -1.
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{2, -1, 2, -1}));
        // Row 0, port 1, is closed because no Section names port 1 any more.
        QVERIFY(!b.transport.IsPortOpen(0));
        QVERIFY(b.transport.IsPortOpen(1));  // opened because it was closed
    }

    void doneKeepsAPortASectionStillUses() {
        Bench b;
        // Runlist shares port 1 with Terminal, so turning Terminal off must leave the port open.
        b.transport.SectionPort = {1, 1, -1, -1};
        PortSetup setup(b.transport, b.catalogue);
        setup.tick(Section::Terminal, PortSetup::kOffRow);
        QVERIFY(setup.done().empty());
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, -1, -1}));
        QVERIFY(b.transport.IsPortOpen(0));
    }

    void doneNamesPortsThatDoNotOpenAndStillAppliesTheRest() {
        Bench b;
        b.transport.SectionPort = {-1, -1, -1, -1};
        PortSetup setup(b.transport, b.catalogue);
        b.transport.ClosePort(1);
        // Row 1 is closed and its device refuses to open, so done() cannot bring it back.
        b.dev(b.usb()).openOk = false;
        setup.tick(Section::Runlist, 1);
        setup.tick(Section::Terminal, 1);
        setup.tick(Section::Program, 0);
        const std::vector<UnopenedPort> failed = setup.done();
        // The failure is reported once, as port number and path, even though two Sections tick
        // that port.
        QCOMPARE(failed, (std::vector<UnopenedPort>{{2, b.usb()}}));
        // The Sections after the failed one still get their ports.
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{2, 2, -1, 1}));
    }

    void choicesTakeEffectAtOnce() {
        Bench b;
        PortSetup setup(b.transport, b.catalogue);
        // The change reaches the port without done(): the device is reopened with choice 13's
        // settings.
        QVERIFY(setup.setSettingsChoice(1, 13));
        QCOMPARE(b.transport.PortTable[1].settingsChoice, std::int16_t(13));
        QCOMPARE(b.dev(b.usb()).settingsAtOpen.back(), LineSettingsForChoice(13));
        QVERIFY(setup.setDelayChoice(1, 5));
        QCOMPARE(b.transport.PortTable[1].delayChoice, std::int16_t(5));
        // The settings choices run from 0 to 29, and DelayItems has 6 entries, so delays run from
        // 0 to 5. Row 2 does not exist here. Each rejected call returns false and changes nothing.
        QVERIFY(!setup.setSettingsChoice(1, 30));
        QVERIFY(!setup.setDelayChoice(1, 6));
        QVERIFY(!setup.setDelayChoice(2, 0));
        QCOMPARE(b.transport.PortTable[1].settingsChoice, std::int16_t(13));
    }

    void removingAnEntryMovesTheTicksAndTheLostReportsUp() {
        Bench b;
        b.machine.add(QStringLiteral("ttyS1"), false);
        // A temporary PortSetup scans in ttyS1, giving port 3 at row 2.
        PortSetup(b.transport, b.catalogue).scan();
        b.transport.SectionPort = {3, 1, 2, -1};
        // SectionPort is set before this PortSetup is built, and the ticks it reports follow that
        // setting: Runlist on port 3 shows as row 2.
        PortSetup setup(b.transport, b.catalogue);
        QCOMPARE(b.transport.PortTable.size(), std::size_t(3));
        QCOMPARE(setup.tickedEntry(Section::Runlist), 2);

        // The rows below the removed one move up one place. Runlist's tick follows port 3 from row
        // 2 to row 1. Snippet's port 2 is gone, so Snippet turns off.
        setup.removeEntry(1);  // the USB adapter, port 2
        QCOMPARE(b.transport.PortTable.size(), std::size_t(2));
        QCOMPARE(b.transport.PortTable[1].portNumber, std::int16_t(3));
        QVERIFY(!b.dev(b.usb()).isOpen);
        QCOMPARE(setup.tickedEntry(Section::Runlist), 1);
        QCOMPARE(setup.tickedEntry(Section::Terminal), 0);
        QCOMPARE(setup.tickedEntry(Section::Snippet), PortSetup::kOffRow);
        QCOMPARE(setup.tickedEntry(Section::Program), PortSetup::kOffRow);

        // Port 3, now entry 1, reports its own loss.
        test::FakeDevice& s1 = b.dev(b.machine.path(QStringLiteral("ttyS1")));
        QVERIFY(s1.link);
        // The loss must land on row 1, where port 3 now sits, and not on row 0 or on its old row
        // 2.
        s1.link->vanish();
        QVERIFY(!b.transport.PortTable[1].present);
        QVERIFY(b.transport.PortTable[0].present);

        setup.removeEntry(7);  // no such entry
        QCOMPARE(b.transport.PortTable.size(), std::size_t(2));
        QCOMPARE(setup.done(), std::vector<UnopenedPort>{});
        // Snippet ends at -1 because its port was removed, and Terminal keeps port 1.
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{3, 1, -1, -1}));
    }

    void extraPortsAreAddedOnceAndRemovedByTheirPath() {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("k.ini")));
        PortCatalogue catalogue(&store, dir.filePath(QStringLiteral("sys")), dir.filePath(QStringLiteral("dev")));
        const QString a = dir.filePath(QStringLiteral("a"));
        QVERIFY(catalogue.addExtraPort(a));
        // x/../a resolves to the same path as a, so it counts as a duplicate.
        QVERIFY(!catalogue.addExtraPort(dir.filePath(QStringLiteral("x/../a"))));
        QVERIFY(catalogue.addExtraPort(QStringLiteral("/tmp/b")));
        QCOMPARE(catalogue.storedExtraPorts(), (QStringList{a, QStringLiteral("/tmp/b")}));
        // Extra ports are stored as one string, joined by ':', under key extraports in group
        // ports.
        QCOMPARE(store.readString(QStringLiteral("ports"), QStringLiteral("extraports"), {}),
                 a + QStringLiteral(":/tmp/b"));
        QVERIFY(catalogue.removeExtraPort(a));
        // The second removal finds nothing and returns false.
        QVERIFY(!catalogue.removeExtraPort(a));
        QCOMPARE(catalogue.storedExtraPorts(), QStringList{QStringLiteral("/tmp/b")});
    }

    void connectionListPositions() {
        const auto usb = PortSetup::ConnectionItems(false);
        const auto rs232 = PortSetup::ConnectionItems(true);
        // The USB list has one more item than the RS232 list: a first item ahead of the 30 line
        // settings.
        QCOMPARE(usb.size(), std::size_t(31));
        QCOMPARE(rs232.size(), std::size_t(30));
        QCOMPARE(QString::fromStdString(usb[0]), QStringLiteral("Via Tamrix device"));
        QCOMPARE(QString::fromStdString(usb[1]), QStringLiteral("4800,N,No handshake"));
        QCOMPARE(QString::fromStdString(rs232[0]), QStringLiteral("4800,N,No handshake"));
        QCOMPARE(QString::fromStdString(rs232[29]), QStringLiteral("115200,E,Handshake"));
        struct Case {
            int choice;
            bool rs232;
            int position;
        };
        // On USB, position = choice + 1, and choice -1 sits at position 0 on the extra first item.
        // On RS232, position = choice; for example, choice 29 is at 29 on RS232 and at 30 on USB.
        // Each pair must map both ways.
        for (const Case& c : {Case{0, false, 1}, Case{0, true, 0}, Case{-1, false, 0}, Case{29, false, 30},
                              Case{29, true, 29}, Case{7, true, 7}}) {
            QCOMPARE(PortSetup::ConnectionPosition(c.choice, c.rs232), c.position);
            QCOMPARE(PortSetup::SettingsChoiceAt(c.position, c.rs232), c.choice);
        }
        // RS232 has no item for choice -1, so its position is -1.
        QCOMPARE(PortSetup::ConnectionPosition(-1, true), -1);
        // A position past the end of either list gives -2, which is kept apart from the -1 choice.
        QCOMPARE(PortSetup::SettingsChoiceAt(30, true), -2);
        QCOMPARE(PortSetup::SettingsChoiceAt(31, false), -2);
        QCOMPARE(PortSetup::DelayItems().size(), std::size_t(6));
    }
};

QTEST_GUILESS_MAIN(PortSetupTest)
#include "port_setup_test.moc"
