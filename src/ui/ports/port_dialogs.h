#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <string>
#include <vector>

#include "comms/serial_link.h"
#include "ui/ports/port_setup_dialog.h"
#include "ui/ports/usb_setup_dialog.h"

namespace kv3 {

class PortCatalogue;
class SerialTransport;
class UserPrompts;

/// The text naming ports that should be open and are not; empty for none.
/// With the transport, each port's reason and fix follow, where known.
QString UnopenedPortsMessage(const std::vector<UnopenedPort>& ports, const SerialTransport* transport = nullptr);

/// The status bar's note of Section ports whose device is not present, such
/// as "Port 2 is not present (Runlist, Snippet)"; empty when every Section's
/// port is present or Off.
QString AbsentSectionPortsText(const SerialTransport& transport);

/// Opens Port Setup and USB I/O Setup for the window (the configuration
/// menu, a key whose send failed, a run line that failed) and tells the user
/// about ports that could not be opened afterwards.
class PortDialogs {
public:
    PortDialogs(SerialTransport& transport, PortCatalogue& catalogue, UserPrompts& prompts, QWidget* window = nullptr);

    void setWindow(QWidget* window) { m_window = window; }
    /// The page the Port Setup's "Help" opens.
    void setHelpUrl(const QUrl& url) { m_helpUrl = url; }
    /// The links the USB I/O Setup opens its ports with (tests use fakes).
    void setLinkFactory(SerialLinkFactory factory) { m_factory = std::move(factory); }

    /// Port Setup, modal; returns when it closes. It holds every line
    /// meanwhile: while another activity holds one, it does not open and
    /// `refusal` (when given) says why. After a failed run line it opens
    /// anyway (`afterFailure`): the run that held the line sends nothing more.
    /// A second call while it is open does nothing.
    PortSetupResult showPortSetup(bool afterFailure = false, std::string* refusal = nullptr);
    /// USB I/O Setup, modal, over `parent` (the window when null); it holds
    /// every line as Port Setup does (inside Port Setup, that one's hold).
    UsbSetupResult showUsbSetup(QWidget* parent = nullptr, std::string* refusal = nullptr);
    bool showing() const { return m_showing; }

private:
    SerialTransport& m_transport;
    PortCatalogue& m_catalogue;
    UserPrompts& m_prompts;
    QPointer<QWidget> m_window;
    QUrl m_helpUrl;
    SerialLinkFactory m_factory = CreateQtSerialLink;
    bool m_showing = false;
};

}  // namespace kv3
