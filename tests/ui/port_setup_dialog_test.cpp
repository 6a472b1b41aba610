// Port Setup and USB I/O Setup driven as a user would: socat lines as extra
// ports for the real traffic, a fake /dev for the many-port and USB cases.

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "../comms/fake_link.h"
#include "../comms/fake_machine.h"
#include "../comms/pty_pair.h"
#include "../comms/ser2net_server.h"
#include "comms/port_catalogue.h"
#include "comms/settings_store.h"
#include "scripted_prompts.h"
#include "ui/ports/port_dialogs.h"
#include "ui/ports/port_setup_dialog.h"
#include "ui/ports/usb_setup_dialog.h"

using namespace kv3;
using kv3::test::FakeBus;
using kv3::test::FakeMachine;
using kv3::test::FarEnd;
using kv3::test::PtyPair;
using kv3::test::ScriptedPrompts;

namespace {

/// A PC whose only serial ports are socat lines named in "extraports".
struct PtyBench {
    // The temporary directory holds the settings file and the sys and dev trees, so each test
    // starts empty; QTemporaryDir removes it when the bench is destroyed. It is declared first
    // because the next two members build their paths from it.
    QTemporaryDir dir;
    // Declared after dir and before catalogue: members are built in declaration order, and
    // catalogue keeps a pointer to this store.
    SettingsStore store{dir.filePath(QStringLiteral("kelvora3.ini"))};
    // The sys and dev trees under the temporary directory stay empty, so candidates() can only
    // come from the extra ports set in start() or added later by the tests.
    PortCatalogue catalogue{&store, dir.filePath(QStringLiteral("sys")), dir.filePath(QStringLiteral("dev"))};
    Session session;
    // The transport is built on the session, so the session must be declared before it.
    SerialTransport transport{session};
    ScriptedPrompts prompts;

    // The order matters: extra ports are set before candidates() is read, and ports are opened
    // before SectionPort is assigned and configured. The sections array is indexed Runlist,
    // Terminal, Snippet, Program and holds 1-based port numbers, with -1 meaning Off. For example,
    // {1, -1, -1, 1} leaves only the Runlist and Program on port 1.
    void start(const QStringList& extra, std::array<std::int16_t, 4> sections) {
        catalogue.setExtraPorts(extra);
        transport.OpenPortsAtStartup(catalogue.candidates(), {});
        transport.SectionPort = sections;
        transport.ConfigureSectionPorts();
    }
};

/// A PC with fake devices, for counts and kinds of ports socat cannot give.
struct FakeBench {
    // Devices must be added to the fake machine before start(). Otherwise candidates() does not
    // see them and PortTable comes out shorter.
    FakeMachine machine;
    FakeBus bus;
    Session session;
    // The bus factory gives the transport fake links. Each test reaches a link through
    // bus.device(path) and can then make it fail or read what was written to it.
    SerialTransport transport{session, bus.factory(), LineMode::Caller};
    // There is no settings store here, so no stored extra ports take part. The ports are exactly
    // the devices the test adds to the fake machine.
    PortCatalogue catalogue{nullptr, machine.sys(), machine.dev()};
    ScriptedPrompts prompts;

    // Same order as PtyBench::start, but the ports come from the fake machine's devices.
    void start(std::array<std::int16_t, 4> sections) {
        transport.OpenPortsAtStartup(catalogue.candidates(), {});
        transport.SectionPort = sections;
        transport.ConfigureSectionPorts();
    }
};

// Returns an empty string for a cell with no item. Tests can then check that a row has no port
// without dereferencing null.
QString Cell(const QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QString();
}

// Reads the background the dialog painted on a cell. Tests use it to tell a row whose port is open
// from a row whose port is gone.
QColor CellColour(const QTableWidget* t, int row, int column) { return t->item(row, column)->background().color(); }

/// The rows whose box of that Section is ticked.
QList<int> Ticked(const PortSetupDialog& d, Section s) {
    // Rows are scanned top to bottom, so the list is in row order. Rows without a box, such as
    // rows with no port, are skipped. An exclusive column gives a one-element list.
    QList<int> rows;
    for (int r = 0; r < d.table()->rowCount(); ++r)
        if (QCheckBox* box = d.tickBox(r, s); box && box->isChecked()) rows << r;
    return rows;
}

// Clicks at the centre of the widget's own rectangle, so the click lands on the control itself and
// not on its cell margin.
void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

/// Answers the next modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> answer) {
    // A zero-delay timer fires only once an event loop runs. Here that is the loop of the modal
    // dialog the next call opens, so the answer runs with the dialog up. A failed QVERIFY leaves
    // only this lambda.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        answer(modal);
    });
}

}  // namespace

// Each slot builds its own bench and dialog, so no state carries from one test to the next. The
// benches and all widgets live on the slot's stack.
class PortSetupDialogTest : public QObject {
    Q_OBJECT

private slots:
    // One pseudo-terminal as port 1 with all four sections on it. The test checks the layout, that
    // ticks wait for Done while connection and delay choices apply at once, and that the Runlist
    // still sends after Done.
    void ticksChoicesOffAndDone() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        PtyBench b;
        b.start({line.near()}, {1, 1, 1, 1});
        QVERIFY(b.transport.IsPortOpen(0));

        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QTableWidget* t = d.table();
        QCOMPARE(d.windowTitle(), QStringLiteral("Port Setup"));
        // One port still gives ten rows, as does a machine with no ports: at least nine port rows,
        // with the Off row after them. Twelve ports give thirteen rows.
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(d.offRow(), 9);
        QCOMPARE(Cell(t, 0, 0), QStringLiteral("1"));
        QCOMPARE(Cell(t, 0, 1), line.near());
        QVERIFY(t->item(0, 1)->toolTip().contains(QStringLiteral("System device: /dev/pts/")));
        QCOMPARE(Cell(t, 0, 2), QStringLiteral("RS232"));
        QCOMPARE(CellColour(t, 0, 0), QColor(192, 224, 192));
        QCOMPARE(CellColour(t, 4, 6), QColor(208, 208, 208));
        QCOMPARE(Cell(t, 9, 0), QStringLiteral("Off"));
        QCOMPARE(Cell(t, 9, 3), QStringLiteral("Select to disable"));
        QCOMPARE(t->horizontalHeaderItem(3)->text(), QStringLiteral("Connection"));
        // The expected sizes are the quotients: a first column of 32 pixels, rows of 28, and a
        // header of 20.
        QCOMPARE(t->columnWidth(0), 480 / 15);
        QVERIFY(t->columnWidth(3) >= 2265 / 15);
        QCOMPARE(t->rowHeight(0), 420 / 15);
        QCOMPARE(t->horizontalHeader()->height(), 300 / 15);
        // A pseudo-terminal is no USB device: no "Via Tamrix device".
        QCOMPARE(d.connectionList(0)->count(), 30);
        // Choice 0 is the first entry. The delay list's choice 0 reads "0ms" and choice 2 reads
        // "10ms".
        QCOMPARE(d.connectionList(0)->currentText(), QStringLiteral("4800,N,No handshake"));
        QCOMPARE(d.delayList(0)->currentText(), QStringLiteral("0ms"));
        QVERIFY(!d.connectionList(1) && !d.tickBox(1, Section::Runlist));  // rows without a port stay empty
        for (Section s : {Section::Runlist, Section::Terminal, Section::Snippet, Section::Program})
            QCOMPARE(Ticked(d, s), QList<int>{0});

        // Terminal off, by its box; the Snippet off by a click beside its box.
        Click(d.tickBox(9, Section::Terminal));
        QCOMPARE(Ticked(d, Section::Terminal), QList<int>{9});
        Click(d.tickBox(9, Section::Terminal));  // a ticked box stays ticked
        QCOMPARE(Ticked(d, Section::Terminal), QList<int>{9});
        // kFirstSectionColumn + 2 is the Snippet column, since the section columns run Runlist,
        // Terminal, Snippet, Program. The click at (2, 2) hits the cell widget away from its
        // centred box, and the box still ticks.
        QWidget* snippetCell = t->cellWidget(9, PortSetupDialog::kFirstSectionColumn + 2);
        QTest::mouseClick(snippetCell, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(Ticked(d, Section::Snippet), QList<int>{9});
        QCOMPARE(Ticked(d, Section::Runlist), QList<int>{0});
        // Ticks wait for Done; port choices do not.
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{1, 1, 1, 1}));
        // Two Down keys move the list from choice 0 to choice 2. PortTable stores 2 at once,
        // without Done, and the port stays open through the change.
        QTest::keyClick(d.connectionList(0), Qt::Key_Down);
        QTest::keyClick(d.connectionList(0), Qt::Key_Down);
        QCOMPARE(d.connectionList(0)->currentText(), QStringLiteral("4800,O,No handshake"));
        QCOMPARE(b.transport.PortTable[0].settingsChoice, std::int16_t(2));
        QTest::keyClick(d.delayList(0), Qt::Key_Down);
        QCOMPARE(b.transport.PortTable[0].delayChoice, std::int16_t(1));
        QVERIFY(b.transport.IsPortOpen(0));

        // Command1 is the button that applies the ticks and closes the dialog. Terminal and
        // Snippet, moved to Off, become -1; Runlist and Program keep port 1.
        Click(d.findChild<QPushButton*>(QStringLiteral("Command1")));
        QVERIFY(!d.isVisible());
        QVERIFY(d.result().done);
        QVERIFY(d.result().unopened.empty());
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{1, -1, -1, 1}));
        // The Runlist still uses the port, so it stays open and carries bytes.
        QVERIFY(b.transport.IsPortOpen(0));
        // FarEnd reads the other end of the pseudo-terminal, so the byte sent to the Runlist
        // section arrives here.
        FarEnd far(line.far());
        QVERIFY(far.ok());
        b.transport.SendToSection("K", Section::Runlist);
        QVERIFY(far.waitFor(1, 5000));
        QCOMPARE(far.received(), std::string("K"));
    }

    void refreshShowsAGonePortAndAppendsANewOne() {
        // Held in a unique_ptr so the pair can be destroyed mid-test, making its device vanish
        // while the dialog is open.
        auto first = std::make_unique<PtyPair>();
        KV3_REQUIRE_PTY_PAIR(*first);
        PtyPair second;
        KV3_REQUIRE_PTY_PAIR(second);
        PtyBench b;
        // The first line is port 1 and the second is port 2. The Runlist and Snippet go to port 2,
        // the Terminal to port 1, and the Program is Off.
        b.start({first->near(), second.near()}, {2, 1, 2, -1});
        // A delay choice of 2 on port 2 lets the refresh check that choices survive; choice 2
        // shows as "10ms".
        b.transport.PortTable[1].delayChoice = 2;

        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QCOMPARE(Ticked(d, Section::Runlist), QList<int>{1});
        QCOMPARE(Ticked(d, Section::Program), QList<int>{9});

        // The first line goes away and a third one shows up.
        first.reset();
        PtyPair third;
        KV3_REQUIRE_PTY_PAIR(third);
        // The new line becomes a candidate only on the next refresh, which the Command6 click
        // performs.
        b.catalogue.addExtraPort(third.near());
        QPushButton* refresh = d.findChild<QPushButton*>(QStringLiteral("Command6"));
        Click(refresh);
        QVERIFY(refresh->isEnabled());

        QTableWidget* t = d.table();
        QCOMPARE(t->rowCount(), 10);
        // Port numbers do not shift on refresh. The gone port keeps row 0 and number 1, with its
        // controls disabled and its Terminal tick kept, and the new line is appended as port 3 in
        // row 2.
        QCOMPARE(CellColour(t, 0, 0), QColor(224, 192, 192));
        QVERIFY(!d.connectionList(0)->isEnabled() && !d.delayList(0)->isEnabled());
        QVERIFY(!d.tickBox(0, Section::Terminal)->isEnabled());
        QVERIFY(d.tickBox(0, Section::Terminal)->isChecked());  // its tick stays
        QCOMPARE(CellColour(t, 1, 0), QColor(192, 224, 192));
        QCOMPARE(d.delayList(1)->currentText(), QStringLiteral("10ms"));
        QCOMPARE(Cell(t, 2, 0), QStringLiteral("3"));
        QCOMPARE(Cell(t, 2, 1), third.near());
        QCOMPARE(d.connectionList(2)->currentText(), QStringLiteral("4800,N,No handshake"));
        QCOMPARE(d.delayList(2)->currentText(), QStringLiteral("0ms"));
        QVERIFY(d.tickBox(2, Section::Program)->isEnabled());

        // After Done the Terminal still points at gone port 1, because its tick was kept. The
        // Program goes to the new port 3, which the P byte then reaches.
        Click(d.tickBox(2, Section::Program));
        QCOMPARE(Ticked(d, Section::Program), QList<int>{2});
        Click(d.findChild<QPushButton*>(QStringLiteral("Command1")));
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{2, 1, 2, 3}));
        FarEnd far(third.far());
        b.transport.SendToSection("P", Section::Program);
        QVERIFY(far.waitFor(1, 5000));
    }

    void addAndRemoveADevice() {
        PtyPair line;
        KV3_REQUIRE_PTY_PAIR(line);
        PtyBench b;
        // No extra ports and every section Off, so the table starts with no port rows.
        b.start({}, {-1, -1, -1, -1});
        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QTableWidget* t = d.table();
        QVERIFY(!d.connectionList(0));

        auto* add = d.findChild<QPushButton*>(QStringLiteral("cmdAddDevice"));
        auto* remove = d.findChild<QPushButton*>(QStringLiteral("cmdRemoveDevice"));
        // Each Add takes the next queued answer. The first is a path with no device, which is
        // refused with one message. The second is the pseudo-terminal, which is accepted silently.
        b.prompts.texts = {QStringLiteral("/no/such/device"), line.near()};
        Click(add);
        QCOMPARE(b.prompts.messages(), QStringList{QStringLiteral("There is no device at /no/such/device.")});
        Click(add);
        QCOMPARE(b.prompts.messages().size(), 1);
        // An accepted path is stored in the catalogue at once and opened as port 1.
        QCOMPARE(b.catalogue.storedExtraPorts(), QStringList{line.near()});
        QCOMPARE(Cell(t, 0, 1), line.near());
        QCOMPARE(CellColour(t, 0, 0), QColor(192, 224, 192));
        QVERIFY(b.transport.IsPortOpen(0));

        // The same device again is refused.
        b.prompts.texts = {line.near()};
        Click(add);
        QVERIFY(b.prompts.messages().last().contains(QStringLiteral("already in the table as port 1")));

        // The Terminal is ticked on row 0 before removal. This checks that removing the port moves
        // its tick to the Off row rather than leaving it on a row that no longer exists.
        Click(d.tickBox(0, Section::Terminal));
        // Remove is enabled only while a port row is current; after removal no port row remains,
        // so it turns disabled again.
        t->setCurrentCell(0, 0);
        QVERIFY(remove->isEnabled());
        Click(remove);
        QVERIFY(!d.connectionList(0));
        // Removing the only port empties both the stored extra ports and PortTable.
        QVERIFY(b.catalogue.storedExtraPorts().isEmpty());
        QVERIFY(b.transport.PortTable.empty());
        QCOMPARE(Ticked(d, Section::Terminal), QList<int>{9});
        QVERIFY(!remove->isEnabled());
    }

    // Lines served by ser2net are added by URL: RFC 2217 offers the
    // connection list, raw TCP says the settings are the server's.
    void addLinesServedOverTheNetwork() {
        PtyPair first;
        PtyPair second;
        KV3_REQUIRE_PTY_PAIR(first);
        KV3_REQUIRE_PTY_PAIR(second);
        // Two servers expose the two pseudo-terminals: one speaks RFC 2217 and the other passes
        // raw TCP.
        kv3::test::Ser2Net rfc(first.near(), kv3::test::Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(rfc);
        kv3::test::Ser2Net raw(second.near(), kv3::test::Ser2Net::Mode::Raw);
        KV3_REQUIRE_SER2NET(raw);
        PtyBench b;
        b.start({}, {-1, -1, -1, -1});
        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QTableWidget* t = d.table();
        auto* add = d.findChild<QPushButton*>(QStringLiteral("cmdAddDevice"));
        auto* remove = d.findChild<QPushButton*>(QStringLiteral("cmdRemoveDevice"));
        // The first answer lacks a port number and is refused with the message below. The next two
        // are accepted in order, as ports 1 and 2.
        b.prompts.texts = {QStringLiteral("rfc2217://localhost"), rfc.url(), raw.url()};
        Click(add);
        QCOMPARE(b.prompts.messages(),
                 QStringList{QStringLiteral(
                     "rfc2217://localhost is not a port address: write rfc2217://HOST:PORT or tcp://HOST:PORT.")});
        Click(add);
        Click(add);
        QCOMPARE(b.prompts.messages().size(), 1);
        QCOMPARE(b.catalogue.storedExtraPorts(), (QStringList{rfc.url(), raw.url()}));
        // Listed at once, and connected on the line thread meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(Cell(t, 0, 1), rfc.url(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Cell(t, 1, 1), raw.url(), 5000);
        QCOMPARE(Cell(t, 0, 2), QStringLiteral("NET"));
        QCOMPARE(CellColour(t, 0, 0), QColor(192, 224, 192));
        // The RFC 2217 row offers all 30 connection choices. The raw row offers one disabled
        // entry, since that server fixes the line settings.
        QCOMPARE(d.connectionList(0)->count(), 30);
        QVERIFY(d.connectionList(0)->isEnabled());
        QCOMPARE(Cell(t, 1, 1), raw.url());
        QCOMPARE(Cell(t, 1, 2), QStringLiteral("NET"));
        QCOMPARE(d.connectionList(1)->count(), 1);
        QCOMPARE(d.connectionList(1)->itemText(0), QStringLiteral("Set by the server"));
        QVERIFY(!d.connectionList(1)->isEnabled());
        QVERIFY(b.transport.IsPortOpen(0) && b.transport.IsPortOpen(1));

        // Bytes on the Terminal go through the raw line.
        Click(d.tickBox(1, Section::Terminal));
        // Done applies the Terminal tick on row 1, so the Terminal sends through the raw server to
        // the second pseudo-terminal.
        Click(d.findChild<QPushButton*>(QStringLiteral("Command1")));
        FarEnd far(second.far());
        b.transport.SendToSection("N", Section::Terminal);
        QVERIFY(far.waitFor(1, 5000));
        QCOMPARE(far.received(), std::string("N"));

        // An address with nothing behind it is kept, and the message says why.
        QTcpServer gone;
        // Port 0 lets the system pick a free port. Closing the server then leaves an address where
        // connecting is refused.
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        const QString goneUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        b.prompts.texts = {goneUrl};
        // The failure message comes from the line thread, so the count before Add tells when
        // exactly one more has arrived.
        const qsizetype said = b.prompts.messages().size();
        Click(add);
        QTRY_COMPARE_WITH_TIMEOUT(b.prompts.messages().size(), said + 1, 5000);
        QVERIFY2(
            b.prompts.messages().last().startsWith(goneUrl + QStringLiteral(" was added but cannot be opened now: ")) &&
                b.prompts.messages().last().contains(QStringLiteral("refused")),
            qPrintable(b.prompts.messages().last()));
        // The address is still stored despite the failure, appended after the two working ones.
        QCOMPARE(b.catalogue.storedExtraPorts(), (QStringList{rfc.url(), raw.url(), goneUrl}));
        // Its row stays, absent, and says why.
        QCOMPARE(b.transport.PortTable.size(), std::size_t(3));
        QCOMPARE(Cell(t, 2, 1), goneUrl + QStringLiteral(" (does not open)"));
        QCOMPARE(CellColour(t, 2, 0), QColor(224, 192, 192));
        auto* unopened = d.findChild<QLabel*>(QStringLiteral("lblUnopened"));
        QVERIFY2(unopened->text().contains(QStringLiteral("does not open")) &&
                     unopened->text().contains(QStringLiteral("refused")),
                 qPrintable(unopened->text()));

        // An added address is forgotten as an added path is.
        d.table()->setCurrentCell(0, 0);
        QVERIFY(remove->isEnabled());
        Click(remove);
        // Removing row 0 drops only the RFC 2217 address; the raw and failing addresses stay
        // stored in their order.
        QCOMPARE(b.catalogue.storedExtraPorts(), (QStringList{raw.url(), goneUrl}));
    }

    void everyPortIsListedAndTheOffRowStaysLast() {
        FakeBench b;
        // Eleven built-in devices and one USB device make twelve ports. The second argument marks
        // the device that the table then lists as USB, in the last port row.
        for (int i = 0; i < 11; ++i) b.machine.add(QStringLiteral("ttyS%1").arg(i), false);
        b.machine.add(QStringLiteral("ttyUSB0"), true);
        // The Runlist is on port 12, the USB device; the Terminal is on port 1; Snippet and
        // Program are Off.
        b.start({12, 1, -1, -1});
        QCOMPARE(b.transport.PortTable.size(), std::size_t(12));

        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QTableWidget* t = d.table();
        // Twelve port rows plus the Off row exceed the visible area, so the vertical scroll bar
        // gets a range.
        QCOMPARE(t->rowCount(), 13);
        QCOMPARE(d.offRow(), 12);
        for (int r = 0; r < 12; ++r) QCOMPARE(Cell(t, r, 0), QString::number(r + 1));
        QCOMPARE(Cell(t, 12, 0), QStringLiteral("Off"));
        QVERIFY(t->verticalScrollBar()->maximum() > 0);
        QCOMPARE(Ticked(d, Section::Runlist), QList<int>{11});
        QCOMPARE(Ticked(d, Section::Snippet), QList<int>{12});
        // The USB row offers "Via Tamrix device" first; its choice 0 sits at position 1.
        QCOMPARE(Cell(t, 11, 2), QStringLiteral("USB"));
        // The USB row's list has one extra leading entry, so list index = choice + 1. Choice 0
        // therefore shows at index 1.
        QCOMPARE(d.connectionList(11)->count(), 31);
        QCOMPARE(d.connectionList(11)->itemText(0), QStringLiteral("Via Tamrix device"));
        QCOMPARE(d.connectionList(11)->currentIndex(), 1);
        QCOMPARE(d.connectionList(10)->count(), 30);
        // Choosing "Via Tamrix device" stores -1.
        d.connectionList(11)->setFocus();
        QTest::keyClick(d.connectionList(11), Qt::Key_Up);
        QCOMPARE(b.transport.PortTable[11].settingsChoice, std::int16_t(-1));

        // Help opens the USB information page.
        d.setHelpUrl(QUrl(QStringLiteral("https://example.test/usb")));
        Click(d.findChild<QPushButton*>(QStringLiteral("Command7")));
        QCOMPARE(b.prompts.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.test/usb"))});
    }

    // With no devices every section falls back to the Off row. Done therefore writes -1 to all
    // four, even though the bench asked for port 1.
    void withoutPortsOnlyTheOffRowIsTicked() {
        FakeBench b;
        b.start({1, 1, 1, 1});
        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QCOMPARE(d.table()->rowCount(), 10);
        for (int r = 0; r < 9; ++r) QVERIFY(!d.connectionList(r));
        for (Section s : {Section::Runlist, Section::Terminal, Section::Snippet, Section::Program})
            QCOMPARE(Ticked(d, s), QList<int>{9});
        Click(d.findChild<QPushButton*>(QStringLiteral("Command1")));
        QCOMPARE(b.transport.SectionPort, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
    }

    void whyExplainsAPortThatDoesNotOpen() {
        FakeBench b;
        b.machine.add(QStringLiteral("ttyS0"), false);
        b.machine.add(QStringLiteral("ttyUSB0"), true);
        // ttyS0 is port 1 and ttyUSB0 is port 2, with the Terminal on port 2.
        b.start({1, 2, 1, 1});
        // A diagnosis carries a problem kind, a short reason that goes into the row's tool tips,
        // and a longer text that the Why? message shows.
        const PortDiagnosis permission{PortProblem::Permission, "you are not in the group dialout",
                                       "The device belongs to the group dialout.\n  sudo usermod -aG dialout alice\n"};
        auto usb = b.bus.device(b.machine.path(QStringLiteral("ttyUSB0")));
        // The failure is set after start() and before the dialog is built. The dialog's row 1 then
        // carries the short reason in its tool tips.
        usb->openOk = false;
        usb->failure = OpenFailure::PermissionDenied;
        usb->diagnosis = permission;

        PortSetupDialog d(b.transport, b.catalogue, b.prompts);
        d.show();
        QTableWidget* t = d.table();
        QPushButton* why = d.findChild<QPushButton*>(QStringLiteral("cmdWhy"));
        QVERIFY(why);
        QCOMPARE(why->accessibleName(), QStringLiteral("Why?"));
        QVERIFY(t->item(1, 0)->toolTip().contains(QStringLiteral("you are not in the group dialout")));
        QVERIFY(t->item(1, 1)->toolTip().contains(QStringLiteral("you are not in the group dialout")));
        QVERIFY(!t->item(0, 0)->toolTip().contains(QStringLiteral("does not open")));

        // Why? follows the current row: it is disabled on working port 1 and enabled on failing
        // port 2.
        t->setCurrentCell(0, 0);
        QVERIFY(!why->isEnabled());
        t->setCurrentCell(1, 0);
        QVERIFY(why->isEnabled());
        Click(why);
        QCOMPARE(b.prompts.messages().size(), 1);
        QVERIFY2(b.prompts.messages().last().contains(QStringLiteral("sudo usermod -aG dialout alice")),
                 qPrintable(b.prompts.messages().last()));
        QVERIFY(b.prompts.messages().last().contains(QStringLiteral("Port 2")));

        // Once it opens again the row no longer explains an old failure.
        usb->openOk = true;
        Click(d.findChild<QPushButton*>(QStringLiteral("Command6")));
        t->setCurrentCell(1, 0);
        QVERIFY(!why->isEnabled());
        QVERIFY(!t->item(1, 0)->toolTip().contains(QStringLiteral("does not open")));

        // A new device that does not open gets no row, but is named under the
        // table, and "Why?" on a row without a failure explains it.
        b.machine.add(QStringLiteral("ttyUSB1"), true);
        // A device that fails on refresh gets no row, so the table keeps its ten rows. It is named
        // in the label under the table instead.
        auto busy = b.bus.device(b.machine.path(QStringLiteral("ttyUSB1")));
        busy->openOk = false;
        busy->failure = OpenFailure::Busy;
        busy->diagnosis = PortDiagnosis{PortProblem::Busy, "ttyUSB1 is in use by picocom (process 4242)",
                                        "ttyUSB1 is in use by picocom (process 4242).\nClose that program.\n"};
        Click(d.findChild<QPushButton*>(QStringLiteral("Command6")));
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(Cell(t, 2, 0), QString());  // no third port row
        auto* unopened = d.findChild<QLabel*>(QStringLiteral("lblUnopened"));
        QVERIFY(unopened && unopened->isVisible());
        QVERIFY(unopened->text().contains(QStringLiteral("picocom (process 4242)")));
        // Row 0 has no failure of its own, but Why? is enabled and explains the unlisted device,
        // naming its path.
        t->setCurrentCell(0, 0);
        QVERIFY(why->isEnabled());
        Click(why);
        QCOMPARE(b.prompts.messages().size(), 2);
        QVERIFY(b.prompts.messages().last().contains(QStringLiteral("Close that program")));
        QVERIFY(b.prompts.messages().last().contains(b.machine.path(QStringLiteral("ttyUSB1"))));
    }

    void usbSetupWithoutAUsbPortOffersNone() {
        FakeBench b;
        b.machine.add(QStringLiteral("ttyS0"), false);
        b.start({1, 1, 1, 1});
        // The transport is passed by pointer and the bus factory is given directly, since no
        // PortDialogs wrapper is in between.
        UsbSetupDialog d(&b.transport, b.catalogue, b.prompts, nullptr, b.bus.factory());
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("USB I/O Setup"));
        // With only a built-in port the list holds just "None", and Send stays disabled.
        QCOMPARE(d.portList()->count(), 1);
        QCOMPARE(d.portList()->currentText(), QStringLiteral("None"));
        QVERIFY(!d.sendButton()->isEnabled());
        QCOMPARE(d.modeList()->count(), 14);
        QCOMPARE(d.codeLabel()->text(), QStringLiteral("CTRLALTSHIFTA"));
        QVERIFY(d.codeLabel()->font().bold());
        QCOMPARE(d.codeLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // The dialog closes the transport's ports while it is open. Command2 closes the dialog and
        // reopens them, and here nothing fails to reopen.
        QVERIFY(!b.transport.IsPortOpen(0));  // closed while the dialog is open
        Click(d.findChild<QPushButton*>(QStringLiteral("Command2")));
        QVERIFY(b.transport.IsPortOpen(0));
        QVERIFY(d.result().unopened.empty());
    }

    void usbSetupSendsTheCodeAndNamesPortsThatDidNotReopen() {
        FakeBench b;
        b.machine.add(QStringLiteral("ttyS0"), false);
        b.machine.add(QStringLiteral("ttyUSB0"), true);
        // Port 1 is built-in and port 2 is USB. The Terminal on port 2 makes the dialog preselect
        // COM2.
        b.start({1, 2, -1, -1});
        PortDialogs dialogs(b.transport, b.catalogue, b.prompts);
        dialogs.setLinkFactory(b.bus.factory());
        const QString usb = b.machine.path(QStringLiteral("ttyUSB0"));
        const QString builtIn = b.machine.path(QStringLiteral("ttyS0"));

        // Registered before showUsbSetup(), which blocks in the dialog's own loop; the timer then
        // fires inside that loop.
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<UsbSetupDialog*>(modal);
            QVERIFY(d);
            QCOMPARE(d->portList()->currentText(), QStringLiteral("COM2"));
            d->modeList()->setFocus();
            // End selects the last of the modes, whose code ends in a question mark.
            QTest::keyClick(d->modeList(), Qt::Key_End);
            QCOMPARE(d->modeList()->currentText(), QStringLiteral("Query firmware version"));
            QCOMPARE(d->codeLabel()->text(), QStringLiteral("CTRLALTSHIFT?"));
            Click(d->sendButton());
            QVERIFY(d->sendButton()->isEnabled());
            // The built-in port fails only when the dialog reopens ports on close, so the result
            // names port 1 with its path.
            b.bus.device(builtIn)->openOk = false;  // unplugged meanwhile
            Click(d->findChild<QPushButton*>(QStringLiteral("Command2")));
        });
        const UsbSetupResult result = dialogs.showUsbSetup();
        QCOMPARE(result.sends, 1);
        QCOMPARE(b.bus.device(usb)->written, std::string("CTRLALTSHIFT?"));
        // Sent at 115200 and then opened again with the Terminal's own settings.
        const auto& opens = b.bus.device(usb)->settingsAtOpen;
        QVERIFY(opens.size() >= 2);
        QCOMPARE(opens[opens.size() - 2], UsbSetupLineSettings());
        QCOMPARE(opens.back(), LineSettingsForChoice(0));
        // Only the built-in port is reported, in one message. The USB port, reopened with the
        // Terminal's choice 0, is open.
        QCOMPARE(result.unopened, (std::vector<UnopenedPort>{{1, builtIn}}));
        QCOMPARE(b.prompts.messages().size(), 1);
        QVERIFY(b.prompts.messages().first().contains(QStringLiteral("port 1 (") + builtIn));
        QVERIFY(b.transport.IsPortOpen(1));
    }

    void portSetupOpensUsbSetupAndReportsPortsThatDoNotOpenAtDone() {
        FakeBench b;
        b.machine.add(QStringLiteral("ttyS0"), false);
        b.machine.add(QStringLiteral("ttyUSB0"), true);
        b.start({-1, -1, -1, -1});
        PortDialogs dialogs(b.transport, b.catalogue, b.prompts);
        dialogs.setLinkFactory(b.bus.factory());
        bool usbShown = false;
        // The outer answer handles Port Setup. It schedules the inner answer before clicking
        // Command3, so the inner one fires inside the USB dialog's loop and closes it, returning
        // to Port Setup.
        WhenModal([&](QWidget* modal) {
            auto* d = qobject_cast<PortSetupDialog*>(modal);
            QVERIFY(d);
            WhenModal([&](QWidget* inner) {
                usbShown = qobject_cast<UsbSetupDialog*>(inner) != nullptr;
                inner->close();
            });
            Click(d->findChild<QPushButton*>(QStringLiteral("Command3")));
            QVERIFY(usbShown);
            // The Runlist is ticked on row 1, the USB port. The port is then made unable to open
            // and is closed, so Done must try to reopen it and fail.
            Click(d->tickBox(1, Section::Runlist));
            b.bus.device(b.machine.path(QStringLiteral("ttyUSB0")))->openOk = false;
            b.bus.device(b.machine.path(QStringLiteral("ttyUSB0")))->diagnosis =
                PortDiagnosis{PortProblem::Busy, "in use by picocom (process 77)",
                              "It is in use by picocom (process 77).\nClose that program.\n"};
            b.transport.ClosePort(1);
            Click(d->findChild<QPushButton*>(QStringLiteral("Command1")));
        });
        const PortSetupResult result = dialogs.showPortSetup();
        QVERIFY(result.done);
        // The failed port still keeps the Runlist. Done reports it in one message that names the
        // port, then gives the reason and the fix.
        QCOMPARE(b.transport.SectionPort[0], std::int16_t(2));
        QCOMPARE(result.unopened.size(), std::size_t(1));
        QCOMPARE(b.prompts.messages().size(), 1);
        QVERIFY(b.prompts.messages().first().startsWith(QStringLiteral("This port could not be opened: port 2")));
        // The reason and the fix follow the names.
        QVERIFY2(b.prompts.messages().first().contains(QStringLiteral("Port 2: It is in use by picocom (process 77).")),
                 qPrintable(b.prompts.messages().first()));
    }
};

// QTEST_MAIN builds the application object that the dialogs need and runs every private slot in
// order.
QTEST_MAIN(PortSetupDialogTest)
#include "port_setup_dialog_test.moc"
