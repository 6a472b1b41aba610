// The USB I/O controller setup: the mode table, the USB port list, the exact
// characters at 115200 baud over a pty pair, a port that cannot be opened,
// and the program's ports closed during the setup and reopened after it.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "comms/port_catalogue.h"
#include "comms/serial_transport.h"
#include "comms/usb_setup.h"
#include "fake_link.h"
#include "fake_machine.h"
#include "pty_pair.h"

using namespace kv3;

namespace {

/// A link that notes the settings it was opened with and its closing, and
/// passes everything on to the real one.
struct LinkLog {
    // Settings read at each successful open, and the number of closes of a link that was open.
    std::vector<LineSettings> openedWith;
    int closes = 0;
};

// Forwards every call to the real link and logs successful opens and effective closes.
class LoggingLink final : public SerialLink {
public:
    LoggingLink(std::unique_ptr<SerialLink> inner, LinkLog& log) : m_inner(std::move(inner)), m_log(log) {}
    QString device() const override { return m_inner->device(); }
    bool open(OpenFailure* why, QString* message) override {
        const bool ok = m_inner->open(why, message);
        // Settings are read after the open succeeds, so the log holds what the link had when
        // opened.
        if (ok) m_log.openedWith.push_back(m_inner->lineSettings());
        return ok;
    }
    void close() override {
        // Counted only when open, so closing a link that is already closed is not counted; the
        // firmware test expects exactly one close.
        if (m_inner->isOpen()) ++m_log.closes;
        m_inner->close();
    }
    bool isOpen() const override { return m_inner->isOpen(); }
    void setLineSettings(const LineSettings& s) override { m_inner->setLineSettings(s); }
    LineSettings lineSettings() const override { return m_inner->lineSettings(); }
    bool writeByte(std::uint8_t byte) override { return m_inner->writeByte(byte); }
    bool drain() override { return m_inner->drain(); }
    std::int64_t pendingOutput() const override { return m_inner->pendingOutput(); }
    bool ctsHolding() override { return m_inner->ctsHolding(); }

private:
    std::unique_ptr<SerialLink> m_inner;
    LinkLog& m_log;
};

// Creates an empty file and returns whether it could be opened; QFile closes it when f goes away.
bool Touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

}  // namespace

class UsbSetupTest : public QObject {
    Q_OBJECT
private slots:
    void fourteenModes_data();
    void fourteenModes();
    void findMode_data();
    void findMode();
    void portNumberOfItem();
    void portListHoldsOpenableUsbPorts();
    void portListWithoutUsbPortsIsNone();
    void queryFirmwareOverPty();
    void codeGoesOutOneCharacterAtATime();
    void unopenablePortIsReported();
    void programPortsReopenAfterTheSetup();
    void portListFindsThePortTheProgramHolds();
};

void UsbSetupTest::fourteenModes_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("code");
    const char* rows[][2] = {
        {"CMOS Async 9600", "CTRLALTSHIFTA"},   {"CMOS Async 19200", "CTRLALTSHIFTB"},
        {"CMOS Async 38400", "CTRLALTSHIFTC"},  {"RS232 Async 9600", "CTRLALTSHIFTD"},
        {"RS232 Async 19200", "CTRLALTSHIFTE"}, {"RS232 Async 38400", "CTRLALTSHIFTF"},
        {"RS485 Async 9600", "CTRLALTSHIFTJ"},  {"RS485 Async 19200", "CTRLALTSHIFTK"},
        {"RS485 Async 38400", "CTRLALTSHIFTL"}, {"SPI rising clock", "CTRLALTSHIFTM"},
        {"SPI falling clock", "CTRLALTSHIFTN"}, {"Parallel M68", "CTRLALTSHIFTW"},
        {"Parallel i80", "CTRLALTSHIFTV"},      {"Query firmware version", "CTRLALTSHIFT?"},
    };
    // The table is checked row by row in this order; row 13 is the firmware query.
    for (int i = 0; i < 14; ++i)
        QTest::addRow("%d", i) << i << QString::fromLatin1(rows[i][0]) << QString::fromLatin1(rows[i][1]);
}

void UsbSetupTest::fourteenModes() {
    QFETCH(int, row);
    QFETCH(QString, caption);
    QFETCH(QString, code);
    // Exactly 14 modes.
    QCOMPARE(InterfaceModes().size(), std::size_t{14});
    const InterfaceMode& mode = InterfaceModes().at(static_cast<std::size_t>(row));
    QCOMPARE(QString::fromStdString(mode.caption), caption);
    QCOMPARE(QString::fromStdString(mode.code), code);
}

void UsbSetupTest::findMode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    // A row number from 0 to 13 or a caption in any case finds the mode; a code, empty text, a
    // number past the end or a negative gives -1.
    QTest::newRow("first number") << QStringLiteral("0") << 0;
    QTest::newRow("last number") << QStringLiteral("13") << 13;
    QTest::newRow("past the end") << QStringLiteral("14") << -1;
    QTest::newRow("caption") << QStringLiteral("Parallel i80") << 12;
    QTest::newRow("caption any case") << QStringLiteral("query FIRMWARE version") << 13;
    QTest::newRow("code is no caption") << QStringLiteral("CTRLALTSHIFTA") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("signed") << QStringLiteral("-1") << -1;
}

void UsbSetupTest::findMode() {
    QFETCH(QString, text);
    QFETCH(int, row);
    QCOMPARE(FindInterfaceMode(text.toStdString()), row);
}

void UsbSetupTest::portNumberOfItem() {
    // The number after "COM"; "None" or "COM" with no digits gives 0.
    QCOMPARE(PortNumberOfItem(QStringLiteral("COM12")), 12);
    QCOMPARE(PortNumberOfItem(QStringLiteral("COM3")), 3);
    QCOMPARE(PortNumberOfItem(QStringLiteral("COM255")), 255);
    QCOMPARE(PortNumberOfItem(QStringLiteral("None")), 0);
    QCOMPARE(PortNumberOfItem(QStringLiteral("COM")), 0);
}

void UsbSetupTest::portListHoldsOpenableUsbPorts() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    // Builds a fake sys and dev tree: each tty's device link points into a platform path or a usb
    // path.
    QVERIFY(dir.mkpath(QStringLiteral("dev")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/ttyS0")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/ttyUSB0")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/ttyACM1")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/devices/platform/serial8250")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/devices/pci0/usb1/1-1/1-1:1.0")));
    QVERIFY(dir.mkpath(QStringLiteral("sys/devices/pci0/usb2/2-1/2-1:1.0")));
    for (const char* name : {"ttyS0", "ttyUSB0", "ttyACM1"})
        QVERIFY(Touch(root.filePath(QStringLiteral("dev/") + QLatin1String(name))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("sys/devices/platform/serial8250")),
                        root.filePath(QStringLiteral("sys/class/tty/ttyS0/device"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("sys/devices/pci0/usb1/1-1/1-1:1.0")),
                        root.filePath(QStringLiteral("sys/class/tty/ttyUSB0/device"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("sys/devices/pci0/usb2/2-1/2-1:1.0")),
                        root.filePath(QStringLiteral("sys/class/tty/ttyACM1/device"))));

    test::FakeBus bus;
    // ttyACM1 cannot be opened, as if unplugged after the scan.
    bus.device(root.filePath(QStringLiteral("dev/ttyACM1")))->openOk = false;  // unplugged since the scan
    PortCatalogue catalogue(nullptr, root.filePath(QStringLiteral("sys")), root.filePath(QStringLiteral("dev")));
    const std::vector<UsbPortItem> items = UsbPortList(catalogue, bus.factory());

    // ttyS0 is built in (number 1, not listed); ttyACM1 (2) cannot be opened.
    QCOMPARE(items.size(), std::size_t{1});
    // With ttyS0 as 1 and ttyACM1 as 2, ttyUSB0 is number 3, shown as COM3.
    QCOMPARE(items[0].caption, QStringLiteral("COM3"));
    QCOMPARE(items[0].portNumber, 3);
    QCOMPARE(items[0].device, root.filePath(QStringLiteral("dev/ttyUSB0")));
}

void UsbSetupTest::portListWithoutUsbPortsIsNone() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("dev")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("sys")));
    PortCatalogue catalogue(nullptr, root.filePath(QStringLiteral("sys")), root.filePath(QStringLiteral("dev")));
    test::FakeBus bus;
    const std::vector<UsbPortItem> items = UsbPortList(catalogue, bus.factory());
    // With no USB port the list is one "None" item numbered 0, and sending to its device fails
    // with a message.
    QCOMPARE(items.size(), std::size_t{1});
    QCOMPARE(items[0].caption, QStringLiteral("None"));
    QCOMPARE(items[0].portNumber, 0);

    UsbSetup setup(nullptr, bus.factory());
    const UsbSetup::SendResult r = setup.send(items[0].device, InterfaceModes()[0].code);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.empty());
}

void UsbSetupTest::queryFirmwareOverPty() {
    test::PtyPair pair;
    KV3_REQUIRE_PTY_PAIR(pair);
    test::FarEnd far(pair.far());
    QVERIFY(far.ok());
    LinkLog log;
    // Wraps the Qt serial link in LoggingLink to capture the settings at open and the close.
    UsbSetup setup(nullptr, [&log](const QString& device) {
        return std::make_unique<LoggingLink>(CreateQtSerialLink(device), log);
    });
    const int row = FindInterfaceMode("Query firmware version");
    const UsbSetup::SendResult r = setup.send(pair.near(), InterfaceModes().at(static_cast<std::size_t>(row)).code);
    QVERIFY2(r.ok, r.error.c_str());
    // One count per character of the 13-character code.
    QCOMPARE(r.charactersWritten, 13);
    QVERIFY(far.waitFor(13, 3000));
    QTest::qWait(100);  // nothing may follow: no terminator
    QCOMPARE(far.received(), std::string("CTRLALTSHIFT?"));
    QCOMPARE(log.openedWith.size(), std::size_t{1});
    // Opened once at 115200 with no parity, and closed once afterwards.
    QCOMPARE(log.openedWith[0], (LineSettings{115200, Parity::None, false}));
    QCOMPARE(log.closes, 1);
}

void UsbSetupTest::codeGoesOutOneCharacterAtATime() {
    test::FakeBus bus;
    auto device = bus.device(QStringLiteral("/dev/fake-usb"));
    UsbSetup setup(nullptr, bus.factory());
    std::vector<std::size_t> writtenAtPump;
    // The pump records how many bytes were written at each call: 13 calls seeing 1 to 13 bytes
    // show a pump after each character.
    setup.setEventPump([&] { writtenAtPump.push_back(device->written.size()); });
    const UsbSetup::SendResult r = setup.send(QStringLiteral("/dev/fake-usb"), "CTRLALTSHIFTW");
    QVERIFY(r.ok);
    QCOMPARE(device->written, std::string("CTRLALTSHIFTW"));
    QCOMPARE(writtenAtPump.size(), std::size_t{13});
    for (std::size_t i = 0; i < writtenAtPump.size(); ++i) QCOMPARE(writtenAtPump[i], i + 1);
    // Opened at 115200, drained at least once, and closed at the end.
    QCOMPARE(device->settingsAtOpen.back(), (LineSettings{115200, Parity::None, false}));
    QVERIFY(device->drains >= 1);
    QVERIFY(!device->isOpen);
}

void UsbSetupTest::unopenablePortIsReported() {
    // Built without a factory, so the send tries a real device path that does not exist.
    UsbSetup setup(nullptr);
    const QString gone = QStringLiteral("/dev/kelvora3-test-no-such-port");
    const UsbSetup::SendResult r = setup.send(gone, "CTRLALTSHIFTA");
    QVERIFY(!r.ok);
    QCOMPARE(r.charactersWritten, 0);
    // The error names the device and mentions the port being plugged in.
    QVERIFY2(r.error.find(gone.toStdString()) != std::string::npos, r.error.c_str());
    QVERIFY2(r.error.find("plugged in") != std::string::npos, r.error.c_str());
}

void UsbSetupTest::programPortsReopenAfterTheSetup() {
    Session session;
    test::FakeBus bus;
    SerialTransport transport(session, bus.factory(), LineMode::Caller);
    auto runlist = bus.device(QStringLiteral("/dev/runlist"));
    auto spare = bus.device(QStringLiteral("/dev/spare"));
    // Choice 13 is 19200, no parity, handshake, per the note; choice 6 is used for the spare port.
    QVERIFY(transport.AddPort(1, QStringLiteral("/dev/runlist"), 13, 0) >= 0);  // 19200,N,Handshake
    QVERIFY(transport.AddPort(2, QStringLiteral("/dev/spare"), 6, 0) >= 0);
    // ClosePort and IsPortOpen count from zero here, so this closes /dev/spare, the second port
    // added.
    transport.ClosePort(1);  // not open before the setup: stays closed after it
    // Every section sends through port 1.
    transport.SectionPort = {1, 1, 1, 1};

    {
        UsbSetup setup(&transport, bus.factory());
        // Building the setup closes the program's ports.
        QVERIFY(!runlist->isOpen);
        QVERIFY(!spare->isOpen);
        QVERIFY(!transport.IsPortOpen(0));
        QVERIFY(setup.send(QStringLiteral("/dev/tamrix"), "CTRLALTSHIFTA").ok);
    }
    // Ending the setup reopens only /dev/runlist, which was open before, with its choice-13
    // settings; /dev/spare stays closed.
    QVERIFY(runlist->isOpen);
    QVERIFY(!spare->isOpen);
    QCOMPARE(runlist->settingsAtOpen.back(), LineSettingsForChoice(13));
    session.SendFailed = false;
    // The Runlist section sends again without a failure.
    transport.SendToSection("y", Section::Runlist);
    QVERIFY(!session.SendFailed);
    QCOMPARE(runlist->written, std::string("y"));

    // A port that cannot come back is named by end(), once.
    UsbSetup again(&transport, bus.factory());
    // This time the reopen fails: end() names port 1 and its device, and a second end() returns
    // nothing.
    runlist->openOk = false;
    QCOMPARE(again.end(), (std::vector<UnopenedPort>{{1, QStringLiteral("/dev/runlist")}}));
    QVERIFY(again.end().empty());
}

void UsbSetupTest::portListFindsThePortTheProgramHolds() {
    test::FakeMachine machine;
    machine.add(QStringLiteral("ttyACM0"), true);
    const QString tamrix = machine.path(QStringLiteral("ttyACM0"));
    test::FakeBus bus;
    // While held, the device refuses a second open.
    bus.device(tamrix)->exclusive = true;
    Session session;
    SerialTransport transport(session, bus.factory(), LineMode::Caller);
    // The transport holds the port through kViaTamrixChoice.
    QVERIFY(transport.AddPort(1, tamrix, kViaTamrixChoice, 0) >= 0);
    PortCatalogue catalogue(nullptr, machine.sys(), machine.dev());
    // Held by the program, the port cannot be probed...
    QCOMPARE(UsbPortList(catalogue, bus.factory()).front().caption, QStringLiteral("None"));
    // ...so the setup probes once it has closed the program's ports.
    UsbSetup setup(&transport, bus.factory());
    // The setup's own list probes once the program's ports are closed, finding the port as COM1.
    const std::vector<UsbPortItem> items = setup.portList(catalogue);
    QCOMPARE(items.size(), std::size_t{1});
    QCOMPARE(items[0].caption, QStringLiteral("COM1"));
    QCOMPARE(items[0].device, tamrix);
    // Ending the setup reopens the port without failure.
    QVERIFY(setup.end().empty());
    QVERIFY(transport.IsPortOpen(0));
}

QTEST_GUILESS_MAIN(UsbSetupTest)
#include "usb_setup_test.moc"
