#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "comms/serial_transport.h"

namespace kv3 {

class PortCatalogue;

/// The Port Setup dialog's logic without its widgets. The table it shows is
/// the transport's PortTable itself (port choices take effect at once); the
/// Section ticks are its own until Done applies them. Create one per opening
/// of the dialog.
class PortSetup {
public:
    /// The row of the "Off" tick of a Section.
    static constexpr int kOffRow = -1;

    /// Ticks each Section's port (its entry, or Off when the table has no
    /// entry with its number). Does not scan: call scan() once the dialog is
    /// up, as its loading does.
    PortSetup(SerialTransport& transport, PortCatalogue& catalogue);

    /// Scans the PC's ports (loading the dialog, "Refresh Ports"): see
    /// SerialTransport::RescanPorts. New ports are appended as entries; the
    /// ticks stay on their entries, except on an entry whose number went to
    /// another device: those are ticked Off.
    void scan();

    /// The entry index ticked in a Section's column, or kOffRow.
    int tickedEntry(Section section) const { return m_ticks[static_cast<std::size_t>(section)]; }
    /// Ticks a box (clicking a ticked box leaves it ticked); the column's other
    /// boxes are unticked. An entry index outside the table is ignored.
    void tick(Section section, int entryIndexOrOff);

    /// A choice in a row's connection or delay list: stored in the entry and
    /// applied at once (ConfigurePort). False when the port did not open again
    /// (`failed` then says which and why; the choice stays stored) or the
    /// entry or choice is out of range (nothing is stored then, `failed` is
    /// left alone).
    bool setSettingsChoice(int entryIndex, int settingsChoice, UnopenedPort* failed = nullptr);
    bool setDelayChoice(int entryIndex, int delayChoice, UnopenedPort* failed = nullptr);

    /// Takes an entry out of the table (SerialTransport::RemovePort); a
    /// Section ticked on it is ticked Off, and ticks on later entries follow
    /// them up.
    void removeEntry(int entryIndex);

    /// "Done": each Section takes the port of its ticked row, or -1 for Off.
    /// A Section switched off closes its former port unless a Section still
    /// uses it; every assigned port that is present and closed is opened (an
    /// absent one keeps its Sections and stays closed). All four
    /// assignments are applied even when a port does not open; those ports are
    /// returned, so the window can say which (none when all is well).
    std::vector<UnopenedPort> done();

    /// The connection list of a row: "Via Tamrix device" and the 30 setting
    /// captions on a USB row (31 items), only the 30 captions on an RS232 row.
    static std::vector<std::string> ConnectionItems(bool isRS232);
    /// The list position showing a settings choice (-1 for "Via Tamrix device"
    /// on an RS232 row, or a choice out of range).
    static int ConnectionPosition(int settingsChoice, bool isRS232);
    /// The settings choice at a list position (-1 is "Via Tamrix device");
    /// -2 when the position is outside the list.
    static int SettingsChoiceAt(int position, bool isRS232);
    /// "0ms", "1ms", "10ms", "0.1s", "0.5s", "1s": position = delay choice.
    static std::vector<std::string> DelayItems();

    /// Why the entry's port did not open, when it is not open and the last
    /// try failed; null otherwise (and while it is connecting).
    const PortDiagnosis* failureOf(int entryIndex) const;
    /// A network line of the entry whose open is under way.
    bool connecting(int entryIndex) const;
    /// Listed network lines that did not open, by entry: they are listed
    /// without a probe, so the table itself says why.
    std::vector<std::pair<int, PortDiagnosis>> listedNetFailures() const;
    /// Devices that did not open and so have no row, still on the system
    /// (a device that went away is no longer offered).
    std::vector<std::pair<QString, PortDiagnosis>> unlistedFailures() const;

private:
    bool reopen(int entryIndex, UnopenedPort* failed);

    SerialTransport& m_transport;
    PortCatalogue& m_catalogue;
    std::array<int, 4> m_ticks{kOffRow, kOffRow, kOffRow, kOffRow};
};

}  // namespace kv3
