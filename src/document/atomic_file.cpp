/*
 * Saves a file by writing the bytes to a hidden temporary file in the target's folder, flushing it
 * to disk and renaming it over the target, so the target holds either the old content or the new
 * content in full. A symlink target is resolved first. Any failure after the temporary file exists
 * removes that file. Every result is a strerror text, or an empty string on success.
 */
#include "document/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kv3 {

namespace {

// Callers treat an empty return as success, so every failure path goes through this function to
// return the system's message for the errno value.
std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // Once the link is resolved, the rename replaces the file it points to; otherwise the rename
    // would replace the link itself with a regular file. If resolution fails, the path is used as
    // given.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    if (fs::is_directory(target, ec)) return Reason(EISDIR);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // The rename would replace a file its owner protected against writing.
    if (exists && ::access(target.c_str(), W_OK) != 0) return Reason(errno);

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary name is a dot, the target's file name, ".saving-", our pid and an attempt
    // number, e.g. ".notes.saving-4121-0". The pid keeps two processes apart, and the counter
    // steps past any file already using that name.
    const std::string stem = "." + target.filename().string() + ".saving-" + std::to_string(::getpid()) + "-";
    fs::path temp;
    int fd = -1;
    // O_EXCL makes open fail with EEXIST when the name is taken, so the loop tries the next
    // number. Any other error ends the save at once. After 100 taken names the save gives up with
    // EEXIST.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / (stem + std::to_string(attempt));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Reason(errno);
    }
    if (fd < 0) return Reason(EEXIST);

    int error = 0;
    // Only the permission bits are copied (07777: setuid, setgid, sticky and rwx), so the
    // replacement keeps the old file's mode. A file that did not exist before gets 0666 less the
    // umask.
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may store fewer bytes than asked, so the loop advances by what was actually written
    // and retries the rest. EINTR repeats the same chunk.
    while (error == 0 && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The data is flushed before the rename; otherwise a crash could leave the target's name
    // pointing at a file whose bytes never reached the disk.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // A close error is kept only when nothing failed earlier, so the first reason is the one
    // reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return Reason(error);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or flush the folder is not reported, because the file has already been
    // replaced by then.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace kv3
