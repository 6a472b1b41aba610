#pragma once
// UUCP lock files (/run/lock/LCK..ttyUSB0): how minicom, cu, screen and
// picocom say that a line is theirs. We honour theirs before opening and
// keep one of our own while we hold a line, so they refuse us back.

#include <optional>
#include <string>
#include <vector>

namespace kv3 {

/// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3, and for a
/// path outside /dev its slashes as underscores ("LCK.._tmp_line").
std::string UucpLockName(const std::string& path);

/// The pid a lock file holds: ten characters padded with blanks and a line
/// end (the ASCII form), the first line of Qt's form, or a 4-byte binary
/// int (the old binary form); 0 when it names none.
int LockFilePid(const std::string& contents);

struct LiveLock {
    std::string file;
    int pid = 0;
    /// The holder's command name, from /proc.
    std::string name;
};

/// A lock file of another running process for the device: named after the
/// path given or the device it leads to, in /run/lock or /var/lock. A lock
/// whose process is gone is stale and does not count.
std::optional<LiveLock> FindLiveLock(const std::string& device);

/// Our own lock on a line while we hold it; removed by release() and on
/// destruction. Where no lock folder is writable, there is none.
class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    /// Writes our pid in the ASCII form under each name of the device.
    void acquire(const std::string& device);
    void release();
    const std::vector<std::string>& files() const { return m_files; }

private:
    std::vector<std::string> m_files;
};

}  // namespace kv3
