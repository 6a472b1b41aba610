#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "comms/serial_link.h"
#include "comms/usb_setup.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kv3 {

class PortCatalogue;
class SerialTransport;
class UserPrompts;

/// What the USB I/O Setup dialog leaves behind.
struct UsbSetupResult {
    /// Configurations sent while it was open.
    int sends = 0;
    /// Ports open before the dialog that could not be opened again after it.
    std::vector<UnopenedPort> unopened;
};

/// The USB I/O Setup dialog (`frmInterfaces`): a USB serial port ("None"
/// when there is none, and Send disabled), one of the 14 interface modes with
/// its code in bold blue, and Send. While it is open the program's ports are
/// closed (UsbSetup); closing it opens them again.
class UsbSetupDialog : public QDialog {
    Q_OBJECT
public:
    /// `transport` may be null (nothing to close and reopen).
    UsbSetupDialog(SerialTransport* transport, PortCatalogue& catalogue, UserPrompts& prompts,
                   QWidget* parent = nullptr, SerialLinkFactory factory = CreateQtSerialLink);
    ~UsbSetupDialog() override;

    /// Valid once the dialog has closed.
    const UsbSetupResult& result() const { return m_result; }

    QComboBox* portList() const { return m_ports; }
    QComboBox* modeList() const { return m_modes; }
    QLabel* codeLabel() const { return m_code; }
    QPushButton* sendButton() const { return m_send; }

    void done(int r) override;

public slots:
    /// "Send": the shown code to the chosen port at 115200 baud.
    void send();

private:
    UserPrompts& m_prompts;
    UsbSetup m_setup;
    std::vector<UsbPortItem> m_items;
    UsbSetupResult m_result;
    QComboBox* m_ports = nullptr;
    QComboBox* m_modes = nullptr;
    QLabel* m_code = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kv3
