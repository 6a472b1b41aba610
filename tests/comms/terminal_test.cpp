// The key path: keys into the KeyRing during a run, typed keys out on the
// Terminal or Program Section, F1 and Esc for file sending, and the last
// file of each mode with its setting.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "comms/file_send.h"
#include "comms/file_send_paths.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/settings_store.h"
#include "comms/terminal.h"
#include "fake_link.h"
#include "send_recorder.h"

using namespace kv3;
using kv3::test::SendRecorder;

namespace {

/// Keys typed into a transport over fake ports: the Terminal on port 1, the
/// Program on port 2.
struct KeyLine {
    // One session is shared by the transport and the key handlers under test.
    Session session;
    test::FakeBus bus;
    // Built over the fake bus's factory, so every write lands in a fake device that the test can
    // read.
    SerialTransport transport{session, bus.factory(), LineMode::Caller};
    QtHost host{transport};
    TerminalBuffers buffers;
    KeyLine() {
        transport.setEventPump([] {});
        // Port 1 is opened on /dev/term and port 2 on /dev/prog.
        transport.OpenPortsAtStartup({{1, QStringLiteral("/dev/term")}, {2, QStringLiteral("/dev/prog")}}, {});
        // Section slot 1 is given port 1 and slot 3 port 2, matching Terminal and Program; -1
        // leaves the other sections with no port.
        transport.SectionPort = {-1, 1, -1, 2};
        // Applies the map just assigned, so it must follow the assignment.
        transport.ConfigureSectionPorts();
    }
    // Bytes the fake device has received; port 1 means /dev/term and any other number /dev/prog.
    std::string written(int port) {
        return bus.device(port == 1 ? QStringLiteral("/dev/term") : QStringLiteral("/dev/prog"))->written;
    }
};

}  // namespace

// Lets FunctionMode be used as a QTest data column.
Q_DECLARE_METATYPE(kv3::FunctionMode)

class TerminalTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test; the file-sending tests write their files into m_dir.
    void init() { QVERIFY(m_dir.isValid()); }
    void keysDuringARunGoToTheKeyRing();
    void typedKeys_data();
    void typedKeys();
    void failedKeyAsksForPortSetup();
    void keyOnAStalledLineIsDropped();
    void keyCharacters_data();
    void keyCharacters();
    void clearEmptiesOnlyTheModesBuffer();
    void f1SendsTheModesLastFile_data();
    void f1SendsTheModesLastFile();
    void f1WithoutAFileSendsNothing();
    void escCancelsASendInProgress();
    void sendPathsAreRemembered();
    void chosenAndDroppedFiles();

private:
    // Writes the file into the test's temporary directory, removed with the test object, and
    // returns its path.
    std::string writeFile(const char* name, const std::string& bytes) {
        return test::WriteTestFile(m_dir, name, bytes);
    }
    QTemporaryDir m_dir;
};

// Keys are captured only while BusyFlag is set: idle, CaptureKey returns false and the ring stays
// empty; busy, each key is appended, so two keys leave writeIndex at 2.
void TerminalTest::keysDuringARunGoToTheKeyRing() {
    Session session;
    QVERIFY(!CaptureKey(session, session, 'A'));
    QVERIFY(!session.KeyRing.hasUnread());

    session.BusyFlag = true;
    QVERIFY(CaptureKey(session, session, 'A'));
    QVERIFY(CaptureKey(session, session, 0x0D));
    QCOMPARE(session.KeyRing.unread(), std::string("A\r"));
    QCOMPARE(session.KeyRing.writeIndex, 2);
}

// Only Terminal and Program send typed keys, each to its own port.
void TerminalTest::typedKeys_data() {
    QTest::addColumn<FunctionMode>("mode");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<int>("port");
    QTest::newRow("Notes") << FunctionMode::Notes << false << 0;
    QTest::newRow("HEX view") << FunctionMode::HexView << false << 0;
    QTest::newRow("Terminal") << FunctionMode::Terminal << true << 1;
    QTest::newRow("Snippet") << FunctionMode::Snippet << false << 0;
    QTest::newRow("Program") << FunctionMode::Program << true << 2;
}

void TerminalTest::typedKeys() {
    QFETCH(FunctionMode, mode);
    QFETCH(bool, sends);
    QFETCH(int, port);
    KeyLine line;  // Terminal on port 1, Program on port 2
    const std::uint8_t keys[] = {'A', 0x0D, 0x08};
    // Each of A, CR and backspace goes out on its own call, and every call must give the same
    // result.
    for (std::uint8_t k : keys)
        QCOMPARE(NotesKeyPress(line.session, line.host, line.buffers, mode, k),
                 sends ? KeySendResult::Sent : KeySendResult::NotSent);
    // In the modes that do not send, neither port nor buffer gets anything.
    if (!sends) {
        QVERIFY(line.written(1).empty() && line.written(2).empty());
        QVERIFY(line.buffers.TerminalBuffer.empty() && line.buffers.ProgramBuffer.empty());
        return;
    }
    // 3 - port is the other port, 1 for 2 and 2 for 1.
    QCOMPARE(line.written(port), std::string("A\r\b"));
    QVERIFY(line.written(3 - port).empty());
    // The mode's buffer holds what went out; the other mode's buffer stays empty.
    QCOMPARE(*line.buffers.bufferOf(mode), std::string("A\r\b"));
    const FunctionMode other = mode == FunctionMode::Terminal ? FunctionMode::Program : FunctionMode::Terminal;
    QVERIFY(line.buffers.bufferOf(other)->empty());
}

void TerminalTest::failedKeyAsksForPortSetup() {
    KeyLine line;
    // Taking away Terminal's section port makes the key fail.
    line.transport.SectionPort[1] = -1;
    QCOMPARE(NotesKeyPress(line.session, line.host, line.buffers, FunctionMode::Terminal, 'x'), KeySendResult::Failed);
    QVERIFY(line.buffers.TerminalBuffer.empty());  // it did not go out

    // A failure pending from before does not make the next good key fail,
    // and stays pending for the file send it belongs to.
    line.transport.SectionPort[1] = 1;
    // With the port back the key is Sent, yet SendFailed from the earlier failure stays set; the
    // key path does not clear it.
    QCOMPARE(NotesKeyPress(line.session, line.host, line.buffers, FunctionMode::Terminal, 'y'), KeySendResult::Sent);
    QVERIFY(line.session.SendFailed);
}

void TerminalTest::keyOnAStalledLineIsDropped() {
    KeyLine line;
    // 1 << 20 pending bytes stand for output that never drains: the key is Dropped, not written,
    // not shown, and not counted as a send failure.
    line.bus.device(QStringLiteral("/dev/term"))->pending = 1 << 20;  // CTS held off for good
    QCOMPARE(NotesKeyPress(line.session, line.host, line.buffers, FunctionMode::Terminal, 'x'), KeySendResult::Dropped);
    QVERIFY(line.buffers.TerminalBuffer.empty());  // the box shows what went out
    QVERIFY(line.written(1).empty());
    QVERIFY(!line.session.SendFailed);
}

void TerminalTest::keyCharacters_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    // Rows give the Qt key code, the text Qt reports and the byte expected, or -1.
    QTest::addColumn<int>("byte");  // -1: the key types nothing
    QTest::newRow("Return") << int(Qt::Key_Return) << QStringLiteral("\r") << 0x0D;
    // Enter reports no text but still types CR: the key code decides.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << QString() << 0x0D;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << QStringLiteral("\b") << 0x08;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << QStringLiteral("\t") << 0x09;
    QTest::newRow("A") << int(Qt::Key_A) << QStringLiteral("A") << 0x41;
    QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral(" ") << 0x20;
    // A Latin-1 character types its single byte.
    QTest::newRow("e acute") << int(Qt::Key_Eacute) << QStringLiteral("\u00E9") << 0xE9;
    // Ctrl combinations arrive as control characters in the text and are typed as they are.
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << QStringLiteral("\x01") << 0x01;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << QStringLiteral("\x1a") << 0x1A;
    // Delete, Esc and Ctrl+backslash type nothing even though their text is a single byte.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << QStringLiteral("\x7f") << -1;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << QStringLiteral("\x1b") << -1;
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << QString() << -1;
    QTest::newRow("Left") << int(Qt::Key_Left) << QString() << -1;
    QTest::newRow("F1") << int(Qt::Key_F1) << QString() << -1;
    QTest::newRow("Ctrl+backslash") << int(Qt::Key_Backslash) << QStringLiteral("\x1c") << -1;
    // A C1 control or a character beyond one byte also types nothing.
    QTest::newRow("C1 control") << int(Qt::Key_unknown) << QStringLiteral("\u0085") << -1;
    QTest::newRow("euro") << int(Qt::Key_unknown) << QStringLiteral("\u20AC") << -1;  // not one byte
}

void TerminalTest::keyCharacters() {
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, byte);
    // -1 becomes nullopt so a row can say the key types nothing.
    const std::optional<std::uint8_t> expected =
        byte < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte));
    QCOMPARE(KeyCharacter(key, text), expected);
}

void TerminalTest::clearEmptiesOnlyTheModesBuffer() {
    TerminalBuffers buffers{"term", "prog"};
    // clear(mode) empties only that mode's buffer; a mode without a buffer such as Notes changes
    // nothing.
    buffers.clear(FunctionMode::Program);
    QCOMPARE(buffers.TerminalBuffer, std::string("term"));
    QVERIFY(buffers.ProgramBuffer.empty());
    buffers.clear(FunctionMode::Notes);
    QCOMPARE(buffers.TerminalBuffer, std::string("term"));
}

void TerminalTest::f1SendsTheModesLastFile_data() {
    QTest::addColumn<FunctionMode>("mode");
    // Section -1 marks the modes that have no file to send.
    QTest::addColumn<int>("section");
    QTest::newRow("Terminal") << FunctionMode::Terminal << static_cast<int>(Section::Terminal);
    QTest::newRow("Snippet") << FunctionMode::Snippet << static_cast<int>(Section::Snippet);
    QTest::newRow("Program") << FunctionMode::Program << static_cast<int>(Section::Program);
    QTest::newRow("Notes") << FunctionMode::Notes << -1;
    QTest::newRow("HEX view") << FunctionMode::HexView << -1;
}

void TerminalTest::f1SendsTheModesLastFile() {
    QFETCH(FunctionMode, mode);
    QFETCH(int, section);
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    SendPaths paths(nullptr);
    paths.readSettings(m_dir.path().toStdString());
    for (FunctionMode m : {FunctionMode::Terminal, FunctionMode::Snippet, FunctionMode::Program})
        paths.dropped(m, writeFile(m == mode ? "mine.bin" : "other.bin", m == mode ? "mine" : "other"));

    // F1 is reported handled in every mode, even where nothing is sent.
    QVERIFY(FileKeyDown(Qt::Key_F1, mode, sender, paths));
    if (section < 0) {
        QVERIFY(host.calls.empty());
        return;
    }
    QCOMPARE(host.sent(), std::string("mine"));
    // Every write carries the mode's section.
    for (const SendRecorder::Call& c : host.calls) QCOMPARE(static_cast<int>(c.section), section);
    // F2 is not a file key, so it is not handled.
    QVERIFY(!FileKeyDown(Qt::Key_F2, mode, sender, paths));
}

void TerminalTest::f1WithoutAFileSendsNothing() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    SendPaths paths(nullptr);
    paths.readSettings(m_dir.path().toStdString());  // the program's folder: no file
    // The remembered path is a folder: F1 is handled but sends nothing.
    QVERIFY(FileKeyDown(Qt::Key_F1, FunctionMode::Terminal, sender, paths));
    paths.dropped(FunctionMode::Terminal, writeFile("empty.bin", ""));
    // An empty file is handled too but sends no bytes.
    QVERIFY(FileKeyDown(Qt::Key_F1, FunctionMode::Terminal, sender, paths));
    QVERIFY(host.calls.empty());
}

void TerminalTest::escCancelsASendInProgress() {
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    SendPaths paths(nullptr);
    paths.dropped(FunctionMode::Terminal, writeFile("long.bin", std::string(50, 'z')));
    bool f1WhileSending = true;
    // The recorder's hook gets a count: at 2 it presses F1 in the middle of the send, at 3 Esc.
    host.onEvents = [&](int calls) {
        if (calls == 2) f1WhileSending = FileKeyDown(Qt::Key_F1, FunctionMode::Terminal, sender, paths);
        if (calls == 3) FileKeyDown(Qt::Key_Escape, FunctionMode::Terminal, sender, paths);
    };
    QVERIFY(FileKeyDown(Qt::Key_F1, FunctionMode::Terminal, sender, paths));
    QVERIFY(f1WhileSending);
    // Three of the 50 bytes went out before Esc stopped the send.
    QCOMPARE(host.sent(), std::string("zzz"));  // F1 during a send starts nothing, Esc stops it

    // Esc with no file being sent ends nothing: a run's command or another
    // activity's send on the line goes on whole.
    session.SendFailed = false;
    // Esc with no send running must add no cancel and leave SendFailed clear.
    const int cancelsBefore = host.cancels;
    QVERIFY(FileKeyDown(Qt::Key_Escape, FunctionMode::Terminal, sender, paths));
    QVERIFY(!session.SendFailed);
    QCOMPARE(host.cancels, cancelsBefore);
}

void TerminalTest::sendPathsAreRemembered() {
    const QString ini = m_dir.filePath(QStringLiteral("settings.ini"));
    const std::string chosen = writeFile("chosen.hex", "1");
    const std::string dropped = writeFile("dropped.hex", "2");
    {
        SettingsStore store(ini);
        SendPaths paths(&store);
        // Modes with no stored path start at the given folder, with empty titles.
        paths.readSettings("/opt/kelvora3");
        QCOMPARE(paths.LastSendPath(FunctionMode::Snippet), std::string("/opt/kelvora3"));
        QVERIFY(paths.LastSendTitle(FunctionMode::Snippet).empty());
        // chosen sets the path, the title (the file's name) and the stored setting.
        paths.chosen(FunctionMode::Program, chosen);
        QCOMPARE(paths.LastSendTitle(FunctionMode::Program), std::string("chosen.hex"));
        // dropped sets only the path: the title stays empty and nothing is stored.
        paths.dropped(FunctionMode::Terminal, dropped);
        QCOMPARE(paths.LastSendPath(FunctionMode::Terminal), dropped);
        QVERIFY(paths.LastSendTitle(FunctionMode::Terminal).empty());
        // Notes has no send path.
        QVERIFY(paths.LastSendPath(FunctionMode::Notes).empty());
    }
    SettingsStore store(ini);
    // After the first store is gone, a new one reads the file: only the chosen Program path was
    // saved, under SENDpathfile; the dropped Terminal path was not.
    QCOMPARE(store.readString(QStringLiteral("SENDpathfile"), QStringLiteral("Path"), {}).toStdString(), chosen);
    QVERIFY(!store.contains(QStringLiteral("SENDpathterm"), QStringLiteral("Path")));
    SendPaths again(&store);
    again.readSettings("/opt/kelvora3");
    // A new SendPaths finds the chosen path again, while Terminal falls back to the folder.
    QCOMPARE(again.LastSendPath(FunctionMode::Program), chosen);
    QVERIFY(again.LastSendTitle(FunctionMode::Program).empty());  // names start empty
    QCOMPARE(again.LastSendPath(FunctionMode::Terminal), std::string("/opt/kelvora3"));
}

void TerminalTest::chosenAndDroppedFiles() {
    const QString ini = m_dir.filePath(QStringLiteral("settings.ini"));
    SettingsStore store(ini);
    Session session;
    SendRecorder host(session);
    FileSender sender(session, host);
    SendPaths paths(&store);
    paths.readSettings("/opt/kelvora3");
    const std::string first = writeFile("first.bin", "12");
    const std::string second = writeFile("second.bin", "345");

    // Snippet sends both a chosen and a dropped file; Notes and HEX view refuse, so "12345" is
    // first's bytes then second's.
    QVERIFY(SendChosenFile(FunctionMode::Snippet, first, sender, paths));
    QVERIFY(SendDroppedFile(FunctionMode::Snippet, second, sender, paths));
    QVERIFY(!SendDroppedFile(FunctionMode::Notes, first, sender, paths));
    QVERIFY(!SendChosenFile(FunctionMode::HexView, first, sender, paths));
    QCOMPARE(host.sent(), std::string("12345"));
    for (const SendRecorder::Call& c : host.calls) QCOMPARE(c.section, Section::Snippet);

    // The drop moved the path; the name and the setting still tell the chosen file.
    QCOMPARE(paths.LastSendPath(FunctionMode::Snippet), second);
    QCOMPARE(paths.LastSendTitle(FunctionMode::Snippet), std::string("first.bin"));
    // The stored setting still names the chosen file.
    QCOMPARE(
        store.readString(SendPaths::SettingsSection(FunctionMode::Snippet), QStringLiteral("Path"), {}).toStdString(),
        first);
    // Each file mode has its own settings section.
    QCOMPARE(SendPaths::SettingsSection(FunctionMode::Terminal), QStringLiteral("SENDpathterm"));
    QCOMPARE(SendPaths::SettingsSection(FunctionMode::Program), QStringLiteral("SENDpathfile"));
}

QTEST_GUILESS_MAIN(TerminalTest)
#include "terminal_test.moc"
