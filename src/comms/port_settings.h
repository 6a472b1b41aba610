#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "comms/serial_transport.h"

namespace kv3 {

class SettingsStore;
class PortCatalogue;
class SerialTransport;

/// The "ports" keys as read at start-up.
struct PortSettings {
    /// "listserialport", "termserialport", "snipserialport", "progserialport"; default 1.
    std::array<std::int16_t, 4> SectionPort{1, 1, 1, 1};
    /// Every port 1..255 with a readable "portbaud<n>" (-1 is "Via Tamrix
    /// device"), ascending.
    std::vector<StoredPortChoice> stored;
};

PortSettings ReadPortSettings(const SettingsStore& store);

/// Writes the four Section ports, "portbaud<n>"/"portdelay<n>" for every
/// PortTable entry, and the four "...porttype" keys as "0".
void WritePortSettings(SettingsStore& store, const std::array<std::int16_t, 4>& sectionPort,
                       const std::vector<PortAssignment>& portTable);

/// The start-up steps of the ports in their order: calibrate the waits
/// (CalibrateBusyWait), read the "ports" keys, number the devices present,
/// open them (OpenPortsAtStartup), keep an absent entry for a Section's port
/// whose device is known but not present (AddAbsentPort), and configure the
/// Sections' ports (ConfigureSectionPorts). A number the catalogue gives to a
/// new device this time starts with choices 0 and 0 and no Section.
void OpenPortsFromSettings(const SettingsStore& store, PortCatalogue& catalogue, SerialTransport& transport);

/// The exit step: writes the transport's Section ports and PortTable.
void SavePortSettings(SettingsStore& store, const SerialTransport& transport);

}  // namespace kv3
