/*
 * Tests a simulator that sits between a PC-side pty and an optional module line and watches the
 * PC's bytes for interface-mode codes. A PtyClient writes to the simulator's pty, and each check
 * reads three things: the simulator's mode, the TrafficLog entries, and what the client received
 * back. A complete mode code is used up by the simulator and sets its mode. A query is answered
 * with the version line, and every other byte is passed to the module side. Replies from the
 * module go back to the client.
 */
#include <QTest>

#include "comms/usb_setup.h"
#include "pty_client.h"
#include "sim/module_simulator.h"
#include "sim/tamrix_simulator.h"

namespace kv3 {

using test::PtyClient;

class TamrixSimulatorTest : public QObject {
    Q_OBJECT

private:
    // Opens the PC-side pty with an empty path, reports that pty's path through `path` so a client
    // can connect, and returns nullptr when the pty cannot be opened (the error text is dropped).
    // `module` may be null, as in most tests here. Bytes the simulator passes on still appear in
    // `m_log` under Direction::ToModule, which lets the tests check forwarding without a module.
    std::unique_ptr<TamrixSimulator> start(std::unique_ptr<SimLine> module, std::string* path) {
        std::string error;
        auto line = OpenPtyLine("", &error);
        if (!line) return nullptr;
        *path = line->path();
        return std::make_unique<TamrixSimulator>(std::move(line), std::move(module), m_log);
    }
    // Shared by every simulator this fixture starts; init() replaces it so each test and each data
    // row starts from an empty log.
    TrafficLog m_log;

private slots:
    void init() { m_log = TrafficLog(); }

    // One row per entry 0 to 12 of InterfaceModes(), each named by its caption.
    void everyModeCode_data() {
        QTest::addColumn<int>("row");
        for (int row = 0; row < 13; ++row)
            QTest::newRow(InterfaceModes()[static_cast<std::size_t>(row)].caption.c_str()) << row;
    }
    void everyModeCode() {
        QFETCH(int, row);
        const InterfaceMode& mode = InterfaceModes()[static_cast<std::size_t>(row)];
        std::string path;
        auto sim = start(nullptr, &path);
        QVERIFY(sim);
        PtyClient client(path);
        // One character at a time, as the setup dialog sends it.
        client.play(PtyClient::Paced(mode.code, 1));
        // QTRY polls because the simulator reads the pty as bytes arrive, not within the write
        // call.
        QTRY_COMPARE(sim->mode(), mode.caption);
        // A recognised code is used up: it leaves exactly one note, forwards nothing, and gets no
        // reply.
        QCOMPARE(m_log.texts(TrafficLog::Kind::Note), std::vector<std::string>{"interface mode " + mode.caption});
        QCOMPARE(m_log.bytesOf(Direction::ToModule), std::string());
        QCOMPARE(client.received(), std::string());
    }

    void queryAnswersWithTheVersionLine() {
        std::string path;
        auto sim = start(nullptr, &path);
        QVERIFY(sim);
        PtyClient client(path);
        // A question mark after the prefix is a query rather than a mode letter.
        client.write("CTRLALTSHIFT?");
        QTRY_COMPARE(client.received(), std::string(TamrixSimulator::kVersionLine));
        QVERIFY(client.received().ends_with("\r\n"));
        // Answering the query does not select a mode.
        QCOMPARE(sim->mode(), std::string());
    }

    void otherBytesPassOnBothWays() {
        ModuleSimulator::Options options;
        // The module answers each PING with PONG, so traffic in both directions can be seen.
        options.rules.push_back({"PING", "PONG"});
        TrafficLog moduleLog;
        std::string error;
        auto moduleLine = OpenPtyLine("", &error);
        QVERIFY2(moduleLine, error.c_str());
        const std::string modulePath = moduleLine->path();
        ModuleSimulator module(std::move(moduleLine), options, moduleLog);

        // The simulator's module side is a serial line opened on the module simulator's pty.
        auto toModule = OpenSerialLine(modulePath, LineSettings{}, &error);
        QVERIFY2(toModule, error.c_str());
        std::string path;
        auto sim = start(std::move(toModule), &path);
        QVERIFY(sim);
        PtyClient client(path);
        // A broken code is data; the code inside the data still switches.
        client.write("CTRLXCTRLALTSHIFTDPING");
        QTRY_COMPARE(moduleLog.bytesOf(Direction::FromPc), std::string("CTRLXPING"));
        QTRY_COMPARE(client.received(), std::string("PONG"));
        QCOMPARE(sim->mode(), std::string("RS232 Async 9600"));
    }

    void aHeldPrefixPassesOnWhenTheLineGoesQuiet() {
        std::string path;
        auto sim = start(nullptr, &path);
        QVERIFY(sim);
        PtyClient client(path);
        // CTRL could be the start of a code, so it is held back. With no more bytes arriving, the
        // held prefix is sent on after the silence, after "AB".
        client.write("ABCTRL");
        QTRY_COMPARE(m_log.bytesOf(Direction::ToModule), std::string("ABCTRL"));
        QCOMPARE(sim->mode(), std::string());
    }

    void anUnknownLetterIsData() {
        std::string path;
        auto sim = start(nullptr, &path);
        QVERIFY(sim);
        PtyClient client(path);
        // Z is not a mode letter, so the whole sequence, prefix included, is forwarded as data.
        client.write("CTRLALTSHIFTZ");
        QTRY_COMPARE(m_log.bytesOf(Direction::ToModule), std::string("CTRLALTSHIFTZ"));
        QCOMPARE(sim->mode(), std::string());
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::TamrixSimulatorTest)
#include "tamrix_simulator_test.moc"
