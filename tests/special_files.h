#pragma once

// Files that are not regular files, or too large, for the tests of every
// reader: a FIFO with no writer, a device, a sparse file of any size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace kv3::test {

/// A FIFO at `path`, replacing what was there; false when it cannot be made.
inline bool MakeFifo(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ::mkfifo(path.c_str(), 0600) == 0;
}

/// A file of `size` bytes that takes no room on disk.
inline bool MakeSparseFile(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

/// Runs `read` on its own thread and gives its result, or nothing when it is
/// still running after `limit`: a reader stuck on the FIFO is then released by
/// opening and closing the writing end, so a failing test ends instead of
/// hanging.
template <class Read>
auto FinishesWithoutAWriter(const std::string& fifo, Read read,
                            std::chrono::milliseconds limit = std::chrono::seconds(10))
    -> std::optional<decltype(read())> {
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(limit) == std::future_status::ready) return result.get();
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    result.wait();
    return std::nullopt;
}

}  // namespace kv3::test
