/*
 * Helpers for the USB I/O controller setup dialog. They cover the fixed table of interface modes
 * and lookup by row or caption, probing USB serial ports into a COM-numbered list, and sending a
 * mode code over a short-lived link. UsbSetup closes the transport's open ports when it is
 * constructed. portList and send then run while those ports are closed, and end (or the
 * destructor) reopens them exactly once.
 */
#include "comms/usb_setup.h"

#include <QCoreApplication>

#include <cctype>

#include "comms/port_catalogue.h"
#include "comms/serial_transport.h"

namespace kv3 {

namespace {

// Lengths are compared first. Each char is cast to unsigned char before tolower, because a
// negative char would be outside tolower's allowed range.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The highest port number the catalogue scan covers.
constexpr int kLastUsbPortNumber = 255;

}  // namespace

const std::vector<InterfaceMode>& InterfaceModes() {
    // Built once on the first call. The order of entries fixes the row numbers that
    // FindInterfaceMode accepts.
    static const std::vector<InterfaceMode> modes{
        {"CTRLALTSHIFTA", "CMOS Async 9600"},   {"CTRLALTSHIFTB", "CMOS Async 19200"},
        {"CTRLALTSHIFTC", "CMOS Async 38400"},  {"CTRLALTSHIFTD", "RS232 Async 9600"},
        {"CTRLALTSHIFTE", "RS232 Async 19200"}, {"CTRLALTSHIFTF", "RS232 Async 38400"},
        {"CTRLALTSHIFTJ", "RS485 Async 9600"},  {"CTRLALTSHIFTK", "RS485 Async 19200"},
        {"CTRLALTSHIFTL", "RS485 Async 38400"}, {"CTRLALTSHIFTM", "SPI rising clock"},
        {"CTRLALTSHIFTN", "SPI falling clock"}, {"CTRLALTSHIFTW", "Parallel M68"},
        {"CTRLALTSHIFTV", "Parallel i80"},      {"CTRLALTSHIFT?", "Query firmware version"},
    };
    return modes;
}

int FindInterfaceMode(std::string_view text) {
    const auto& modes = InterfaceModes();
    // One or two characters with a digit at both ends are read as a row, so stoi cannot see
    // non-digits. "7" gives 7, "13" gives 13, and "14" gives -1 with 14 modes. Text like "3a"
    // falls through to the caption comparison.
    if (!text.empty() && text.size() <= 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
        std::isdigit(static_cast<unsigned char>(text.back()))) {
        const int row = std::stoi(std::string(text));
        return row < static_cast<int>(modes.size()) ? row : -1;
    }
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (EqualsNoCase(modes[i].caption, text)) return static_cast<int>(i);
    return -1;
}

// Each USB port is opened and closed as a probe. Ports that cannot be opened, or for which the
// factory gives no link, are left out.
std::vector<UsbPortItem> UsbPortList(PortCatalogue& catalogue, const SerialLinkFactory& factory) {
    std::vector<UsbPortItem> items;
    for (const CataloguedPort& port : catalogue.scan(kLastUsbPortNumber)) {
        if (!port.usb) continue;
        std::unique_ptr<SerialLink> link = factory(port.device);
        if (!link || !link->open(nullptr, nullptr)) continue;
        link->close();
        items.push_back({port.portNumber, QStringLiteral("COM%1").arg(port.portNumber), port.device});
    }
    // The placeholder has port number 0 and an empty device, which send refuses.
    if (items.empty()) items.push_back({0, QStringLiteral("None"), QString()});
    return items;
}

// "COM12" gives 12. "None", "COMx" and "COM0" give 0.
int PortNumberOfItem(const QString& item) {
    if (!item.startsWith(QLatin1String("COM"))) return 0;
    bool ok = false;
    const int n = item.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

LineSettings UsbSetupLineSettings() { return LineSettings{115200, Parity::None, false}; }

// Only ports that were open are closed, and their table indices are kept so end reopens exactly
// these. With a null transport the list stays empty.
UsbSetup::UsbSetup(SerialTransport* transport, SerialLinkFactory factory)
    : m_transport(transport), m_factory(std::move(factory)) {
    if (!m_transport) return;
    for (int i = 0; i < static_cast<int>(m_transport->PortTable.size()); ++i) {
        if (!m_transport->IsPortOpen(i)) continue;
        m_transport->ClosePort(i);
        m_closedEntries.push_back(i);
    }
}

UsbSetup::~UsbSetup() { end(); }

std::vector<UsbPortItem> UsbSetup::portList(PortCatalogue& catalogue) const {
    return UsbPortList(catalogue, m_factory);
}

std::vector<UnopenedPort> UsbSetup::end() {
    std::vector<UnopenedPort> failed;
    // m_ended makes a second call, including the one from the destructor, return an empty list and
    // reopen nothing.
    if (m_ended) return failed;
    m_ended = true;
    for (int i : m_closedEntries) {
        QString reason;
        // ConfigurePort reopens the entry with its stored settings. Failures are collected with
        // their reason, in the order they were closed.
        if (m_transport->ConfigurePort(i, &reason)) continue;
        const PortAssignment& entry = m_transport->PortTable[static_cast<std::size_t>(i)];
        failed.push_back({entry.portNumber, entry.device, reason});
    }
    return failed;
}

UsbSetup::SendResult UsbSetup::send(const QString& device, const std::string& code) {
    SendResult result;
    // The event pump that runs between characters can deliver another Send click, which this flag
    // refuses while the first is in the loop.
    if (m_sending) {
        result.error = "A configuration is already being sent.";
        return result;
    }
    if (device.isEmpty()) {
        result.error = "No USB serial port to send to. Plug in the USB I/O controller and open this setup again.";
        return result;
    }
    m_sending = true;
    std::unique_ptr<SerialLink> link = m_factory(device);
    // The settings are applied before open, so the port opens at 115200,N,8,1.
    link->setLineSettings(UsbSetupLineSettings());
    OpenFailure why = OpenFailure::None;
    QString message;
    if (!link->open(&why, &message)) {
        const std::optional<PortDiagnosis> diagnosis = link->openDiagnosis();
        // The reason is chosen in this order: the link's own diagnosis, then NotFound, then
        // PermissionDenied, then the raw open message.
        const std::string reason = diagnosis                      ? diagnosis->summary
                                   : why == OpenFailure::NotFound ? "the port is not there any more"
                                   : why == OpenFailure::PermissionDenied
                                       ? "permission denied; add your user to the dialout group"
                                       : message.toStdString();
        result.error = "Cannot open " + device.toStdString() + " to configure the USB I/O controller (" + reason +
                       "). Check that the controller is plugged in and choose its port again.";
        // m_sending is reset on every return after it was set.
        m_sending = false;
        return result;
    }
    bool ok = true;
    for (char c : code) {
        if (!link->writeByte(static_cast<std::uint8_t>(c))) {
            ok = false;
            break;
        }
        // Counts bytes the link accepted, so on failure it tells how far the code got.
        ++result.charactersWritten;
        // Running events after each byte keeps the window responsive. Those events may close the
        // link, which is checked next.
        if (m_pump)
            m_pump();
        else
            QCoreApplication::processEvents();
        if (!link->isOpen()) {
            ok = false;
            break;
        }
    }
    // drain runs only when every byte was written; the port is closed either way.
    if (ok && !link->drain()) ok = false;
    link->close();
    if (!ok)
        result.error = "The USB I/O controller on " + device.toStdString() +
                       " stopped answering while the configuration was sent. Check the cable and send again.";
    result.ok = ok;
    m_sending = false;
    return result;
}

}  // namespace kv3
