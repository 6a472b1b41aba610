#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kv3 {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

/// Largest files read whole: a command file, a snippet file, and a file that a
/// run line sends (binary or Intel HEX).
inline constexpr std::uint64_t kMaxCommandFileBytes = 64 * kMiB;
inline constexpr std::uint64_t kMaxSnippetFileBytes = 16 * kMiB;
inline constexpr std::uint64_t kMaxSentFileBytes = 64 * kMiB;

/// A file opened for reading only when it is a regular file of at most a given
/// size. A FIFO, a device, a socket or a folder is refused before it is opened
/// (opening a FIFO waits for a writer, reading a device may never end), and the
/// open itself never blocks. Reads stop at the cap even when the file grows.
class InputFile {
public:
    InputFile(const std::string& path, std::uint64_t maxBytes);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    /// Why the file was refused or a read failed, without the path, e.g.
    /// "not a regular file but a FIFO (named pipe)"; empty while all is well.
    const std::string& error() const { return m_error; }
    /// The size when it was opened.
    std::uint64_t size() const { return m_size; }

    /// Reads up to `n` bytes at the current position. Returns the count read (0
    /// at the end), or -1 on a read error or a read past the cap (error() says
    /// which).
    long long read(char* buffer, std::size_t n);
    /// Moves the read position; false (error() set) on failure.
    bool seek(std::uint64_t offset);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_position = 0;
    std::string m_error;
};

struct FileBytes {
    bool ok = false;
    std::string bytes;
    /// As InputFile::error(); empty on success.
    std::string error;
};

/// Every byte of a regular file of at most `maxBytes` bytes (refusals as
/// InputFile). `betweenBlocks` runs after each full 64 KiB block, so a caller can
/// keep its window responsive. On failure `bytes` holds what was read.
FileBytes ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                        const std::function<void()>& betweenBlocks = {});

/// "70000000 bytes (66.8 MiB)": a size as a person reads it.
std::string DescribeSize(std::uint64_t bytes);

}  // namespace kv3
