// The export menu's two commands from the window's side: "To Zeldor" to a
// socat line with its progress dialog and pacing, "To text file...", and
// what the user is told when the run list cannot be exported.

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "comms/monitor_history.h"
#include "comms_bench.h"
#include "document/command_file.h"
#include "ui/export/export_controller.h"

using namespace kv3;
using kv3::test::CommsBench;
using kv3::test::FarEnd;
using kv3::test::PtyPair;

namespace {

// The 20 program bytes the worked example fixture should export. The explicit length is needed
// because the string holds zero bytes, which would otherwise end it at the first one.
const std::string kWorkedProgram("\x00\x00\x01\x1F\x00\x00\x01\x24\x00\x00\x02\x2C\x01\x01\x01\xF4\x02\x00\x00\x0B",
                                 20);

QString Fixture(const char* name) { return QStringLiteral(KV3_FIXTURES_DIR "/export/") + QLatin1String(name); }

// A comms bench with a fixture loaded into its session and an export controller built on that
// session. Messages the host raises are routed to the scripted prompts, so they can be read from
// prompts.messages().
struct ExportBench : CommsBench {
    MonitorModel monitor;
    QList<bool> buttons;
    // Declared after monitor and buttons, and built from the session, host and prompts that the
    // base class constructs first.
    ExportController controller{session.doc, session, host, prompts, nullptr};

    explicit ExportBench(const char* file) {
        QVERIFY(ReadCommandFile(Fixture(file).toStdString(), session.doc).ok);
        // The monitor records what the transport sends, so the transmit history can be checked to
        // show the transfer was not echoed.
        transport.setMonitor(&monitor);
        QObject::connect(&host, &QtHost::message, [this](const std::string& text) {
            prompts.message(nullptr, QStringLiteral("Kelvora3"), QString::fromStdString(text));
        });
        // Records the buttons' enabled state, the inverse of exporting: {false, true} means they
        // went off once and came back on.
        QObject::connect(&controller, &ExportController::exportingChanged,
                         [this](bool exporting) { buttons << !exporting; });
    }
};

// Returns an empty array when the file cannot be opened, so a missing export fails the comparison
// instead of stopping the test.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class ExportControllerTest : public QObject {
    Q_OBJECT

private slots:
    void toZeldorSendsTheProgramWithItsPacing() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        ExportBench b("worked_example.kv3");
        b.start({line.near()}, {1, -1, -1, -1});
        FarEnd far(line.far());

        // What the user sees while the transfer runs.
        QString title, label;
        int maximum = -1, lastValue = -1;
        bool buttonsOffMeanwhile = false;
        // Polls every 5 ms. It can only fire during toController if that call keeps processing
        // events while it sends, and the checks on title, label and progress below rely on it
        // having fired.
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (ExportProgressDialog* d = b.controller.progressDialog(); d && d->isVisible()) {
                title = d->windowTitle();
                label = d->findChild<QLabel*>()->text();
                maximum = d->progressBar()->maximum();
                lastValue = d->progressBar()->value();
                buttonsOffMeanwhile = b.buttons == QList<bool>{false};
            }
        });
        watch.start();
        QSignalSpy status(&b.controller, &ExportController::status);
        QElapsedTimer clock;
        clock.start();
        b.controller.toController();
        const qint64 elapsed = clock.elapsed();
        watch.stop();

        // The 32 bytes are the 10 of StartDemoB, the two-byte length 0x0014 = 20, and the 20
        // program bytes.
        QVERIFY(far.waitFor(32, 5000));
        QCOMPARE(far.received(), std::string("StartDemoB") + std::string("\x00\x14", 2) + kWorkedProgram);
        // The send is paced, so it may not take less than 150 ms plus 10 ms for each of the 20
        // bytes, 350 ms in all.
        QVERIFY2(elapsed >= 150 + 20 * 10, qPrintable(QString::number(elapsed)));
        QCOMPARE(title, QStringLiteral("Export"));
        QCOMPARE(label, QStringLiteral("Sending data..."));
        QCOMPARE(maximum, 20);
        QVERIFY(lastValue > 0);
        QVERIFY(buttonsOffMeanwhile);
        QCOMPARE(b.buttons, (QList<bool>{false, true}));
        QVERIFY(!b.controller.progressDialog());
        QVERIFY(!b.controller.exporting());
        // Echo suppression is lifted again once the transfer ends.
        QVERIFY(!b.session.EchoSuppressed);
        QCOMPARE(b.monitor.tx.history(), std::string());  // the transfer is not echoed
        QVERIFY(b.prompts.messages().isEmpty());
        // The status line says it is done.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("Program loaded: 20 bytes"));
    }

    void refusalsAreShownAndNothingIsSent() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        FarEnd far(line.far());
        {
            // Each bench sits in its own scope, so it is destroyed before the next one starts on
            // the same near end.
            ExportBench b("large.kv3");
            b.start({line.near()}, {1, -1, -1, -1});
            b.controller.toController();
            // A list that is too large is refused with one message, yet the buttons still go off
            // and on around the attempt.
            QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("Too much data in Run List")});
            QCOMPARE(b.buttons, (QList<bool>{false, true}));
        }
        {
            ExportBench b("refused.kv3");
            b.start({line.near()}, {1, -1, -1, -1});
            QSignalSpy status(&b.controller, &ExportController::status);
            // A list with invalid lines produces no status, and its single message names the
            // failing lines, here 3 and 4.
            b.controller.toController();
            QVERIFY(status.isEmpty());
            QCOMPARE(b.prompts.messages().size(), 1);
            QVERIFY(b.prompts.messages().first().contains(QStringLiteral("Line 3: ")));
            QVERIFY(b.prompts.messages().first().contains(QStringLiteral("Line 4: ")));
            const QString out = b.dir.filePath(QStringLiteral("refused.txt"));
            b.prompts.files = {out};
            // Export to text refuses the same list with the same kind of message and writes no
            // file, even though a path was given.
            b.controller.toTextFile();
            QCOMPARE(b.prompts.messages().size(), 2);
            QVERIFY(b.prompts.messages().last().contains(QStringLiteral("Line 3: ")));
            QVERIFY(!QFile::exists(out));
        }
        // A short wait gives any bytes written by either attempt time to reach the far end before
        // checking that none did.
        QTest::qWait(100);
        QCOMPARE(far.received(), std::string());
    }

    void toTextFileWritesTheProgramAsText() {
        ExportBench b("worked_example.kv3");
        const QString out = b.dir.filePath(QStringLiteral("program.txt"));
        // The prompts answer the file dialogs in order: the empty name cancels the first export,
        // and out is used for the second.
        b.prompts.files = {QString(), out};
        b.controller.toTextFile();  // cancelled
        // A cancelled dialog never starts an export, so exportingChanged is not emitted.
        QVERIFY(b.buttons.isEmpty());
        QVERIFY(!QFile::exists(out));

        // The dialog starts beside the command file, named after it.
        QCOMPARE(b.prompts.asked.first().request.folder, QStringLiteral(KV3_FIXTURES_DIR "/export/"));
        QCOMPARE(b.prompts.asked.first().request.fileName, QStringLiteral("worked_example.txt"));
        QSignalSpy status(&b.controller, &ExportController::status);
        b.controller.toTextFile();
        QCOMPARE(b.prompts.asked.last().request.title, QStringLiteral("Save"));
        QCOMPARE(b.prompts.asked.last().request.filter, QStringLiteral("All Files (*)"));
        // The text form is StartDemo, the length as four hex digits, then the program in hex.
        // Lines end in CRLF, with none after the last.
        QCOMPARE(Read(out), QByteArray("StartDemo\r\n0014\r\n0000011F00000124\r\n0000022C010101F4\r\n0200000B"));
        QCOMPARE(b.buttons, (QList<bool>{false, true}));
        QVERIFY(b.prompts.messages().isEmpty());
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("Exported 20 bytes to program.txt"));
        // The next export starts where the last one went.
        b.prompts.files = {QString()};
        b.controller.toTextFile();
        // canonicalPath resolves symlinks and drops trailing slashes, so the remembered folder
        // matches the temporary directory however each is spelled.
        QCOMPARE(QDir(b.prompts.asked.last().request.folder).canonicalPath(), QDir(b.dir.path()).canonicalPath());

        // A folder that is not there: the message names the file and why.
        const QString nowhere = b.dir.filePath(QStringLiteral("no-such-folder/program.txt"));
        b.prompts.files = {nowhere};
        b.controller.toTextFile();
        // This is the first message, since the cancels and the good export raised none. The size
        // check below shows that a reason follows the colon after the path.
        QCOMPARE(b.prompts.messages().size(), 1);
        QVERIFY(
            b.prompts.messages().first().startsWith(QStringLiteral("Cannot write ") + nowhere + QStringLiteral(": ")));
        QVERIFY(b.prompts.messages().first().size() > QStringLiteral("Cannot write : ").size() + nowhere.size());
    }
};

QTEST_MAIN(ExportControllerTest)
#include "export_controller_test.moc"
