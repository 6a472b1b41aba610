/*
 * Works out why a serial device will not open. ReadPortFacts gathers facts under a root directory,
 * the real one or a test tree: the node's stat data, whether its device number belongs to a tty
 * driver, the caller's uid and groups from proc and the passwd and group files, processes holding
 * the node open, an flock on its inode, a lock file in run/lock or var/lock, the USB driver and
 * ids from sysfs, and whether a named udev rule is active. DiagnosePort maps those facts to one
 * problem with a short line and a longer help text, testing causes in a fixed order where the
 * first match wins.
 */
#include "comms/port_diagnosis.h"

#include "comms/uucp_lock.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kv3 {

namespace fs = std::filesystem;

namespace {

// Returns the whole file, or an empty string when it cannot be opened; callers treat empty as
// nothing known.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps empty fields and adds one for a trailing separator: "a::b:" gives "a", "", "b", "", where
// getline alone would drop the last empty field. Empty text gives no fields.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    if (!text.empty() && text.back() == sep) parts.emplace_back();
    return parts;
}

// Only plain decimal digits pass, so "-1", " 5" and "" fail; a value stoul cannot hold also fails
// through the catch.
bool ParseUint(const std::string& text, std::uint32_t& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    try {
        value = static_cast<std::uint32_t>(std::stoul(text));
    } catch (...) {
        return false;
    }
    return true;
}

int ParsePid(const std::string& text) {
    std::uint32_t v = 0;
    // Zero means no pid: only 1 up to 4194303 (below 1 << 22) pass, so non-numeric proc entries
    // such as "self" give 0.
    return ParseUint(text, v) && v > 0 && v < 1u << 22 ? static_cast<int>(v) : 0;
}

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::vector<GroupEntry> ReadGroups(const fs::path& file) {
    std::vector<GroupEntry> groups;
    std::istringstream in(ReadText(file));
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line, ':');
        // A group line needs name, password and gid fields; the member list in the fourth field is
        // optional and its empty entries are dropped.
        if (f.size() < 3) continue;
        GroupEntry g;
        g.name = f[0];
        if (!ParseUint(f[2], g.gid)) continue;
        if (f.size() > 3)
            for (const std::string& m : Split(f[3], ','))
                if (!m.empty()) g.members.push_back(m);
        groups.push_back(std::move(g));
    }
    return groups;
}

/// The numbers after "Key:" in /proc/PID/status.
std::vector<std::uint32_t> StatusNumbers(const std::string& status, const std::string& key) {
    std::vector<std::uint32_t> numbers;
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 is a prefix test; the numbers are then read until the first field
        // that does not parse.
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::uint32_t v = 0;
        while (fields >> v) numbers.push_back(v);
    }
    return numbers;
}

std::string ProcessName(const fs::path& proc, int pid) { return Trim(ReadText(proc / std::to_string(pid) / "comm")); }

void ReadUsb(const fs::path& sys, const std::string& target, PortFacts& facts) {
    std::error_code ec;
    // The tty's sysfs device directory; without a driver link under it the function returns and
    // the USB fields stay empty.
    const fs::path node = sys / "class" / "tty" / fs::path(target).filename() / "device";
    const fs::path driver = fs::read_symlink(node / "driver", ec);
    if (ec) return;
    // Vendor and product live on the USB device, a level or two above the
    // interface the tty hangs on.
    fs::path dir = fs::weakly_canonical(node, ec);
    if (ec) dir = node;
    // Climbs at most four directories from the interface toward the USB device, stopping at the
    // first one that has idVendor.
    for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            facts.usbDriver = driver.filename().string();
            facts.usbVendor = Trim(ReadText(dir / "idVendor"));
            facts.usbProduct = Trim(ReadText(dir / "idProduct"));
            return;
        }
    }
}

bool SeatRuleActive(const fs::path& root) {
    std::error_code ec;
    // A rule of the same name in /etc overrides (and /dev/null masks) it.
    const fs::path local = root / "etc/udev/rules.d" / kSeatRuleName;
    // A link to /dev/null in /etc masks the rule; an empty file there counts as inactive, a
    // non-empty one as active.
    if (fs::is_symlink(local, ec) && fs::read_symlink(local, ec) == "/dev/null") return false;
    if (fs::exists(local, ec)) return fs::file_size(local, ec) > 0;
    // Without a local copy, the rule counts as active when either vendor rules directory holds it.
    for (const char* dir : {"usr/lib/udev/rules.d", "lib/udev/rules.d"})
        if (fs::exists(root / dir / kSeatRuleName, ec)) return true;
    return false;
}

}  // namespace

namespace {

// /proc/tty/drivers: "name  /dev/prefix  major  minor-range  type", one tty
// driver a line; a node with a number in a range is a terminal. Nothing
// when the list cannot be read.
std::optional<bool> IsTerminalNumber(const fs::path& drivers, const DeviceStat& stat) {
    const std::string text = ReadText(drivers);
    // nullopt for an unreadable or empty list, so callers can tell unknown from not a terminal.
    if (text.empty()) return std::nullopt;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, prefix, range;
        std::uint32_t major = 0;
        // Lines that do not parse, such as a header, or that name another major number are
        // skipped.
        if (!(fields >> name >> prefix >> major >> range) || major != stat.rdevMajor) continue;
        const std::size_t dash = range.find('-');
        try {
            const unsigned long first = std::stoul(range.substr(0, dash));
            // A range without a dash is a single minor: "64" covers only 64, "64-67" covers 64
            // through 67.
            const unsigned long last = dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
            if (stat.rdevMinor >= first && stat.rdevMinor <= last) return true;
        } catch (const std::exception&) {
            continue;
        }
    }
    return false;
}

}  // namespace

PortFacts ReadPortFacts(const std::string& device, const FactSources& sources) {
    PortFacts facts;
    facts.device = device;
    // Every path below is taken under this root, so tests can point it at a fake tree.
    const fs::path root = sources.root.empty() ? fs::path("/") : fs::path(sources.root);
    const fs::path proc = root / "proc";
    std::error_code ec;

    fs::path target = fs::canonical(device, ec);
    // When the path cannot be resolved the target is the normalised path as given; fd links and
    // lock names are compared with it later.
    facts.target = ec ? fs::path(device).lexically_normal().string() : target.string();

    struct stat st {};
    // Supplied stat data replaces the real stat and access calls; access is then granted only when
    // the supplied node exists.
    if (sources.deviceStat) {
        facts.stat = *sources.deviceStat;
        facts.mayReadWrite = facts.stat.exists && sources.mayReadWrite;
    } else if (::stat(device.c_str(), &st) == 0) {
        facts.stat.exists = true;
        facts.stat.charDevice = S_ISCHR(st.st_mode);
        facts.stat.directory = S_ISDIR(st.st_mode);
        facts.stat.rdevMajor = major(st.st_rdev);
        facts.stat.rdevMinor = minor(st.st_rdev);
        // Keeps the permission bits together with setuid, setgid and sticky.
        facts.stat.mode = st.st_mode & 07777;
        facts.stat.uid = st.st_uid;
        facts.stat.gid = st.st_gid;
        facts.stat.fsMajor = major(st.st_dev);
        facts.stat.fsMinor = minor(st.st_dev);
        facts.stat.inode = st.st_ino;
        facts.mayReadWrite = ::access(device.c_str(), R_OK | W_OK) == 0;
    }

    // The tty driver check runs only for character devices; otherwise terminal stays unset.
    if (facts.stat.charDevice) facts.terminal = IsTerminalNumber(proc / "tty" / "drivers", facts.stat);

    // This process's pid, read from where proc/self links to, keeps it out of the holders and lock
    // owners.
    const int selfPid = ParsePid(fs::read_symlink(proc / "self", ec).filename().string());
    const std::string status = ReadText(proc / "self" / "status");
    const std::vector<std::uint32_t> uids = StatusNumbers(status, "Uid");
    // The second Uid number is the effective uid; geteuid is used when the status file gives fewer
    // than two.
    facts.uid = uids.size() > 1 ? uids[1] : static_cast<std::uint32_t>(::geteuid());
    const std::vector<std::uint32_t> gids = StatusNumbers(status, "Gid");
    // Session groups are what this process carries now, the effective gid plus its supplementary
    // groups, not what the group file lists.
    if (gids.size() > 1) facts.sessionGroups.push_back(gids[1]);
    for (std::uint32_t g : StatusNumbers(status, "Groups")) facts.sessionGroups.push_back(g);

    {
        std::istringstream in(ReadText(root / "etc/passwd"));
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> f = Split(line, ':');
            std::uint32_t uid = 0;
            std::uint32_t gid = 0;
            // The first passwd line with the effective uid names the user and primary group; short
            // lines and unparsable numbers are skipped.
            if (f.size() < 4 || !ParseUint(f[2], uid) || uid != facts.uid || !ParseUint(f[3], gid)) continue;
            facts.user = f[0];
            facts.userPrimaryGid = gid;
            facts.userKnown = true;
            break;
        }
    }
    facts.groups = ReadGroups(root / "etc/group");

    // Each numeric proc entry is checked by name for the braille and modem daemons; when the node
    // exists, every other process's fd links are compared with the target.
    for (const fs::directory_entry& entry : fs::directory_iterator(proc, ec)) {
        const int pid = ParsePid(entry.path().filename().string());
        if (pid == 0) continue;
        const std::string name = ProcessName(proc, pid);
        if (name == "brltty") facts.brlttyRunning = true;
        if (name == "ModemManager") facts.modemManagerRunning = true;
        if (pid == selfPid || !facts.stat.exists) continue;
        std::error_code fdError;
        fs::directory_iterator fds(entry.path() / "fd", fdError);
        // An fd directory that cannot be listed means that process may hold the port unseen, which
        // DiagnosePort reports when nothing else explains a failure.
        if (fdError) {
            facts.hiddenProcesses = true;
            continue;
        }
        for (const fs::directory_entry& fd : fds) {
            std::error_code linkError;
            // A process is listed once, at its first fd that points at the target.
            if (fs::read_symlink(fd.path(), linkError) == fs::path(facts.target) && !linkError) {
                facts.holders.push_back({pid, name});
                break;
            }
        }
    }
    // Sorting by pid gives the texts a fixed order.
    std::sort(facts.holders.begin(), facts.holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });

    if (facts.stat.exists) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF": the pid and the
        // file system (hex major:minor) and inode of the locked file.
        std::istringstream in(ReadText(proc / "locks"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, kind, mode, access, pid, where;
            fields >> id >> kind >> mode >> access >> pid >> where;
            // A blocked waiter has "->" as its second field and shifts the rest, so it is skipped.
            if (kind == "->") continue;  // a waiter, not the holder
            const std::vector<std::string> parts = Split(where, ':');
            // Only FLOCK entries count, and the device is matched by file system major and minor
            // in hex and inode in decimal, not by path.
            if (kind != "FLOCK" || parts.size() != 3) continue;
            try {
                if (std::stoul(parts[0], nullptr, 16) != facts.stat.fsMajor ||
                    std::stoul(parts[1], nullptr, 16) != facts.stat.fsMinor ||
                    std::stoull(parts[2]) != facts.stat.inode)
                    continue;
            } catch (...) {
                continue;
            }
            const int holder = ParsePid(pid);
            // Locks of this process are ignored; the first matching lock of another process is
            // kept.
            if (holder == 0 || holder == selfPid) continue;
            facts.flockHolder = {holder, ProcessName(proc, holder)};
            break;
        }
    }

    // Lock files are named after the path the program opened: the device, or
    // the link to it (Qt names /tmp/line "LCK.._tmp_line").
    std::vector<std::string> lockNames{UucpLockName(facts.target)};
    // When the given path and its target yield different lock names both are tried, the target's
    // first.
    if (UucpLockName(device) != lockNames.front()) lockNames.push_back(UucpLockName(device));
    const auto readLock = [&](const std::string& dir, const std::string& name) {
        const fs::path lock = root / dir / name;
        if (!fs::exists(lock, ec)) return false;
        // uucp lock files hold the pid as text padded with blanks (or, in
        // the old binary form, as an int); Qt's have it on the first line.
        const int pid = LockFilePid(ReadText(lock));
        // A lock naming this process is not reported and the search goes on to the next location.
        if (pid == selfPid) return false;
        facts.lockFile = "/" + dir + "/" + name;
        facts.lockOwner.pid = pid;
        // The owner counts as alive when its proc directory exists; pid 0 means the file gave no
        // pid.
        facts.lockAlive = pid != 0 && fs::exists(proc / std::to_string(pid), ec);
        if (facts.lockAlive) facts.lockOwner.name = ProcessName(proc, pid);
        return true;
    };
    // Stops at the first lock file found, trying run/lock before var/lock for each name.
    [&] {
        for (const std::string& name : lockNames)
            for (const char* dir : {"run/lock", "var/lock"})
                if (readLock(dir, name)) return;
    }();

    ReadUsb(root / "sys", facts.target, facts);
    facts.seatRuleInstalled = SeatRuleActive(root);
    return facts;
}

std::string ModeString(const DeviceStat& stat) {
    std::string s = stat.charDevice ? "c" : "-";
    const char* letters = "rwxrwxrwx";
    // Bit 0 tests 0400 and bit 8 tests 01: mode 0660 on a character device gives "crw-rw----".
    for (int bit = 0; bit < 9; ++bit) s += (stat.mode & (0400u >> bit)) ? letters[bit] : '-';
    return s;
}

namespace {

std::string GroupName(const PortFacts& f, std::uint32_t gid) {
    for (const GroupEntry& g : f.groups)
        if (g.gid == gid) return g.name;
    // An unknown gid is shown as "group N".
    return "group " + std::to_string(gid);
}

std::string UserName(const PortFacts& f, std::uint32_t uid) {
    // Only uid 0 and the current user's uid get names; any other is shown as "user N".
    if (uid == 0) return "root";
    if (f.userKnown && uid == f.uid) return f.user;
    return "user " + std::to_string(uid);
}

// True when the passwd entry or the group file puts the user in the group, which can differ from
// the groups the running session carries.
bool ListedIn(const PortFacts& f, std::uint32_t gid) {
    if (f.userKnown && f.userPrimaryGid == gid) return true;
    for (const GroupEntry& g : f.groups)
        if (g.gid == gid && std::find(g.members.begin(), g.members.end(), f.user) != g.members.end()) return true;
    return false;
}

bool InSession(const PortFacts& f, std::uint32_t gid) {
    return std::find(f.sessionGroups.begin(), f.sessionGroups.end(), gid) != f.sessionGroups.end();
}

std::string Who(const PortHolder& h) {
    return (h.name.empty() ? std::string("a program") : h.name) + " (process " + std::to_string(h.pid) + ")";
}

std::string ModemManagerRule(const PortFacts& f) {
    // Placeholder ids stand in when sysfs gave none, so the printed udev line still shows where
    // the ids go.
    const std::string vendor = f.usbVendor.empty() ? "VVVV" : f.usbVendor;
    const std::string product = f.usbProduct.empty() ? "PPPP" : f.usbProduct;
    return "  ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
           "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
}

std::string SystemSays(const PortFacts& f) {
    return f.systemMessage.empty() ? std::string() : "The system says: " + f.systemMessage + "\n";
}

PortDiagnosis Vanished(const PortFacts& f) {
    // With the node missing and the braille daemon running, that daemon is named before the
    // generic unplugged text.
    if (f.brlttyRunning) {
        return {PortProblem::Braille,
                f.device + " is not there; a braille display daemon (brltty) may have taken the adapter",
                f.device +
                    " is not there. A braille display daemon (brltty) is running: it takes USB serial adapters "
                    "whose chip some braille displays also use (CH340, CP210x and others), and their serial port "
                    "disappears.\n"
                    "Without a braille display, remove it: sudo apt remove brltty\n"
                    "or keep it from taking adapters: sudo systemctl mask brltty-udev.service\n"
                    "then unplug the adapter and plug it in again.\n"};
    }
    return {PortProblem::Vanished, f.device + " is not there (unplugged, or it got another name)",
            f.device +
                " is not there: the adapter was unplugged, or came back under another name.\n"
                "Plug it in again and press \"Refresh Ports\" (kelvora3-cli ports lists the ports there are). "
                "The names under /dev/serial/by-id stay the same whichever order adapters are plugged in.\n" +
                SystemSays(f)};
}

PortDiagnosis Permission(const PortFacts& f) {
    const DeviceStat& s = f.stat;
    const std::string group = GroupName(f, s.gid);
    const std::string owner = UserName(f, s.uid);
    const std::string user = f.userKnown ? f.user : "$USER";
    const std::string shown =
        f.target + " belongs to " + owner + " and the group " + group + ", mode " + ModeString(s) + ".\n";
    const bool usb = !f.usbDriver.empty();
    std::string seat;
    if (usb && f.seatRuleInstalled)
        seat = "The Kelvora3 udev rule (" + std::string(kSeatRuleName) +
               ") gives the user at the computer's own screen and keyboard access to USB serial adapters; it does "
               "not cover a remote session (ssh) or an adapter plugged in before the rule was installed (plug it in "
               "again).\n";
    else if (usb)
        seat = "Or, without a group change, install the Kelvora3 package's udev rule (" + std::string(kSeatRuleName) +
               "), which gives the user at the computer's own screen access to USB serial adapters.\n";

    // The group advice applies only when group read and write are both set and the group is not
    // gid 0; otherwise the generic text below describes the mode.
    if ((s.mode & 060) == 060 && s.gid != 0) {
        // Listed in the group files but missing from the session's groups means the membership was
        // added after login.
        if (ListedIn(f, s.gid) && !InSession(f, s.gid)) {
            return {
                PortProblem::Permission,
                "Permission denied: you joined the group " + group + " after this session began; log out and in again",
                shown + "You (" + user + ") are listed in the group " + group +
                    ", but this session began before you were added, so it does not carry the group yet.\n"
                    "Log out and in again (or restart the computer). In a terminal, newgrp " +
                    group + " starts a shell that has it.\n" + seat};
        }
        if (!ListedIn(f, s.gid)) {
            return {PortProblem::Permission,
                    "Permission denied: you are not in the group " + group + " (sudo usermod -aG " + group + " " +
                        user + ")",
                    shown + "You (" + user + ") are not in the group " + group +
                        ". Add yourself, then log out and in again:\n  sudo usermod -aG " + group + " " + user + "\n" +
                        seat};
        }
    }
    return {PortProblem::Permission,
            "Permission denied: " + f.target + " is " + ModeString(s) + " " + owner + " " + group,
            shown + "You (" + user +
                ") may not read and write it. An administrator can give access with a udev rule (MODE=\"0660\", "
                "GROUP=\"dialout\") and add you to that group.\n" +
                seat};
}

}  // namespace

PortDiagnosis DiagnosePort(const PortFacts& f) {
    // Checks run in a fixed order and the first match decides: missing, directory or non-terminal,
    // braille daemon holding it, not a device, no access, modem daemon holding it, flock holder,
    // other holders or a live lock, stale lock, possible modem probe, then the system message.
    if (!f.stat.exists) return Vanished(f);

    // What is no serial port at all is said first: who else has /dev/null
    // open says nothing about a serial line.
    if (f.stat.directory)
        return {PortProblem::NotSerial, f.device + " is a directory, not a serial port",
                f.device +
                    " is a directory. Name a serial device: /dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0 or a "
                    "link to one.\n"};
    // terminal == false holds only when the driver list was read and no range matched; an unknown
    // result does not count.
    if (f.stat.charDevice && f.terminal == false)
        return {PortProblem::NotSerial, f.device + " is not a serial port",
                f.device +
                    " is a device, but not a terminal: no serial line is behind it. Name a serial "
                    "device: /dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0 or a link to one.\n"};

    for (const PortHolder& h : f.holders)
        if (h.name == "brltty")
            return {PortProblem::Braille, f.device + " is held by the braille display daemon " + Who(h),
                    f.device + " is held by the braille display daemon, " + Who(h) +
                        ".\nWithout a braille display, remove it: sudo apt remove brltty\n"
                        "or keep it from taking adapters: sudo systemctl mask brltty-udev.service\n"};

    if (!f.stat.charDevice)
        return {PortProblem::NotSerial, f.device + " is not a serial device",
                f.device + " is not a device node (it is " + ModeString(f.stat) +
                    "). Name a serial device: /dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0 or a link to one.\n"};

    if (!f.mayReadWrite) return Permission(f);

    for (const PortHolder& h : f.holders)
        if (h.name == "ModemManager")
            return {PortProblem::ModemManager, f.device + " is being probed by ModemManager " + Who(h),
                    f.device + " is open in ModemManager, " + Who(h) +
                        ", which probes new USB serial boards (CDC-ACM) for a modem. It lets go after a few "
                        "seconds: try again. To keep it away from this board for good, put this line in "
                        "/etc/udev/rules.d/70-kelvora3-modemmanager.rules and plug the board in again:\n" +
                        ModemManagerRule(f)};

    // The flock holder is named first; other holders follow, at most four by name.
    if (f.flockHolder.pid != 0) {
        std::string details = f.device + " is in use by " + Who(f.flockHolder) + ", which holds its lock.\n";
        std::string others;
        std::size_t count = 0;
        for (const PortHolder& h : f.holders) {
            if (h.pid == f.flockHolder.pid) continue;
            if (++count <= 4) others += (others.empty() ? "" : ", ") + Who(h);
        }
        // With six other holders, four are named and " and 2 more" follows.
        if (count > 4) others += " and " + std::to_string(count - 4) + " more";
        if (!others.empty()) details += "It is open in " + others + " as well.\n";
        details += "Close that program (or its port) and try again, or choose another port.\n";
        return {PortProblem::Busy, f.device + " is in use by " + Who(f.flockHolder), details};
    }

    if (!f.holders.empty() || (!f.lockFile.empty() && f.lockAlive)) {
        std::vector<PortHolder> who = f.holders;
        // The live lock owner joins the list only when it is not already among the fd holders.
        if (!f.lockFile.empty() && f.lockAlive &&
            std::none_of(who.begin(), who.end(), [&](const PortHolder& h) { return h.pid == f.lockOwner.pid; }))
            who.push_back(f.lockOwner);
        // A long list says no more than its first few.
        constexpr std::size_t kNamed = 4;
        std::string names;
        for (std::size_t i = 0; i < who.size() && i < kNamed; ++i) names += (i ? ", " : "") + Who(who[i]);
        if (who.size() > kNamed) names += " and " + std::to_string(who.size() - kNamed) + " more";
        std::string details = f.device + " is in use by " + names + ".\n";
        if (!f.lockFile.empty() && f.lockAlive)
            details += "Its lock file " + f.lockFile + " names " + Who(f.lockOwner) + ".\n";
        details += "Close that program (or its port) and try again, or choose another port.\n";
        return {PortProblem::Busy, f.device + " is in use by " + names, details};
    }

    // A lock file whose pid is known but whose process is gone is stale; one that gave no pid is
    // not reported.
    if (!f.lockFile.empty() && f.lockOwner.pid != 0 && !f.lockAlive)
        return {PortProblem::StaleLock, f.device + " has a lock file of a program that has ended",
                "The lock file " + f.lockFile + " names process " + std::to_string(f.lockOwner.pid) +
                    ", which is no longer running. Delete it:\n  sudo rm " + f.lockFile + "\n"};

    // Without the modem daemon holding the port, only a cdc_acm board is blamed on it running.
    if (f.modemManagerRunning && f.usbDriver == "cdc_acm")
        return {PortProblem::ModemManager, f.device + " may be being probed by ModemManager",
                "ModemManager is running; it probes new USB serial boards (CDC-ACM) such as this one for a modem "
                "for a few seconds after they appear. Try again. To keep it away from this board, put this line in "
                "/etc/udev/rules.d/70-kelvora3-modemmanager.rules and plug the board in again:\n" +
                    ModemManagerRule(f) + SystemSays(f)};

    // Without a system error message nothing is left to explain, so the port is reported as
    // openable.
    if (f.systemMessage.empty())
        return {PortProblem::None, f.device + ": nothing stands in the way", f.device + " can be opened.\n"};
    // Unreadable fd directories mean a holder may be hidden, so the text suggests fuser under
    // sudo.
    if (f.hiddenProcesses)
        return {PortProblem::Other, f.device + ": " + f.systemMessage,
                f.device +
                    " did not open. Another user's program may hold it (their open files cannot be read from "
                    "here); this shows who:\n  sudo fuser -v " +
                    f.target + "\n" + SystemSays(f)};
    return {PortProblem::Other, f.device + ": " + f.systemMessage,
            f.device + " did not open, and neither its permissions nor another program explain it.\n" + SystemSays(f)};
}

}  // namespace kv3
