// Port choices as the user meets them in the window: what a restart gives
// back (the window started twice on one settings file), a Section whose
// adapter is away, a number handed to a new adapter, the ways Port Setup
// closes, and a port that does not open again with a new choice.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include "../comms/pty_pair.h"
#include "../comms/silent_host.h"
#include "comms/net_port.h"
#include "comms/port_setup.h"
#include "port_lines.h"
#include "ui/ports/port_setup_dialog.h"
#include "ui/window/comms_wiring.h"
#include "window_fixture.h"

using namespace kv3;
using test::FarEnd;
using test::PtyPair;
using test::StartOnLines;
using test::WhenModal;
using test::WindowFixture;

namespace {

const QColor kAbsent(224, 192, 192);
const QColor kPresent(192, 224, 192);

/// What Port Setup showed of a row, read while it is open.
struct RowSeen {
    bool opened = false;
    QColor com;
    QString connection;
    QString delay;
    std::array<bool, 4> ticked{};
    std::array<bool, 4> tickEnabled{};
};

/// Opens Port Setup from the Config menu, reads a row, does `act` and closes
/// it with Done.
RowSeen ShowPortSetup(WindowFixture& f, int row, std::function<void(PortSetupDialog*)> act = {}) {
    RowSeen seen;
    WhenModal([&](QWidget* modal) {
        auto* d = qobject_cast<PortSetupDialog*>(modal);
        if (!d) {
            modal->close();
            return;
        }
        seen.opened = true;
        seen.com = d->table()->item(row, 0)->background().color();
        seen.connection = d->connectionList(row)->currentText();
        seen.delay = d->delayList(row)->currentText();
        for (int s = 0; s < 4; ++s) {
            QCheckBox* box = d->tickBox(row, static_cast<Section>(s));
            seen.ticked[static_cast<std::size_t>(s)] = box->isChecked();
            seen.tickEnabled[static_cast<std::size_t>(s)] = box->isEnabled();
        }
        if (act) act(d);
        if (d->isVisible()) QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    test::TriggerAction(f.window->configMenu(), "configports");
    return seen;
}

QLabel* Presence(WindowFixture& f) { return f.window->comms()->portPresenceLabel(); }

/// A link at `path` to the near end of another pair: the same device name,
/// plugged in again.
bool PlugBackAt(const QString& path, const PtyPair& pair) {
    QFile::remove(path);
    return QFile::link(QFileInfo(pair.near()).canonicalFilePath(), path);
}

const QByteArray kWriteText =
    "*101,Display,0,0,\r\n"
    "*14,Write text,0,0,!02#1!03\r\n"
    "#1,TB,Text,8,,,\r\n"
    "?\r\n"
    "14,Write text,1,AB\r\n"
    "End\r\n";

}  // namespace

class PortChoicesWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A stored network Runlist port whose host never answers does not hold
    // the window: it is up and opens Port Setup while the port connects, the
    // row says so, and then says why it failed.
    void aSilentNetworkPortDoesNotHoldTheWindow() {
        test::SilentHost silent;
        QVERIFY(silent.ok());
        WindowFixture f;
        StartOnLines(f, {silent.url()}, {1, -1, -1, -1});
        SerialTransport& t = f.services->transport;
        QCOMPARE(t.PortTable.size(), std::size_t(1));
        QVERIFY(t.IsPortConnecting(0));
        QCOMPARE(t.SectionPort[0], std::int16_t(1));

        QString during;
        QString after;
        QString why;
        const RowSeen seen = ShowPortSetup(f, 0, [&](PortSetupDialog* d) {
            during = d->table()->item(0, 1)->text();
            QTRY_VERIFY_WITH_TIMEOUT(!t.IsPortConnecting(0), kNetOpenTimeoutMs + 2000);
            QTRY_VERIFY_WITH_TIMEOUT(!d->table()->item(0, 1)->text().contains(QStringLiteral("connecting")), 2000);
            after = d->table()->item(0, 1)->text();
            why = d->findChild<QLabel*>(QStringLiteral("lblUnopened"))->text();
        });
        QVERIFY(seen.opened);
        QCOMPARE(during, silent.url() + QStringLiteral(" (connecting)"));
        QCOMPARE(after, silent.url() + QStringLiteral(" (does not open)"));
        QVERIFY2(why.startsWith(QStringLiteral("Port 1 does not open: ")) &&
                     why.contains(QStringLiteral("did not answer within 3 s")),
                 qPrintable(why));
        // The Section keeps its port, which is tried again by later sends.
        QCOMPARE(t.SectionPort[0], std::int16_t(1));
        QVERIFY(!t.PortTable[0].present);
    }

    // A Tamrix row's lists call the dialog's logic with these choices (a
    // pseudo-terminal is never a USB row, so its list has no such item).
    void viaTamrixAndItsDelayComeBackAfterARestart() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        WindowFixture f;
        StartOnLines(f, {line.near()}, {1, -1, -1, -1});
        PortSetup setup(f.services->transport, f.services->catalogue);
        QVERIFY(setup.setSettingsChoice(0, kViaTamrixChoice));
        QVERIFY(setup.setDelayChoice(0, 2));  // "10ms" for a slow module behind the controller
        QVERIFY(f.window->close());

        f.restart();
        QCOMPARE(f.services->transport.PortTable.size(), std::size_t(1));
        QCOMPARE(f.services->transport.PortTable[0].settingsChoice, kViaTamrixChoice);
        QCOMPARE(f.services->transport.PortTable[0].delayChoice, std::int16_t(2));
        const RowSeen seen = ShowPortSetup(f, 0);
        QVERIFY(seen.opened);
        QCOMPARE(seen.delay, QStringLiteral("10ms"));
        QCOMPARE(seen.connection, QString());  // an RS232 row has no "Via Tamrix device" to show
        QCOMPARE(f.services->transport.PortTable[0].settingsChoice, kViaTamrixChoice);

        // And again: what the second start read is what it writes.
        QVERIFY(f.window->close());
        f.restart();
        QCOMPARE(f.services->transport.PortTable[0].settingsChoice, kViaTamrixChoice);
        QCOMPARE(f.services->transport.PortTable[0].delayChoice, std::int16_t(2));
    }

    void aSectionKeepsItsPortWhileTheAdapterIsAway() {
        auto line = std::make_unique<PtyPair>();
        KV3_REQUIRE_PTY_PAIR(*line);
        const QString device = line->near();
        WindowFixture f;
        const QString file = f.writeFile(QStringLiteral("t.kv3"), kWriteText);
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), 6);
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portdelay1"), 1);
        StartOnLines(f, {device}, {1, -1, 1, -1}, file);
        QVERIFY(f.services->transport.PortTable[0].present);
        QVERIFY(!Presence(f)->isVisible());
        QVERIFY(f.window->close());

        line->stop();  // unplugged before the next start
        f.restart(file);
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, 1, -1}));
        QCOMPARE(f.services->transport.PortTable.size(), std::size_t(1));
        QVERIFY(!f.services->transport.PortTable[0].present);
        QCOMPARE(f.services->transport.PortTable[0].settingsChoice, std::int16_t(6));
        QCOMPARE(f.services->transport.PortTable[0].delayChoice, std::int16_t(1));
        QVERIFY(Presence(f)->isVisible());
        QCOMPARE(Presence(f)->text(), QStringLiteral("Port 1 is not present (Runlist, Snippet)"));

        // Port Setup shows it absent with its ticks; Done keeps them and has
        // nothing to complain about.
        const RowSeen seen = ShowPortSetup(f, 0);
        QVERIFY(seen.opened);
        QCOMPARE(seen.com, kAbsent);
        QCOMPARE(seen.ticked, (std::array<bool, 4>{true, false, true, false}));
        QCOMPARE(seen.tickEnabled, (std::array<bool, 4>{false, false, false, false}));
        QCOMPARE(seen.delay, QStringLiteral("1ms"));
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, 1, -1}));
        QVERIFY2(f.prompts.messages().isEmpty(), qPrintable(f.prompts.messages().join(QLatin1Char('|'))));

        // A start without it writes the Sections back as they were.
        QVERIFY(f.window->close());
        QCOMPARE(f.settings->readInt(QStringLiteral("ports"), QStringLiteral("listserialport"), 0), 1);
        QCOMPARE(f.settings->readInt(QStringLiteral("ports"), QStringLiteral("snipserialport"), 0), 1);
        f.restart(file);
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, 1, -1}));

        // Plugged in again under its name: the run uses it, without Port Setup.
        PtyPair back;
        KV3_REQUIRE_PTY_PAIR(back);
        FarEnd far(back.far());
        QVERIFY(far.ok());
        QVERIFY(PlugBackAt(device, back));
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        QVERIFY(far.waitFor(4, 5000));
        QCOMPARE(far.received(), std::string("\x02"
                                             "AB\x03"));
        QTRY_VERIFY(!f.window->running());
        QVERIFY(f.services->transport.PortTable[0].present);
        QTRY_VERIFY(!Presence(f)->isVisible());
        QVERIFY(f.prompts.messages().isEmpty());
    }

    void aNumberGivenToANewAdapterStartsAfresh() {
        PtyPair first, second;
        KV3_REQUIRE_PTY_PAIR(first);
        KV3_REQUIRE_PTY_PAIR(second);
        WindowFixture f;
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), 24);
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portdelay1"), 3);
        StartOnLines(f, {first.near()}, {1, 1, -1, -1});
        QCOMPARE(f.services->transport.PortTable[0].settingsChoice, std::int16_t(24));
        QVERIFY(f.window->close());

        // The first adapter is gone for long; every other number was seen
        // lately, so the new adapter takes number 1.
        first.stop();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        f.settings->writeString(QStringLiteral("portlastseen"), QStringLiteral("port1"), QStringLiteral("1000"));
        for (int n = 2; n <= kLastTablePortNumber; ++n)
            f.settings->writeString(QStringLiteral("portlastseen"), QStringLiteral("port%1").arg(n),
                                    QString::number(now + 100000));
        f.settings->writeString(QStringLiteral("ports"), QStringLiteral("extraports"), second.near());
        f.restart();

        const auto& t = f.services->transport;
        QCOMPARE(t.PortTable.size(), std::size_t(1));
        QCOMPARE(t.PortTable[0].portNumber, std::int16_t(1));
        QCOMPARE(t.PortTable[0].device, second.near());
        QCOMPARE(t.PortTable[0].settingsChoice, std::int16_t(0));
        QCOMPARE(t.PortTable[0].delayChoice, std::int16_t(0));
        QCOMPARE(t.SectionPort, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
        const RowSeen seen = ShowPortSetup(f, 0);
        QCOMPARE(seen.com, kPresent);
        QCOMPARE(seen.ticked, (std::array<bool, 4>{false, false, false, false}));
        QCOMPARE(seen.connection, QStringLiteral("4800,N,No handshake"));
        QCOMPARE(seen.delay, QStringLiteral("0ms"));
        QVERIFY(f.window->close());
        QCOMPARE(f.settings->readInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), -5), 0);
        QCOMPARE(f.settings->readInt(QStringLiteral("ports"), QStringLiteral("listserialport"), 0), -1);
    }

    // The same while the window runs: the number of an adapter unplugged
    // meanwhile goes to one added in Port Setup.
    void aNumberGivenAwayInPortSetupLosesItsTicks() {
        PtyPair first, second;
        KV3_REQUIRE_PTY_PAIR(first);
        KV3_REQUIRE_PTY_PAIR(second);
        WindowFixture f;
        f.settings->writeInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), 24);
        for (int n = 2; n <= kLastTablePortNumber; ++n)
            f.settings->writeString(QStringLiteral("portlastseen"), QStringLiteral("port%1").arg(n),
                                    QString::number(QDateTime::currentSecsSinceEpoch() + 100000));
        StartOnLines(f, {first.near()}, {1, -1, 1, -1});
        first.stop();
        f.prompts.texts = {second.near()};
        bool added = false;
        RowSeen seen;
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<PortSetupDialog*>(modal);
            QVERIFY(d);
            QVERIFY(d->tickBox(0, Section::Runlist)->isChecked());  // the unplugged one, still ticked
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdAddDevice")), Qt::LeftButton);
            added = true;
            seen.com = d->table()->item(0, 0)->background().color();
            seen.connection = d->connectionList(0)->currentText();
            for (int s = 0; s < 4; ++s)
                seen.ticked[static_cast<std::size_t>(s)] = d->tickBox(0, static_cast<Section>(s))->isChecked();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        test::TriggerAction(f.window->configMenu(), "configports");
        QVERIFY(added);
        QCOMPARE(seen.com, kPresent);
        QCOMPARE(seen.ticked, (std::array<bool, 4>{false, false, false, false}));
        QCOMPARE(seen.connection, QStringLiteral("4800,N,No handshake"));
        const auto& t = f.services->transport;
        QCOMPARE(t.PortTable.size(), std::size_t(1));
        QCOMPARE(t.PortTable[0].device, second.near());
        QCOMPARE(t.SectionPort, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
        QVERIFY2(f.prompts.messages().isEmpty(), qPrintable(f.prompts.messages().join(QLatin1Char('|'))));
    }

    void everyWayOfClosingPortSetupAppliesTheTicks_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Done") << QStringLiteral("done");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    void everyWayOfClosingPortSetupAppliesTheTicks() {
        QFETCH(QString, how);
        PtyPair a, b;
        KV3_REQUIRE_PTY_PAIR(a);
        KV3_REQUIRE_PTY_PAIR(b);
        WindowFixture f;
        StartOnLines(f, {a.near(), b.near()}, {1, 1, 1, 1});
        bool closed = false;
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<PortSetupDialog*>(modal);
            QVERIFY(d);
            d->delayList(1)->setCurrentIndex(3);
            emit d->delayList(1)->activated(3);  // a port choice: at once, whatever follows
            QTest::mouseClick(d->tickBox(d->offRow(), Section::Program), Qt::LeftButton);
            QTest::mouseClick(d->tickBox(1, Section::Terminal), Qt::LeftButton);
            if (how == QLatin1String("done"))
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            else if (how == QLatin1String("esc"))
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
            closed = !d->isVisible();
        });
        test::TriggerAction(f.window->configMenu(), "configports");
        QVERIFY(closed);
        QCOMPARE(f.services->transport.PortTable[1].delayChoice, std::int16_t(3));
        QCOMPARE(f.services->transport.SectionPort, (std::array<std::int16_t, 4>{1, 2, 1, -1}));
        QVERIFY(f.services->transport.IsPortOpen(1));
        QVERIFY(f.prompts.messages().isEmpty());
    }

    void aPortThatDoesNotOpenWithANewChoiceSaysWhichAndWhy() {
        auto line = std::make_unique<PtyPair>();
        KV3_REQUIRE_PTY_PAIR(*line);
        const QString device = line->near();
        WindowFixture f;
        StartOnLines(f, {device}, {1, -1, -1, -1});
        QStringList shownInDialog;
        bool rowAbsentAfter = false;
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<PortSetupDialog*>(modal);
            QVERIFY(d);
            line->stop();  // pulled while the dialog is open
            d->delayList(0)->setCurrentIndex(2);
            emit d->delayList(0)->activated(2);
            shownInDialog = f.prompts.messages();
            rowAbsentAfter =
                QTest::qWaitFor([d] { return d->table()->item(0, 0)->background().color() == kAbsent; }, 2000);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        });
        test::TriggerAction(f.window->configMenu(), "configports");
        QCOMPARE(shownInDialog.size(), 1);
        const QString text = shownInDialog.first();
        QVERIFY2(
            text.startsWith(QStringLiteral("This port could not be opened: port 1 (") + device + QStringLiteral(": ")),
            qPrintable(text));
        QVERIFY2(!text.contains(device + QStringLiteral(": )")), qPrintable(text));  // a reason is given
        QVERIFY(rowAbsentAfter);
        // Done keeps the Runlist on its absent port and says nothing more.
        QCOMPARE(f.prompts.messages().size(), 1);
        QCOMPARE(f.services->transport.SectionPort[0], std::int16_t(1));
        QCOMPARE(f.services->transport.PortTable[0].delayChoice, std::int16_t(2));
    }
};

QTEST_MAIN(PortChoicesWindowTest)
#include "port_choices_window_test.moc"
