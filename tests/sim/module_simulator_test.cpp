/*
 * Tests the module simulator through a pseudo-terminal: a PtyClient on the terminal's other end
 * writes and reads, while the simulator answers by reply rules, optional echo and a minimum byte
 * gap. The traffic is recorded in the shared TrafficLog m_log, which init resets before each slot.
 * start opens the line and hands it and the log to a new simulator. Parsing of rule text and of
 * rules files is covered too.
 */
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "pty_client.h"
#include "sim/module_simulator.h"

namespace kv3 {

using test::PtyClient;

class ModuleSimulatorTest : public QObject {
    Q_OBJECT

private:
    // Returns null when no pseudo-terminal opens, and stores the terminal's path for the client.
    std::unique_ptr<ModuleSimulator> start(ModuleSimulator::Options options, std::string* path) {
        std::string error;
        auto line = OpenPtyLine("", &error);
        if (!line) return nullptr;
        *path = line->path();
        return std::make_unique<ModuleSimulator>(std::move(line), std::move(options), m_log);
    }
    TrafficLog m_log;

private slots:
    void init() { m_log = TrafficLog(); }

    void repliesWhenTheReceivedBytesEndWithARule() {
        ModuleSimulator::Options options;
        std::string error;
        // Rules are written as "received=reply", with !hh escapes: !0D is CR and !1B!40 is ESC @.
        for (const char* text : {"RDY?=OK!0D", "!1B!40=I", "?=Q"}) {
            auto rule = ParseReplyRule(text, &error);
            QVERIFY2(rule, error.c_str());
            options.rules.push_back(*rule);
        }
        std::string path;
        auto sim = start(options, &path);
        QVERIFY(sim);
        PtyClient client(path);
        QVERIFY(client.ok());
        // RDY? ends both the first and the last rule: both answer, in rule order.
        client.write("xxRDY");
        client.write("?");
        // The two writes form "xxRDY?"; the first rule gives "OK\r" and the last gives "Q".
        QTRY_COMPARE(client.received(), std::string("OK\rQ"));
        client.write("\x1B@");
        // ESC @ matches only the second rule, so just "I" is added.
        QTRY_COMPARE(client.received(), std::string("OK\rQI"));
        QCOMPARE(m_log.bytesOf(Direction::FromPc), std::string("xxRDY?\x1B@"));
        QCOMPARE(m_log.bytesOf(Direction::ToPc), std::string("OK\rQI"));
        QCOMPARE(m_log.violationCount(), 0);
    }

    void echoesEveryByteBeforeItsReply() {
        ModuleSimulator::Options options;
        options.echo = true;
        options.rules.push_back({"B", "!"});
        std::string path;
        auto sim = start(options, &path);
        QVERIFY(sim);
        PtyClient client(path);
        client.write(std::string("AB\0\xFF", 4));
        // Each byte is echoed, including NUL and 0xFF; the "!" reply follows B before the next
        // echo.
        QTRY_COMPARE(client.received(), std::string("AB!\0\xFF", 5));
    }

    void rulesFile() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("rules.txt")).toStdString();
        // The ";" comment line and the blank line are skipped, CR LF and LF both end lines, and
        // !3B becomes ";".
        std::ofstream(path) << "; the module's answers\r\nPING=PONG\r\n\r\n!3B=semicolon\n";
        std::string error;
        const auto rules = ReadReplyRules(path, &error);
        QVERIFY2(rules, error.c_str());
        QCOMPARE(rules->size(), std::size_t{2});
        QCOMPARE((*rules)[0], (ReplyRule{"PING", "PONG"}));
        QCOMPARE((*rules)[1], (ReplyRule{";", "semicolon"}));

        std::ofstream(path) << "PING=PONG\nno rule here\n";
        QVERIFY(!ReadReplyRules(path, &error));
        QVERIFY2(QString::fromStdString(error).contains(QStringLiteral("line 2")), error.c_str());
        // A rule with nothing before "=" is rejected.
        QVERIFY(!ParseReplyRule("=X", &error));
    }

    void reportsBytesThatComeTooSoon() {
        ModuleSimulator::Options options;
        // With a 10 ms minimum gap, four bytes written at once come too close together.
        options.minGapMs = 10;
        std::string path;
        auto sim = start(options, &path);
        QVERIFY(sim);
        PtyClient client(path);
        client.write("ABCD");
        QTRY_VERIFY(m_log.violationCount() > 0);
        const std::vector<std::string> v = m_log.texts(TrafficLog::Kind::Violation);
        QVERIFY2(QString::fromStdString(v.front()).contains(QStringLiteral("needs 10 ms")), v.front().c_str());
    }

    void acceptsCorrectPacing() {
        ModuleSimulator::Options options;
        options.minGapMs = 10;
        std::string path;
        auto sim = start(options, &path);
        QVERIFY(sim);
        PtyClient client(path);
        // A 16 ms gap after each byte stays above the 10 ms minimum, so no violation is logged.
        client.play(PtyClient::Paced("ABCDEF", 16));
        QTRY_COMPARE(m_log.bytesOf(Direction::FromPc), std::string("ABCDEF"));
        QCOMPARE(m_log.violationCount(), 0);
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ModuleSimulatorTest)
#include "module_simulator_test.moc"
