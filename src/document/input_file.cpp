/*
 * Opens a path only after stat shows a regular file, then opens it non-blocking and checks it
 * again with fstat. A file over the cap is refused. Each refusal closes the descriptor and leaves
 * a reason without the path. read counts bytes against the cap and allows one byte past it, so a
 * file that grew after opening fails instead of being cut short silently. ReadWholeFile drives an
 * InputFile in 64 KiB blocks, appending to a string reserved at the size seen at open.
 */
#include "document/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv3 {

namespace {

std::string KindRefusal(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    std::string kind = "an unknown kind of file";
    if (S_ISFIFO(mode))
        kind = "a FIFO (named pipe)";
    else if (S_ISCHR(mode))
        kind = "a character device";
    else if (S_ISBLK(mode))
        kind = "a block device";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    return "not a regular file but " + kind + "; only regular files are read";
}

// A cap that is a whole number of MiB is shown as such, so 64 MiB gives "64 MiB"; any other cap is
// shown in bytes, so 1000 gives "1000 bytes".
std::string SizeRefusal(const std::string& size, std::uint64_t maxBytes) {
    const std::string limit =
        maxBytes % kMiB == 0 ? std::to_string(maxBytes / kMiB) + " MiB" : std::to_string(maxBytes) + " bytes";
    return "too large: " + size + ", over the limit of " + limit;
}

}  // namespace

std::string DescribeSize(std::uint64_t bytes) {
    char mib[32];
    // One decimal place: 70000000 / 1048576 = 66.76..., shown as "66.8".
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(bytes) / static_cast<double>(kMiB));
    return std::to_string(bytes) + " bytes (" + mib + " MiB)";
}

InputFile::InputFile(const std::string& path, std::uint64_t maxBytes) : m_maxBytes(maxBytes) {
    // Looked at before opening: opening a device can have effects of its own
    // (a serial port raises its modem lines).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        m_error = std::strerror(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_error = KindRefusal(info.st_mode);
        return;
    }
    // Non-blocking, and checked again once open, in case the path was
    // replaced by a FIFO in between.
    do {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A regular mode here means the fstat call itself failed, so errno is reported; any other
        // mode names what now sits at the path.
        m_error = S_ISREG(info.st_mode) ? std::strerror(errno) : KindRefusal(info.st_mode);
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    // A file of exactly maxBytes is accepted; one byte more is refused before any read.
    if (m_size > maxBytes) {
        m_error = SizeRefusal(DescribeSize(m_size), maxBytes);
        ::close(m_fd);
        m_fd = -1;
    }
}

InputFile::~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

long long InputFile::read(char* buffer, std::size_t n) {
    if (m_fd < 0) return -1;
    // One byte beyond the cap tells a file that grew past it from one that ends there.
    const std::uint64_t room = m_maxBytes + 1 - (m_position < m_maxBytes + 1 ? m_position : m_maxBytes + 1);
    if (n > room) n = static_cast<std::size_t>(room);
    // Reached once the position has already passed the cap, so a later call reports the size
    // refusal without reading.
    if (n == 0) {
        m_error = SizeRefusal("more than " + DescribeSize(m_maxBytes), m_maxBytes);
        return -1;
    }
    ssize_t got = 0;
    do {
        got = ::read(m_fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = std::strerror(errno);
        return -1;
    }
    m_position += static_cast<std::uint64_t>(got);
    if (m_position > m_maxBytes) {
        m_error = SizeRefusal("more than " + DescribeSize(m_maxBytes), m_maxBytes);
        return -1;
    }
    return got;
}

bool InputFile::seek(std::uint64_t offset) {
    if (m_fd < 0) return false;
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    // The position follows the seek so the cap counts from the new offset: seeking back lets bytes
    // be read again without tripping the cap.
    m_position = offset;
    return true;
}

FileBytes ReadWholeFile(const std::string& path, std::uint64_t maxBytes, const std::function<void()>& betweenBlocks) {
    FileBytes result;
    InputFile file(path, maxBytes);
    if (!file.isOpen()) {
        result.error = file.error();
        return result;
    }
    // Only a hint: a file that grew since it was opened is still appended, up to the cap.
    result.bytes.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    for (;;) {
        const long long got = file.read(buffer, sizeof buffer);
        if (got < 0) {
            result.error = file.error();
            return result;
        }
        if (got == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(got));
        // Only a full block triggers the callback, so a 100 KiB file read as 65536 and then 36864
        // bytes calls it once.
        if (betweenBlocks && static_cast<std::size_t>(got) == sizeof buffer) betweenBlocks();
    }
    result.ok = true;
    return result;
}

}  // namespace kv3
