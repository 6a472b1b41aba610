/*
 * Port Setup: a table with one row per PortTable entry, padded with empty rows and ended by an Off
 * row. Each entry row shows the port number, device, output kind, a connection-settings list, a
 * delay list and one tick box per Section. A choice in a list goes straight to PortSetup
 * (m_setup), which reopens the port; ticks are only recorded there and applied by finish through
 * m_setup.done(), whose unopened ports become the dialog's result. fillRows rebuilds every row
 * from PortTable after scans, removals, USB setup and failed reopens, with m_filling muting the
 * widgets' handlers meanwhile. Network lines report later through a port-state listener queued
 * onto this dialog.
 */
#include "ui/ports/port_setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <numeric>

#include "comms/net_port.h"
#include "comms/port_catalogue.h"
#include "comms/serial_transport.h"
#include "ui/common/dialog_font.h"
#include "ui/common/twips.h"
#include "ui/common/user_prompts.h"
#include "ui/ports/port_dialogs.h"

namespace kv3 {

namespace {

// Backgrounds of the Com cell for a present and for an absent port; kSectionCell fills the four
// Section cells.
const QColor kPresent(192, 224, 192);
const QColor kAbsent(224, 192, 192);
const QColor kSectionCell(208, 208, 208);

QString SectionCaption(Section s) { return QString::fromLatin1(SectionName(s)); }

/// "Use for function" over the four Section columns, with a bracket down to
/// their outer edges.
class SectionBracket : public QWidget {
public:
    // left and width are pixel offsets of the Section columns, taken from the table's column
    // widths so the bracket lines up with them.
    SectionBracket(int left, int width, QWidget* parent) : QWidget(parent), m_left(left), m_width(width) {
        setFixedHeight(fontMetrics().height() + 4);
        setAccessibleName(QStringLiteral("Use for function"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QString text = QStringLiteral("Use for function");
        // The 8 px margin keeps the horizontal rules from touching the caption.
        const int textWidth = fontMetrics().horizontalAdvance(text) + 8;
        const int mid = height() / 2;
        const int right = m_left + m_width - 1;
        const int textLeft = m_left + (m_width - textWidth) / 2;
        // Left leg from the bottom edge up to mid-height, a rule to the caption's gap, a rule from
        // after it to the right edge, and the right leg back down; the caption is centred in the
        // gap.
        p.drawLine(m_left, height() - 1, m_left, mid);
        p.drawLine(m_left, mid, textLeft, mid);
        p.drawLine(textLeft + textWidth, mid, right, mid);
        p.drawLine(right, mid, right, height() - 1);
        p.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignCenter, text);
    }

private:
    int m_left;
    int m_width;
};

QTableWidgetItem* CentredItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Only ItemIsEnabled: the cell can be shown but neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

/// The device the kernel knows, behind a by-id name or a socat link.
QString SystemDevice(const QString& device) {
    // A network address names no file, so it is returned as given.
    if (LooksLikeNetPortUrl(device)) return device;
    const QString real = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath follows links and is empty for a path that does not exist; the path given
    // is kept then.
    return real.isEmpty() ? device : real;
}

}  // namespace

PortSetupDialog::PortSetupDialog(SerialTransport& transport, PortCatalogue& catalogue, UserPrompts& prompts,
                                 QWidget* parent)
    : QDialog(parent),
      m_transport(transport),
      m_catalogue(catalogue),
      m_prompts(prompts),
      m_setup(transport, catalogue) {
    setObjectName(QStringLiteral("frmPorts"));
    setWindowTitle(QStringLiteral("Port Setup"));
    setAccessibleName(QStringLiteral("Port Setup"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());

    auto* layout = new QVBoxLayout(this);
    for (const char* line :
         {"Use this port table to assign the output port (RS232 or USB) for each section. Baud rate, parity and",
          "handshaking settings can also be set. Click 'Refresh Ports' to scan and show all available physical",
          "ports. When using a Tamrix USB controller click 'Setup USB I/O Device to VFD interface."}) {
        auto* label = new QLabel(QString::fromLatin1(line), this);
        label->setAccessibleName(label->text());
        layout->addWidget(label);
    }
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh Ports"), this);
    m_refresh->setObjectName(QStringLiteral("Command6"));
    m_usbButton = new QPushButton(QStringLiteral("Setup USB I/O Device"), this);
    m_usbButton->setObjectName(QStringLiteral("Command3"));
    // Enabled only once setUsbSetup supplies a callback.
    m_usbButton->setEnabled(false);
    m_addDevice = new QPushButton(QStringLiteral("Add device..."), this);
    m_addDevice->setObjectName(QStringLiteral("cmdAddDevice"));
    m_addDevice->setToolTip(
        QStringLiteral("Add a serial device no scan finds: a pseudo-terminal, a socat link, a simulator's "
                       "line, or a line served over the network (rfc2217://HOST:PORT, tcp://HOST:PORT)"));
    m_removeDevice = new QPushButton(QStringLiteral("Remove device"), this);
    m_removeDevice->setObjectName(QStringLiteral("cmdRemoveDevice"));
    m_removeDevice->setToolTip(QStringLiteral("Forget the added device of the selected row"));
    m_why = new QPushButton(QStringLiteral("Why?"), this);
    m_why->setObjectName(QStringLiteral("cmdWhy"));
    m_why->setToolTip(
        QStringLiteral("Why the selected port, or a port that is not listed, does not open, and the fix"));
    for (QPushButton* b : {m_refresh, m_usbButton, m_addDevice, m_removeDevice, m_why}) {
        // autoDefault off keeps Enter for Done, the dialog's default button.
        b->setAutoDefault(false);
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("MSFlexGrid2"));
    m_table->setAccessibleName(QStringLiteral("Port table"));
    buildTable();

    // The bracket's left edge is the widths of the columns before kFirstSectionColumn plus the
    // table frame, its width the sum of the Section columns; both need m_columnWidths, so this
    // comes after buildTable.
    int sectionsLeft = 0;
    for (int c = 0; c < kFirstSectionColumn; ++c) sectionsLeft += m_columnWidths[static_cast<std::size_t>(c)];
    int sectionsWidth = 0;
    for (int c = kFirstSectionColumn; c < static_cast<int>(kColumnWidths.size()); ++c)
        sectionsWidth += m_columnWidths[static_cast<std::size_t>(c)];
    layout->addWidget(new SectionBracket(m_table->frameWidth() + sectionsLeft, sectionsWidth, this));
    layout->addWidget(m_table);
    m_unopened = new QLabel(this);
    m_unopened->setObjectName(QStringLiteral("lblUnopened"));
    m_unopened->setWordWrap(true);
    m_unopened->hide();
    layout->addWidget(m_unopened);

    auto* hint = new QLabel(QStringLiteral("To disable port function tick bottom line boxes."), this);
    hint->setAccessibleName(hint->text());
    layout->addWidget(hint);
    auto* bottom = new QHBoxLayout;
    m_help = new QPushButton(QStringLiteral("Help"), this);
    m_help->setObjectName(QStringLiteral("Command7"));
    m_help->setAutoDefault(false);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("Command1"));
    m_done->setDefault(true);
    for (QPushButton* b : {m_help, m_done}) b->setAccessibleName(b->text());
    bottom->addWidget(m_help);
    bottom->addStretch();
    bottom->addWidget(m_done);
    layout->addLayout(bottom);

    connect(m_refresh, &QPushButton::clicked, this, &PortSetupDialog::refreshPorts);
    connect(m_addDevice, &QPushButton::clicked, this, &PortSetupDialog::addDevice);
    connect(m_removeDevice, &QPushButton::clicked, this, &PortSetupDialog::removeDevice);
    connect(m_why, &QPushButton::clicked, this, &PortSetupDialog::showWhy);
    connect(m_done, &QPushButton::clicked, this, &PortSetupDialog::finish);
    // USB setup can change the port table, so the rows are rebuilt once it returns.
    connect(m_usbButton, &QPushButton::clicked, this, [this] {
        if (!m_usbSetup) return;
        m_usbSetup();
        fillRows();
    });
    connect(m_help, &QPushButton::clicked, this, [this] {
        // When the desktop cannot open the help page, its address is shown in a message instead.
        if (!m_prompts.openUrl(m_helpUrl))
            m_prompts.message(
                this, QStringLiteral("Help"),
                QStringLiteral("The page %1 could not be opened in a web browser.").arg(m_helpUrl.toString()));
    });
    // The current cell picks the entry that Remove device and Why? act on, so both are re-checked.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this] {
        updateRemoveButton();
        updateWhy();
    });

    // A network line connects on the line thread: its row changes when the
    // outcome is in (not from inside the transport's report).
    m_portStateListener = m_transport.AddPortStateListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { portStateChanged(); }, Qt::QueuedConnection);
    });

    // The first scan runs before the dialog is shown, under a wait cursor; fillRows then builds
    // the rows from what it found.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_setup.scan();
    QApplication::restoreOverrideCursor();
    fillRows();
}

// The listener is removed so the transport no longer calls into this dialog once it is destroyed.
PortSetupDialog::~PortSetupDialog() { m_transport.RemovePortStateListener(m_portStateListener); }

void PortSetupDialog::portStateChanged() {
    // Only entries that have a row above the Off row are redrawn; entries added since the last
    // fillRows wait for the next one.
    const int entries = std::min<int>(static_cast<int>(m_transport.PortTable.size()), offRow());
    for (int e = 0; e < entries; ++e) showPortState(e, e);
    updateWhy();
    // m_addedUrl is set only while a just-added network device is connecting; its outcome is
    // reported once, on the first state report after it stops connecting.
    if (m_addedUrl.isEmpty()) return;
    for (int e = 0; e < static_cast<int>(m_transport.PortTable.size()); ++e) {
        if (m_transport.PortTable[static_cast<std::size_t>(e)].device != m_addedUrl || m_setup.connecting(e)) continue;
        // std::exchange clears m_addedUrl before the message, so a later state report does not
        // report it again.
        const QString url = std::exchange(m_addedUrl, QString());
        if (const PortDiagnosis* failure = m_setup.failureOf(e)) addedUrlFailed(url, *failure);
        return;
    }
}

void PortSetupDialog::addedUrlFailed(const QString& url, const PortDiagnosis& failure) {
    m_prompts.message(this, QStringLiteral("Add device"),
                      QStringLiteral("%1 was added but cannot be opened now: %2. Its row says so until it answers "
                                     "(Refresh Ports tries it again).")
                          .arg(url, QString::fromStdString(failure.summary)));
}

void PortSetupDialog::setUsbSetup(std::function<void()> usbSetup) {
    m_usbSetup = std::move(usbSetup);
    // An empty function disables the USB button.
    m_usbButton->setEnabled(static_cast<bool>(m_usbSetup));
}

void PortSetupDialog::buildTable() {
    // Nine columns to match the nine widths in kColumnWidths; from kFirstSectionColumn on they are
    // the Section columns.
    m_table->setColumnCount(static_cast<int>(kColumnWidths.size()));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Com"), QStringLiteral("Device"), QStringLiteral("Output"),
                                        QStringLiteral("Connection"), QStringLiteral("Delay"),
                                        QStringLiteral("Runlist"), QStringLiteral("Terminal"),
                                        QStringLiteral("Snippet"), QStringLiteral("Program")});
    QHeaderView* header = m_table->horizontalHeader();
    header->setFixedHeight(TwipsToPixels(kHeaderHeight));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignCenter);
    QFont plain = header->font();
    plain.setBold(false);
    header->setFont(plain);
    // The widths are the table's own; a wider font on this desktop widens a
    // column rather than cut "RS232" or "115200,E,No handshake" short.
    const QFontMetrics metrics(m_table->font());
    // Added to the text width of the two combo-box columns, Connection and Delay.
    const int comboExtra = 28;
    // Each column needs a sample of its widest text plus padding: a Connection sample 150 px wide
    // needs 178. Device asks for 0, so it keeps its fixed width and long names are elided in the
    // middle.
    const std::array<int, 9> needed{metrics.horizontalAdvance(QStringLiteral("16")) + 10,
                                    0,
                                    metrics.horizontalAdvance(QStringLiteral("RS232")) + 10,
                                    metrics.horizontalAdvance(QStringLiteral("115200,N,No handshake")) + comboExtra,
                                    metrics.horizontalAdvance(QStringLiteral("0.5s")) + comboExtra,
                                    metrics.horizontalAdvance(QStringLiteral("Runlist")) + 10,
                                    metrics.horizontalAdvance(QStringLiteral("Terminal")) + 10,
                                    metrics.horizontalAdvance(QStringLiteral("Snippet")) + 10,
                                    metrics.horizontalAdvance(QStringLiteral("Program")) + 10};
    // Each column takes the larger of its converted fixed width and its need: fixed 60 px with a
    // need of 72 px gives 72.
    for (std::size_t c = 0; c < kColumnWidths.size(); ++c)
        m_columnWidths[c] = std::max(TwipsToPixels(kColumnWidths[c]), needed[c]);
    for (int c = 0; c < m_table->columnCount(); ++c)
        m_table->setColumnWidth(c, m_columnWidths[static_cast<std::size_t>(c)]);
    m_table->verticalHeader()->hide();
    // A minimum of 1 px lets every row take the height kRowHeight converts to, however small.
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(TwipsToPixels(kRowHeight));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No selection: only the current cell marks the row that Remove device and Why? act on.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // No horizontal scrolling: fitSize makes the table as wide as all its columns.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
}

// The Off row is the table's last row.
int PortSetupDialog::offRow() const { return m_table->rowCount() - 1; }

int PortSetupDialog::entryOfRow(int row) const {
    // Rows below PortTable's size map one to one onto entries; padding rows and the Off row give
    // -1.
    return row >= 0 && row < static_cast<int>(m_transport.PortTable.size()) ? row : -1;
}

QComboBox* PortSetupDialog::connectionList(int row) const {
    // nullptr for a row outside m_rows.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].connection
                                                             : nullptr;
}

QComboBox* PortSetupDialog::delayList(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].delay : nullptr;
}

QCheckBox* PortSetupDialog::tickBox(int row, Section section) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[static_cast<std::size_t>(row)].ticks[static_cast<std::size_t>(section)];
}

void PortSetupDialog::fillRows() {
    // m_filling stays set until rows and ticks are rebuilt, so setting the widgets' values does
    // not reach m_setup.
    m_filling = true;
    const int entries = static_cast<int>(m_transport.PortTable.size());
    // At least kShownRows - 1 port rows plus the Off row: with 3 entries and kShownRows of 8, rows
    // = max(3, 7) + 1 = 8, rows 3 to 6 are empty padding and row 7 is Off.
    const int rows = std::max(entries, kShownRows - 1) + 1;
    // The current row is kept here so it can be made current again after the table is cleared.
    const int current = m_table->currentRow();
    m_table->clearContents();
    m_table->setRowCount(rows);
    // m_rows is reset to blank rows before fillPortRow and the Off row fill in their widgets.
    m_rows.assign(static_cast<std::size_t>(rows), Row{});
    for (int r = 0; r < rows; ++r) {
        // Every row, padding included, gets grey Section cells; only entry rows and the Off row
        // get tick boxes over them.
        for (int c = kFirstSectionColumn; c < m_table->columnCount(); ++c) {
            auto* item = CentredItem(QString());
            item->setBackground(kSectionCell);
            m_table->setItem(r, c, item);
        }
        if (r < entries) fillPortRow(r, r);
    }
    const int off = offRow();
    // The Off row's first five cells: its name, no device, and dashes where a port has an output
    // kind and a delay.
    const QStringList offTexts{QStringLiteral("Off"), QString(), QStringLiteral("-"),
                               QStringLiteral("Select to disable"), QStringLiteral("-")};
    for (int c = 0; c < offTexts.size(); ++c) m_table->setItem(off, c, CentredItem(offTexts[c]));
    // The Off row gets a tick box per Section, used to take that Section off every port.
    for (int s = 0; s < 4; ++s) {
        QCheckBox* box = nullptr;
        m_table->setCellWidget(off, kFirstSectionColumn + s, makeTickCell(off, static_cast<Section>(s), &box));
        box->setAccessibleName(SectionCaption(static_cast<Section>(s)) + QStringLiteral(" off"));
        m_rows[static_cast<std::size_t>(off)].ticks[static_cast<std::size_t>(s)] = box;
    }
    // Ticks are set only after every box exists, from the entry m_setup holds for each Section.
    fillTicks();
    // Restores the current row if it still exists; the Remove and Why? checks below run after
    // m_filling is cleared.
    if (current >= 0 && current < rows) m_table->setCurrentCell(current, 0);
    m_filling = false;
    updateRemoveButton();
    updateWhy();
    fitSize();
}

// Redraws a row's Com and Device cells and the enabled state of its widgets from the entry's
// present, connecting and failure state; portStateChanged calls it alone, without rebuilding the
// row's lists.
void PortSetupDialog::showPortState(int row, int entry) {
    const PortAssignment& port = m_transport.PortTable[static_cast<std::size_t>(entry)];
    const QString number = QString::number(port.portNumber);
    const bool net = LooksLikeNetPortUrl(port.device);
    const bool connecting = m_setup.connecting(entry);
    auto* com = CentredItem(number);
    com->setBackground(port.present ? kPresent : kAbsent);
    com->setToolTip(port.present ? QStringLiteral("Port %1 is present").arg(number)
                                 : QStringLiteral("Port %1 is not present").arg(number));
    const PortDiagnosis* failure = m_setup.failureOf(entry);
    // A network line is listed before it answers: its row says how it goes.
    const QString state = connecting       ? QStringLiteral(" (connecting)")
                          : net && failure ? QStringLiteral(" (does not open)")
                                           : QString();
    auto* device = CentredItem(port.device + state);
    device->setToolTip(QStringLiteral("%1\nSystem device: %2").arg(port.device, SystemDevice(port.device)));
    // Connecting or a failure replaces both tooltips, dropping the present/absent and System
    // device texts.
    if (connecting) {
        const QString text = QStringLiteral("Port %1 is connecting to %2").arg(number, port.device);
        com->setToolTip(text);
        device->setToolTip(text);
    } else if (failure) {
        const QString why = QStringLiteral("Port %1 does not open: %2\nPress \"Why?\" for the reason and the fix.")
                                .arg(number, QString::fromStdString(failure->summary));
        com->setToolTip(why);
        device->setToolTip(why);
    }
    m_table->setItem(row, 0, com);
    m_table->setItem(row, 1, device);
    const Row& cells = m_rows[static_cast<std::size_t>(row)];
    if (cells.connection) cells.connection->setEnabled(port.present && !IsRawNetPort(port.device));
    if (cells.delay) cells.delay->setEnabled(port.present);
    // An absent port's ticks are disabled so no Section can be put on it.
    for (QCheckBox* box : cells.ticks)
        if (box) box->setEnabled(port.present);
}

void PortSetupDialog::fillPortRow(int row, int entry) {
    const PortAssignment& port = m_transport.PortTable[static_cast<std::size_t>(entry)];
    const QString number = QString::number(port.portNumber);
    const bool net = LooksLikeNetPortUrl(port.device);
    // A network address shows NET whatever isRS232 says.
    m_table->setItem(row, 2,
                     CentredItem(net            ? QStringLiteral("NET")
                                 : port.isRS232 ? QStringLiteral("RS232")
                                                : QStringLiteral("USB")));

    Row& cells = m_rows[static_cast<std::size_t>(row)];
    const bool rs232 = port.isRS232;
    cells.connection = new QComboBox;
    cells.connection->setObjectName(QStringLiteral("Combo1_%1").arg(row + 1));
    cells.connection->setAccessibleName(QStringLiteral("Connection of port %1").arg(number));
    // The items and the position of the stored choice depend on whether the port is RS232 or USB.
    for (const std::string& item : PortSetup::ConnectionItems(rs232))
        cells.connection->addItem(QString::fromStdString(item));
    cells.connection->setCurrentIndex(PortSetup::ConnectionPosition(port.settingsChoice, rs232));
    cells.connection->setMaxVisibleItems(16);
    const bool serverSettings = IsRawNetPort(port.device);
    // The list built above is replaced by a single item.
    if (serverSettings) {
        // Raw TCP carries bytes only: the program cannot set the far line.
        cells.connection->clear();
        cells.connection->addItem(QStringLiteral("Set by the server"));
        cells.connection->setToolTip(
            QStringLiteral("A raw TCP port (tcp://) carries only the bytes: speed, parity and "
                           "handshake are those the server gives its line."));
    }
    // A choice takes effect at once: the position maps back to a settings choice for this kind of
    // port, and a port that does not reopen is reported through reopenFailed.
    connect(cells.connection, &QComboBox::activated, this, [this, entry, rs232, serverSettings](int position) {
        // The single server item maps to no setting, so it is ignored.
        if (serverSettings) return;
        if (m_filling) return;
        UnopenedPort failed;
        if (!m_setup.setSettingsChoice(entry, PortSetup::SettingsChoiceAt(position, rs232), &failed))
            reopenFailed(failed);
    });
    m_table->setCellWidget(row, 3, cells.connection);

    cells.delay = new QComboBox;
    cells.delay->setObjectName(QStringLiteral("Combo2_%1").arg(row + 1));
    cells.delay->setAccessibleName(QStringLiteral("Delay of port %1").arg(number));
    for (const std::string& item : PortSetup::DelayItems()) cells.delay->addItem(QString::fromStdString(item));
    // A stored delay outside 0 to kDelayChoiceCount - 1 leaves the list with nothing chosen (-1).
    cells.delay->setCurrentIndex(port.delayChoice >= 0 && port.delayChoice < kDelayChoiceCount ? port.delayChoice : -1);
    connect(cells.delay, &QComboBox::activated, this, [this, entry](int position) {
        if (m_filling) return;
        UnopenedPort failed;
        if (!m_setup.setDelayChoice(entry, position, &failed)) reopenFailed(failed);
    });
    m_table->setCellWidget(row, 4, cells.delay);

    for (int s = 0; s < 4; ++s) {
        QCheckBox* box = nullptr;
        m_table->setCellWidget(row, kFirstSectionColumn + s, makeTickCell(row, static_cast<Section>(s), &box));
        box->setAccessibleName(QStringLiteral("%1 on port %2").arg(SectionCaption(static_cast<Section>(s)), number));
        cells.ticks[static_cast<std::size_t>(s)] = box;
    }
    showPortState(row, entry);
}

// Wraps a tick box in a grey cell widget that carries its row and Section as properties, so
// eventFilter can turn a press anywhere in the cell into a tick.
QWidget* PortSetupDialog::makeTickCell(int row, Section section, QCheckBox** box) {
    auto* cell = new QWidget;
    cell->setAutoFillBackground(true);
    QPalette pal = cell->palette();
    pal.setColor(QPalette::Window, kSectionCell);
    pal.setColor(QPalette::Base, kSectionCell);
    cell->setPalette(pal);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    *box = new QCheckBox(cell);
    (*box)->setObjectName(QStringLiteral("Check1_%1").arg(4 * row + static_cast<int>(section) + 1));
    layout->addWidget(*box, 0, Qt::AlignCenter);
    // A click on the box itself also goes through tickClicked; fillTicks then sets every box from
    // m_setup, replacing the toggle the box made on its own.
    connect(*box, &QCheckBox::clicked, this, [this, row, section] { tickClicked(row, section); });
    cell->setProperty("kv3TickRow", row);
    cell->setProperty("kv3TickSection", static_cast<int>(section));
    cell->installEventFilter(this);
    return cell;
}

bool PortSetupDialog::eventFilter(QObject* watched, QEvent* event) {
    // A click beside a box in its cell counts as a click on the box.
    if (event->type() == QEvent::MouseButtonPress && watched->property("kv3TickRow").isValid()) {
        const int row = watched->property("kv3TickRow").toInt();
        const auto section = static_cast<Section>(watched->property("kv3TickSection").toInt());
        QCheckBox* box = tickBox(row, section);
        // Only a left press on an enabled box is taken over; true stops the press there, anything
        // else goes on to the default handling.
        if (box && box->isEnabled() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            tickClicked(row, section);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PortSetupDialog::tickClicked(int row, Section section) {
    if (m_filling) return;
    // The Off row is passed as kOffRow, an entry row as its entry.
    m_setup.tick(section, row == offRow() ? PortSetup::kOffRow : entryOfRow(row));
    // Every box is redrawn: m_setup keeps one entry per Section, so ticking a box unticks the one
    // that Section had before.
    fillTicks();
}

void PortSetupDialog::fillTicks() {
    for (int s = 0; s < 4; ++s) {
        const int ticked = m_setup.tickedEntry(static_cast<Section>(s));
        // kOffRow maps to the Off row; any other entry is also its row number.
        const int tickedRow = ticked == PortSetup::kOffRow ? offRow() : ticked;
        for (int r = 0; r < static_cast<int>(m_rows.size()); ++r)
            if (QCheckBox* box = m_rows[static_cast<std::size_t>(r)].ticks[static_cast<std::size_t>(s)])
                box->setChecked(r == tickedRow);
    }
}

void PortSetupDialog::fitSize() {
    // Table width is both frames plus every column, plus a scroll bar when there are more than
    // kShownRows rows; height fits the header and exactly kShownRows rows, so further rows scroll.
    int width = 2 * m_table->frameWidth();
    for (int w : m_columnWidths) width += w;
    if (m_table->rowCount() > kShownRows) width += m_table->verticalScrollBar()->sizeHint().width();
    m_table->setFixedSize(
        width, 2 * m_table->frameWidth() + TwipsToPixels(kHeaderHeight) + kShownRows * TwipsToPixels(kRowHeight));
    // The layout is activated first so sizeHint reflects the table's new size before the dialog is
    // fixed to it.
    layout()->activate();
    setFixedSize(sizeHint());
}

bool PortSetupDialog::isStoredExtra(int entry) const {
    // A row without an entry has no stored device.
    if (entry < 0) return false;
    // Network addresses compare trimmed and file paths compare absolute and cleaned, so a relative
    // stored path matches the absolute one in the table.
    const auto key = [](const QString& p) {
        return LooksLikeNetPortUrl(p) ? p.trimmed() : QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    };
    const QString device = key(m_transport.PortTable[static_cast<std::size_t>(entry)].device);
    for (const QString& p : m_catalogue.storedExtraPorts())
        if (key(p) == device) return true;
    return false;
}

void PortSetupDialog::updateRemoveButton() {
    // Only devices the catalogue stores as added can be removed; scanned ports cannot.
    m_removeDevice->setEnabled(isStoredExtra(entryOfRow(m_table->currentRow())));
}

QString PortSetupDialog::whyText() const {
    const int entry = entryOfRow(m_table->currentRow());
    // A failing current entry is explained on its own; otherwise every device left out of the
    // table because it does not open is explained, and the text is empty when there is none.
    if (const PortDiagnosis* failure = m_setup.failureOf(entry)) {
        const PortAssignment& port = m_transport.PortTable[static_cast<std::size_t>(entry)];
        return QStringLiteral("Port %1 (%2) does not open.\n\n%3")
            .arg(port.portNumber)
            .arg(port.device, QString::fromStdString(failure->details).trimmed());
    }
    QStringList parts;
    for (const auto& [device, diagnosis] : m_setup.unlistedFailures())
        parts << QStringLiteral("%1 is not listed because it does not open.\n\n%2")
                     .arg(device, QString::fromStdString(diagnosis.details).trimmed());
    return parts.join(QStringLiteral("\n\n"));
}

void PortSetupDialog::updateWhy() {
    QStringList lines;
    // One line per failing network entry and per unlisted device, with only the short summary; the
    // label is hidden when there are none.
    for (const auto& [entry, diagnosis] : m_setup.listedNetFailures())
        lines << QStringLiteral("Port %1 does not open: %2")
                     .arg(m_transport.PortTable[static_cast<std::size_t>(entry)].portNumber)
                     .arg(QString::fromStdString(diagnosis.summary));
    for (const auto& [device, diagnosis] : m_setup.unlistedFailures())
        lines << QStringLiteral("Not listed, does not open: %1").arg(QString::fromStdString(diagnosis.summary));
    m_unopened->setText(lines.join(QLatin1Char('\n')));
    m_unopened->setAccessibleName(m_unopened->text());
    m_unopened->setToolTip(lines.isEmpty() ? QString() : QStringLiteral("Press \"Why?\" for the reason and the fix."));
    m_unopened->setVisible(!lines.isEmpty());
    // Why? is enabled only when whyText has something to say for the current row.
    m_why->setEnabled(!whyText().isEmpty());
}

void PortSetupDialog::showWhy() {
    const QString text = whyText();
    if (!text.isEmpty()) m_prompts.message(this, QStringLiteral("Why?"), text);
}

void PortSetupDialog::refreshPorts() {
    // The button is off and the cursor busy while the scan blocks; the rows are rebuilt before the
    // cursor comes back.
    m_refresh->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_setup.scan();
    fillRows();
    QApplication::restoreOverrideCursor();
    m_refresh->setEnabled(true);
    m_table->setFocus();
}

void PortSetupDialog::addDevice() {
    const QString path =
        m_prompts
            .askText(this, QStringLiteral("Add device"),
                     QStringLiteral("Path of the serial device to add (a pseudo-terminal, a socat link), or a "
                                    "line served over the network (rfc2217://HOST:PORT, tcp://HOST:PORT):"),
                     QStringLiteral("/dev/"))
            .trimmed();
    // An empty answer adds nothing.
    if (path.isEmpty()) return;
    const bool url = LooksLikeNetPortUrl(path);
    // An address that looks like a network URL but does not parse is refused with the expected
    // form.
    if (url && !ParseNetPortUrl(path)) {
        m_prompts.message(
            this, QStringLiteral("Add device"),
            QStringLiteral("%1 is not a port address: write rfc2217://HOST:PORT or tcp://HOST:PORT.").arg(path));
        return;
    }
    const QFileInfo info(path);
    // A local path must exist at the moment it is added.
    if (!url && !info.exists()) {
        m_prompts.message(this, QStringLiteral("Add device"), QStringLiteral("There is no device at %1.").arg(path));
        return;
    }
    // Compared by the kernel's device, so a by-id name or a socat link to a port that is already
    // present is refused; absent entries do not block.
    const QString real = SystemDevice(path);
    for (const PortAssignment& port : m_transport.PortTable) {
        if (port.present && SystemDevice(port.device) == real) {
            m_prompts.message(this, QStringLiteral("Add device"),
                              QStringLiteral("%1 is already in the table as port %2.").arg(path).arg(port.portNumber));
            return;
        }
    }
    // The path is stored and a fresh scan lists it; its new entry is found by the address as
    // written or by the cleaned absolute path.
    m_catalogue.addExtraPort(path);
    refreshPorts();
    const QString absolute = url ? path : QDir::cleanPath(info.absoluteFilePath());
    for (int e = 0; e < static_cast<int>(m_transport.PortTable.size()); ++e) {
        const PortAssignment& port = m_transport.PortTable[static_cast<std::size_t>(e)];
        if ((url ? port.device : QDir::cleanPath(QFileInfo(port.device).absoluteFilePath())) != absolute) continue;
        // The new device's row becomes current, so Remove device and Why? apply to it.
        m_table->setCurrentCell(e, 0);
        if (url) {
            // Listed at once; whether it answers is known when it does (or
            // does not), and the window goes on meanwhile.
            if (m_setup.connecting(e))
                m_addedUrl = path;
            else if (const PortDiagnosis* failure = m_setup.failureOf(e))
                addedUrlFailed(path, *failure);
            return;
        }
        // A local device that was listed but is not present is reported at once.
        if (!port.present)
            m_prompts.message(
                this, QStringLiteral("Add device"),
                QStringLiteral("%1 was added as port %2 but cannot be opened now.").arg(path).arg(port.portNumber));
        return;
    }
    // Reached when no entry matches the path after the scan.
    m_prompts.message(this, QStringLiteral("Add device"),
                      QStringLiteral("%1 was added but cannot be opened now, or every port number up to %2 is taken. "
                                     "It is listed as soon as it can be opened.")
                          .arg(path)
                          .arg(kLastTablePortNumber));
}

void PortSetupDialog::removeDevice() {
    const int entry = entryOfRow(m_table->currentRow());
    if (!isStoredExtra(entry)) return;
    // The device is forgotten by the catalogue and its entry dropped from m_setup before the rows
    // are rebuilt.
    m_catalogue.removeExtraPort(m_transport.PortTable[static_cast<std::size_t>(entry)].device);
    m_setup.removeEntry(entry);
    fillRows();
}

void PortSetupDialog::reopenFailed(const UnopenedPort& port) {
    if (port.portNumber == 0) return;  // a choice out of range: nothing was tried
    // Only the failed port is named; without a transport no details paragraph follows.
    m_prompts.message(this, QStringLiteral("Port Setup"), UnopenedPortsMessage({port}));
    // The row shows what the port is now (absent when its device went away);
    // not from inside the list's own signal, which the refill replaces.
    QMetaObject::invokeMethod(
        this, [this] { fillRows(); }, Qt::QueuedConnection);
}

void PortSetupDialog::finish() {
    // m_finished makes a second call do nothing, so m_setup.done() applies the ticks once.
    if (m_finished) return;
    m_finished = true;
    m_result.done = true;
    // done() applies the ticks and gives the ports that should be open and are not; PortDialogs
    // reports them after exec returns.
    m_result.unopened = m_setup.done();
    accept();
}

void PortSetupDialog::reject() {
    // Port choices took effect when they were made; Esc and the close box
    // apply the ticks too, as Done does, so the dialog never half-applies.
    finish();
}

}  // namespace kv3
