/*
 * Tests the Zeldor program interpreter and the helpers around it. ZeldorMachine runs a byte
 * program one step at a time: each step returns the bytes to send and a kind (Wait, End, Fault,
 * Delay and others). The caller supplies input through receive() and does any delay itself.
 * VariableDataBytes formats a 16-bit variable under a format code, and CheckProgram lists problems
 * without running the program. ProgramText and ParseProgramText convert a program to and from its
 * export text.
 */
#include <QTest>

#include <string>

#include "export/text_export.h"
#include "sim/program_check.h"
#include "sim/zeldor_machine.h"

namespace kv3 {

namespace {

// Each int becomes one char, so values 0 to 255 give the matching byte; this is used to write
// programs inline.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Plays until the machine stops or waits; the bytes it sent.
std::string Play(ZeldorMachine& m, ZeldorMachine::StepKind* last = nullptr, int limit = 10000) {
    std::string out;
    // The limit ends a program that never waits or ends, such as an endless loop. In that case the
    // bytes sent so far are returned and `last` is left untouched.
    for (int i = 0; i < limit; ++i) {
        const ZeldorMachine::Step s = m.step();
        out += s.bytes;
        // Delay is not a stopping kind, so Play runs straight through delays without pausing.
        if (s.kind == ZeldorMachine::StepKind::Wait || s.kind == ZeldorMachine::StepKind::End ||
            s.kind == ZeldorMachine::StepKind::Fault) {
            if (last) *last = s.kind;
            return out;
        }
    }
    return out;
}

}  // namespace

class ZeldorMachineTest : public QObject {
    Q_OBJECT

private slots:
    // The low nibble picks the format, and a multiple of 16 adds a width. For example, 7 under 3 +
    // 16*3 gives "007" and 255 under 4 + 16*4 gives "00FF". A value wider than its width is not
    // cut: 12345 at width 2 stays "12345". Code 3 with no width gives two raw bytes, high byte
    // first.
    void variableData_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("byte") << 65 << 1 << QByteArray("A");
        QTest::newRow("byte above 255 sends nothing") << 300 << 1 << QByteArray();
        QTest::newRow("negative byte sends nothing") << -1 << 1 << QByteArray();
        QTest::newRow("low-high") << 0x1234 << 2 << QByteArray("\x34\x12");
        QTest::newRow("high-low") << 0x1234 << 3 << QByteArray("\x12\x34");
        // As a run drops each byte outside 0..255: -1 / 256 is 0, -1 % 256 is -1.
        QTest::newRow("negative low-high keeps the high byte") << -1 << 2 << QByteArray("\x00", 1);
        QTest::newRow("decimal of 3") << 7 << 3 + 16 * 3 << QByteArray("007");
        QTest::newRow("negative decimal") << -5 << 3 + 16 * 3 << QByteArray("-005");
        QTest::newRow("decimal wider than its width") << 12345 << 3 + 16 * 2 << QByteArray("12345");
        QTest::newRow("hex of any width") << 255 << 4 << QByteArray("FF");
        QTest::newRow("hex of 4") << 255 << 4 + 16 * 4 << QByteArray("00FF");
        // -1 gives eight hex digits even at width 2, because the value is widened to 32 bits
        // before formatting.
        QTest::newRow("negative hex is 32-bit") << -1 << 4 + 16 * 2 << QByteArray("FFFFFFFF");
        QTest::newRow("unknown code") << 5 << 5 << QByteArray();
    }
    void variableData() {
        QFETCH(int, value);
        QFETCH(int, code);
        QFETCH(QByteArray, bytes);
        // The int columns are narrowed here: 0x1234 fits in int16_t, and -1 stays -1.
        QCOMPARE(QByteArray::fromStdString(
                     VariableDataBytes(static_cast<std::int16_t>(value), static_cast<std::uint8_t>(code))),
                 bytes);
    }

    // The row names fix these opcodes: 0x05 sets, 0x06 adds, 0x07 subtracts, 0x08 multiplies, 0x09
    // divides.
    void arithmeticWrapsAt16Bits_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("operand");
        QTest::addColumn<int>("result");
        // 32767 + 1 wraps to -32768.
        QTest::newRow("add wraps") << 0x06 << 32767 << 1 << -32768;
        QTest::newRow("subtract wraps") << 0x07 << 0 << 32767 << -32767;
        // -32767 - 2 = -32769, which wraps by 65536 to 32767.
        QTest::newRow("subtract below the bottom") << 0x07 << -32767 << 2 << 32767;
        // 300 * 300 = 90000, and 90000 - 65536 = 24464.
        QTest::newRow("multiply wraps") << 0x08 << 300 << 300 << 24464;
        QTest::newRow("divide truncates toward zero") << 0x09 << -7 << 2 << -3;
        // 0xFFFE read as a signed 16-bit value is -2.
        QTest::newRow("set takes the field as signed") << 0x05 << 0 << 0xFFFE << -2;
    }
    void arithmeticWrapsAt16Bits() {
        QFETCH(int, op);
        QFETCH(int, start);
        QFETCH(int, operand);
        QFETCH(int, result);
        ZeldorMachine m;
        // Each item is laid out as opcode, variable index and 16-bit operand with the high byte
        // first. The program sets variable 2 to `start`, applies `op` with `operand`, then ends
        // with 0x0B.
        m.start(B({0x05, 2, (start >> 8) & 0xFF, start & 0xFF, op, 2, (operand >> 8) & 0xFF, operand & 0xFF, 0x0B}));
        ZeldorMachine::StepKind last{};
        Play(m, &last);
        QCOMPARE(last, ZeldorMachine::StepKind::End);
        // int{} widens the stored 16-bit value so it compares with the int column.
        QCOMPARE(int{m.variables()[2]}, result);
    }

    // A counted loop: C from 0, "C" sent three times, the jump back taken while C < 3.
    void conditionalJumpLoops() {
        ZeldorMachine m;
        // The jump item at 12 holds opcode, target 0x0004, variable, the value 3 in two bytes,
        // then comparison code 0 last. C reaches 1 and 2 with the jump taken, then 3 with it not
        // taken. That gives "CCC", and format 3 + 16 then adds the digit "3".
        m.start(B({0x05, 2, 0,      0,             // 0: C = 0
                   0x00, 0, 1,      'C',           // 4: "C"
                   0x06, 2, 0,      1,             // 8: C += 1
                   0x03, 0, 4,      2,   0, 3, 0,  // 12: to 4 while C < 3
                   0x0A, 2, 3 + 16,                // 19: C as one digit
                   0x0B}));
        QCOMPARE(Play(m), std::string("CCC3"));
    }

    void waitsTakeTheirByteAndLeaveTheRest() {
        // 0: look once for K; 5: "N"; 9: wait for K; 14: "Y" (both waits go to 14)
        const std::string program =
            B({0x04, 1, 'K', 0, 14, 0x00, 0, 1, 'N', 0x04, 0, 'K', 0, 14, 0x00, 0, 1, 'Y', 0x0B});
        ZeldorMachine m;
        m.start(program);
        ZeldorMachine::StepKind last{};
        QCOMPARE(Play(m, &last), std::string("N"));
        QCOMPARE(last, ZeldorMachine::StepKind::Wait);
        // The machine stays on the waiting item at 9, so the wait is retried once bytes arrive.
        QCOMPARE(m.offset(), std::size_t{9});
        m.receive("abKcd");
        QCOMPARE(Play(m, &last), std::string("Y"));
        QCOMPARE(last, ZeldorMachine::StepKind::End);
        // The wait takes only the K and jumps; the bytes around it stay unread, in order.
        QCOMPARE(m.unread(), std::string("abcd"));
    }

    void delaysAreHandedToTheCaller() {
        ZeldorMachine m;
        // A delay item carries milliseconds with the high byte first: 0x01F4 = 500.
        m.start(B({0x01, 0x01, 0xF4, 0x0B}));
        const ZeldorMachine::Step s = m.step();
        QCOMPARE(s.kind, ZeldorMachine::StepKind::Delay);
        QCOMPARE(s.delayMs, 500);
        // The machine does not sleep: the next step runs at once, and pausing is left to the
        // caller.
        QCOMPARE(m.step().kind, ZeldorMachine::StepKind::End);
    }

    // Each row names a phrase that one of the reported problems must contain; an empty phrase
    // means no problems at all.
    void checkProgram_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("problem");
        auto row = [](const char* name, const std::string& p, const char* problem) {
            QTest::newRow(name) << QByteArray::fromStdString(p) << QString::fromLatin1(problem);
        };
        row("playable", B({0x00, 0, 2, 'A', 'B', 0x02, 0, 0, 0x0B}), "");
        row("empty", "", "the program is empty");
        row("no end", B({0x00, 0, 1, 'A'}), "does not end with 0B");
        // The one-byte literal holds 0x0B as data, so the last item is not an end item.
        row("0B inside a literal", B({0x00, 0, 1, 0x0B}), "belongs to another item");
        row("unknown operation", B({0x0C, 0x0B}), "unknown operation 0C");
        row("literal past the end", B({0x00, 0, 9, 'A', 0x0B}), "runs past the end");
        // Offset 1 lies inside the jump item itself.
        row("jump into an item", B({0x02, 0, 1, 0x0B}), "is not the start of an item");
        row("jump outside", B({0x02, 0, 9, 0x0B}), "lies outside the program");
        // Kind 0, byte K, then a target of 0x0100 = 256, far beyond this six-byte program.
        row("wait target outside", B({0x04, 0, 'K', 1, 0, 0x0B}), "lies outside the program");
        // Variable indexes run from 0 to 25; 26 is out of range.
        row("variable beyond Z", B({0x05, 26, 0, 1, 0x0B}), "is not A to Z");
        row("comparison code", B({0x03, 0, 0, 0, 0, 1, 5, 0x0B}), "unknown comparison code 5");
        row("wait kind", B({0x04, 2, 'K', 0, 0, 0x0B}), "unknown wait kind 2");
        row("format code", B({0x0A, 0, 5, 0x0B}), "unknown format code 5");
        // Dividing variable 0 by a constant 0 is caught before the program runs.
        row("division by zero", B({0x09, 0, 0, 0, 0x0B}), "division by zero");
    }
    void checkProgram() {
        QFETCH(QByteArray, program);
        QFETCH(QString, problem);
        const std::vector<std::string> problems = CheckProgram(program.toStdString());
        if (problem.isEmpty()) {
            QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
            return;
        }
        QVERIFY(!problems.empty());
        bool named = false;
        // Several problems may be reported; finding the phrase in any one of them is enough.
        for (const std::string& p : problems) named = named || QString::fromStdString(p).contains(problem);
        QVERIFY2(named, problems.front().c_str());
    }

    void programTextReadsWhatTheExportWrites_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("1") << 1;
        // 8 and 9 test the line boundaries of the export text: 8 fills lines exactly, and 9 leaves
        // a last line of one byte.
        QTest::newRow("8: every line ended") << 8;
        QTest::newRow("9: a last line of one byte") << 9;
        QTest::newRow("300") << 300;
    }
    void programTextReadsWhatTheExportWrites() {
        QFETCH(int, length);
        std::string program;
        // (i * 37) & 0xFF gives varied bytes, zero and 0x0B among them. The round trip succeeds on
        // content that is not a valid program, which shows the text format does not check the
        // program.
        for (int i = 0; i < length; ++i) program += static_cast<char>((i * 37) & 0xFF);
        std::string error;
        const auto read = ParseProgramText(ProgramText(program), &error);
        QVERIFY2(read.has_value(), error.c_str());
        QCOMPARE(*read, program);
    }

    void programTextRefusesWhatIsNotOne_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // Read together, the rows give the format: a StartDemo line, a length of four hex digits,
        // then two hex digits per byte.
        QTest::newRow("no StartDemo") << QByteArray("Start\r\n0001\r\n0B") << "StartDemo";
        QTest::newRow("bad length") << QByteArray("StartDemo\r\n00G1\r\n0B") << "four hex digits";
        QTest::newRow("length disagrees") << QByteArray("StartDemo\r\n0002\r\n0B") << "says 2 bytes";
        QTest::newRow("odd digits") << QByteArray("StartDemo\r\n0001\r\n0B0") << "odd number";
        QTest::newRow("no hex") << QByteArray("StartDemo\r\n0001\r\nZZ") << "no hex byte";
    }
    void programTextRefusesWhatIsNotOne() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        std::string error;
        QVERIFY(!ParseProgramText(text.toStdString(), &error));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    }

    void programTextTakesPlainLineFeeds() {
        std::string error;
        // The length 0006 matches the six bytes. Plain line feeds and a trailing line feed are
        // both accepted.
        const auto read = ParseProgramText("StartDemo\n0006\n00000241420B\n", &error);
        QVERIFY2(read.has_value(), error.c_str());
        QCOMPARE(*read, B({0, 0, 2, 0x41, 0x42, 0x0B}));
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ZeldorMachineTest)
#include "zeldor_machine_test.moc"
