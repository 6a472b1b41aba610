// Why a port does not open, read from fixture trees that stand in for /proc,
// /etc, /sys, the lock folders and the udev rule folders, with the device's
// stat given per case.
#include <QTest>

#include "comms/port_diagnosis.h"
#include "pty_pair.h"

using namespace kv3;

// Registers PortProblem with Qt's meta-type system, so diagnoses_data can declare a PortProblem
// column and diagnoses can QFETCH it back.
Q_DECLARE_METATYPE(kv3::PortProblem)

namespace {

// Turns a folder name into the root path that ReadPortFacts reads instead of /. KV3_FIXTURES_DIR
// is fixed at build time, so "desk" becomes that directory followed by /port_doctor/desk.
std::string Tree(const QString& name) {
    return QStringLiteral(KV3_FIXTURES_DIR "/port_doctor/%1").arg(name).toStdString();
}

// Builds the stat of a node that was found and is a character device, with both leading flags
// true. notADevice and modeStrings set the second flag false for a plain file, and diagnoses
// passes an all-default DeviceStat for a missing node.
DeviceStat CharDevice(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid) { return {true, true, mode, uid, gid}; }

// Reads the facts about one device path from one fixture tree. The caller supplies the stat and
// the read/write verdict directly, so no real device is opened and no real permission is checked.
PortFacts Read(const QString& tree, const QString& device, std::optional<DeviceStat> stat, bool mayReadWrite,
               const QString& message = {}) {
    FactSources sources;
    sources.root = Tree(tree);
    sources.deviceStat = stat;
    sources.mayReadWrite = mayReadWrite;
    PortFacts facts = ReadPortFacts(device.toStdString(), sources);
    // The error text from the failed open is set after reading, because ReadPortFacts is not given
    // it. diagnoses passes "Device or resource busy", and several rows expect that text echoed
    // back.
    facts.systemMessage = message.toStdString();
    return facts;
}

}  // namespace

class PortDiagnosisTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the raw facts before any diagnosis, so a wrong verdict further down can be traced
    // either to the reading or to the reasoning.
    void readsWhatTheTreeShows() {
        const PortFacts f = Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyUSB1"), CharDevice(0660, 0, 20), true);
        QCOMPARE(f.user, std::string("alice"));
        QCOMPARE(f.uid, 1000u);
        // Compared as a whole vector, so both the order and the repeated 1000 are part of what the
        // reader must return; duplicates are not removed.
        QCOMPARE(f.sessionGroups, (std::vector<std::uint32_t>{1000, 46, 1000}));
        QCOMPARE(f.holders.size(), std::size_t(1));
        QCOMPARE(f.holders[0].pid, 200);
        QCOMPARE(f.holders[0].name, std::string("picocom"));
        QVERIFY(f.modemManagerRunning);
        QVERIFY(!f.brlttyRunning);
        // ttyUSB1's holder is found through open descriptors, not through a lock file, so no lock
        // path is reported.
        QVERIFY(f.lockFile.empty());

        // This process's own descriptors are not another holder.
        QVERIFY(
            Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyS0"), CharDevice(0660, 0, 20), true).holders.empty());

        // ttyUSB2 is held only through a lock file under /run/lock. The pid inside that file
        // resolves to a named process, and lockAlive records that this process is present in the
        // tree.
        const PortFacts lock =
            Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyUSB2"), CharDevice(0660, 0, 20), true);
        QCOMPARE(lock.lockFile, std::string("/run/lock/LCK..ttyUSB2"));
        QCOMPARE(lock.lockOwner.pid, 300);
        QCOMPARE(lock.lockOwner.name, std::string("minicom"));
        QVERIFY(lock.lockAlive);

        // The USB identity comes from sysfs. Vendor and product stay as four-digit hex text, and
        // the ModemManager row later copies them into the suggested udev match.
        const PortFacts acm =
            Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyACM1"), CharDevice(0660, 0, 20), true);
        QCOMPARE(acm.usbDriver, std::string("cdc_acm"));
        QCOMPARE(acm.usbVendor, std::string("2e8a"));
        QCOMPARE(acm.usbProduct, std::string("000a"));

        // The seat rule counts only in the seat tree. With the same device and stat, the masked
        // tree and the desk tree must both read as not installed.
        QVERIFY(Read(QStringLiteral("seat"), QStringLiteral("/dev/ttyUSB0"), CharDevice(0660, 0, 20), false)
                    .seatRuleInstalled);
        QVERIFY(!Read(QStringLiteral("masked"), QStringLiteral("/dev/ttyUSB0"), CharDevice(0660, 0, 20), false)
                     .seatRuleInstalled);
        QVERIFY(!Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyUSB0"), CharDevice(0660, 0, 20), false)
                     .seatRuleInstalled);
    }

    // Each row gives a tree, a device path, whether the node exists, its mode and group, whether
    // this process may read and write it, the expected problem, and text that must and must not
    // appear in the summary or details. The owner is always uid 0 in diagnoses.
    void diagnoses_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("gid");
        QTest::addColumn<bool>("mayReadWrite");
        QTest::addColumn<PortProblem>("problem");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("doesNotSay");

        const QString desk = QStringLiteral("desk");
        const QString usb0 = QStringLiteral("/dev/ttyUSB0");
        // Permission: listed nowhere, listed but not in this session, mode only for the owner.
        QTest::newRow("not in the group")
            << desk << usb0 << true << 0660 << 20 << false << PortProblem::Permission
            << QStringList{QStringLiteral("sudo usermod -aG dialout alice"), QStringLiteral("crw-rw----"),
                           QStringLiteral("root"), QStringLiteral("log out and in again"), QStringLiteral("udev rule")}
            << QStringList{QStringLiteral("newgrp")};
        // This row matches the one above except for gid 10. The text says the user is listed in
        // uucp, yet the session groups read in readsWhatTheTreeShows are only 1000 and 46. So the
        // advice is a new login or newgrp, and usermod must not appear.
        QTest::newRow("joined after the session began")
            << desk << usb0 << true << 0660 << 10 << false << PortProblem::Permission
            << QStringList{QStringLiteral("listed in the group uucp"), QStringLiteral("Log out and in again"),
                           QStringLiteral("newgrp uucp")}
            << QStringList{QStringLiteral("usermod")};
        // With mode 0600 only the owner, root, may open the node. Neither joining a group nor the
        // udev rule would help, so neither is suggested.
        QTest::newRow("only its owner") << desk << QStringLiteral("/dev/ttyS1") << true << 0600 << 20 << false
                                        << PortProblem::Permission
                                        << QStringList{QStringLiteral("crw-------"),
                                                       QStringLiteral("may not read and write")}
                                        << QStringList{QStringLiteral("usermod"), QStringLiteral("Kelvora3 udev rule")};
        // With the seat rule installed, joining the group is still advised, along with the warning
        // that the rule leaves remote sessions out. Installing the package is not offered, because
        // it is already there.
        QTest::newRow("seat rule installed")
            << QStringLiteral("seat") << usb0 << true << 0660 << 20 << false << PortProblem::Permission
            << QStringList{QStringLiteral("sudo usermod -aG dialout alice"),
                           QStringLiteral("does not cover a remote session")}
            << QStringList{QStringLiteral("install the Kelvora3 package")};
        // A masked rule reads as not installed, so the package is suggested and the remote-session
        // warning is left out.
        QTest::newRow("seat rule masked")
            << QStringLiteral("masked") << usb0 << true << 0660 << 20 << false << PortProblem::Permission
            << QStringList{QStringLiteral("install the Kelvora3 package")}
            << QStringList{QStringLiteral("does not cover")};
        // Held: a program with it open, a lock file of a running program, a stale lock file.
        QTest::newRow("held by picocom") << desk << QStringLiteral("/dev/ttyUSB1") << true << 0660 << 20 << true
                                         << PortProblem::Busy << QStringList{QStringLiteral("picocom (process 200)")}
                                         << QStringList{QStringLiteral("usermod")};
        // A live lock owner makes the port Busy. The text names both the owner and the lock path,
        // so the user can find either one.
        QTest::newRow("locked by minicom")
            << desk << QStringLiteral("/dev/ttyUSB2") << true << 0660 << 20 << true << PortProblem::Busy
            << QStringList{QStringLiteral("minicom (process 300)"), QStringLiteral("/run/lock/LCK..ttyUSB2")}
            << QStringList{};
        // Qt names the lock after the path it opened, a link here.
        QTest::newRow("locked through a link")
            << desk << QStringLiteral("/home/alice/line") << true << 0660 << 20 << true << PortProblem::Busy
            << QStringList{QStringLiteral("someapp (process 310)"), QStringLiteral("/run/lock/LCK.._home_alice_line")}
            << QStringList{};
        // The lock file names pid 999, and StaleLock is expected because no live process stands
        // behind it. The removal command quotes the path exactly as found, here under /var/lock
        // rather than /run/lock.
        QTest::newRow("stale lock file") << desk << QStringLiteral("/dev/ttyUSB3") << true << 0660 << 20 << true
                                         << PortProblem::StaleLock
                                         << QStringList{QStringLiteral("sudo rm /var/lock/LCK..ttyUSB3"),
                                                        QStringLiteral("999")}
                                         << QStringList{};
        // Permission comes first: a program holding it does not help a user who may not open it.
        QTest::newRow("held, and no permission")
            << desk << QStringLiteral("/dev/ttyUSB1") << true << 0660 << 20 << false << PortProblem::Permission
            << QStringList{QStringLiteral("usermod")} << QStringList{QStringLiteral("picocom")};
        // ModemManager: holding it now, or running and the board is CDC-ACM.
        QTest::newRow("ModemManager holds it")
            << desk << QStringLiteral("/dev/ttyACM0") << true << 0660 << 20 << true << PortProblem::ModemManager
            << QStringList{QStringLiteral("ModemManager (process 400)"),
                           QStringLiteral("ATTRS{idVendor}==\"2e8a\", ATTRS{idProduct}==\"000a\", "
                                          "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")}
            << QStringList{};
        // No process holds ttyACM1, but the tree shows the modem service running and the cdc_acm
        // driver bound, which is enough to blame its probing. The busy message from the open is
        // repeated in the text.
        QTest::newRow("ModemManager probing a CDC-ACM board")
            << desk << QStringLiteral("/dev/ttyACM1") << true << 0660 << 20 << true << PortProblem::ModemManager
            << QStringList{QStringLiteral("ENV{ID_MM_DEVICE_IGNORE}"), QStringLiteral("Device or resource busy")}
            << QStringList{};
        // Nothing explains it, but a process whose open files are hidden may hold it.
        QTest::newRow("a USB adapter that is not CDC-ACM")
            << desk << usb0 << true << 0660 << 20 << true << PortProblem::Other
            << QStringList{QStringLiteral("Device or resource busy"), QStringLiteral("sudo fuser -v /dev/ttyUSB0")}
            << QStringList{QStringLiteral("ModemManager")};
        // This is the same device as the row above, but in the seat tree, and it gets no fuser
        // hint. That hint therefore depends on something the desk tree shows and this one does
        // not. Permission is granted here, so usermod must not appear either.
        QTest::newRow("nothing explains it")
            << QStringLiteral("seat") << usb0 << true << 0660 << 20 << true << PortProblem::Other
            << QStringList{QStringLiteral("Device or resource busy")}
            << QStringList{QStringLiteral("fuser"), QStringLiteral("usermod")};
        // Gone: unplugged, or taken by the braille daemon.
        QTest::newRow("vanished") << desk << QStringLiteral("/dev/ttyUSB9") << false << 0 << 0 << false
                                  << PortProblem::Vanished
                                  << QStringList{QStringLiteral("not there"), QStringLiteral("/dev/serial/by-id")}
                                  << QStringList{QStringLiteral("brltty")};
        // A missing node, with the braille daemon running in the tree, is reported as Braille
        // rather than Vanished, together with the command that masks its udev service.
        QTest::newRow("vanished, brltty running")
            << QStringLiteral("braille") << QStringLiteral("/dev/ttyUSB9") << false << 0 << 0 << false
            << PortProblem::Braille
            << QStringList{QStringLiteral("brltty"), QStringLiteral("sudo systemctl mask brltty-udev.service")}
            << QStringList{};
        // An existing node held by the braille daemon's process 600 is also Braille. The advice is
        // to remove the package, not to close a program.
        QTest::newRow("held by brltty") << QStringLiteral("braille") << QStringLiteral("/dev/ttyUSB4") << true << 0660
                                        << 20 << true << PortProblem::Braille
                                        << QStringList{QStringLiteral("brltty (process 600)"),
                                                       QStringLiteral("sudo apt remove brltty")}
                                        << QStringList{};
    }

    // Every row gets the same open error text and uid 0. Summary and details are searched as one
    // text, so an expected string may appear in either.
    void diagnoses() {
        QFETCH(QString, tree);
        QFETCH(QString, device);
        QFETCH(bool, exists);
        QFETCH(int, mode);
        QFETCH(int, gid);
        QFETCH(bool, mayReadWrite);
        QFETCH(PortProblem, problem);
        QFETCH(QStringList, says);
        QFETCH(QStringList, doesNotSay);

        std::optional<DeviceStat> stat;
        // A missing node gets an engaged DeviceStat with every field at its default, not an empty
        // optional. Mode and gid are ints in the table and are cast to the unsigned stat fields.
        stat = exists ? CharDevice(static_cast<std::uint32_t>(mode), 0, static_cast<std::uint32_t>(gid)) : DeviceStat{};
        const PortDiagnosis d =
            DiagnosePort(Read(tree, device, stat, mayReadWrite, QStringLiteral("Device or resource busy")));
        const QString text = QString::fromStdString(d.summary + "\n" + d.details);
        QVERIFY2(d.problem == problem, qPrintable(text));
        // The summary must stay on one line; anything longer belongs in the details.
        QVERIFY2(d.summary.find('\n') == std::string::npos, d.summary.c_str());
        // The text must name the path as the caller gave it, so the row opened through a link
        // reports the link, not the node behind it.
        QVERIFY2(text.contains(device), qPrintable(text));
        for (const QString& s : says)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" missing from:\n") + text));
        for (const QString& s : doesNotSay)
            QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" should not be in:\n") + text));
    }

    void theLockHolderIsNamed() {
        // /proc/locks: picocom (200) holds the lock on inode 77 of 00:05; 400 only waits for it.
        DeviceStat stat = CharDevice(0660, 0, 20);
        // Filesystem device 0:5 and inode 77 are what the reader matches against /proc/locks in
        // the desk tree, so these three values select which lock entry applies.
        stat.fsMajor = 0;
        stat.fsMinor = 5;
        stat.inode = 77;
        const PortFacts f = Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyUSB5"), stat, true);
        QCOMPARE(f.flockHolder.pid, 200);
        QCOMPARE(f.flockHolder.name, std::string("picocom"));
        const PortDiagnosis d = DiagnosePort(f);
        QCOMPARE(d.problem, PortProblem::Busy);
        QVERIFY2(d.summary.find("picocom (process 200)") != std::string::npos, d.summary.c_str());

        stat.inode = 78;  // a POSIX lock: not the kind this program takes
        // A holder pid of 0 is how the facts say that no holder was found.
        QCOMPARE(Read(QStringLiteral("desk"), QStringLiteral("/dev/ttyUSB5"), stat, true).flockHolder.pid, 0);
    }

    // In the seat tree, with permission granted, no holder, no lock and no open error text,
    // nothing is left to blame.
    void nothingInTheWay() {
        const PortDiagnosis d =
            DiagnosePort(Read(QStringLiteral("seat"), QStringLiteral("/dev/ttyUSB0"), CharDevice(0660, 0, 20), true));
        QCOMPARE(d.problem, PortProblem::None);
    }

    // A regular file is NotSerial even though it exists and may be read and written, because the
    // second stat flag says it is not a character device.
    void notADevice() {
        const PortDiagnosis d = DiagnosePort(Read(QStringLiteral("desk"), QStringLiteral("/tmp/notes.txt"),
                                                  DeviceStat{true, false, 0644, 1000, 1000}, true));
        QCOMPARE(d.problem, PortProblem::NotSerial);
    }

    // Not a serial port at all: said before anything else, on this system's
    // own nodes (/dev/null is open in many a process; a pseudo-terminal is a
    // terminal).
    void whatIsNoSerialPortIsSaidFirst() {
        // The one-argument ReadPortFacts reads this machine's real files, not a tree. The
        // summaries are compared whole, so any change in wording breaks these checks.
        const PortDiagnosis null = DiagnosePort(ReadPortFacts("/dev/null"));
        QCOMPARE(null.problem, PortProblem::NotSerial);
        QCOMPARE(null.summary, std::string("/dev/null is not a serial port"));
        const PortDiagnosis dir = DiagnosePort(ReadPortFacts("/tmp"));
        QCOMPARE(dir.problem, PortProblem::NotSerial);
        QCOMPARE(dir.summary, std::string("/tmp is a directory, not a serial port"));
        test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        // A pseudo-terminal reports terminal as set and true, and that alone keeps it from being
        // called NotSerial.
        const PortFacts pty = ReadPortFacts(pair.near().toStdString());
        QVERIFY(pty.terminal.has_value() && *pty.terminal);
        QVERIFY(DiagnosePort(pty).problem != PortProblem::NotSerial);
    }

    void modeStrings() {
        // The type letter is c for a character device and - otherwise, followed by the owner,
        // group and other bits. For example, 0620 gives rw- for the owner, -w- for the group and
        // --- for the rest.
        QCOMPARE(ModeString(CharDevice(0660, 0, 0)), std::string("crw-rw----"));
        QCOMPARE(ModeString(CharDevice(0620, 0, 0)), std::string("crw--w----"));
        QCOMPARE(ModeString(DeviceStat{true, false, 0755, 0, 0}), std::string("-rwxr-xr-x"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PortDiagnosisTest)
#include "port_diagnosis_test.moc"
