/*
 * Gives each serial device of the machine a lasting number from 1 to 255, kept in a settings store
 * when one is given. enumerate() gathers the kernel's ports, resolves each to its by-id link where
 * one exists, appends extra paths and port URLs, and ranks them built-in, USB, extra; scan() then
 * asks numberFor() for each, which keeps a device's old number, takes the lowest free one, or
 * evicts the longest-absent device. The number table and last-seen times load lazily on first use,
 * and each change is written through to the store.
 */
#include "comms/port_catalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <map>

#include "comms/net_port.h"
#include "comms/settings_store.h"

namespace kv3 {

namespace {

// Index 0 of both tables is unused, so a port number indexes them directly.
constexpr int kLastNumber = 255;

QStringList SplitPaths(const QString& text) { return SplitPortList(text); }

/// How an extra port is compared and stored: a path as an absolute one, a
/// port URL as written.
QString ExtraKey(const QString& path) {
    // URLs are only trimmed; paths are made absolute and cleaned, so ./ttyX and its absolute form
    // give the same key.
    if (LooksLikeNetPortUrl(path)) return path.trimmed();
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

/// ttyS2 before ttyS10: compare the name's text, then its trailing number.
bool NaturalLess(const QString& a, const QString& b) {
    // Splits a name into text and trailing digits: "ttyS2" and "ttyS10" share "ttyS" and compare 2
    // < 10, while "ttyS2" and "ttyUSB0" differ in text and fall back to plain string order.
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const auto ma = tail.match(a);
    const auto mb = tail.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
    return a < b;
}

}  // namespace

bool IsUsbPort(const QString& device, const QString& sysRoot) {
    const QFileInfo info(device);
    // Falls back to the absolute path when the link cannot be resolved, so the name check still
    // sees a file name.
    const QString real = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QString name = QFileInfo(real).fileName();
    if (!name.startsWith(QLatin1String("tty"))) return false;
    const QString link =
        QFileInfo(sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device")).canonicalFilePath();
    if (link.isEmpty()) return false;
    // The sysfs device link of a tty resolves into the bus tree; a "/usb/" or "/usbN/" segment
    // there marks a USB device.
    static const QRegularExpression usbBus(QStringLiteral("/usb\\d*/"));
    return usbBus.match(link).hasMatch();
}

PortCatalogue::PortCatalogue(SettingsStore* store, QString sysRoot, QString devRoot)
    : m_store(store),
      m_sysRoot(std::move(sysRoot)),
      m_devRoot(std::move(devRoot)),
      m_now([] { return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch()); }) {}

void PortCatalogue::load() const {
    // Loads at most once per object, even from const methods, which is why the tables are mutable;
    // without a store they stay empty and zero.
    if (m_loaded) return;
    m_loaded = true;
    m_byNumber.assign(kLastNumber + 1, QString());
    m_lastSeen.assign(kLastNumber + 1, 0);
    if (!m_store) return;
    for (int n = 1; n <= kLastNumber; ++n) {
        const auto i = static_cast<std::size_t>(n);
        m_byNumber[i] = m_store->portIdentity(n);
        // Last-seen times are read only for numbers with an identity; free numbers keep 0.
        if (!m_byNumber[i].isEmpty()) m_lastSeen[i] = m_store->portLastSeen(n);
    }
}

std::int64_t PortCatalogue::lastSeen(int portNumber) const {
    if (portNumber < 1 || portNumber > kLastNumber) return 0;
    load();
    return m_lastSeen[static_cast<std::size_t>(portNumber)];
}

void PortCatalogue::setLastSeen(int number, std::int64_t when) {
    const auto i = static_cast<std::size_t>(number);
    // Skips the store write when the time is unchanged, so repeated scans within the same second
    // write nothing.
    if (m_lastSeen[i] == when) return;
    m_lastSeen[i] = when;
    if (m_store) m_store->setPortLastSeen(number, when);
}

QStringList PortCatalogue::extraPorts() const {
    QStringList out;
    if (m_store) out << SplitPaths(m_store->extraPorts());
    out << SplitPaths(qEnvironmentVariable("KELVORA3_EXTRA_PORTS"));
    // removeDuplicates keeps the first occurrence, so a path named in both sources keeps its
    // stored position.
    out.removeDuplicates();
    return out;
}

void PortCatalogue::setExtraPorts(const QStringList& paths) {
    if (m_store) m_store->setExtraPorts(paths.join(QLatin1Char(':')));
}

QStringList PortCatalogue::storedExtraPorts() const {
    return m_store ? SplitPaths(m_store->extraPorts()) : QStringList();
}

bool PortCatalogue::addExtraPort(const QString& path) {
    const QString absolute = ExtraKey(path);
    QStringList paths = storedExtraPorts();
    // Stored entries are compared by key as well, so one stored in relative form still counts as
    // present.
    for (const QString& p : paths)
        if (ExtraKey(p) == absolute) return false;
    paths << absolute;
    setExtraPorts(paths);
    return true;
}

bool PortCatalogue::removeExtraPort(const QString& path) {
    const QString absolute = ExtraKey(path);
    QStringList paths = storedExtraPorts();
    const auto removed = paths.removeIf([&](const QString& p) { return ExtraKey(p) == absolute; });
    if (removed == 0) return false;
    setExtraPorts(paths);
    return true;
}

std::vector<PortCatalogue::Found> PortCatalogue::enumerate() const {
    QStringList system;
    // Only the real /dev is asked through QSerialPortInfo; any other root, such as a test tree, is
    // listed by name patterns.
    if (m_devRoot == QLatin1String("/dev")) {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) system << info.systemLocation();
    } else {
        const QDir dev(m_devRoot);
        for (const QString& name :
             dev.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                           QDir::Files | QDir::System))
            system << dev.filePath(name);
    }

    // The by-id names follow an adapter (maker, model, serial number) to
    // whatever ttyUSB number the kernel gave it this time.
    std::map<QString, QString> byId;
    const QDir idDir(m_devRoot + QStringLiteral("/serial/by-id"));
    // Links come sorted by name and the first per target wins, so when several by-id links resolve
    // to one device the alphabetically first names it.
    for (const QFileInfo& link : idDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !byId.count(target)) byId[target] = link.absoluteFilePath();
    }

    std::vector<Found> found;
    QStringList seen;
    for (const QString& dev : system) {
        // Devices are compared by resolved path so a node and a link to it are listed once.
        const QString real = QFileInfo(dev).canonicalFilePath().isEmpty() ? dev : QFileInfo(dev).canonicalFilePath();
        if (seen.contains(real)) continue;
        seen << real;
        Found f;
        f.systemDevice = dev;
        const auto it = byId.find(real);
        f.identity = it != byId.end() ? it->second : dev;
        f.usb = IsUsbPort(dev, m_sysRoot);
        // Rank 0 is built-in, 1 USB, 2 extra; the sort puts lower ranks first, which is also the
        // order in which scan hands out free numbers.
        f.rank = f.usb ? 1 : 0;
        found.push_back(f);
    }
    for (const QString& extra : extraPorts()) {
        if (LooksLikeNetPortUrl(extra)) {
            // A line on another machine is listed as long as it is named;
            // whether it answers is for the open to find out.
            if (seen.contains(extra)) continue;
            seen << extra;
            Found f;
            f.identity = extra;
            f.systemDevice = extra;
            f.rank = 2;
            found.push_back(f);
            continue;
        }
        const QFileInfo info(extra);
        // Unlike URLs, extra paths that do not exist are skipped; the resolved path becomes the
        // system device and the given absolute path the identity.
        if (!info.exists()) continue;
        const QString real = info.canonicalFilePath();
        if (seen.contains(real)) continue;
        seen << real;
        Found f;
        f.identity = info.absoluteFilePath();
        f.systemDevice = real;
        f.usb = IsUsbPort(real, m_sysRoot);
        f.rank = 2;
        found.push_back(f);
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // With stable_sort, reporting no order between two rank-2 entries keeps extra ports in the
        // order extraPorts() gave them.
        if (a.rank == 2) return false;  // extra ports keep the order they were given in
        return NaturalLess(QFileInfo(a.systemDevice).fileName(), QFileInfo(b.systemDevice).fileName());
    });
    return found;
}

// Four passes in order: the number already holding this identity; the lowest free table number;
// among table numbers whose device is absent, the one seen least recently (0 for never sorts
// first, ties keep the lower number); the lowest free number above the table. With the table full
// and only 3 and 7 absent, seen at 500 and 200, number 7 is taken.
int PortCatalogue::numberFor(const QString& identity, const QStringList& present, std::int64_t now, bool* reused) {
    load();
    int number = 0;
    for (int n = 1; n <= kLastNumber && number == 0; ++n)
        if (m_byNumber[static_cast<std::size_t>(n)] == identity) number = n;
    for (int n = 1; n <= kLastTablePortNumber && number == 0; ++n)
        if (m_byNumber[static_cast<std::size_t>(n)].isEmpty()) number = n;
    if (number == 0) {
        // The table is full: the device gone longest gives up its number.
        for (int n = 1; n <= kLastTablePortNumber; ++n) {
            const auto i = static_cast<std::size_t>(n);
            if (present.contains(m_byNumber[i])) continue;
            if (number == 0 || m_lastSeen[i] < m_lastSeen[static_cast<std::size_t>(number)]) number = n;
        }
    }
    for (int n = kLastTablePortNumber + 1; n <= kLastNumber && number == 0; ++n)
        if (m_byNumber[static_cast<std::size_t>(n)].isEmpty()) number = n;
    // Zero when every table number belongs to a present device and no number above the table is
    // free.
    if (number == 0) return 0;
    const auto i = static_cast<std::size_t>(number);
    if (m_byNumber[i] != identity) {
        *reused = !m_byNumber[i].isEmpty();
        m_byNumber[i] = identity;
        // -1 differs from any real time, so the setLastSeen call below always writes the new time
        // to the store.
        m_lastSeen[i] = -1;  // written below
        if (m_store) m_store->setPortIdentity(number, identity);
    }
    setLastSeen(number, now);
    return number;
}

std::vector<CataloguedPort> PortCatalogue::scan(int maxNumber) {
    const std::vector<Found> found = enumerate();
    QStringList present;
    for (const Found& f : found) present << f.identity;
    // One timestamp for the whole scan, so every present device gets the same last-seen time.
    const std::int64_t now = m_now();
    std::vector<CataloguedPort> out;
    for (const Found& f : found) {
        bool reused = false;
        // Each device is numbered even when its number exceeds maxNumber, so table and store still
        // learn it; only the returned list is filtered.
        const int n = numberFor(f.identity, present, now, &reused);
        if (n < 1 || n > maxNumber) continue;
        out.push_back({static_cast<std::int16_t>(n), f.identity, f.systemDevice, f.usb, reused});
    }
    // The Found order decided who got free numbers first; the result is reordered by number.
    std::sort(out.begin(), out.end(),
              [](const CataloguedPort& a, const CataloguedPort& b) { return a.portNumber < b.portNumber; });
    return out;
}

std::vector<PortCandidate> PortCatalogue::candidates(int maxNumber) {
    std::vector<PortCandidate> out;
    // The device passed on is the identity, the by-id link or path, not the kernel's name.
    for (const CataloguedPort& p : scan(maxNumber)) out.push_back({p.portNumber, p.device, p.usb, p.reused});
    return out;
}

QString PortCatalogue::deviceOf(int portNumber) const {
    if (portNumber < 1 || portNumber > kLastNumber) return {};
    load();
    // Reads the remembered table, not the present devices, so a number still names an unplugged
    // device.
    return m_byNumber[static_cast<std::size_t>(portNumber)];
}

}  // namespace kv3
