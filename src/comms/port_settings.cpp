#include "comms/port_settings.h"

#include <algorithm>

#include "comms/port_catalogue.h"
#include "comms/settings_store.h"

namespace kv3 {

namespace {

constexpr int kLastStoredPort = 255;

}  // namespace

PortSettings ReadPortSettings(const SettingsStore& store) {
    PortSettings out;
    for (int s = 0; s < 4; ++s)
        out.SectionPort[static_cast<std::size_t>(s)] = static_cast<std::int16_t>(store.sectionPort(s));
    for (int n = 1; n <= kLastStoredPort; ++n) {
        // "Via Tamrix device" is stored as -1 too: only a missing or unreadable
        // key means nothing stored, or a slow module behind the controller
        // would lose its delay at every start.
        const std::optional<int> choice = store.portBaudChoice(n);
        if (!choice) continue;
        const int delay = store.portDelayChoice(n);
        out.stored.push_back(
            {static_cast<std::int16_t>(n), static_cast<std::int16_t>(*choice), static_cast<std::int16_t>(delay)});
    }
    return out;
}

void WritePortSettings(SettingsStore& store, const std::array<std::int16_t, 4>& sectionPort,
                       const std::vector<PortAssignment>& portTable) {
    for (int s = 0; s < 4; ++s) store.setSectionPort(s, sectionPort[static_cast<std::size_t>(s)]);
    for (const PortAssignment& e : portTable) {
        store.setPortBaudChoice(e.portNumber, e.settingsChoice);
        store.setPortDelayChoice(e.portNumber, e.delayChoice);
    }
    store.writePortTypes();
}

void OpenPortsFromSettings(const SettingsStore& store, PortCatalogue& catalogue, SerialTransport& transport) {
    // Before any send: the waits take their first margin from this machine.
    CalibrateBusyWait();
    PortSettings settings = ReadPortSettings(store);
    const std::vector<PortCandidate> found = catalogue.candidates(kLastTablePortNumber);
    // A number the catalogue has just given to a new device: what is stored
    // for it was the old device's.
    for (const PortCandidate& c : found) {
        if (!c.reused) continue;
        std::erase_if(settings.stored, [&](const StoredPortChoice& s) { return s.portNumber == c.portNumber; });
        for (std::int16_t& section : settings.SectionPort)
            if (section == c.portNumber) section = -1;
    }
    transport.SectionPort = settings.SectionPort;
    transport.OpenPortsAtStartup(found, settings.stored);
    // A Section whose device is away today keeps its number and its port's
    // choices; the port is used again once the device is back.
    for (const std::int16_t number : settings.SectionPort) {
        if (number < kFirstPortNumber || number > kLastTablePortNumber || transport.FindPortEntry(number) != 0)
            continue;
        const QString device = catalogue.deviceOf(number);
        if (device.isEmpty()) continue;
        const auto it = std::find_if(settings.stored.begin(), settings.stored.end(),
                                     [&](const StoredPortChoice& s) { return s.portNumber == number; });
        transport.AddAbsentPort(number, device, it != settings.stored.end() ? it->settingsChoice : std::int16_t(0),
                                it != settings.stored.end() ? it->delayChoice : std::int16_t(0));
    }
    transport.ConfigureSectionPorts();
}

void SavePortSettings(SettingsStore& store, const SerialTransport& transport) {
    WritePortSettings(store, transport.SectionPort, transport.PortTable);
}

}  // namespace kv3
