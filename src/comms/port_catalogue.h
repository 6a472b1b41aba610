#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "comms/serial_transport.h"

namespace kv3 {

class SettingsStore;

/// A serial device of this PC with its lasting number.
struct CataloguedPort {
    std::int16_t portNumber = 0;
    /// The path to open: the /dev/serial/by-id link where there is one, so the
    /// number follows the adapter and not the order it was plugged in.
    QString device;
    /// The kernel's device (/dev/ttyUSB0), for showing beside the number.
    QString systemDevice;
    bool usb = false;
    /// The number was another device's until this scan.
    bool reused = false;
};

/// True for a device on a USB bus (a USB serial adapter, a CDC ACM board such
/// as the Tamrix controller); false for built-in ports and pseudo-terminals.
/// `sysRoot` is where sysfs is mounted; tests point it at a fake tree.
bool IsUsbPort(const QString& device, const QString& sysRoot = QStringLiteral("/sys"));

/// Numbers this PC's serial devices so that a port keeps its number across
/// runs and plug order. A device is known by its /dev/serial/by-id name where
/// it has one, else by its path; the first time it is seen it takes the lowest
/// free number (built-in ports first, then USB ports, then extra ports), and
/// the number is remembered in the settings section "portnumbers". Each scan
/// records when every present device was last seen ("portlastseen", seconds
/// since 1970). When no number from 1 to 16 is free, a new device takes the
/// number of the device absent longest (never seen counts as longest, then
/// the lower number), so a bench that has seen many adapters still gives a
/// new one a row in the PortTable; the scan marks it reused, so that what
/// was stored for the number is not handed to the new device.
///
/// Extra devices that no enumeration lists (pseudo-terminals, socat links)
/// come from the "ports"/"extraports" setting and from the environment
/// variable KELVORA3_EXTRA_PORTS, both colon-separated paths; either may
/// hold port URLs as well (rfc2217://HOST:PORT, tcp://HOST:PORT), which are
/// listed whether or not their host answers.
class PortCatalogue {
public:
    /// `store` may be null: numbers are then kept only for this run.
    explicit PortCatalogue(SettingsStore* store, QString sysRoot = QStringLiteral("/sys"),
                           QString devRoot = QStringLiteral("/dev"));

    /// The wall clock scans record last-seen times with (seconds since 1970);
    /// tests set their own.
    void setClock(std::function<std::int64_t()> now) { m_now = std::move(now); }
    /// When the device with that number was last seen by a scan; 0 when never.
    std::int64_t lastSeen(int portNumber) const;

    /// Lists the devices present now, numbering new ones. Only numbers up to
    /// `maxNumber` are returned (16 for the PortTable, 255 for USB setup).
    std::vector<CataloguedPort> scan(int maxNumber = kLastTablePortNumber);
    /// The same as candidates for SerialTransport::OpenPortsAtStartup.
    std::vector<PortCandidate> candidates(int maxNumber = kLastTablePortNumber);

    /// The device last seen or remembered with that number; empty when none.
    QString deviceOf(int portNumber) const;
    /// Extra paths from the setting and the environment, in that order.
    QStringList extraPorts() const;
    /// Replaces the "extraports" setting.
    void setExtraPorts(const QStringList& paths);
    /// The paths of the "extraports" setting alone (not the environment's).
    QStringList storedExtraPorts() const;
    /// Adds a path to the "extraports" setting (as an absolute path); false
    /// when it is there already.
    bool addExtraPort(const QString& path);
    /// Removes a path from the "extraports" setting, compared as absolute
    /// paths; false when it was not there.
    bool removeExtraPort(const QString& path);

private:
    struct Found {
        QString identity;
        QString systemDevice;
        bool usb = false;
        int rank = 0;
    };
    std::vector<Found> enumerate() const;
    int numberFor(const QString& identity, const QStringList& present, std::int64_t now, bool* reused);
    void setLastSeen(int number, std::int64_t when);
    void load() const;

    SettingsStore* m_store;
    QString m_sysRoot;
    QString m_devRoot;
    mutable std::vector<QString> m_byNumber;       // index = number; empty = free
    mutable std::vector<std::int64_t> m_lastSeen;  // index = number; 0 = never
    std::function<std::int64_t()> m_now;
    mutable bool m_loaded = false;
};

}  // namespace kv3
