#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/activity.h"

namespace kv3 {

/// Owns the serial lines: every activity takes a lease on its port before it
/// sends and gives it back when it ends. One long activity goes at a time
/// (each runs its loop inside the event handler that started it, so a second
/// one would freeze the first), a key goes on a line no one else holds, and
/// Port Setup and USB I/O Setup hold every line. Leases nest as the event
/// handlers that take them do, so the newest lease still held is the one
/// whose code runs now: its sends go under it.
class LineArbiter : public QObject {
    Q_OBJECT
public:
    /// A lease on `portNumber` (-1: the Section has no port, or every line
    /// for Port Setup and USB I/O Setup), or null with `refusal` set to what
    /// holds the line and how to end that.
    Lease acquire(Activity activity, std::int16_t portNumber, const std::string& device, const std::string& label,
                  std::string* refusal = nullptr);
    /// Gives a lease back; a lease given back twice, or never granted, is ignored.
    void release(const Lease& lease);

    /// The newest lease still held, null when none is.
    Lease current() const { return m_leases.empty() ? nullptr : m_leases.back(); }
    /// The long activity going, null when none is.
    Lease longActivity() const;
    /// The lease on that port, null when it is free.
    Lease holderOf(std::int16_t portNumber) const;
    const std::vector<Lease>& leases() const { return m_leases; }
    bool idle() const { return m_leases.empty(); }

    /// Marks one lease cancelled (Stop, Esc, Cancel); the transport throws
    /// away what it had queued.
    void cancel(const Lease& lease);
    /// The port went away: every lease on it ends as lost.
    void portLost(std::int16_t portNumber, const std::string& device);
    /// A lease's shown state changed (waiting for CTS, paused).
    void leaseChanged(const Lease& lease);

signals:
    /// A long activity started or ended, or its state changed: the window
    /// recomputes what is enabled and what the status bar says.
    void activityChanged();

private:
    void announce(const Lease& lease);

    std::vector<Lease> m_leases;
};

}  // namespace kv3
