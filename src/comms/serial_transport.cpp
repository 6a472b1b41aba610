#include "comms/serial_transport.h"

#include <QCoreApplication>

#include <algorithm>
#include <thread>

#include "comms/logging.h"
#include "comms/monitor_history.h"
#include "comms/port_catalogue.h"

namespace kv3 {

namespace {

using Clock = PaceClock;

}  // namespace

SerialTransport::SerialTransport(Session& session, SerialLinkFactory factory)
    : m_session(session), m_factory(std::move(factory)) {}

SerialTransport::~SerialTransport() = default;

SerialTransport::Port* SerialTransport::portOf(int entryIndex) const {
    if (entryIndex < 0 || static_cast<std::size_t>(entryIndex) >= m_ports.size()) return nullptr;
    return m_ports[static_cast<std::size_t>(entryIndex)].get();
}

void SerialTransport::attach(int entryIndex) {
    SerialLink* link = portOf(entryIndex)->link.get();
    link->onReceived = [this, entryIndex](const QByteArray& bytes) { received(entryIndex, bytes); };
    link->onLineError = [this](LineError e) { lineError(e); };
    link->onLost = [this, entryIndex](const QString& reason) { portLost(entryIndex, reason); };
}

void SerialTransport::OpenPortsAtStartup(const std::vector<PortCandidate>& candidates,
                                         const std::vector<StoredPortChoice>& stored) {
    PortTable.clear();
    m_ports.clear();
    std::vector<PortCandidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PortCandidate& a, const PortCandidate& b) { return a.portNumber < b.portNumber; });
    for (const PortCandidate& c : sorted) {
        if (c.portNumber < kFirstPortNumber || c.portNumber > kLastTablePortNumber) continue;
        if (FindPortEntry(c.portNumber) != 0) continue;
        auto port = std::make_unique<Port>();
        port->link = m_factory(c.device);
        port->link->setLineSettings(LineSettings{});
        port->lastOpenAttempt = Clock::now();
        OpenFailure why = OpenFailure::None;
        QString message;
        if (!port->link->open(&why, &message)) {
            reportOpenFailure(c.device, why, message, *port->link);
            continue;
        }
        m_openFailures.erase(c.device);
        PortAssignment entry;
        entry.portNumber = c.portNumber;
        entry.present = true;
        entry.isRS232 = !c.usb;
        entry.device = c.device;
        const auto it = std::find_if(stored.begin(), stored.end(),
                                     [&](const StoredPortChoice& s) { return s.portNumber == c.portNumber; });
        if (it != stored.end()) {
            entry.settingsChoice = it->settingsChoice;
            entry.delayChoice = it->delayChoice;
        }
        PortTable.push_back(entry);
        m_ports.push_back(std::move(port));
        attach(static_cast<int>(PortTable.size()) - 1);
    }
}

void SerialTransport::ConfigureSectionPorts() {
    for (std::int16_t& port : SectionPort) {
        if (PortTable.empty()) {
            port = -1;
            continue;
        }
        const int entry = FindPortEntry(port);
        if (entry == 0)
            port = -1;
        else
            ConfigurePort(entry - 1);
    }
}

void SerialTransport::AddAbsentPort(std::int16_t portNumber, const QString& device, std::int16_t settingsChoice,
                                    std::int16_t delayChoice) {
    if (portNumber < kFirstPortNumber || portNumber > kLastTablePortNumber || FindPortEntry(portNumber) != 0) return;
    PortAssignment entry;
    entry.portNumber = portNumber;
    entry.settingsChoice = settingsChoice;
    entry.delayChoice = delayChoice;
    entry.device = device;
    auto port = makePort(device);
    if (settingsChoice >= 0 && settingsChoice < kSettingsChoiceCount)
        port->link->setLineSettings(LineSettingsForChoice(settingsChoice));
    // Gone by itself, not closed on purpose: a send tries it again.
    port->lost = true;
    port->lastOpenAttempt = Clock::now();
    const auto at = std::find_if(PortTable.begin(), PortTable.end(),
                                 [&](const PortAssignment& e) { return e.portNumber > portNumber; });
    const auto index = at - PortTable.begin();
    PortTable.insert(at, entry);
    m_ports.insert(m_ports.begin() + index, std::move(port));
    // The links report by entry index, and every later entry has moved down.
    for (int e = static_cast<int>(index); e < static_cast<int>(m_ports.size()); ++e) attach(e);
}

std::unique_ptr<SerialTransport::Port> SerialTransport::makePort(const QString& device) {
    auto port = std::make_unique<Port>();
    port->link = m_factory(device);
    return port;
}

std::vector<int> SerialTransport::RescanPorts(const std::vector<PortCandidate>& candidates) {
    std::vector<int> reused;
    const auto scanned = [](int n) { return n >= kFirstPortNumber && n <= kLastTablePortNumber; };
    for (std::size_t i = 0; i < PortTable.size(); ++i) {
        if (!scanned(PortTable[i].portNumber)) continue;
        m_ports[i]->link->close();
        m_ports[i]->lost = false;
        PortTable[i].present = false;
    }
    std::vector<PortCandidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PortCandidate& a, const PortCandidate& b) { return a.portNumber < b.portNumber; });
    for (const PortCandidate& c : sorted) {
        if (!scanned(c.portNumber)) continue;
        int index = FindPortEntry(c.portNumber) - 1;
        if (index >= 0 && PortTable[static_cast<std::size_t>(index)].present) continue;  // listed twice
        {
            // The probe: a device that cannot be opened now is absent.
            std::unique_ptr<SerialLink> probe = m_factory(c.device);
            OpenFailure why = OpenFailure::None;
            QString message;
            if (!probe->open(&why, &message)) {
                reportOpenFailure(c.device, why, message, *probe);
                continue;
            }
            probe->close();
            m_openFailures.erase(c.device);
        }
        if (index < 0) {
            PortAssignment entry;
            entry.portNumber = c.portNumber;
            entry.device = c.device;
            PortTable.push_back(entry);
            m_ports.push_back(makePort(c.device));
            index = static_cast<int>(PortTable.size()) - 1;
            attach(index);
        } else if (PortTable[static_cast<std::size_t>(index)].device != c.device) {
            // Another device under an old number: the old one's settings and
            // Sections are not the new one's.
            PortAssignment& entry = PortTable[static_cast<std::size_t>(index)];
            entry.device = c.device;
            entry.settingsChoice = 0;
            entry.delayChoice = 0;
            for (std::int16_t& section : SectionPort)
                if (section == entry.portNumber) section = -1;
            m_ports[static_cast<std::size_t>(index)] = makePort(c.device);
            attach(index);
            reused.push_back(index);
        }
        PortAssignment& entry = PortTable[static_cast<std::size_t>(index)];
        entry.present = true;
        entry.isRS232 = !c.usb;
    }
    for (std::size_t i = 0; i < PortTable.size(); ++i) {
        if (!scanned(PortTable[i].portNumber)) continue;
        if (PortTable[i].present)
            ConfigurePort(static_cast<int>(i));
        else
            m_ports[i]->lost = true;  // not there now: a send tries it again once it is back
    }
    return reused;
}

bool SerialTransport::ConfigurePort(int entryIndex, QString* error) {
    Port* port = portOf(entryIndex);
    if (!port) {
        if (error) *error = QStringLiteral("no such port");
        return false;
    }
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    port->link->close();
    const int choice = entry.settingsChoice;
    // A stored choice outside the table is treated like "Via Tamrix device":
    // better to keep the port's settings than to guess new ones.
    if (choice >= 0 && choice < kSettingsChoiceCount) port->link->setLineSettings(LineSettingsForChoice(choice));
    return openEntry(entryIndex, error);
}

bool SerialTransport::openEntry(int entryIndex, QString* error) {
    Port* port = portOf(entryIndex);
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    port->lastOpenAttempt = Clock::now();
    OpenFailure why = OpenFailure::None;
    QString message;
    if (port->link->open(&why, &message)) {
        m_openFailures.erase(entry.device);
        entry.present = true;
        if (port->lost && m_monitor) m_monitor->portFound(entry.portNumber);
        port->lost = false;
        return true;
    }
    if (why == OpenFailure::NotFound) {
        if (!port->lost && entry.present && m_monitor) m_monitor->portLost(entry.portNumber);
        entry.present = false;
        port->lost = true;
    }
    if (error) *error = message.isEmpty() ? QStringLiteral("it could not be opened") : message;
    reportOpenFailure(entry.device, why, message, *port->link);
    return false;
}

int SerialTransport::FindPortEntry(int portNumber) const {
    for (std::size_t i = 0; i < PortTable.size(); ++i)
        if (PortTable[i].portNumber == portNumber) return static_cast<int>(i) + 1;
    return 0;
}

int SerialTransport::AddPort(std::int16_t portNumber, const QString& device, std::int16_t settingsChoice,
                             std::int16_t delayChoice, QString* error) {
    PortAssignment entry;
    entry.portNumber = portNumber;
    entry.settingsChoice = settingsChoice;
    entry.delayChoice = delayChoice;
    entry.device = device;
    std::unique_ptr<Port> port = makePort(device);
    if (settingsChoice >= 0 && settingsChoice < kSettingsChoiceCount)
        port->link->setLineSettings(LineSettingsForChoice(settingsChoice));

    // The entry it replaces lets go of its device first: it may be the same
    // one, and a serial device is opened by one holder at a time.
    const int existing = FindPortEntry(portNumber) - 1;
    const bool existingWasOpen = existing >= 0 && IsPortOpen(existing);
    if (existing >= 0) m_ports[static_cast<std::size_t>(existing)]->link->close();

    OpenFailure why = OpenFailure::None;
    QString message;
    if (!port->link->open(&why, &message)) {
        rememberOpenFailure(device, message, *port->link);
        if (error && port->link->openDiagnosis()) {
            *error = QStringLiteral("cannot open %1: %2")
                         .arg(device, QString::fromStdString(port->link->openDiagnosis()->details).trimmed());
        } else if (error) {
            *error = why == OpenFailure::PermissionDenied
                         ? QStringLiteral(
                               "cannot open %1: permission denied (%2). Add your user to the dialout group "
                               "(sudo usermod -aG dialout $USER, then log in again), or close the program "
                               "that holds the port.")
                               .arg(device, message)
                         : QStringLiteral("cannot open %1: %2").arg(device, message);
        }
        if (existingWasOpen) openEntry(existing);
        return -1;
    }
    m_openFailures.erase(device);
    entry.present = true;
    entry.isRS232 = !IsUsbPort(device);
    int index = existing;
    if (index >= 0) {
        PortTable[static_cast<std::size_t>(index)] = entry;
        m_ports[static_cast<std::size_t>(index)] = std::move(port);
    } else {
        PortTable.push_back(entry);
        m_ports.push_back(std::move(port));
        index = static_cast<int>(PortTable.size()) - 1;
    }
    attach(index);
    return index;
}

void SerialTransport::ClosePort(int entryIndex) {
    if (Port* port = portOf(entryIndex)) {
        port->link->close();
        port->lost = false;
    }
}

void SerialTransport::RemovePort(int entryIndex) {
    if (!portOf(entryIndex)) return;
    const auto i = static_cast<std::size_t>(entryIndex);
    m_ports[i]->link->close();
    m_ports.erase(m_ports.begin() + entryIndex);
    PortTable.erase(PortTable.begin() + entryIndex);
    // The links report by entry index, and every later entry has moved up.
    for (int e = entryIndex; e < static_cast<int>(m_ports.size()); ++e) attach(e);
}

void SerialTransport::CloseAllPorts() {
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        m_ports[i]->link->close();
        m_ports[i]->lost = false;
        PortTable[i].present = false;
    }
}

bool SerialTransport::IsPortOpen(int entryIndex) const {
    const Port* port = portOf(entryIndex);
    return port && port->link->isOpen();
}

bool SerialTransport::DrainAll() {
    bool ok = true;
    for (auto& port : m_ports) {
        SerialLink* link = port->link.get();
        if (!link->isOpen()) continue;
        // One drain gives up on a line that takes nothing for a while. A slow
        // line is still taking bytes: keep at it, or its queue is thrown away
        // when the program ends. Only a line that took nothing fails.
        std::int64_t before = link->pendingOutput();
        for (;;) {
            if (!link->drain()) {
                ok = false;
                break;
            }
            const std::int64_t left = link->pendingOutput();
            if (left == 0) break;
            if (left >= before) {
                ok = false;
                break;
            }
            before = left;
        }
    }
    return ok;
}

void SerialTransport::PollLineErrors() {
    for (auto& port : m_ports)
        if (port->link->isOpen()) port->link->pollLineErrors();
}

void SerialTransport::rememberOpenFailure(const QString& device, const QString& message, const SerialLink& link) {
    const std::optional<PortDiagnosis> diagnosis = link.openDiagnosis();
    m_openFailures[device] =
        diagnosis ? *diagnosis
                  : PortDiagnosis{PortProblem::Other, (device + QStringLiteral(": ") + message).toStdString(),
                                  (device + QStringLiteral(" did not open: ") + message).toStdString()};
}

const PortDiagnosis* SerialTransport::OpenFailureOf(const QString& device) const {
    const auto it = m_openFailures.find(device);
    return it == m_openFailures.end() ? nullptr : &it->second;
}

void SerialTransport::reportOpenFailure(const QString& device, OpenFailure why, const QString& message,
                                        const SerialLink& link) {
    rememberOpenFailure(device, message, link);
    const std::optional<PortDiagnosis> diagnosis = link.openDiagnosis();
    // The user can do something about these two; a port that is simply not
    // there shows as absent.
    if ((why != OpenFailure::PermissionDenied && why != OpenFailure::Busy) || m_reportedDevices.count(device)) return;
    m_reportedDevices.insert(device);
    const std::string text =
        diagnosis ? "Cannot open the serial port " + device.toStdString() + ".\n" + diagnosis->details
                  : QStringLiteral(
                        "Cannot open the serial port %1: permission denied (%2). Add your user to the dialout group "
                        "(sudo usermod -aG dialout $USER, then log out and in again), or close the program that is "
                        "using the port.")
                        .arg(device, message)
                        .toStdString();
    if (m_message)
        m_message(text);
    else
        qCWarning(lcComms).noquote() << QString::fromStdString(text);
}

void SerialTransport::received(int entryIndex, const QByteArray& bytes) {
    // Stamped first: the time they were read from the driver.
    if (m_capture) {
        const std::int64_t now = CaptureNowNs();
        if (m_capture->failed()) {
            CheckCapture();
        } else if (static_cast<std::size_t>(entryIndex) < PortTable.size()) {
            const PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
            m_capture->received(entry.portNumber, entry.device.toStdString(), bytes.toStdString(), now);
        }
    }
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        // The receive history keeps every byte: at rates that fill the ring
        // between two monitor ticks, what is unread goes into it now instead
        // of being overwritten.
        if (m_monitor && m_session.MonitorRxRing.unreadCount() == ByteRing::kSize - 1)
            m_monitor->takeReceived(m_session);
        m_session.MonitorRxRing.put(b);
        m_session.ScriptRxRing.put(b);
    }
    if (m_monitor && !bytes.isEmpty()) m_monitor->lightRx();
}

void SerialTransport::lineError(LineError error) {
    const std::string text = LineErrorText(error);
    if (m_monitor) m_monitor->rx.insertLineError(text);
    if (m_lineError) m_lineError(text);
}

void SerialTransport::portLost(int entryIndex, const QString&) {
    Port* port = portOf(entryIndex);
    if (!port) return;
    port->lost = true;
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    const bool wasPresent = entry.present;
    entry.present = false;
    // Only what holds this port ends; every other line goes on.
    m_arbiter.portLost(entry.portNumber, entry.device.toStdString());
    // A run goes on only with the module that had every line before: the
    // run ends here, and the device is not opened again behind its back.
    if (m_session.BusyFlag && SectionPort[0] == entry.portNumber) {
        if (m_session.LostRunPort.empty()) m_session.LostRunPort = entry.device.toStdString();
        m_session.BusyFlag = false;
    }
    if (wasPresent && m_monitor) m_monitor->portLost(entry.portNumber);
}

}  // namespace kv3
