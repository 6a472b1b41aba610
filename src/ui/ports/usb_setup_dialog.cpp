/*
 * Builds and runs the USB I/O Setup dialog. The constructor lays out the instructions, the port
 * and interface lists and the code label, fills the port list from UsbSetup::portList and the mode
 * list from InterfaceModes, and keeps the label showing the chosen mode's code. send passes that
 * label's text to UsbSetup::send for the chosen port and counts each success. Every way of closing
 * goes through done, which waits out a send in progress and then calls UsbSetup::end, keeping the
 * ports it could not reopen in the result.
 */
#include "ui/ports/usb_setup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "comms/port_catalogue.h"
#include "ui/common/dialog_font.h"
#include "ui/common/user_prompts.h"

namespace kv3 {

UsbSetupDialog::UsbSetupDialog(SerialTransport* transport, PortCatalogue& catalogue, UserPrompts& prompts,
                               QWidget* parent, SerialLinkFactory factory)
    : QDialog(parent), m_prompts(prompts), m_setup(transport, std::move(factory)) {
    setObjectName(QStringLiteral("frmInterfaces"));
    setWindowTitle(QStringLiteral("USB I/O Setup"));
    setAccessibleName(QStringLiteral("USB I/O Setup"));
    // Together with the fixed-size constraint set on the layout at the end, this keeps the dialog
    // from being resized; the title and close box are its only frame controls.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());

    auto* layout = new QVBoxLayout(this);
    for (const char* line :
         {"Use this to configure Tamrix-USB2/3 and Zeldor", "controllers. Select the USB port to which the board is",
          "connected to and click 'Send' to transmit the configuration", "data to the controller."}) {
        auto* label = new QLabel(QString::fromLatin1(line), this);
        label->setAccessibleName(label->text());
        layout->addWidget(label);
    }
    layout->addSpacing(8);

    auto* grid = new QGridLayout;
    auto* portCaption = new QLabel(QStringLiteral("USB Port"), this);
    m_ports = new QComboBox(this);
    m_ports->setObjectName(QStringLiteral("Combo1"));
    m_ports->setAccessibleName(QStringLiteral("USB Port"));
    portCaption->setBuddy(m_ports);
    auto* modeCaption = new QLabel(QStringLiteral("Interface"), this);
    m_modes = new QComboBox(this);
    m_modes->setObjectName(QStringLiteral("Combo2"));
    m_modes->setAccessibleName(QStringLiteral("Interface"));
    modeCaption->setBuddy(m_modes);
    auto* codeCaption = new QLabel(QStringLiteral("Configuration data :"), this);
    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("Label3"));
    // The code itself is the name a screen reader speaks; the caption says what it is.
    m_code->setAccessibleDescription(QStringLiteral("Configuration data"));
    codeCaption->setBuddy(m_code);
    m_code->setTextFormat(Qt::PlainText);
    QFont bold = m_code->font();
    bold.setBold(true);
    m_code->setFont(bold);
    QPalette blue = m_code->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_code->setPalette(blue);
    grid->addWidget(portCaption, 0, 0);
    grid->addWidget(m_ports, 0, 1);
    grid->addWidget(modeCaption, 1, 0);
    grid->addWidget(m_modes, 1, 1);
    grid->addWidget(codeCaption, 2, 0);
    grid->addWidget(m_code, 2, 1);
    layout->addLayout(grid);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    // Cancel never becomes the default when it takes focus, so Enter goes to Send.
    m_cancel->setAutoDefault(false);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("Command1"));
    m_send->setDefault(true);
    for (QPushButton* b : {m_cancel, m_send}) b->setAccessibleName(b->text());
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);

    // The list is probed with the program's ports closed, so the port the
    // controller sits on is listed even when a Section held it.
    m_items = m_setup.portList(catalogue);
    for (const UsbPortItem& item : m_items) m_ports->addItem(item.caption);
    m_ports->setCurrentIndex(0);
    // Only the first item is checked: the list starts on it, and a port number of 0 there leaves
    // Send disabled.
    m_send->setEnabled(m_items.front().portNumber != 0);
    for (const InterfaceMode& mode : InterfaceModes()) m_modes->addItem(QString::fromStdString(mode.caption));
    // The modes were added before this connect, so the combo box already sits at index 0 and the
    // setCurrentIndex(0) below emits no change; that is why the first mode's code is set by hand
    // afterwards.
    connect(m_modes, &QComboBox::currentIndexChanged, this, [this](int row) {
        const auto& modes = InterfaceModes();
        // An index outside the mode list, such as -1 when the list is cleared, blanks the code
        // instead of reading past the end.
        m_code->setText(row >= 0 && row < static_cast<int>(modes.size())
                            ? QString::fromStdString(modes[static_cast<std::size_t>(row)].code)
                            : QString());
    });
    m_modes->setCurrentIndex(0);
    m_code->setText(QString::fromStdString(InterfaceModes().front().code));

    connect(m_send, &QPushButton::clicked, this, &UsbSetupDialog::send);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

UsbSetupDialog::~UsbSetupDialog() = default;

void UsbSetupDialog::send() {
    const int index = m_ports->currentIndex();
    // Returns without sending when nothing is selected, the index is past the list, or the entry
    // has port number 0.
    if (index < 0 || index >= static_cast<int>(m_items.size()) ||
        m_items[static_cast<std::size_t>(index)].portNumber == 0)
        return;
    // Send stays disabled while UsbSetup::send runs, because the send processes events and a
    // second click would otherwise start a nested send.
    m_send->setEnabled(false);
    const UsbSetup::SendResult sent =
        m_setup.send(m_items[static_cast<std::size_t>(index)].device, m_code->text().toStdString());
    // A failure shows UsbSetup's error text and is not counted; the dialog stays open for another
    // try.
    if (sent.ok)
        ++m_result.sends;
    else
        m_prompts.message(this, QStringLiteral("USB I/O Setup"), QString::fromStdString(sent.error));
    m_send->setEnabled(true);
}

void UsbSetupDialog::done(int r) {
    // A send under way processes events; closing now would pull the port from under it.
    if (m_setup.sending()) return;
    // Cancel, Esc and the close box all reach done, so the ports are reopened on every close;
    // those UsbSetup::end could not reopen are kept for the owner to report.
    m_result.unopened = m_setup.end();
    QDialog::done(r);
}

}  // namespace kv3
