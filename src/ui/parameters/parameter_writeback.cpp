/*
 * Turns a parameter widget's new value into a ParamWrite (which property entry takes which value,
 * and what follows the store), stores it, and converts multi-line text between LF for display and
 * CR LF for storage. Each *Write function looks the parameter up by index and checks its type,
 * giving nothing for a bad index or a type the widget does not serve. ApplyParamWrite then stores
 * the value through setProp, skipping an index out of range.
 */
#include "ui/parameters/parameter_writeback.h"

#include <cstdint>

namespace kv3 {

namespace {

// A negative or too-large index gives nullptr instead of reaching past the vector.
const ParamDef* Param(const RunLine& line, int param) {
    if (param < 0 || static_cast<std::size_t>(param) >= line.params.size()) return nullptr;
    return &line.params[static_cast<std::size_t>(param)];
}

bool IsNumberType(ParamType t) { return t == ParamType::NB || t == ParamType::NBLH || t == ParamType::NBHL; }

}  // namespace

std::optional<ParamWrite> DropDownWrite(const RunLine& line, int param, int entry) {
    const ParamDef* p = Param(line, param);
    // The entry must fit 0 to 32767; a negative entry is refused as well.
    if (!p || p->type != ParamType::DD || entry < 0 || entry > INT16_MAX) return std::nullopt;
    return ParamWrite{p->ddChosenSlot(), Prop(entry), AfterWrite::Validate};
}

std::optional<ParamWrite> NumberBoxWrite(const RunLine& line, int param, const std::string& text) {
    const ParamDef* p = Param(line, param);
    if (!p || !IsNumberType(p->type)) return std::nullopt;
    return ParamWrite{slot::kNbValue, Prop(text), AfterWrite::Validate};
}

std::optional<ParamWrite> TextBoxWrite(const RunLine& line, int param, const std::string& text) {
    const ParamDef* p = Param(line, param);
    if (!p) return std::nullopt;
    if (p->type == ParamType::TB) return ParamWrite{slot::kText, Prop(text), AfterWrite::Validate};
    if (p->type == ParamType::FP) return ParamWrite{slot::kFpPath, Prop(text), AfterWrite::Validate};
    return std::nullopt;
}

std::optional<ParamWrite> MultiLineWrite(const RunLine& line, int param, const std::string& text) {
    const ParamDef* p = Param(line, param);
    if (!p || p->type != ParamType::MB) return std::nullopt;
    // RefreshOnly: the multi-line text is stored without validating the line.
    return ParamWrite{slot::kText, Prop(text), AfterWrite::RefreshOnly};
}

std::optional<ParamWrite> FileChosenWrite(const RunLine& line, int param, const std::string& path) {
    const ParamDef* p = Param(line, param);
    if (!p || p->type != ParamType::FP) return std::nullopt;
    return ParamWrite{slot::kFpPath, Prop(path), AfterWrite::Validate};
}

void ApplyParamWrite(RunLine& line, int param, const ParamWrite& write) {
    if (param < 0 || static_cast<std::size_t>(param) >= line.params.size()) return;
    line.params[static_cast<std::size_t>(param)].setProp(write.prop, write.value);
}

std::string MultiLineForDisplay(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // A CR directly before an LF is dropped, so "a\r\nb" shows as "a\nb"; a lone CR stays.
        if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
        out += stored[i];
    }
    return out;
}

std::string MultiLineForStorage(const std::string& shown) {
    std::string out;
    out.reserve(shown.size() + shown.size() / 16);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // An LF gets a CR in front unless one is already there, so "a\nb" and "a\r\nb" both store
        // as "a\r\nb".
        if (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r')) out += '\r';
        out += shown[i];
    }
    return out;
}

}  // namespace kv3
