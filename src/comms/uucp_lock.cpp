/*
 * UUCP-style lock files in /run/lock or /var/lock, so that other serial programs see a port as in
 * use and this program can see theirs. Each device may have two lock names: one from the path
 * given and one from its canonical target. FindLiveLock reports another running process's lock,
 * and UucpLock::acquire writes an ASCII pid into each name. release removes only those files that
 * still hold this process's pid.
 */
#include "comms/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kv3 {

namespace fs = std::filesystem;

namespace {

// Tried in this order. acquire uses the first writable directory; FindLiveLock searches both.
const char* const kLockDirs[] = {"/run/lock", "/var/lock"};

// A missing or unreadable file gives an empty string, which LockFilePid reads as 0.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Signal 0 only checks that the process exists. EPERM means it exists under another user. Pids of
// 0 or below never count as running.
bool Running(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A symlinked path gets a second name for its target. For example, "/dev/serial/by-id/x" resolving
// to "/dev/ttyUSB0" adds "LCK..ttyUSB0". When canonical fails, only the first name is used.
std::vector<std::string> NamesOf(const std::string& device) {
    std::vector<std::string> names{UucpLockName(device)};
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    if (!ec && UucpLockName(target.string()) != names.front()) names.push_back(UucpLockName(target.string()));
    return names;
}

}  // namespace

// Only a leading "/dev/" is removed and remaining slashes become underscores, so "/dev/pts/3"
// gives "LCK..pts_3".
std::string UucpLockName(const std::string& path) {
    std::string name = path;
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

// Exactly four bytes are taken as a binary int. Anything else is read as ASCII after leading
// blanks, stopping at the first non-digit, so "      1234\n" gives 1234. No digits, a non-positive
// binary value, or a value above 0x7fffffff gives 0.
int LockFilePid(const std::string& contents) {
    // The binary form: four bytes, the pid as the machine stores an int.
    if (contents.size() == sizeof(std::int32_t)) {
        std::int32_t pid = 0;
        std::memcpy(&pid, contents.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    std::size_t i = contents.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    long pid = 0;
    bool digits = false;
    for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9'; ++i) {
        pid = pid * 10 + (contents[i] - '0');
        digits = true;
        if (pid > 0x7fffffff) return 0;
    }
    return digits ? static_cast<int>(pid) : 0;
}

std::optional<LiveLock> FindLiveLock(const std::string& device) {
    const int self = static_cast<int>(::getpid());
    for (const std::string& name : NamesOf(device)) {
        for (const char* dir : kLockDirs) {
            const fs::path file = fs::path(dir) / name;
            std::error_code ec;
            if (!fs::exists(file, ec)) continue;
            const int pid = LockFilePid(ReadAll(file));
            // Skips unreadable files, this process's own locks and stale locks, and returns the
            // first lock held by another live process.
            if (pid == 0 || pid == self || !Running(pid)) continue;
            LiveLock lock{file.string(), pid, {}};
            // The process name is left empty when /proc cannot be read, and trailing newline and
            // spaces are trimmed.
            std::string comm = ReadAll("/proc/" + std::to_string(pid) + "/comm");
            while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
            lock.name = comm;
            return lock;
        }
    }
    return std::nullopt;
}

void UucpLock::acquire(const std::string& device) {
    // Locks from an earlier acquire are dropped first. With no writable directory, nothing is
    // held.
    release();
    std::string dir;
    for (const char* d : kLockDirs) {
        if (::access(d, W_OK) == 0) {
            dir = d;
            break;
        }
    }
    if (dir.empty()) return;
    char text[16];
    // The pid is right-aligned in ten characters plus a newline: 11 bytes, which fits the 16-byte
    // buffer.
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const int self = static_cast<int>(::getpid());
    for (const std::string& name : NamesOf(device)) {
        const std::string file = dir + "/" + name;
        // Qt's serial port keeps a lock of its own under the same name,
        // written in its form: it is ours, so it is written in the form the
        // other programs read. Anyone else's is left alone.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // An existing file is rewritten only if it is this process's. It is replaced only if its
        // holder is not running, which includes an unreadable pid of 0. A live holder leaves fd
        // negative, and that name is skipped.
        if (fd < 0 && errno == EEXIST) {
            const int holder = LockFilePid(ReadAll(file));
            if (holder == self) {
                fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            } else if (!Running(holder)) {
                // Stale: its process is gone, as minicom and cu treat it.
                ::unlink(file.c_str());
                fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            }
        }
        if (fd < 0) continue;
        const bool written = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
        ::close(fd);
        // A short write removes the file rather than leave a partial pid. Only fully written files
        // are recorded for release.
        if (written)
            m_files.push_back(file);
        else
            ::unlink(file.c_str());
    }
}

void UucpLock::release() {
    const int self = static_cast<int>(::getpid());
    // The list is cleared even when a file could not be read or now holds another pid.
    for (const std::string& file : m_files) {
        // Only while it is still ours: never another program's lock.
        if (LockFilePid(ReadAll(file)) == self) ::unlink(file.c_str());
    }
    m_files.clear();
}

}  // namespace kv3
