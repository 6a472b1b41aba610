/*
 * PortSetup edits the transport's port table and Section assignments for a setup dialog. The
 * constructor turns each Section's stored port number into a row index into PortTable (a tick), or
 * kOffRow. tick, scan and removeEntry move those ticks, while setSettingsChoice and setDelayChoice
 * write an entry's choice and reopen the port at once. done() writes the ticks back to SectionPort
 * as port numbers, closes a port that an unticked Section leaves unused and opens ticked present
 * ports, returning each failure once. The failure queries hand on the transport's stored diagnoses
 * for entries that are neither open nor connecting, and for devices outside the table.
 */
#include "comms/port_setup.h"

#include <QFileInfo>

#include <algorithm>

#include "comms/net_port.h"
#include "comms/port_catalogue.h"

namespace kv3 {

PortSetup::PortSetup(SerialTransport& transport, PortCatalogue& catalogue)
    : m_transport(transport), m_catalogue(catalogue) {
    for (std::size_t s = 0; s < m_ticks.size(); ++s) {
        const int port = m_transport.SectionPort[s];
        // FindPortEntry gives a 1-based entry, 0 when the number is not in the table; for example,
        // port 3 at PortTable[1] gives 2, so the tick is 1.
        const int entry = port == -1 ? 0 : m_transport.FindPortEntry(port);
        m_ticks[s] = entry == 0 ? kOffRow : entry - 1;
    }
}

void PortSetup::scan() {
    // A reused index now belongs to a new device, so a Section ticked on it goes off rather than
    // following the row to another device.
    const std::vector<int> reused = m_transport.RescanPorts(m_catalogue.candidates(kLastTablePortNumber));
    for (int& t : m_ticks)
        if (std::find(reused.begin(), reused.end(), t) != reused.end()) t = kOffRow;
}

void PortSetup::tick(Section section, int entryIndexOrOff) {
    const auto s = static_cast<std::size_t>(section);
    if (s >= m_ticks.size()) return;
    // kOffRow passes as it is; any other index outside PortTable leaves the tick unchanged.
    if (entryIndexOrOff != kOffRow &&
        (entryIndexOrOff < 0 || entryIndexOrOff >= static_cast<int>(m_transport.PortTable.size())))
        return;
    m_ticks[s] = entryIndexOrOff;
}

bool PortSetup::setSettingsChoice(int entryIndex, int settingsChoice, UnopenedPort* failed) {
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_transport.PortTable.size())) return false;
    if (settingsChoice < kViaTamrixChoice || settingsChoice >= kSettingsChoiceCount) return false;
    m_transport.PortTable[static_cast<std::size_t>(entryIndex)].settingsChoice =
        static_cast<std::int16_t>(settingsChoice);
    // The new choice stays in the table even when the reopen fails.
    return reopen(entryIndex, failed);
}

bool PortSetup::setDelayChoice(int entryIndex, int delayChoice, UnopenedPort* failed) {
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_transport.PortTable.size())) return false;
    if (delayChoice < 0 || delayChoice >= kDelayChoiceCount) return false;
    m_transport.PortTable[static_cast<std::size_t>(entryIndex)].delayChoice = static_cast<std::int16_t>(delayChoice);
    return reopen(entryIndex, failed);
}

bool PortSetup::reopen(int entryIndex, UnopenedPort* failed) {
    QString reason;
    if (m_transport.ConfigurePort(entryIndex, &reason)) return true;
    // failed may be null and is written only when ConfigurePort fails.
    if (failed) {
        const PortAssignment& e = m_transport.PortTable[static_cast<std::size_t>(entryIndex)];
        *failed = {e.portNumber, e.device, reason};
    }
    return false;
}

void PortSetup::removeEntry(int entryIndex) {
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_transport.PortTable.size())) return;
    m_transport.RemovePort(entryIndex);
    // Ticks are row indexes, so removing row 2 turns a tick on 2 off and a tick on 4 into 3.
    for (int& t : m_ticks) {
        if (t == entryIndex)
            t = kOffRow;
        else if (t > entryIndex)
            --t;
    }
}

std::vector<UnopenedPort> PortSetup::done() {
    // Every new assignment is worked out first, so the stillUsed check below sees all Sections,
    // not just those already handled.
    std::array<std::int16_t, 4> assigned{};
    for (std::size_t s = 0; s < m_ticks.size(); ++s)
        assigned[s] = m_ticks[s] == kOffRow ? std::int16_t(-1)
                                            : m_transport.PortTable[static_cast<std::size_t>(m_ticks[s])].portNumber;
    std::vector<UnopenedPort> unopened;
    for (std::size_t s = 0; s < m_ticks.size(); ++s) {
        const std::int16_t former = m_transport.SectionPort[s];
        m_transport.SectionPort[s] = assigned[s];
        if (assigned[s] == -1) {
            const int entry = former == -1 ? 0 : m_transport.FindPortEntry(former);
            const bool stillUsed = std::find(assigned.begin(), assigned.end(), former) != assigned.end();
            // Sections 0 and 1 on port 5, with only Section 0 unticked, leave port 5 open, because
            // Section 1 still names it.
            if (entry != 0 && !stillUsed && m_transport.IsPortOpen(entry - 1)) m_transport.ClosePort(entry - 1);
            continue;
        }
        const int entry = m_ticks[s];
        // An absent port keeps its Sections and is shown absent; it is used
        // again when its device is back.
        if (!m_transport.PortTable[static_cast<std::size_t>(entry)].present) continue;
        QString reason;
        // A port that is already open is kept as it is and not configured again.
        if (m_transport.IsPortOpen(entry) || m_transport.ConfigurePort(entry, &reason)) continue;
        const PortAssignment& e = m_transport.PortTable[static_cast<std::size_t>(entry)];
        const UnopenedPort problem{e.portNumber, e.device, reason};
        // Two Sections on the same failing port give a single entry.
        if (std::find(unopened.begin(), unopened.end(), problem) == unopened.end()) unopened.push_back(problem);
    }
    return unopened;
}

std::vector<std::string> PortSetup::ConnectionItems(bool isRS232) {
    std::vector<std::string> items;
    if (!isRS232) items.emplace_back(kViaTamrixCaption);
    for (int c = 0; c < kSettingsChoiceCount; ++c) items.push_back(SettingsChoiceCaption(c));
    return items;
}

int PortSetup::ConnectionPosition(int settingsChoice, bool isRS232) {
    if (settingsChoice < kViaTamrixChoice || settingsChoice >= kSettingsChoiceCount) return -1;
    if (isRS232) return settingsChoice == kViaTamrixChoice ? -1 : settingsChoice;
    // The non-RS232 list puts Via Tamrix at position 0, so choice c sits at c+1; the RS232 list
    // lacks that item and shows it nowhere (-1).
    return settingsChoice + 1;
}

int PortSetup::SettingsChoiceAt(int position, bool isRS232) {
    const int count = kSettingsChoiceCount + (isRS232 ? 0 : 1);
    if (position < 0 || position >= count) return -2;
    // On a non-RS232 list, position 0 gives -1, Via Tamrix; -2 marks a position outside the list.
    return isRS232 ? position : position - 1;
}

std::vector<std::string> PortSetup::DelayItems() {
    std::vector<std::string> items;
    for (int d = 0; d < kDelayChoiceCount; ++d) items.push_back(DelayChoiceCaption(d));
    return items;
}

bool PortSetup::connecting(int entryIndex) const { return m_transport.IsPortConnecting(entryIndex); }

std::vector<std::pair<int, PortDiagnosis>> PortSetup::listedNetFailures() const {
    std::vector<std::pair<int, PortDiagnosis>> out;
    for (int e = 0; e < static_cast<int>(m_transport.PortTable.size()); ++e) {
        if (!LooksLikeNetPortUrl(m_transport.PortTable[static_cast<std::size_t>(e)].device)) continue;
        if (const PortDiagnosis* failure = failureOf(e)) out.emplace_back(e, *failure);
    }
    return out;
}

const PortDiagnosis* PortSetup::failureOf(int entryIndex) const {
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_transport.PortTable.size())) return nullptr;
    // An entry that is connecting or open has no failure to show, even if the transport still
    // holds an earlier one for its device.
    if (m_transport.IsPortConnecting(entryIndex) || m_transport.IsPortOpen(entryIndex)) return nullptr;
    return m_transport.OpenFailureOf(m_transport.PortTable[static_cast<std::size_t>(entryIndex)].device);
}

std::vector<std::pair<QString, PortDiagnosis>> PortSetup::unlistedFailures() const {
    std::vector<std::pair<QString, PortDiagnosis>> out;
    for (const auto& [device, diagnosis] : m_transport.OpenFailures()) {
        const auto& table = m_transport.PortTable;
        const bool listed =
            std::any_of(table.begin(), table.end(), [&](const PortAssignment& p) { return p.device == device; });
        // Listed devices are reported through failureOf, and devices that no longer exist are
        // dropped.
        if (listed || !QFileInfo::exists(device)) continue;
        out.emplace_back(device, diagnosis);
    }
    return out;
}

}  // namespace kv3
