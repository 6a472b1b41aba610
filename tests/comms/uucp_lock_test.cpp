// Lock files as minicom, cu and screen write them: a live one keeps us off
// the line and names its holder, a stale one does not, and while we hold a
// line our own lock file keeps them off it.

#include <QProcess>
#include <QtTest>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comms/port_diagnosis.h"
#include "comms/serial_transport.h"
#include "comms/uucp_lock.h"
#include "pty_pair.h"

using namespace kv3;
namespace fs = std::filesystem;

namespace {

const fs::path kLockDir = "/run/lock";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes a lock file, removed when this goes.
struct LockFile {
    LockFile(const fs::path& path, int pid, bool binary) : path(path) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (binary) {
            const std::int32_t value = pid;
            out.write(reinterpret_cast<const char*>(&value), sizeof value);
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%10d\n", pid);
            out << text;
        }
    }
    ~LockFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    fs::path path;
};

}  // namespace

class UucpLockTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (::access(kLockDir.c_str(), W_OK) != 0) QSKIP("the lock folder /run/lock is not writable here");
    }

    void pidsAreReadInEveryForm() {
        QCOMPARE(LockFilePid("      4242\n"), 4242);
        QCOMPARE(LockFilePid("4242\nminicom\nhost\n"), 4242);
        const std::int32_t binary = 777;
        QCOMPARE(LockFilePid(std::string(reinterpret_cast<const char*>(&binary), sizeof binary)), 777);
        QCOMPARE(LockFilePid(""), 0);
        QCOMPARE(LockFilePid("junk\n"), 0);
        QCOMPARE(UucpLockName("/dev/ttyUSB0"), std::string("LCK..ttyUSB0"));
        QCOMPARE(UucpLockName("/dev/pts/3"), std::string("LCK..pts_3"));
        QCOMPARE(UucpLockName("/tmp/line"), std::string("LCK.._tmp_line"));
    }

    // Another program's live lock, in either form, under the device's name
    // or the name of the link that was opened: the open is refused and the
    // holder named; a stale one is no obstacle.
    void anotherProgramsLockIsHonoured_data() {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("byLink");
        QTest::addColumn<bool>("alive");
        QTest::newRow("ascii, device") << false << false << true;
        QTest::newRow("ascii, link") << false << true << true;
        QTest::newRow("binary, device") << true << false << true;
        QTest::newRow("stale") << false << false << false;
    }
    void anotherProgramsLockIsHonoured() {
        QFETCH(bool, binary);
        QFETCH(bool, byLink);
        QFETCH(bool, alive);
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        const std::string device = pair.near().toStdString();
        const std::string target = fs::canonical(device).string();
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        int pid = static_cast<int>(holder.processId());
        if (!alive) {
            holder.kill();
            holder.waitForFinished();
        }
        const LockFile lock(kLockDir / UucpLockName(byLink ? device : target), pid, binary);

        Session session;
        SerialTransport transport(session);
        QString error;
        const int entry = transport.AddPort(1, pair.near(), 6, 0, &error);
        if (!alive) {
            QVERIFY2(entry >= 0, qPrintable(error));
            return;
        }
        QCOMPARE(entry, -1);
        QVERIFY2(error.contains(QStringLiteral("sleep")) && error.contains(QString::number(pid)), qPrintable(error));
        // The doctor reads the same lock.
        const PortDiagnosis why = DiagnosePort(ReadPortFacts(device));
        QCOMPARE(why.problem, PortProblem::Busy);
        QVERIFY2(why.summary.find("sleep") != std::string::npos, why.summary.c_str());
        holder.kill();
        holder.waitForFinished();
    }

    // While we hold the line our lock names us, in the form the others
    // read; closing the line removes it.
    void ourLockLastsAsLongAsTheLine() {
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        const fs::path ours = kLockDir / UucpLockName(fs::canonical(pair.near().toStdString()).string());
        char expected[16];
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
        {
            Session session;
            SerialTransport transport(session);
            QString error;
            const int entry = transport.AddPort(1, pair.near(), 6, 0, &error);
            QVERIFY2(entry >= 0, qPrintable(error));
            QCOMPARE(Slurp(ours), std::string(expected));
            transport.ClosePort(entry);
            QVERIFY(!fs::exists(ours));
            QVERIFY(transport.ConfigurePort(entry, &error));
            QCOMPARE(Slurp(ours), std::string(expected));
        }
        // The transport gone (every way a program ends but a crash), the lock is too.
        QVERIFY(!fs::exists(ours));
    }
};

QTEST_GUILESS_MAIN(UucpLockTest)
#include "uucp_lock_test.moc"
