#include <algorithm>
#include <array>
#include <optional>

#include "document/number_rules.h"
#include "engine/bitmap.h"
#include "engine/escapes.h"
#include "engine/template_expansion.h"
#include "export/program_compiler.h"

namespace kv3 {

namespace {

constexpr std::size_t kMaxRun = 0xFFFF;

// A literal run of any length: longer data is split so no length field wraps.
void AppendLiteral(std::string& out, std::string_view bytes) {
    do {
        const std::size_t n = std::min(bytes.size(), kMaxRun);
        out += static_cast<char>(ControllerOp::Literal);
        AppendWord(out, static_cast<int>(n));
        out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    } while (!bytes.empty());
}

void AppendVariableToken(std::string& out, char letter, std::uint8_t format) {
    out += static_cast<char>(ControllerOp::VariableData);
    out += static_cast<char>(letter - 'A');
    out += static_cast<char>(format);
}

void AppendByteIfValid(std::string& bytes, std::int64_t value) {
    if (value >= 0 && value <= 255) bytes += static_cast<char>(value);
}

// Number bytes go out as their own literal run; a byte outside 0..255 is
// dropped as the PC run drops it, and the run's length counts only what stays.
void AppendNumberRun(std::string& out, const std::string& bytes) {
    if (!bytes.empty()) AppendLiteral(out, bytes);
}

std::string FirstChar(const std::string& text) { return text.empty() ? std::string() : text.substr(0, 1); }

const std::array<double, 26> kNoVariables{};

// DD, TB and MB compile through the escapes; the rest per number type.
void CompileParam(const ParamDef& param, std::string& out, std::int32_t& last16BitValue) {
    switch (param.type) {
    case ParamType::DD: {
        const int count = param.ddCount();
        const int chosen = param.chosenIndex();
        if (chosen < 0 || chosen >= count) return;
        if (auto tokens = CompileEscapes(param.ddEntryValue(chosen), "!", "#")) out += *tokens;
        return;
    }
    case ParamType::TB:
    case ParamType::MB:
        if (auto tokens = CompileEscapes(param.text(), FirstChar(param.hexEscape()), FirstChar(param.decimalEscape())))
            out += *tokens;
        return;
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: {
        const std::string text = param.nbValueText();
        const std::uint8_t format = param.type == ParamType::NB ? 1 : param.type == ParamType::NBLH ? 2 : 3;
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
            AppendVariableToken(out, text[0], format);
            return;
        }
        // With no letter in front, only the literal forms are left, and those never read a variable.
        std::optional<std::int32_t> value = NumberTextValue(text, kNoVariables);
        std::string bytes;
        if (param.type == ParamType::NB) {
            if (value) AppendByteIfValid(bytes, *value);
        } else {
            const std::int32_t v = value ? *value : last16BitValue;
            AppendWordBytes(bytes, v, param.type);
            last16BitValue = v;
        }
        AppendNumberRun(out, bytes);
        return;
    }
    case ParamType::GB: {
        const int n = param.gbByteCount();
        // Only the bytes the line stores, as a run sends them: a size larger
        // than the stored bitmap must not be padded (nor blow up to megabytes).
        const std::size_t stored = param.gbStoredBytes();
        const std::size_t count = std::min(static_cast<std::size_t>(n), stored);
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i) AppendByteIfValid(bytes, ToInt32(param.gbByte(i)));
        AppendNumberRun(out, bytes);
        last16BitValue = n;
        return;
    }
    case ParamType::FP: return;
    }
}

}  // namespace

std::string CompileTemplate(const Document& doc, const RunContext& run, std::string_view t, bool* usesXValue) {
    std::string out;
    std::string pending;
    std::int32_t last16BitValue = 0;
    const auto flush = [&] {
        if (pending.empty()) return;
        AppendLiteral(out, pending);
        pending.clear();
    };
    std::size_t p = 0;
    while (p < t.size()) {
        if (t.substr(p, 2) == "!?") {
            if (p + 3 < t.size() && t[p + 2] == 'B' && t[p + 3] >= '1' && t[p + 3] <= '9') {
                flush();
                std::string bitmap;
                // A failing bitmap keeps what it appended, exactly as a run sends it.
                InsertBitmap(t[p + 3] - '0', bitmap, doc, run);
                AppendLiteral(out, bitmap);
            }
            const std::size_t close = t.find("!?", p + 1);
            if (close == std::string_view::npos) break;
            p = close + 3;
            continue;
        }
        if (t[p] == '#' && p + 1 < t.size() && t[p + 1] != '#') {
            flush();
            const char c = t[p + 1];
            if (c == 'X') {
                if (usesXValue) *usesXValue = true;
                if (auto tokens = CompileEscapes(run.XValue, "!", "#")) out += *tokens;
            } else if (const ParamDef* param = FindParam(run.CurrentRunLine, PlaceholderNumber(c))) {
                CompileParam(*param, out, last16BitValue);
            }
            p += 2;
            continue;
        }
        if (t[p] == '!' && p + 2 < t.size() && IsHexDigit(t[p + 1]) && IsHexDigit(t[p + 2])) {
            flush();
            if (auto tokens = CompileEscapes(t.substr(p, 3), "!", "#")) out += *tokens;
            p += 3;
            continue;
        }
        if (t[p] == '#' && p + 1 == t.size()) break;
        pending += t[p];
        ++p;
    }
    flush();
    return out;
}

}  // namespace kv3
