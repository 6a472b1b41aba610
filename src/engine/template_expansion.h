#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/model.h"
#include "engine/session.h"

namespace kv3 {

/// The number an NB, NBLH or NBHL value text stands for:
///  - empty or only digits 0-9: its decimal value (empty is 0; a digit run
///    beyond 32 bits gives no value);
///  - a first character A-Z: that variable rounded half to even (saturated to
///    32 bits), the rest of the text ignored;
///  - "&h"/"&H" + text: HexTextValue of the rest; "&b"/"&B" + text:
///    BinaryTextValue of the rest;
///  - anything else: no value (nullopt).
std::optional<std::int32_t> NumberTextValue(std::string_view text, const std::array<double, 26>& variables);

/// The bytes of run.CurrentRunLine for a HEX template: bitmap markers
/// ("!?B<1-9>...!?" plus one more character), placeholders ("#" and a
/// parameter character; "#X" is run.XValue), hex bytes ("!" and two hex
/// digits) and every other character as its own byte. Never fails: a step that
/// cannot produce its bytes contributes nothing (or, for a bitmap, what it had
/// appended before failing) and the scan goes on. Reads Variables and XValue;
/// the NBLH/NBHL memory of the last 16-bit value lives for this one call.
std::string ExpandTemplate(const std::string& hexTemplate, const Document& doc, const RunContext& run);

/// The parameter number a placeholder character names: "1".."9" are 1..9,
/// any other character its code minus 55 ("A" is 10, "Z" 35).
int PlaceholderNumber(char c);

/// The first parameter instance of the line with that number, or nullptr.
const ParamDef* FindParam(const RunLine& line, int number);

/// Appends a 16-bit value's two bytes, low first for NBLH and high first
/// otherwise; each byte outside 0..255 (a value beyond 16 bits or below 0) is
/// dropped on its own. Division truncates toward zero.
void AppendWordBytes(std::string& out, std::int32_t value, ParamType type);

/// The bytes one parameter instance contributes by its type (DD, TB, NB, NBLH,
/// NBHL, GB, MB; nothing for FP or an unknown type). `last16BitValue` is read
/// by NBLH/NBHL values that have no number and updated after they encode. An
/// NBLH/NBHL variable whose rounded value lies beyond 32 bits sends nothing and
/// leaves `last16BitValue` as it was. An NBLH/NBHL digit run beyond 32 bits
/// sends its value's bytes, each dropped when outside 0..255: only the
/// remainder modulo 256 ("4294967551" sends FF), and `last16BitValue` then
/// encodes to that same byte.
std::string EncodeParam(const ParamDef& param, const std::array<double, 26>& variables, std::int32_t& last16BitValue);

}  // namespace kv3
