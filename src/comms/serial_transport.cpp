/*
 * Keeps the port table, PortTable and the matching m_ports records at the same index, and opens,
 * closes, rescans and replaces their links. In OwnThread mode each link is made, opened and
 * serviced on a LineThread: the window's thread reaches it through blocking onLine or call hops,
 * and the links report received bytes, errors, loss and connect outcomes as LineEvents queued
 * under a mutex. An eventfd wakes the window's thread, which drains the queue and applies each
 * event to the session, monitor, arbiter and port records. Events name a port by its id, not its
 * entry index, and an open ticket lets a close or reopen discard a connect outcome that arrives
 * late. Without a line thread, each event is applied as soon as it is posted.
 */
#include "comms/serial_transport.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "comms/line_thread.h"
#include "comms/logging.h"
#include "comms/monitor_history.h"
#include "comms/net_port.h"
#include "comms/port_catalogue.h"
#include "comms/send_job.h"

namespace kv3 {

namespace {

using Clock = PaceClock;

}  // namespace

// In any mode but OwnThread, no eventfd, notifier or line thread is made: m_line stays null, and
// the branches that test it run the links directly on the caller's thread.
SerialTransport::SerialTransport(Session& session, SerialLinkFactory factory, LineMode mode)
    : m_session(session), m_factory(std::move(factory)) {
    if (mode != LineMode::OwnThread) return;
    // The eventfd adds up every ringReport write into one counter, so several rings before the
    // window wakes give it a single readable signal.
    m_reportFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_reportNotifier = std::make_unique<QSocketNotifier>(m_reportFd, QSocketNotifier::Read);
    // The notifier is also the connection's context object, so the slot cannot outlive it. Reading
    // the counter resets it; without the read the descriptor stays readable and the notifier would
    // fire again and again.
    QObject::connect(m_reportNotifier.get(), &QSocketNotifier::activated, m_reportNotifier.get(), [this] {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(m_reportFd, &count, sizeof count);
        drainLineEvents();
    });
    m_line = std::make_unique<LineThread>();
}

// The ports go while the thread still runs, because each link's deleter hops onto the line thread
// to unregister and delete it. The notifier goes before its descriptor is closed.
SerialTransport::~SerialTransport() {
    // The links go first, on their own thread; then the thread.
    m_ports.clear();
    m_line.reset();
    m_reportNotifier.reset();
    if (m_reportFd >= 0) ::close(m_reportFd);
}

// Called from the line thread as well as the window's; the value written only bumps the counter,
// and a failed write is ignored.
void SerialTransport::ringReport() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_reportFd, &one, sizeof one);
}

// Null for any index outside the table, including -1 from a failed lookup.
SerialTransport::Port* SerialTransport::portOf(int entryIndex) const {
    if (entryIndex < 0 || static_cast<std::size_t>(entryIndex) >= m_ports.size()) return nullptr;
    return m_ports[static_cast<std::size_t>(entryIndex)].get();
}

// Linear search by id. Ids come from an increasing counter and a replaced Port gets a new one, so
// an event from a replaced or removed link finds no entry and is dropped.
int SerialTransport::entryOfId(std::uint64_t id) const {
    for (std::size_t i = 0; i < m_ports.size(); ++i)
        if (m_ports[i]->id == id) return static_cast<int>(i);
    return -1;
}

// In thread mode, call runs the factory on the line thread and returns its result, so the link and
// its notifiers belong to that thread. The deleter goes back there to unregister and delete the
// link, whichever thread lets go of the last reference.
std::shared_ptr<SerialLink> SerialTransport::makeLink(const QString& device) {
    if (!m_line) return std::shared_ptr<SerialLink>(m_factory(device));
    LineThread* line = m_line.get();
    return m_line->call([&] {
        // Made on the line thread, so its notifiers fire there.
        SerialLink* link = m_factory(device).release();
        line->registerLink(link);
        return std::shared_ptr<SerialLink>(link, [line](SerialLink* l) {
            line->call([line, l] {
                line->unregisterLink(l);
                delete l;
            });
        });
    });
}

// Rebinds the link's three callbacks to this entry's id, number and device, so it must run again
// whenever an entry gets a new Port. Received bytes go through lineReceived on the line thread;
// errors and loss become events carrying the id.
void SerialTransport::attach(int entryIndex) {
    Port* port = portOf(entryIndex);
    const std::uint64_t id = port->id;
    const PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    const int number = entry.portNumber;
    const std::string device = entry.device.toStdString();
    SerialLink* link = port->link.get();
    onLine([&] {
        link->onReceived = [this, id, number, device](const QByteArray& bytes) {
            lineReceived(id, number, device, bytes);
        };
        link->onLineError = [this, id](LineError e) { postEvent({LineEvent::Kind::LineError, id, {}, false, e}); };
        link->onLost = [this, id](const QString& reason) {
            postEvent({LineEvent::Kind::Lost, id, {}, false, LineError::UnexpectedError, reason});
        };
    });
}

// Rebuilds the table from scratch. The sort is stable, so when two candidates share a number, the
// earlier one in the input is taken and the later one is skipped by the FindPortEntry check. A
// candidate outside the table's number range is skipped, and so is a fast-opening one that fails
// to open, which is then not listed at all.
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
        auto port = makePort(c.device);
        SerialLink* link = port->link.get();
        // Every link starts on default line settings here; a stored settings choice only goes into
        // the entry.
        onLine([link] { link->setLineSettings(LineSettings{}); });
        // A slow-opening link is listed without an open attempt here; its connect starts after
        // attach, so its outcome event finds the entry.
        if (!port->slowOpen) {
            port->lastOpenAttempt = Clock::now();
            OpenFailure why = OpenFailure::None;
            QString message;
            if (!onLine([&] { return link->open(&why, &message); })) {
                reportOpenFailure(c.device, why, message, *port->link);
                continue;
            }
            m_openFailures.erase(c.device);
        }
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
        const bool slow = port->slowOpen;
        PortTable.push_back(entry);
        m_ports.push_back(std::move(port));
        // The new entry is always the last one, since candidates are visited in number order and
        // each is appended.
        const int index = static_cast<int>(PortTable.size()) - 1;
        attach(index);
        // Listed at once; the connect goes on while the window starts.
        if (slow) openEntry(index);
    }
}

// Each Section slot whose number has no table entry becomes -1; the rest are closed and reopened
// with their entry's settings. Example: slots {3, -1, 7, 3} with only port 3 listed give {3, -1,
// -1, 3}, and port 3 is configured twice.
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

// Lists a port that is not there now, keeping the table sorted by number: with numbers 2, 5, 9,
// adding 6 inserts it before 9, at index 2. A number out of range or already listed is ignored.
void SerialTransport::AddAbsentPort(std::int16_t portNumber, const QString& device, std::int16_t settingsChoice,
                                    std::int16_t delayChoice) {
    if (portNumber < kFirstPortNumber || portNumber > kLastTablePortNumber || FindPortEntry(portNumber) != 0) return;
    PortAssignment entry;
    entry.portNumber = portNumber;
    entry.settingsChoice = settingsChoice;
    entry.delayChoice = delayChoice;
    entry.device = device;
    auto port = makePort(device);
    if (settingsChoice >= 0 && settingsChoice < kSettingsChoiceCount) {
        SerialLink* link = port->link.get();
        onLine([&] { link->setLineSettings(LineSettingsForChoice(settingsChoice)); });
    }
    // Gone by itself, not closed on purpose: a send tries it again.
    port->lost = true;
    // Stamped as an attempt, so reopenForSend waits a full retry interval before its first try.
    port->lastOpenAttempt = Clock::now();
    const auto at = std::find_if(PortTable.begin(), PortTable.end(),
                                 [&](const PortAssignment& e) { return e.portNumber > portNumber; });
    const auto index = at - PortTable.begin();
    PortTable.insert(at, entry);
    m_ports.insert(m_ports.begin() + index, std::move(port));
    // The links report by entry index, and every later entry has moved down.
    for (int e = static_cast<int>(index); e < static_cast<int>(m_ports.size()); ++e) attach(e);
}

// Ids only ever increase, so none is reused while this object lives. slowOpen is asked of the link
// only when there is a line thread.
std::unique_ptr<SerialTransport::Port> SerialTransport::makePort(const QString& device) {
    auto port = std::make_unique<Port>();
    port->link = makeLink(device);
    port->id = m_nextPortId++;
    if (m_line) {
        SerialLink* link = port->link.get();
        port->slowOpen = m_line->call([link] { return link->opensSlowly(); });
    }
    return port;
}

// Works in three passes over the scanned number range: every listed entry is closed and marked
// absent and not lost; each candidate is probed and listed or updated; then present entries are
// reopened and absent ones marked lost. Entries outside the range are left as they are. Returns
// the indexes whose device changed under an existing number.
std::vector<int> SerialTransport::RescanPorts(const std::vector<PortCandidate>& candidates) {
    std::vector<int> reused;
    const auto scanned = [](int n) { return n >= kFirstPortNumber && n <= kLastTablePortNumber; };
    for (std::size_t i = 0; i < PortTable.size(); ++i) {
        if (!scanned(PortTable[i].portNumber)) continue;
        closeLink(*m_ports[i]);
        m_ports[i]->lost = false;
        PortTable[i].present = false;
    }
    std::vector<PortCandidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PortCandidate& a, const PortCandidate& b) { return a.portNumber < b.portNumber; });
    for (const PortCandidate& c : sorted) {
        if (!scanned(c.portNumber)) continue;
        int index = FindPortEntry(c.portNumber) - 1;
        // The first pass marked all of these absent, so an entry already present here was set by
        // an earlier candidate with the same number.
        if (index >= 0 && PortTable[static_cast<std::size_t>(index)].present) continue;  // listed twice
        // A network line is listed without a probe: its open below runs
        // on the line thread, and the row says how it went when it ends.
        if (!(m_line && LooksLikeNetPortUrl(c.device))) {
            // The probe: a device that cannot be opened now is absent.
            const std::shared_ptr<SerialLink> probe = makeLink(c.device);
            OpenFailure why = OpenFailure::None;
            QString message;
            const bool opened = onLine([&] {
                const bool ok = probe->open(&why, &message);
                if (ok) probe->close();
                return ok;
            });
            if (!opened) {
                reportOpenFailure(c.device, why, message, *probe);
                continue;
            }
            m_openFailures.erase(c.device);
        }
        // A new number is appended at the end, and attach runs only for it, since no other entry
        // moved.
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
            // The replacement Port has a new id, so anything still reported by the old link is
            // dropped.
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

// Closing first makes the new settings take effect on a fresh open. Returns what openEntry
// returns, which is true for a slow open that has merely started.
bool SerialTransport::ConfigurePort(int entryIndex, QString* error) {
    Port* port = portOf(entryIndex);
    if (!port) {
        if (error) *error = QStringLiteral("no such port");
        return false;
    }
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    const int choice = entry.settingsChoice;
    SerialLink* link = port->link.get();
    closeLink(*port);
    // A stored choice outside the table is treated like "Via Tamrix
    // device": better to keep the port's settings than to guess new ones.
    if (choice >= 0 && choice < kSettingsChoiceCount)
        onLine([&] { link->setLineSettings(LineSettingsForChoice(choice)); });
    return openEntry(entryIndex, error);
}

// Bumping the ticket makes any connect outcome still to come from an earlier beginOpen stale when
// it is drained.
void SerialTransport::closeLink(Port& port) {
    SerialLink* link = port.link.get();
    onLine([link] { link->close(); });
    port.connecting = false;
    ++port.openTicket;
}

// A fast link opens synchronously and is settled at once. A slow one starts beginOpen on the line
// thread and this returns true with connecting set; the outcome arrives later as an Opened event
// carrying this attempt's ticket.
bool SerialTransport::openEntry(int entryIndex, QString* error) {
    Port* port = portOf(entryIndex);
    port->lastOpenAttempt = Clock::now();
    SerialLink* link = port->link.get();
    if (!port->slowOpen) {
        OpenFailure why = OpenFailure::None;
        QString message;
        const bool opened = onLine([&] { return link->open(&why, &message); });
        return settleOpen(entryIndex, opened, why, message, error);
    }
    // Started on the line thread; the window goes on meanwhile. An outcome
    // known at once (an address that is no address, a host that just did
    // not answer) is taken at once.
    struct First {
        // Set on the line thread once beginOpen returns. The callback checks it there to tell an
        // outcome given inside beginOpen, kept for this call, from a later one, which is posted.
        bool returned = false;
        std::optional<std::tuple<bool, OpenFailure, QString>> outcome;
    };
    // Shared, because the callback holds it after this call returns.
    const auto first = std::make_shared<First>();
    const std::uint64_t id = port->id;
    const std::uint64_t ticket = ++port->openTicket;
    port->connecting = true;
    onLine([&] {
        link->beginOpen([this, first, id, ticket](bool opened, OpenFailure why, const QString& message) {
            if (!first->returned) {
                first->outcome.emplace(opened, why, message);
                return;
            }
            LineEvent event{LineEvent::Kind::Opened, id, {}, opened};
            event.reason = message;
            event.why = why;
            event.ticket = ticket;
            postEvent(std::move(event));
        });
        first->returned = true;
    });
    // Nothing known yet: the connect goes on, and drainLineEvents settles it.
    if (!first->outcome) return true;
    port->connecting = false;
    const auto& [opened, why, message] = *first->outcome;
    return settleOpen(entryIndex, opened, why, message, error);
}

// Success clears the recorded failure, marks the entry present, and tells the monitor only if the
// port had been lost. Only NotFound marks the entry absent and lost, which is what lets a send try
// it again; other failures leave lost as it was. Every failure is recorded and possibly reported.
bool SerialTransport::settleOpen(int entryIndex, bool opened, OpenFailure why, const QString& message, QString* error) {
    Port* port = portOf(entryIndex);
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    if (opened) {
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

// Returns index plus one, or 0 for no entry, so callers subtract one. Example: with numbers 2 and
// 5 listed, FindPortEntry(5) is 2, which is entry index 1.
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
    SerialLink* link = port->link.get();
    if (settingsChoice >= 0 && settingsChoice < kSettingsChoiceCount)
        onLine([&] { link->setLineSettings(LineSettingsForChoice(settingsChoice)); });

    // The entry it replaces lets go of its device first: it may be the same
    // one, and a serial device is opened by one holder at a time.
    const int existing = FindPortEntry(portNumber) - 1;
    // Remembered before the close, so a failed replacement puts back an old port that was open,
    // and leaves a closed one closed.
    const bool existingWasOpen = existing >= 0 && IsPortOpen(existing);
    if (existing >= 0) closeLink(*m_ports[static_cast<std::size_t>(existing)]);

    OpenFailure why = OpenFailure::None;
    QString message;
    if (!onLine([&] { return link->open(&why, &message); })) {
        rememberOpenFailure(device, message, *link);
        const std::optional<PortDiagnosis> diagnosis = onLine([link] { return link->openDiagnosis(); });
        if (error && diagnosis) {
            *error =
                QStringLiteral("cannot open %1: %2").arg(device, QString::fromStdString(diagnosis->details).trimmed());
        } else if (error) {
            *error = why == OpenFailure::PermissionDenied
                         ? QStringLiteral(
                               "cannot open %1: permission denied (%2). Add your user to the dialout group "
                               "(sudo usermod -aG dialout $USER, then log in again), or close the program "
                               "that holds the port.")
                               .arg(device, message)
                         : QStringLiteral("cannot open %1: %2").arg(device, message);
        }
        // On failure the table is unchanged and -1 is returned; the new link is released with its
        // Port.
        if (existingWasOpen) openEntry(existing);
        return -1;
    }
    m_openFailures.erase(device);
    entry.present = true;
    entry.isRS232 = !IsUsbPort(device);
    int index = existing;
    if (index >= 0) {
        // Replaced in place: the entry keeps its index and number, so Section slots that name that
        // number now reach the new device.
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

// lost is cleared, so reopenForSend leaves the port closed until its owner opens it again.
void SerialTransport::ClosePort(int entryIndex) {
    if (Port* port = portOf(entryIndex)) {
        closeLink(*port);
        port->lost = false;
    }
}

void SerialTransport::RemovePort(int entryIndex) {
    if (!portOf(entryIndex)) return;
    closeLink(*m_ports[static_cast<std::size_t>(entryIndex)]);
    // Port and entry are erased at the same index, keeping the two vectors aligned.
    m_ports.erase(m_ports.begin() + entryIndex);
    PortTable.erase(PortTable.begin() + entryIndex);
    // The links report by entry index, and every later entry has moved up.
    for (int e = entryIndex; e < static_cast<int>(m_ports.size()); ++e) attach(e);
}

// Unlike a rescan, this covers every entry, whatever its number.
void SerialTransport::CloseAllPorts() {
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        closeLink(*m_ports[i]);
        m_ports[i]->lost = false;
        PortTable[i].present = false;
    }
}

bool SerialTransport::IsPortConnecting(int entryIndex) const {
    const Port* port = portOf(entryIndex);
    return port && port->connecting;
}

int SerialTransport::AddPortStateListener(std::function<void()> listener) {
    // Tokens only increase, so removing one listener never removes another registered later.
    const int token = m_nextListener++;
    m_portStateListeners.emplace(token, std::move(listener));
    return token;
}

void SerialTransport::RemovePortStateListener(int token) { m_portStateListeners.erase(token); }

void SerialTransport::portStateChanged() {
    // Copied: a listener may remove itself or another.
    const auto listeners = m_portStateListeners;
    for (const auto& [token, listener] : listeners)
        if (m_portStateListeners.count(token)) listener();
}

bool SerialTransport::IsPortOpen(int entryIndex) const {
    const Port* port = portOf(entryIndex);
    if (!port) return false;
    const SerialLink* link = port->link.get();
    // In thread mode this blocks until the line thread answers.
    return m_line ? m_line->call([link] { return link->isOpen(); }) : link->isOpen();
}

bool SerialTransport::DrainAll() {
    std::vector<SerialLink*> links;
    for (auto& port : m_ports) links.push_back(port->link.get());
    // The whole drain runs on the line thread while the window's thread waits.
    const bool ok = onLine([&links] {
        bool ok = true;
        for (SerialLink* link : links) {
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
                // Example: 400 bytes pending, a drain leaves 250, so it tries again; if the next
                // drain still leaves 250 or more, that line fails.
                if (left >= before) {
                    ok = false;
                    break;
                }
                before = left;
            }
        }
        return ok;
    });
    // Events posted while the drain ran, such as received bytes or errors, are applied before
    // returning.
    drainLineEvents();
    return ok;
}

void SerialTransport::PollLineErrors() {
    std::vector<SerialLink*> links;
    for (auto& port : m_ports) links.push_back(port->link.get());
    // Errors found here come back as posted events, which the drain just after applies at once.
    onLine([&links] {
        for (SerialLink* link : links)
            if (link->isOpen()) link->pollLineErrors();
    });
    drainLineEvents();
}

void SerialTransport::rememberOpenFailure(const QString& device, const QString& message, const SerialLink& link) {
    const std::optional<PortDiagnosis> diagnosis = onLine([&link] { return link.openDiagnosis(); });
    // Without a diagnosis from the link, a generic one is built from the device name and message.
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
    const std::optional<PortDiagnosis> diagnosis = onLine([&link] { return link.openDiagnosis(); });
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
    // With no message callback set, the text goes to the log instead.
    if (m_message)
        m_message(text);
    else
        qCWarning(lcComms).noquote() << QString::fromStdString(text);
}

// Runs on the line thread in thread mode, as the link's receive callback, so the capture gets the
// bytes in read order with their read time, before the window sees them.
void SerialTransport::lineReceived(std::uint64_t id, int portNumber, const std::string& device,
                                   const QByteArray& bytes) {
    // Stamped first: the time they were read from the driver.
    const std::int64_t now = CaptureNowNs();
    if (const std::shared_ptr<Capture> capture = captureRef(); capture && !capture->failed())
        capture->received(portNumber, device, bytes.toStdString(), now);
    postEvent({LineEvent::Kind::Received, id, bytes});
}

void SerialTransport::postEvent(LineEvent&& event) {
    bool post = false;
    {
        const std::lock_guard lock(m_eventMutex);
        // Echoes of one send go as one report.
        if (event.kind == LineEvent::Kind::Echo && !m_events.empty() && m_events.back().kind == event.kind &&
            m_events.back().port == event.port && m_events.back().flag == event.flag)
            m_events.back().bytes += event.bytes;
        else
            m_events.push_back(std::move(event));
        // The echo wakes no one: it waits for the next report or the window's
        // next round of events (the monitors show it on their tick anyway),
        // so a paced send does not wake the window once a byte.
        const bool quiet = m_events.back().kind == LineEvent::Kind::Echo;
        // Only the first non-echo event since the last drain rings; later ones ride on the same
        // wake-up.
        post = !quiet && !std::exchange(m_drainPosted, true);
    }
    // Without a line thread every event, echoes included, is applied at once on the posting
    // thread.
    if (!m_line) {
        drainLineEvents();
        return;
    }
    if (post) ringReport();
}

void SerialTransport::drainLineEvents() {
    std::vector<LineEvent> events;
    {
        const std::lock_guard lock(m_eventMutex);
        // Swapped out under the lock and handled outside it, so a handler that posts an event does
        // not block on this mutex.
        events.swap(m_events);
        m_drainPosted = false;
    }
    for (LineEvent& e : events) {
        switch (e.kind) {
        case LineEvent::Kind::Received: deliverReceived(e.bytes); break;
        case LineEvent::Kind::Echo:
            for (char c : e.bytes) echo(static_cast<std::uint8_t>(c), e.flag);
            break;
        case LineEvent::Kind::LineError: lineError(e.error); break;
        case LineEvent::Kind::Lost:
            if (const int entry = entryOfId(e.port); entry >= 0) portLost(entry, e.reason);
            break;
        case LineEvent::Kind::CtsWait:
            if (e.lease && e.lease->waitingForCts != e.flag) {
                e.lease->waitingForCts = e.flag;
                m_arbiter.leaseChanged(e.lease);
            }
            break;
        case LineEvent::Kind::LightTx:
            if (m_monitor) m_monitor->lightTx();
            break;
        case LineEvent::Kind::Opened:
            if (const int entry = entryOfId(e.port); entry >= 0) {
                Port* port = portOf(entry);
                // The ticket ties the outcome to the attempt that openEntry started; a close in
                // between has cleared connecting or bumped the ticket.
                if (!port->connecting || port->openTicket != e.ticket) break;  // closed or reopened since
                port->connecting = false;
                settleOpen(entry, e.flag, e.why, e.reason, nullptr);
                portStateChanged();
            }
            break;
        }
    }
    // Runs after every drain, whether or not any event was handled.
    CheckCapture();
}

void SerialTransport::deliverReceived(const QByteArray& bytes) {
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
    // The tap gets each batch once, after both rings have it.
    if (m_receiveTap && !bytes.isEmpty()) m_receiveTap(bytes);
}

void SerialTransport::lineError(LineError error) {
    const std::string text = LineErrorText(error);
    if (m_monitor) m_monitor->rx.insertLineError(text);
    if (m_lineError) m_lineError(text);
}

void SerialTransport::portLost(int entryIndex, const QString&) {
    Port* port = portOf(entryIndex);
    if (!port) return;
    // Marked lost, so a later send may try to reopen it.
    port->lost = true;
    PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    const bool wasPresent = entry.present;
    entry.present = false;
    // Only what holds this port ends; every other line goes on.
    m_arbiter.portLost(entry.portNumber, entry.device.toStdString());
    // A run goes on only with the module that had every line before: the
    // run ends here, and the device is not opened again behind its back.
    if (m_session.BusyFlag && SectionPort[0] == entry.portNumber) {
        // The first lost port is kept; a later loss does not overwrite it.
        if (m_session.LostRunPort.empty()) m_session.LostRunPort = entry.device.toStdString();
        m_session.BusyFlag = false;
    }
    // The monitor hears of the loss only if the entry was still shown as present, so a port
    // already absent is not reported twice.
    if (wasPresent && m_monitor) m_monitor->portLost(entry.portNumber);
}

}  // namespace kv3
