#pragma once

#include <optional>

#include "engine/session.h"

namespace kv3 {

/// The mode of the Functions frame.
enum class FunctionMode : int { Notes = 0, HexView = 1, Terminal = 2, Snippet = 3, Program = 4 };

/// The Section a mode sends files on (the mode minus one): Terminal, Snippet
/// or Program; none for Notes and HEX view.
std::optional<Section> SectionOfMode(FunctionMode mode);

}  // namespace kv3
