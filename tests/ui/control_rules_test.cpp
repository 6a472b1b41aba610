// The one rule for what the window enables: rows are what is going on,
// columns the controls and key paths a user reaches for. 1 enabled, 0 not.

#include <QtTest>

#include "ui/window/control_rules.h"

using namespace kv3;

namespace {

// Builds a lease on /dev/ttyUSB0 for the given activity. Only a Snippet gets the label "Reset", so
// only snippet rows can quote a name, and waitingForCts selects the CTS wording of the snippet
// message.
LineLease Holding(Activity activity, bool waitingForCts = false) {
    LineLease lease;
    lease.activity = activity;
    lease.device = "/dev/ttyUSB0";
    lease.label = activity == Activity::Snippet ? "Reset" : "";
    lease.waitingForCts = waitingForCts;
    return lease;
}

// The columns, in the order of the expected strings.
const char* const kColumns[] = {"run",     "pause",     "step",       "stop",      "runLine",   "open",
                                "save",    "portSetup", "usbSetup",   "exportCtl", "exportTxt", "sendFile",
                                "snippet", "keysToRun", "keysToPort", "tree",      "surface",   "undo"};

// Turns the control states into one character per column, '1' for enabled, in exactly the order of
// kColumns. Character i of the result and of each expected string therefore both belong to
// kColumns[i], so a new control must go in here, in kColumns and in every row's string at the same
// place.
QString Flags(const ControlStates& c) {
    const bool values[] = {c.run,
                           c.pause,
                           c.step,
                           c.stop,
                           c.runLine,
                           c.open,
                           c.save,
                           c.portSetup,
                           c.usbSetup,
                           c.exportToController,
                           c.exportToText,
                           c.sendFile,
                           c.sendSnippet,
                           c.keysToRun,
                           c.keysToPort,
                           c.productTree,
                           c.parameterSurface,
                           c.undo};
    QString out;
    for (bool v : values) out += v ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

}  // namespace

// Registers ControlInputs with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry the struct through the data table.
Q_DECLARE_METATYPE(kv3::ControlInputs)

class ControlRulesTest : public QObject {
    Q_OBJECT

private slots:
    void table_data() {
        QTest::addColumn<ControlInputs>("state");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("closeRefusal");
        // Every row has lines and a stored recent file, so the rows differ only in run state, the
        // step-run flag and the holder of the line, which stays empty unless given.
        auto in = [](RunState run, std::optional<LineLease> holder = {}, bool stepRun = false) {
            ControlInputs s;
            s.run = run;
            s.stepRun = stepRun;
            s.hasLines = true;
            s.recentStored = true;
            s.holder = std::move(holder);
            return s;
        };
        //                                                                    run      ctl  snip   surf
        //                                                                     pause    txt  kRun  undo
        //                                                                      step  usb file kPort
        //                                                                       stop ps  |  tree
        //                                                                        rLine|  |  |  |
        //                                                                         open|  |  |  |
        //                                                                          save  |  |  |
        QTest::newRow("idle") << in(RunState::Idle) << "101011111111101111"
                              << "";
        // Read each string against kColumns. In idle, everything is on except pause, stop and
        // keysToRun. While running, only pause, stop and keysToRun are 1, so typed keys go to the
        // run and not to the port.
        QTest::newRow("running") << in(RunState::Running) << "010100000000010000"
                                 << "Not closing while a run is going. Press Stop to end it.";
        QTest::newRow("run paused") << in(RunState::Paused) << "101100000000010000"
                                    << "Not closing while a paused run holds the line. Press Stop to end it.";
        // A waiting step run differs from a plain pause in three places: save, exportTxt and
        // surface are 1, at the 7th, 11th and 17th characters.
        QTest::newRow("step-run waiting") << in(RunState::Paused, {}, true) << "101100100010010010"
                                          << "Not closing while a paused run holds the line. Press Stop to end it.";
        QTest::newRow("run line") << in(RunState::SingleLine) << "000100000000010000"
                                  << "Not closing while a run line is being sent. Wait for it, or press Stop.";
        // While stopping, only keysToPort, tree and surface stay on, and the refusal names no key
        // to press.
        QTest::newRow("stopping") << in(RunState::Stopping) << "000000000000001110"
                                  << "Not closing while the stopped run finishes its line.";
        // With a holder on the line, run, step and both setup dialogs are off even though the run
        // state is idle. File send, snippet and Port Setup leave open, save and exportTxt on,
        // while a transfer turns those off too.
        QTest::newRow("file send")
            << in(RunState::Idle, Holding(Activity::FileSend)) << "000001100010001111"
            << "Not closing while a file is being sent on /dev/ttyUSB0. Press Esc or Cancel to end it.";
        QTest::newRow("snippet waiting for CTS")
            << in(RunState::Idle, Holding(Activity::Snippet, true)) << "000001100010001111"
            << "Not closing while snippet \"Reset\" is waiting for CTS on /dev/ttyUSB0. Press Esc to end it.";
        QTest::newRow("transfer")
            << in(RunState::Idle, Holding(Activity::Transfer)) << "000000000000001111"
            << "Not closing while a program is being sent to the controller on /dev/ttyUSB0. Press "
               "Esc or Cancel to end it.";
        QTest::newRow("port setup open") << in(RunState::Idle, Holding(Activity::PortSetup)) << "000001100010001111"
                                         << "Not closing while Port Setup holds the ports. Close it first.";
    }
    void table() {
        QFETCH(ControlInputs, state);
        QFETCH(QString, flags);
        QFETCH(QString, closeRefusal);
        const ControlStates c = ControlsFor(state);
        const QString got = Flags(c);
        // Compares column by column, so a failure names the control that differs and shows the
        // whole string, instead of printing two bare 18-character strings.
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == flags[i],
                     qPrintable(QStringLiteral("%1: expected %2, got %3 (%4)")
                                    .arg(QString::fromLatin1(kColumns[i]), flags.at(i), got.at(i), got)));
        QCOMPARE(QString::fromStdString(c.closeRefusal), closeRefusal);
        // The buttons that only open a menu follow their items.
        QCOMPARE(c.config, c.portSetup || c.usbSetup);
        QCOMPARE(c.exportButton, c.exportToController || c.exportToText);
    }

    // With no run state set, only the holder decides the status. A snippet waiting for CTS gets a
    // sentence naming itself, the wait, the device and Esc, while a file send leaves the status
    // empty.
    void aSnippetSaysWhatItWaitsForAndHowToEndIt() {
        ControlInputs s;
        s.hasLines = true;
        s.holder = Holding(Activity::Snippet, true);
        QCOMPARE(QString::fromStdString(ControlsFor(s).activityStatus),
                 QStringLiteral("Snippet \"Reset\" is waiting for CTS on /dev/ttyUSB0. Press Esc to end it."));
        s.holder = Holding(Activity::FileSend);
        QVERIFY(ControlsFor(s).activityStatus.empty());  // the progress bar says it
    }

    // A default ControlInputs with hasLines false turns off everything that would run, save or
    // export the list. Open, config and sendFile stay on.
    void anEmptyListStartsNothingThatSendsIt() {
        ControlInputs s;
        s.hasLines = false;
        const ControlStates c = ControlsFor(s);
        QVERIFY(!c.run && !c.step && !c.runLine && !c.save && !c.saveAs && !c.exportButton);
        QVERIFY(c.open && c.config && c.sendFile);
        QVERIFY(!c.recent);  // nothing stored
    }
};

// Runs without a GUI application: these slots only call ControlsFor on plain structs and create no
// widgets.
QTEST_GUILESS_MAIN(ControlRulesTest)
#include "control_rules_test.moc"
