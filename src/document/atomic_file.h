#pragma once

#include <string>
#include <string_view>

namespace kv3 {

/// Replaces the file at `path` with `bytes` so that it is either wholly the old
/// file or wholly the new one: the bytes go to a temporary file in the same
/// folder, are flushed to disk, and only then renamed over the target. A link
/// is followed, so saving through it updates the file it points to. An
/// existing file keeps its permissions. Returns an empty text on success,
/// otherwise the system's reason.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace kv3
