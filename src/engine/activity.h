#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv3 {

/// What holds a line. Long activities have a loop on the stack that runs
/// events while it sends: only one of them goes at a time, since another
/// started inside it would freeze it until that one ended. A key is sent at
/// once and may go on another port meanwhile.
enum class Activity : std::uint8_t { Run, RunLine, Snippet, FileSend, Transfer, UsbSetup, PortSetup, Key };

inline bool IsLongActivity(Activity a) { return a != Activity::Key; }
/// USB I/O Setup and Port Setup close and reopen every port: they hold all lines.
inline bool HoldsAllLines(Activity a) { return a == Activity::UsbSetup || a == Activity::PortSetup; }

/// One activity's hold on a line, and its own cancel token: Stop, Esc and
/// Cancel end the lease they are for, an unplug ends the leases on its port,
/// and nothing else ends a send. Shared by the holder and whoever grants it.
struct LineLease {
    Activity activity = Activity::Run;
    /// The port held, -1 when the Section has no port or the lease holds every line.
    std::int16_t portNumber = -1;
    /// The device behind the port, for messages ("/dev/ttyUSB0").
    std::string device;
    /// What the user knows it by: a snippet's name, a file's path.
    std::string label;
    /// Sent bytes go to the transmit monitor (file sends and transfers keep out of it).
    bool echo = true;
    /// A send of this lease is waiting for CTS.
    bool waitingForCts = false;
    /// A run that is paused still holds its line.
    bool paused = false;

    bool cancelled = false;  ///< Stop, Esc or Cancel
    bool lost = false;       ///< its port went away
    bool failed = false;     ///< a send of it failed (no port, a port error)
    /// Why it ended, for the user: "/dev/ttyUSB0 was unplugged".
    std::string endReason;
    /// Bytes its sends handed over that a cancel threw away before they left.
    std::int64_t discarded = 0;

    bool ended() const { return cancelled || lost || failed; }
};

using Lease = std::shared_ptr<LineLease>;

/// "a file is being sent on /dev/ttyUSB0": what holds the line.
std::string LeaseWhat(const LineLease& lease);
/// "Press Esc or Cancel to end it.": how the user ends it.
std::string LeaseHowToEnd(const LineLease& lease);
/// "Busy: a file is being sent on /dev/ttyUSB0. Press Esc or Cancel to end
/// it." What an activity refused for this lease is told.
std::string DescribeLease(const LineLease& lease);

}  // namespace kv3
