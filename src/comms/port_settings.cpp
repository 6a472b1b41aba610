#include "comms/port_settings.h"

#include "comms/port_catalogue.h"
#include "comms/settings_store.h"

namespace kv3 {

namespace {

const QString kSection = QStringLiteral("ports");
const char* const kSectionKeys[4] = {"listserialport", "termserialport", "snipserialport", "progserialport"};
const char* const kTypeKeys[4] = {"listporttype", "termporttype", "snipporttype", "progporttype"};
constexpr int kLastStoredPort = 255;

QString Key(const char* name) { return QString::fromLatin1(name); }
QString NumberedKey(const char* name, int n) { return QString::fromLatin1(name) + QString::number(n); }

}  // namespace

PortSettings ReadPortSettings(const SettingsStore& store) {
    PortSettings out;
    for (int s = 0; s < 4; ++s)
        out.SectionPort[static_cast<std::size_t>(s)] = static_cast<std::int16_t>(store.readInt(kSection, Key(kSectionKeys[s]), 1));
    for (int n = 1; n <= kLastStoredPort; ++n) {
        const int choice = store.readInt(kSection, NumberedKey("portbaud", n), -1);
        if (choice == -1) continue;
        const int delay = store.readInt(kSection, NumberedKey("portdelay", n), -1);
        out.stored.push_back({static_cast<std::int16_t>(n), static_cast<std::int16_t>(choice), static_cast<std::int16_t>(delay)});
    }
    return out;
}

void WritePortSettings(SettingsStore& store, const std::array<std::int16_t, 4>& sectionPort,
                       const std::vector<PortAssignment>& portTable) {
    for (int s = 0; s < 4; ++s) store.writeInt(kSection, Key(kSectionKeys[s]), sectionPort[static_cast<std::size_t>(s)]);
    for (const PortAssignment& e : portTable) {
        store.writeInt(kSection, NumberedKey("portbaud", e.portNumber), e.settingsChoice);
        store.writeInt(kSection, NumberedKey("portdelay", e.portNumber), e.delayChoice);
    }
    for (const char* key : kTypeKeys) store.writeString(kSection, Key(key), QStringLiteral("0"));
}

void OpenPortsFromSettings(const SettingsStore& store, PortCatalogue& catalogue, SerialTransport& transport) {
    // Before any send: the waits take their first margin from this machine.
    CalibrateBusyWait();
    const PortSettings settings = ReadPortSettings(store);
    transport.SectionPort = settings.SectionPort;
    transport.OpenPortsAtStartup(catalogue.candidates(kLastTablePortNumber), settings.stored);
    transport.ConfigureSectionPorts();
}

void SavePortSettings(SettingsStore& store, const SerialTransport& transport) {
    WritePortSettings(store, transport.SectionPort, transport.PortTable);
}

}  // namespace kv3
