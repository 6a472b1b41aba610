/*
 * Tests a controller simulator that receives a program from the PC pty, checks it, stores it,
 * saves it as export text and plays it against a module line. A transfer is "StartDemoB", a pause,
 * a two-byte length, then the program bytes with gaps between them. Timing rules and program
 * problems are logged as violations, and outcomes such as acceptance or rejection are logged as
 * notes. start() connects a ModuleSimulator that answers RDY? with K, so played programs can wait
 * on real replies. init() tears everything down between tests.
 */
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>

#include "export/text_export.h"
#include "pty_client.h"
#include "sim/module_simulator.h"
#include "sim/program_check.h"
#include "sim/zeldor_simulator.h"

namespace kv3 {

using test::PtyClient;

namespace {

// Each int becomes one char, so values 0 to 255 give the matching byte.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The length is sent with the high byte first: 5000 = 0x1388 gives 0x13 then 0x88. Values above
// 0xFFFF lose their upper bits.
std::string Length(std::size_t n) { return B({static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)}); }

// The transfer as the export sends it, with the pauses given.
std::vector<std::pair<std::string, int>> Transfer(const std::string& program, int pauseMs = 170, int gapMs = 14,
                                                  std::size_t length = 0) {
    // A script of (bytes, milliseconds to wait after them) pairs. `pauseMs` follows the
    // announcement, so it is the pause before the length. A `length` of 0 sends the real program
    // size; any other value claims a different size.
    std::vector<std::pair<std::string, int>> script{{"StartDemoB", pauseMs},
                                                    {Length(length ? length : program.size()), 0}};
    // Paced sends the program one byte per step, each step followed by `gapMs`.
    for (const auto& step : PtyClient::Paced(program, gapMs)) script.push_back(step);
    return script;
}

// "RDY?", a wait until the module answers K, then "GO".
const std::string kHandshake = B({0x00, 0, 4, 'R', 'D', 'Y', '?', 0x04, 0, 'K', 0, 12, 0x00, 0, 2, 'G', 'O', 0x0B});

// True when any entry contains `part` as a substring.
bool Has(const std::vector<std::string>& texts, const QString& part) {
    for (const std::string& t : texts)
        if (QString::fromStdString(t).contains(part)) return true;
    return false;
}

}  // namespace

class ZeldorSimulatorTest : public QObject {
    Q_OBJECT

private:
    // The controller on a pty of its own, its module side a module simulator
    // that answers RDY? with K.
    bool start() {
        // Order: the module simulator on its own pty first, then a serial line opened on that
        // pty's path, then the PC pty. Any failed open returns false, and the shared error text is
        // overwritten and not reported.
        std::string error;
        auto moduleLine = OpenPtyLine("", &error);
        if (!moduleLine) return false;
        const std::string modulePath = moduleLine->path();
        ModuleSimulator::Options options;
        options.rules.push_back({"RDY?", "K"});
        m_module = std::make_unique<ModuleSimulator>(std::move(moduleLine), options, m_moduleLog);
        auto toModule = OpenSerialLine(modulePath, LineSettings{}, &error);
        auto pc = OpenPtyLine("", &error);
        if (!toModule || !pc) return false;
        m_path = pc->path();
        m_sim = std::make_unique<ZeldorSimulator>(std::move(pc), std::move(toModule), m_log);
        return true;
    }
    std::vector<std::string> violations() const { return m_log.texts(TrafficLog::Kind::Violation); }
    std::vector<std::string> notes() const { return m_log.texts(TrafficLog::Kind::Note); }

    // `m_log` records the controller's traffic; `m_moduleLog` records what the module side sees.
    TrafficLog m_log;
    TrafficLog m_moduleLog;
    std::unique_ptr<ModuleSimulator> m_module;
    std::unique_ptr<ZeldorSimulator> m_sim;
    std::string m_path;

private slots:
    void init() {
        // The controller goes first because it holds the serial line opened on the module's pty.
        m_sim.reset();
        m_module.reset();
        m_log = TrafficLog();
        m_moduleLog = TrafficLog();
    }

    void acceptsACorrectTransferStoresAndPlaysIt() {
        QVERIFY(start());
        QTemporaryDir dir;
        const std::string saved = dir.filePath(QStringLiteral("program.txt")).toStdString();
        m_sim->setSavePath(saved);
        PtyClient client(m_path);
        client.play(Transfer(kHandshake));
        // The long timeout covers the paced transfer: a 170 ms pause plus 18 bytes at 14 ms each,
        // then the handshake with the module.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->state(), ZeldorSimulator::State::Ended, 10000);
        QCOMPARE(violations(), std::vector<std::string>{});
        // 18 is the size of kHandshake.
        QVERIFY(Has(notes(), QStringLiteral("program of 18 bytes accepted")));
        QCOMPARE(m_sim->stored(), kHandshake);
        // The module got RDY?, answered K, and only then GO.
        QCOMPARE(m_moduleLog.bytesOf(Direction::FromPc), std::string("RDY?GO"));
        // The controller's own log shows the same bytes leaving toward the module.
        QCOMPARE(m_log.bytesOf(Direction::ToModule), std::string("RDY?GO"));
        std::ifstream in(saved, std::ios::binary);
        // The saved file holds the program in the export text format, byte for byte.
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), ProgramText(kHandshake));
    }

    void reportsEachViolation_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<int>("claimedLength");
        QTest::addColumn<QString>("violation");
        QTest::addColumn<bool>("rejected");
        // `quietMs` is silence on the line before the transfer begins, inserted as an empty first
        // step.
        QTest::addColumn<int>("quietMs");
        const QByteArray good = QByteArray::fromStdString(B({0x00, 0, 1, 'A', 0x0B}));
        // A timing violation is reported, but the program is still accepted; only problems with
        // the length or the content reject it.
        QTest::newRow("pause too short") << 20 << 14 << good << 0 << "pause before the length" << false << 0;
        // The line was quiet long before the announcement: its time must still be known closely.
        QTest::newRow("pause too short after a quiet spell")
            << 20 << 14 << good << 0 << "pause before the length" << false << 400;
        QTest::newRow("gaps too short") << 170 << 0 << good << 0 << "the controller needs 10 ms after each byte"
                                        << false << 0;
        // 5000 is claimed while only 5 bytes follow. The length is refused against the 4097 limit.
        QTest::newRow("length above 4097") << 170 << 14 << good << 5000 << "the length 5000 is above 4097" << true << 0;
        QTest::newRow("no 0B at the end")
            << 170 << 14 << QByteArray::fromStdString(B({0x00, 0, 1, 'A'})) << 0 << "does not end with 0B" << true << 0;
        QTest::newRow("jump into an item") << 170 << 14 << QByteArray::fromStdString(B({0x02, 0, 1, 0x0B})) << 0
                                           << "is not the start of an item" << true << 0;
        QTest::newRow("incomplete item") << 170 << 14 << QByteArray::fromStdString(B({0x03, 0, 0, 0x0B})) << 0
                                         << "runs past the end" << true << 0;
    }
    void reportsEachViolation() {
        QFETCH(int, pauseMs);
        QFETCH(int, gapMs);
        QFETCH(QByteArray, program);
        QFETCH(int, claimedLength);
        QFETCH(QString, violation);
        QFETCH(bool, rejected);
        QFETCH(int, quietMs);
        QVERIFY(start());
        // A shorter silence limit lets a transfer that never delivers its claimed length end
        // sooner.
        m_sim->setSilenceLimitMs(400);
        PtyClient client(m_path);
        auto script = Transfer(program.toStdString(), pauseMs, gapMs, static_cast<std::size_t>(claimedLength));
        script.insert(script.begin(), {std::string(), quietMs});
        client.play(script);
        // Waits for either outcome, since the rows differ in whether the program is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(
            Has(notes(), QStringLiteral("program rejected")) || Has(notes(), QStringLiteral("accepted")), 10000);
        QVERIFY2(Has(violations(), violation), violations().empty() ? "no violation" : violations().front().c_str());
        QCOMPARE(Has(notes(), QStringLiteral("program rejected")), rejected);
        // A rejected program sends nothing to the module.
        if (rejected) QCOMPARE(m_log.bytesOf(Direction::ToModule), std::string());
    }

    void aTransferCutShortIsRejected() {
        QVERIFY(start());
        m_sim->setSilenceLimitMs(300);
        PtyClient client(m_path);
        // The client claims 10 bytes and sends 2. After 300 ms of silence the transfer is reported
        // cut short, and the simulator returns to Idle.
        client.play({{"StartDemoB", 170}, {Length(10), 0}, {"AB", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(Has(notes(), QStringLiteral("program rejected")), 5000);
        QVERIFY(Has(violations(), QStringLiteral("cut short: 2 of 10 program bytes")));
        QCOMPARE(m_sim->state(), ZeldorSimulator::State::Idle);
    }

    void aNewAnnouncementStopsThePlayingProgram() {
        QVERIFY(start());
        // An endless loop of "x" and a 20 ms delay.
        QVERIFY(m_sim->play(B({0x00, 0, 1, 'x', 0x01, 0, 20, 0x02, 0, 0, 0x0B})));
        // At least two bytes sent shows the loop is actually running before the announcement
        // arrives.
        QTRY_VERIFY(m_log.bytesOf(Direction::ToModule).size() >= 2);
        PtyClient client(m_path);
        client.play(Transfer(B({0x00, 0, 1, 'Z', 0x0B})));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->state(), ZeldorSimulator::State::Ended, 10000);
        QVERIFY(Has(notes(), QStringLiteral("playing stopped")));
        // The last x before the stop is followed directly by the new program's Z, with no other
        // byte between them.
        QVERIFY(m_log.bytesOf(Direction::ToModule).ends_with("xZ"));
    }

    void playingAProgramFileChecksItFirst() {
        QVERIFY(start());
        // A jump to 7 lies outside the four-byte program. play() refuses it, logs the violation
        // and stays Idle.
        QVERIFY(!m_sim->play(B({0x02, 0, 7, 0x0B})));
        QVERIFY(Has(violations(), QStringLiteral("lies outside the program")));
        QCOMPARE(m_sim->state(), ZeldorSimulator::State::Idle);
        QVERIFY(m_sim->play(kHandshake));
        QTRY_COMPARE(m_sim->state(), ZeldorSimulator::State::Ended);
        // The last bytes may still be on their way through the pty.
        QTRY_COMPARE(m_moduleLog.bytesOf(Direction::FromPc), std::string("RDY?GO"));
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ZeldorSimulatorTest)
#include "zeldor_simulator_test.moc"
