/*
 * Builds the texts about ports that did not open or that Sections use while absent, and runs Port
 * Setup and USB I/O Setup modally under a LineArbiter lease. showPortSetup takes the lease, sets
 * m_showing, runs the dialog, clears m_showing, releases the lease and reports any unopened ports.
 * showUsbSetup takes its own lease only when m_showing is false; opened from inside Port Setup it
 * works under that dialog's lease. m_showing also makes a second showPortSetup return at once with
 * an empty result.
 */
#include "ui/ports/port_dialogs.h"

#include <QStringList>

#include "comms/serial_transport.h"
#include "ui/common/user_prompts.h"

namespace kv3 {

QString UnopenedPortsMessage(const std::vector<UnopenedPort>& ports, const SerialTransport* transport) {
    // No ports gives an empty string, so a caller can test for nothing to show.
    if (ports.empty()) return {};
    QStringList names;
    for (const UnopenedPort& p : ports)
        names << (p.reason.isEmpty() ? QStringLiteral("port %1 (%2)").arg(p.portNumber).arg(p.device)
                                     : QStringLiteral("port %1 (%2: %3)").arg(p.portNumber).arg(p.device, p.reason));
    QString text =
        (ports.size() == 1 ? QStringLiteral("This port could not be opened: ")
                           : QStringLiteral("These ports could not be opened: ")) +
        names.join(QStringLiteral(", ")) +
        QStringLiteral(
            ".\nNothing can be sent on it until it opens. Check the device and choose it again in Port Setup.");
    if (!transport) return text;
    // A details paragraph is added only for a port whose device has a diagnosis in the transport;
    // the others are only named in the list.
    for (const UnopenedPort& p : ports)
        if (const PortDiagnosis* why = transport->OpenFailureOf(p.device))
            text +=
                QStringLiteral("\n\nPort %1: %2").arg(p.portNumber).arg(QString::fromStdString(why->details).trimmed());
    return text;
}

QString AbsentSectionPortsText(const SerialTransport& transport) {
    // Names by position in SectionPort: position 0 is Runlist, 1 Terminal, 2 Snippet, 3 Program.
    static const char* const kNames[4] = {"Runlist", "Terminal", "Snippet", "Program"};
    QStringList parts;
    for (const PortAssignment& e : transport.PortTable) {
        if (e.present) continue;
        QStringList sections;
        for (std::size_t s = 0; s < transport.SectionPort.size(); ++s)
            if (transport.SectionPort[s] == e.portNumber) sections << QString::fromLatin1(kNames[s]);
        // An absent port no Section uses is left out; absent port 2 used at positions 0 and 2
        // gives "Port 2 is not present (Runlist, Snippet)".
        if (!sections.isEmpty())
            parts << QStringLiteral("Port %1 is not present (%2)")
                         .arg(e.portNumber)
                         .arg(sections.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral("; "));
}

PortDialogs::PortDialogs(SerialTransport& transport, PortCatalogue& catalogue, UserPrompts& prompts, QWidget* window)
    : m_transport(transport), m_catalogue(catalogue), m_prompts(prompts), m_window(window) {}

PortSetupResult PortDialogs::showPortSetup(bool afterFailure, std::string* refusal) {
    if (m_showing) return {};
    LineArbiter& arbiter = m_transport.arbiter();
    const Lease lease = arbiter.acquire(Activity::PortSetup, -1, {}, {}, refusal);
    // Without a lease the dialog opens only after a failure; the lease handed to release below is
    // then the one acquire refused.
    if (!lease && !afterFailure) return {};
    m_showing = true;
    PortSetupDialog dialog(m_transport, m_catalogue, m_prompts, m_window);
    dialog.setHelpUrl(m_helpUrl);
    dialog.setUsbSetup([this, &dialog] { showUsbSetup(&dialog); });
    dialog.exec();
    const PortSetupResult result = dialog.result();
    // m_showing is cleared before the lease goes, so a USB Setup opened afterwards takes a lease
    // of its own.
    m_showing = false;
    arbiter.release(lease);
    if (!result.unopened.empty())
        m_prompts.message(m_window, QStringLiteral("Port Setup"), UnopenedPortsMessage(result.unopened, &m_transport));
    return result;
}

UsbSetupResult PortDialogs::showUsbSetup(QWidget* parent, std::string* refusal) {
    QWidget* owner = parent ? parent : m_window.data();
    LineArbiter& arbiter = m_transport.arbiter();
    // Opened from Port Setup, it works under that one's hold on every line.
    const Lease lease = m_showing ? nullptr : arbiter.acquire(Activity::UsbSetup, -1, {}, {}, refusal);
    if (!m_showing && !lease) return {};
    UsbSetupDialog dialog(&m_transport, m_catalogue, m_prompts, owner, m_factory);
    dialog.exec();
    // Reached in the nested case too, where the lease is null.
    arbiter.release(lease);
    const UsbSetupResult result = dialog.result();
    if (!result.unopened.empty())
        m_prompts.message(owner, QStringLiteral("USB I/O Setup"), UnopenedPortsMessage(result.unopened, &m_transport));
    return result;
}

}  // namespace kv3
