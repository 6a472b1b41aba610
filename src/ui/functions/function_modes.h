#pragma once

#include <array>
#include <optional>
#include <string>

#include "comms/terminal.h"

namespace kv3 {

/// What choosing a mode writes into the title (Label21) and the three
/// description lines (Label22 to Label24). An empty optional leaves that
/// label's text as it was: Notes changes none, HEX view keeps Label24.
struct ModeTexts {
    std::optional<std::string> title;
    std::array<std::optional<std::string>, 3> lines;
};

ModeTexts TextsOfMode(FunctionMode mode);

/// "Notes", "HEX view", "Terminal", "Snippet", "Program": the option's label.
const char* ModeCaption(FunctionMode mode);

/// All five modes in the order of their options.
inline constexpr std::array<FunctionMode, 5> kAllModes{
    FunctionMode::Notes, FunctionMode::HexView, FunctionMode::Terminal, FunctionMode::Snippet, FunctionMode::Program};

/// The mode stored as "Umode"; a value outside 0..4 gives Notes.
FunctionMode ModeFromSetting(int value);

}  // namespace kv3
