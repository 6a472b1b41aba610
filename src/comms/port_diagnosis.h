#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv3 {

/// What stat() shows of a device node.
struct DeviceStat {
    bool exists = false;
    bool charDevice = false;
    std::uint32_t mode = 0;  ///< permission bits (0660)
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    /// The file system and inode it lives on, as /proc/locks names a lock.
    std::uint32_t fsMajor = 0;
    std::uint32_t fsMinor = 0;
    std::uint64_t inode = 0;
    bool directory = false;
    /// The device number of a device node.
    std::uint32_t rdevMajor = 0;
    std::uint32_t rdevMinor = 0;
};

/// One line of /etc/group.
struct GroupEntry {
    std::string name;
    std::uint32_t gid = 0;
    std::vector<std::string> members;
};

/// A process that has the device open, or that a lock file names.
struct PortHolder {
    int pid = 0;
    std::string name;  ///< its command name (/proc/PID/comm)
};

/// Everything the diagnosis looks at, read once from the system (or from a
/// fixture tree) so that the diagnosis itself is a plain function of it.
struct PortFacts {
    std::string device;  ///< as the user named it
    std::string target;  ///< the device node it leads to (/dev/ttyUSB0)
    DeviceStat stat;
    /// Whether this process may read and write it, access lists included.
    bool mayReadWrite = false;

    std::uint32_t uid = 0;  ///< effective user of this process
    std::string user;       ///< its name, from the password file
    std::uint32_t userPrimaryGid = 0;
    bool userKnown = false;
    /// The groups this process carries: fixed when the session began.
    std::vector<std::uint32_t> sessionGroups;
    std::vector<GroupEntry> groups;

    /// Other processes with the device open.
    std::vector<PortHolder> holders;
    /// The process holding an advisory lock (flock) on it, from /proc/locks;
    /// pid 0 when none.
    PortHolder flockHolder;
    /// Some processes' open files could not be read (another user's): a
    /// holder may be among them.
    bool hiddenProcesses = false;
    /// A lock file for the device and the process it names (pid 0 when the
    /// file names none); `lockAlive` tells whether that process still runs.
    std::string lockFile;
    PortHolder lockOwner;
    bool lockAlive = false;

    bool brlttyRunning = false;
    bool modemManagerRunning = false;
    /// Whether the node is a terminal (a tty driver's device number, from
    /// /proc/tty/drivers); nothing when that cannot be told.
    std::optional<bool> terminal;
    /// The kernel driver of a USB serial device (cdc_acm, ftdi_sio, ch341),
    /// and its vendor and product ids; empty for other devices.
    std::string usbDriver;
    std::string usbVendor;
    std::string usbProduct;
    /// The package's seat access rule is in place (and not masked).
    bool seatRuleInstalled = false;

    /// The open's own message, shown when nothing better explains it.
    std::string systemMessage;
};

/// Where the facts come from: "" is this system; tests point it at a fixture
/// tree holding proc/, etc/, sys/, run/lock/, var/lock/ and the udev rule
/// folders, and give the device node's stat (which a fixture cannot hold).
struct FactSources {
    std::string root;
    std::optional<DeviceStat> deviceStat;
    bool mayReadWrite = false;  ///< with deviceStat
};

/// Reads the facts about one device. Holders are looked for only when the
/// device exists (a scan of every process's open files).
PortFacts ReadPortFacts(const std::string& device, const FactSources& sources = {});

enum class PortProblem : std::uint8_t {
    None,          ///< nothing stands in the way
    Vanished,      ///< the device is not there
    Braille,       ///< a braille display daemon took the USB adapter
    Permission,    ///< this user may not open it
    Busy,          ///< another program holds it
    ModemManager,  ///< ModemManager is probing the board
    StaleLock,     ///< a lock file names a process that is gone
    NotSerial,     ///< the path is not a serial device
    Other,         ///< none of these: the system's message
};

/// Why a port did not open and what to do about it.
struct PortDiagnosis {
    PortProblem problem = PortProblem::None;
    /// One line: the cause (for a tooltip or a list).
    std::string summary;
    /// The cause with what the system shows and the fix, several lines.
    std::string details;
};

/// The name of the seat access rule the package installs.
inline constexpr const char* kSeatRuleName = "70-kelvora3-serial.rules";

/// Explains a port that did not open, from the facts alone. With nothing in
/// the way it says so (problem None) and quotes the system's message, if any.
PortDiagnosis DiagnosePort(const PortFacts& facts);

/// "crw-rw----" for a character device with mode 0660.
std::string ModeString(const DeviceStat& stat);

}  // namespace kv3
