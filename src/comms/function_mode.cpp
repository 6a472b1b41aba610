/*
 * Maps the three file-sending modes to the Section of the same name; Notes and HexView get none.
 */
#include "comms/function_mode.h"

namespace kv3 {

std::optional<Section> SectionOfMode(FunctionMode mode) {
    switch (mode) {
    case FunctionMode::Terminal: return Section::Terminal;
    case FunctionMode::Snippet: return Section::Snippet;
    case FunctionMode::Program: return Section::Program;
    default: return std::nullopt;
    }
}

}  // namespace kv3
