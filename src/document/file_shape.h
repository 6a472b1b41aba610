#pragma once

#include <string_view>

namespace kv3 {

/// Whether bytes show any of a command file's structure: a command record
/// ("*" and a numeric code, then a comma, at the start of a line) or a run
/// list section ("?", then a line "End"). The reader accepts almost anything,
/// so this is what tells a command file from a picture or a text that was
/// opened by mistake.
bool HasCommandFileStructure(std::string_view bytes);

}  // namespace kv3
