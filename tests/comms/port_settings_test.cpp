/*
 * Checks the settings layer and the port catalogue that sit between stored configuration and the
 * serial transport. SettingsStore reads and writes an INI file and returns defaults for absent or
 * unreadable values. ReadPortSettings and WritePortSettings map the four section ports and the
 * per-port choices to keys in its ports group. PortCatalogue lists devices from a sysfs tree and a
 * dev tree, which FakeMachine builds per test, and keeps each device's number stable across runs
 * by storing it in the same settings. OpenPortsFromSettings and SavePortSettings carry those
 * numbers into and out of a SerialTransport, and init clears the extra-ports variable before every
 * test.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "comms/port_catalogue.h"
#include "comms/port_settings.h"
#include "comms/settings_store.h"
#include "fake_link.h"
#include "fake_machine.h"
#include "pty_pair.h"

using namespace kv3;

using kv3::test::FakeMachine;
using kv3::test::Touch;

class PortSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function. Tests that set the variable also clear it, but one that
    // fails before reaching that line would otherwise leave it set for the next test.
    void init() { qunsetenv("KELVORA3_EXTRA_PORTS"); }

    // Absent keys give the default. Values written by one store are flushed by sync and then read
    // back by a fresh store over the same file.
    void storeReadsWithDefaultsAndBooleansAsText() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("k.ini"));
        {
            SettingsStore s(ini);
            QCOMPARE(s.readInt(QStringLiteral("ports"), QStringLiteral("portbaud3"), -1), -1);
            QCOMPARE(s.readBool(QStringLiteral("Misc"), QStringLiteral("Txhex"), false), false);
            s.writeBool(QStringLiteral("Misc"), QStringLiteral("Txhex"), true);
            s.writeString(QStringLiteral("Misc"), QStringLiteral("odd"), QStringLiteral("12abc"));
            s.writeString(QStringLiteral("Misc"), QStringLiteral("list"), QStringLiteral("a,b"));
            s.writeString(QStringLiteral("Misc"), QStringLiteral("junk"), QStringLiteral("maybe"));
            QVERIFY(s.sync());
        }
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Booleans are stored as the text True; this is checked in the raw file rather than
        // through readBool.
        QVERIFY(f.readAll().contains("Txhex=True"));
        SettingsStore s(ini);
        QCOMPARE(s.readBool(QStringLiteral("Misc"), QStringLiteral("Txhex"), false), true);
        // readInt takes the leading digits of "12abc" and returns 12. "maybe" has no leading
        // digits, so readInt falls back to 7 and readBool keeps its default of true.
        QCOMPARE(s.readInt(QStringLiteral("Misc"), QStringLiteral("odd"), 0), 12);
        // A value containing a comma comes back as the single string "a,b", not split into a list.
        QCOMPARE(s.readString(QStringLiteral("Misc"), QStringLiteral("list"), {}), QStringLiteral("a,b"));
        QCOMPARE(s.readBool(QStringLiteral("Misc"), QStringLiteral("junk"), true), true);
        QCOMPARE(s.readInt(QStringLiteral("Misc"), QStringLiteral("junk"), 7), 7);
    }

    void userStoreIsKelvora3IniUnderTheUserConfigPath() {
        QTemporaryDir dir;
        // QSettings::setPath is process-wide, so every later default SettingsStore in this run
        // also resolves under this folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        SettingsStore s;
        QVERIFY2(s.fileName().startsWith(dir.path()), qPrintable(s.fileName()));
        QVERIFY(s.fileName().endsWith(QStringLiteral("Kelvora3/Kelvora3.ini")));
    }

    void defaultsWhenNothingIsStored() {
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("k.ini")));
        const PortSettings p = ReadPortSettings(s);
        // With an empty file, each of the four section ports reads 1 and no per-port choice is
        // stored.
        QCOMPARE(p.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, 1}));
        QVERIFY(p.stored.empty());
    }

    void portKeysRoundTrip() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("k.ini"));
        std::vector<PortAssignment> table(3);
        table[0].portNumber = 4;
        table[0].settingsChoice = 13;
        table[0].delayChoice = 2;
        table[1].portNumber = 1;
        table[1].settingsChoice = 0;
        table[1].delayChoice = 5;
        table[2].portNumber = 200;
        table[2].settingsChoice = kViaTamrixChoice;  // a slow module behind the controller
        table[2].delayChoice = 3;
        {
            SettingsStore s(ini);
            // The four section values are written as given, -1 included. The table supplies a baud
            // choice and a delay choice for each port number.
            WritePortSettings(s, {4, -1, 1, 200}, table);
            QVERIFY(s.sync());
        }
        SettingsStore s(ini);
        // Each of the four port-type keys is written as "0", whatever the section values are.
        for (const char* key : {"listporttype", "termporttype", "snipporttype", "progporttype"})
            QCOMPARE(s.readString(QStringLiteral("ports"), QString::fromLatin1(key), {}), QStringLiteral("0"));
        // Per-port keys are named by port number, not by row. Row 0 holds port 4, so its choice 13
        // goes to portbaud4.
        QCOMPARE(s.readString(QStringLiteral("ports"), QStringLiteral("portbaud4"), {}), QStringLiteral("13"));
        const PortSettings p = ReadPortSettings(s);
        QCOMPARE(p.SectionPort, (std::array<std::int16_t, 4>{4, -1, 1, 200}));
        // Stored choices come back sorted by port number (1, 4, 200), although the table listed
        // them as 4, 1, 200.
        QCOMPARE(p.stored, (std::vector<StoredPortChoice>{{1, 0, 5}, {4, 13, 2}, {200, kViaTamrixChoice, 3}}));
    }

    // Only a key that is missing or not a number is "nothing stored"; -1 is
    // "Via Tamrix device", also in files an older version wrote.
    void viaTamrixReadsBackButNothingStoredDoesNot() {
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("k.ini")));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portbaud2"), QStringLiteral("-1"));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portdelay2"), QStringLiteral("4"));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portbaud3"), QStringLiteral("fast"));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portdelay3"), QStringLiteral("2"));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portdelay5"), QStringLiteral("2"));
        // Port 2's -1 reads back as kViaTamrixChoice, with its delay of 4. Port 3's "fast" is not
        // a number, so that port is dropped even though it has a delay. Port 5 has a delay but no
        // baud key, so it is dropped too.
        QCOMPARE(ReadPortSettings(s).stored, (std::vector<StoredPortChoice>{{2, kViaTamrixChoice, 4}}));
    }

    void delayWithoutItsKeyReadsAsMinusOne() {
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("k.ini")));
        s.writeString(QStringLiteral("ports"), QStringLiteral("portbaud9"), QStringLiteral("7"));
        // A baud key on its own is enough for an entry; the missing delay is returned as -1.
        QCOMPARE(ReadPortSettings(s).stored, (std::vector<StoredPortChoice>{{9, 7, -1}}));
    }

    void usbIsToldFromSysfs() {
        FakeMachine m;
        m.add(QStringLiteral("ttyS0"), false);
        m.add(QStringLiteral("ttyUSB0"), true, QStringLiteral("usb-FTDI_FT232R-if00-port0"));
        // IsUsbPort decides from the sysfs tree: ttyUSB0 and its by-id link are USB, ttyS0 is not.
        // A path outside the fake dev tree, or one absent from sysfs, is never USB.
        QVERIFY(!IsUsbPort(m.dev() + QStringLiteral("/ttyS0"), m.sys()));
        QVERIFY(IsUsbPort(m.dev() + QStringLiteral("/ttyUSB0"), m.sys()));
        QVERIFY(IsUsbPort(m.dev() + QStringLiteral("/serial/by-id/usb-FTDI_FT232R-if00-port0"), m.sys()));
        QVERIFY(!IsUsbPort(QStringLiteral("/dev/pts/3"), m.sys()));
        QVERIFY(!IsUsbPort(m.dev() + QStringLiteral("/ttyS9"), m.sys()));  // not in sysfs at all
    }

    void numbersStickAcrossRunsAndPlugOrder() {
        FakeMachine m;
        QTemporaryDir conf;
        const QString ini = conf.filePath(QStringLiteral("k.ini"));
        m.add(QStringLiteral("ttyS1"), false);
        m.add(QStringLiteral("ttyS0"), false);
        m.add(QStringLiteral("ttyACM0"), true);
        m.add(QStringLiteral("ttyUSB0"), true, QStringLiteral("usb-FTDI_A-if00-port0"));
        {
            SettingsStore s(ini);
            PortCatalogue c(&s, m.sys(), m.dev());
            // The ports were added in the order S1, S0, ACM0, USB0 but still come back sorted, and
            // numbers follow that listing, so the USB adapter gets 4.
            const auto ports = c.scan(255);
            QCOMPARE(ports.size(), std::size_t(4));
            // Built-in ports first, then USB, each in natural name order.
            QCOMPARE(ports[0].systemDevice, m.dev() + QStringLiteral("/ttyS0"));
            QCOMPARE(ports[1].systemDevice, m.dev() + QStringLiteral("/ttyS1"));
            QCOMPARE(ports[2].systemDevice, m.dev() + QStringLiteral("/ttyACM0"));
            QCOMPARE(ports[3].portNumber, std::int16_t(4));
            // A port with a by-id link is listed under that link, which survives re-plugging,
            // while systemDevice keeps the kernel node.
            QCOMPARE(ports[3].device, m.dev() + QStringLiteral("/serial/by-id/usb-FTDI_A-if00-port0"));
            QVERIFY(ports[3].usb && !ports[0].usb);
            QVERIFY(s.sync());
        }
        // Next run: the adapter was re-plugged and came up as ttyUSB1, the ACM
        // board is unplugged and a new adapter took ttyUSB0.
        m.remove(QStringLiteral("ttyUSB0"));
        QFile::remove(m.dev() + QStringLiteral("/serial/by-id/usb-FTDI_A-if00-port0"));
        m.remove(QStringLiteral("ttyACM0"));
        m.add(QStringLiteral("ttyUSB1"), true, QStringLiteral("usb-FTDI_A-if00-port0"));
        m.add(QStringLiteral("ttyUSB0"), true, QStringLiteral("usb-Prolific_B-if00-port0"));
        SettingsStore s(ini);
        PortCatalogue c(&s, m.sys(), m.dev());
        const auto ports = c.scan(255);
        QCOMPARE(ports.size(), std::size_t(4));
        // The adapter is recognised by its by-id name, which now points at ttyUSB1, and keeps
        // number 4. The new adapter takes 5, because 3 still belongs to the absent ACM board, as
        // deviceOf(3) confirms.
        QCOMPARE(ports[2].portNumber, std::int16_t(4));
        QCOMPARE(ports[2].systemDevice, m.dev() + QStringLiteral("/ttyUSB1"));
        QCOMPARE(ports[3].portNumber, std::int16_t(5));  // 3 stays the ACM board's
        QCOMPARE(ports[3].device, m.dev() + QStringLiteral("/serial/by-id/usb-Prolific_B-if00-port0"));
        QCOMPARE(c.deviceOf(3), m.dev() + QStringLiteral("/ttyACM0"));
        QCOMPARE(c.candidates(4).size(), std::size_t(3));
    }

    // A bench that has seen sixteen adapters still gives a new one a row:
    // it takes the number of the one gone longest.
    void aNewDeviceTakesTheNumberOfTheOneAbsentLongest() {
        FakeMachine m;
        QTemporaryDir conf;
        const QString ini = conf.filePath(QStringLiteral("k.ini"));
        const auto name = [](int i) { return QStringLiteral("ttyUSB%1").arg(i); };
        const auto id = [](int i) { return QStringLiteral("usb-Maker_A%1-if00-port0").arg(i); };
        const auto byId = [&](int i) { return m.dev() + QStringLiteral("/serial/by-id/") + id(i); };
        const auto unplug = [&](int i) {
            m.remove(name(i));
            QFile::remove(byId(i));
        };
        std::int64_t clock = 1000;
        {
            SettingsStore s(ini);
            PortCatalogue c(&s, m.sys(), m.dev());
            // The catalogue reads the time through this function. The lambda holds clock by
            // reference, so the assignments below change what the next scan records.
            c.setClock([&] { return clock; });
            // Sixteen adapters, one at a time; adapter 1 is seen first, 16 last.
            for (int i = 1; i <= 16; ++i) {
                ++clock;
                m.add(name(i), true, id(i));
                const auto ports = c.scan();
                QCOMPARE(ports.size(), std::size_t(1));
                QCOMPARE(ports[0].portNumber, std::int16_t(i));
                unplug(i);
            }
            // lastSeen stores the clock value of the scan that saw each device, so adapter i is
            // recorded at 1000 + i.
            QCOMPARE(c.lastSeen(1), std::int64_t(1001));
            QCOMPARE(c.lastSeen(16), std::int64_t(1016));
            QVERIFY(s.sync());
        }
        // Next program run: adapter 1 is back, two new ones come with it.
        clock = 2000;
        m.add(name(1), true, id(1));
        m.add(name(17), true, id(17));
        m.add(name(18), true, id(18));
        {
            SettingsStore s(ini);
            PortCatalogue c(&s, m.sys(), m.dev());
            c.setClock([&] { return clock; });
            QCOMPARE(c.lastSeen(2), std::int64_t(1002));  // remembered across runs
            const auto ports = c.scan();
            QCOMPARE(ports.size(), std::size_t(3));
            // Adapter 1 is back and keeps number 1. Adapter 17 gets 2, because adapter 2, last
            // seen at 1002, has been gone longest; adapter 18 then takes 3, last seen at 1003.
            QCOMPARE(ports[0].device, byId(1));  // present: keeps its number
            QCOMPARE(ports[0].portNumber, std::int16_t(1));
            QVERIFY(!ports[0].reused);
            QCOMPARE(ports[1].device, byId(17));
            QCOMPARE(ports[1].portNumber, std::int16_t(2));
            // reused marks that the number had belonged to another device, whose stored choices do
            // not apply to this one.
            QVERIFY(ports[1].reused);  // adapter 2's choices are not this one's
            QCOMPARE(ports[2].device, byId(18));
            QCOMPARE(ports[2].portNumber, std::int16_t(3));
            // Reassigning a number resets its time to this scan's 2000, which is why 2 and 3 are
            // not chosen next.
            QCOMPARE(c.lastSeen(2), std::int64_t(2000));
            QVERIFY(s.sync());
        }
        // Adapter 2 returns after its number went to another: it is a new
        // device now, and the longest absent is adapter 4.
        clock = 3000;
        m.add(name(2), true, id(2));
        SettingsStore s(ini);
        PortCatalogue c(&s, m.sys(), m.dev());
        c.setClock([&] { return clock; });
        const auto ports = c.scan();
        QCOMPARE(ports.size(), std::size_t(4));
        // All four adapters are present, so four ports are listed. Adapter 2 is treated as new; of
        // the numbers not in use, 4 was last seen at 1004 and is the oldest, since 5 to 16 were
        // seen later.
        QCOMPARE(ports[3].device, byId(2));
        QCOMPARE(ports[3].portNumber, std::int16_t(4));
        // Number 2 stays with adapter 17 from the previous run.
        QCOMPARE(c.deviceOf(2), byId(17));
    }

    void startUpAndExitThroughTheSettings() {
        FakeMachine m;
        m.add(QStringLiteral("ttyS0"), false);
        m.add(QStringLiteral("ttyUSB0"), true, QStringLiteral("usb-Tamrix_IO-if00"));
        QTemporaryDir conf;
        const QString ini = conf.filePath(QStringLiteral("k.ini"));
        {
            SettingsStore s(ini);
            // The list section points to port 2, the USB adapter. The term section points to 7,
            // which no present device has.
            s.writeInt(QStringLiteral("ports"), QStringLiteral("listserialport"), 2);
            s.writeInt(QStringLiteral("ports"), QStringLiteral("termserialport"), 7);  // gone since
            s.writeInt(QStringLiteral("ports"), QStringLiteral("portbaud2"), 24);
            s.writeInt(QStringLiteral("ports"), QStringLiteral("portdelay2"), 3);
        }
        SettingsStore s(ini);
        PortCatalogue catalogue(&s, m.sys(), m.dev());
        Session session;
        test::FakeBus bus;
        // The transport opens devices through the bus's factory, so each opened device records the
        // line settings it received.
        SerialTransport transport(session, bus.factory(), LineMode::Caller);
        OpenPortsFromSettings(s, catalogue, transport);
        QCOMPARE(transport.PortTable.size(), std::size_t(2));
        // The list section keeps 2 and the term section drops to -1 because port 7 is not present.
        // The two sections with nothing stored keep the default of 1.
        QCOMPARE(transport.SectionPort, (std::array<std::int16_t, 4>{2, -1, 1, 1}));
        const QString usb = m.dev() + QStringLiteral("/serial/by-id/usb-Tamrix_IO-if00");
        QCOMPARE(transport.PortTable[1].device, usb);
        // The built-in port offers no "Via Tamrix device"; the USB one does.
        QVERIFY(transport.PortTable[0].isRS232);
        QVERIFY(!transport.PortTable[1].isRS232);
        // Port 2's stored choice 24 is applied when the device is opened, as the last settings
        // recorded at open show.
        QCOMPARE(bus.device(usb)->settingsAtOpen.back(), (LineSettings{115200, Parity::None, false}));
        QCOMPARE(transport.PortTable[1].delayChoice, std::int16_t(3));

        SavePortSettings(s, transport);
        QVERIFY(s.sync());
        SettingsStore again(ini);
        // Saving writes back the transport's values. The dropped term section stays -1, the
        // built-in port 1, which had no stored baud, gets 0, and port 2 keeps its delay of 3.
        QCOMPARE(again.readInt(QStringLiteral("ports"), QStringLiteral("termserialport"), 0), -1);
        QCOMPARE(again.readInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), -1), 0);
        QCOMPARE(again.readInt(QStringLiteral("ports"), QStringLiteral("portdelay2"), -1), 3);
    }

    // Runs on this machine: a pseudo-terminal path given only through the environment is listed,
    // even with no settings store at all.
    void thisMachineListsASocatLinkGivenInTheEnvironment() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        qputenv("KELVORA3_EXTRA_PORTS", pair.near().toLocal8Bit());
        PortCatalogue catalogue(nullptr);
        const auto ports = catalogue.scan(255);
        // The variable is cleared before the checks, so a failing QVERIFY cannot leave it set.
        qunsetenv("KELVORA3_EXTRA_PORTS");
        const auto it =
            std::find_if(ports.begin(), ports.end(), [&](const CataloguedPort& p) { return p.device == pair.near(); });
        QVERIFY(it != ports.end());
        QVERIFY(!it->usb);  // a pseudo-terminal
        QVERIFY(it->systemDevice.startsWith(QStringLiteral("/dev/pts/")));
        // deviceOf maps the assigned number back to the path as given, not to the /dev/pts node
        // behind it.
        QCOMPARE(catalogue.deviceOf(it->portNumber), pair.near());
    }

    void extraPortsFromSettingAndEnvironment() {
        FakeMachine m;
        m.add(QStringLiteral("ttyS0"), false);
        QTemporaryDir conf;
        SettingsStore s(conf.filePath(QStringLiteral("k.ini")));
        const QString a = m.dir.filePath(QStringLiteral("links/a"));
        const QString b = m.dir.filePath(QStringLiteral("links/b"));
        Touch(a);
        Touch(b);
        PortCatalogue c(&s, m.sys(), m.dev());
        c.setExtraPorts({b});
        qputenv("KELVORA3_EXTRA_PORTS",
                (a + QStringLiteral(":") + m.dir.filePath(QStringLiteral("links/missing"))).toLocal8Bit());
        // The stored list comes first, followed by the colon-separated environment entries in
        // order, including a path that does not exist.
        QCOMPARE(c.extraPorts(), (QStringList{b, a, m.dir.filePath(QStringLiteral("links/missing"))}));
        const auto ports = c.scan();
        // Only paths that exist are listed, so links/missing adds no port. The result is ttyS0,
        // then b, then a, numbered 1 to 3.
        QCOMPARE(ports.size(), std::size_t(3));
        QCOMPARE(ports[1].device, b);
        QCOMPARE(ports[2].device, a);
        QCOMPARE(ports[2].portNumber, std::int16_t(3));
        QVERIFY(!ports[2].usb);
        qunsetenv("KELVORA3_EXTRA_PORTS");
    }

    // Port URLs in either list are listed whether or not anything answers,
    // numbered after the paths given before them, and kept as written.
    void extraPortUrlsAreListedAndKeptAsWritten() {
        FakeMachine m;
        m.add(QStringLiteral("ttyS0"), false);
        QTemporaryDir conf;
        SettingsStore s(conf.filePath(QStringLiteral("k.ini")));
        const QString a = m.dir.filePath(QStringLiteral("links/a"));
        Touch(a);
        PortCatalogue c(&s, m.sys(), m.dev());
        c.setExtraPorts({QStringLiteral("rfc2217://bench-pc:4001")});
        // The variable is split on colons, yet the URL keeps its own colons, and the second copy
        // of a is dropped, as extraPorts shows.
        qputenv("KELVORA3_EXTRA_PORTS", (a + QStringLiteral(":tcp://127.0.0.1:9:") + a).toLocal8Bit());
        QCOMPARE(c.extraPorts(),
                 (QStringList{QStringLiteral("rfc2217://bench-pc:4001"), a, QStringLiteral("tcp://127.0.0.1:9")}));
        const auto ports = c.scan();
        qunsetenv("KELVORA3_EXTRA_PORTS");
        QCOMPARE(ports.size(), std::size_t(4));
        QCOMPARE(ports[1].device, QStringLiteral("rfc2217://bench-pc:4001"));
        // A URL has no node behind it, so its systemDevice is the URL itself.
        QCOMPARE(ports[1].systemDevice, ports[1].device);
        QCOMPARE(ports[2].device, a);
        QCOMPARE(ports[3].device, QStringLiteral("tcp://127.0.0.1:9"));
        // The URL is listed even though nothing listens at that address, and it is numbered after
        // the paths that come before it.
        QCOMPARE(ports[3].portNumber, std::int16_t(4));
        QVERIFY(!ports[1].usb && !ports[3].usb);

        QVERIFY(c.addExtraPort(QStringLiteral("tcp://10.0.0.5:2001")));
        // The same URL with a leading space is refused as already present.
        QVERIFY(!c.addExtraPort(QStringLiteral(" tcp://10.0.0.5:2001")));
        // storedExtraPorts holds only the stored list, never the environment entries.
        QCOMPARE(c.storedExtraPorts(),
                 (QStringList{QStringLiteral("rfc2217://bench-pc:4001"), QStringLiteral("tcp://10.0.0.5:2001")}));
        QVERIFY(c.removeExtraPort(QStringLiteral("rfc2217://bench-pc:4001")));
        QCOMPARE(c.storedExtraPorts(), QStringList{QStringLiteral("tcp://10.0.0.5:2001")});
        // The stored list is written as text to the extraports key in the ports group.
        QCOMPARE(s.readString(QStringLiteral("ports"), QStringLiteral("extraports"), QString()),
                 QStringLiteral("tcp://10.0.0.5:2001"));
    }
};

QTEST_GUILESS_MAIN(PortSettingsTest)
#include "port_settings_test.moc"
