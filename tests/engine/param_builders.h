/*
 * Builds ParamDef values for the engine tests in the layout the expansion code reads. Each helper
 * sets the parameter number and type, then fills props with a caption prop, the type's own fields
 * and finally the value or data. Nb and Tb only fix the type for NumberParam and TextParam, while
 * Dd and Gb append lists of entries or bytes whose length varies.
 */
#pragma once

// Parameter instances as a command file would give them, for the engine tests.

#include <string>
#include <utility>
#include <vector>

#include "document/model.h"

namespace kv3::test {

// The value text sits at prop index 3, the slot RunControlTest edits with setProp(3, ...) to
// repair a byte. number is narrowed to int16_t, so callers keep it small.
inline ParamDef NumberParam(int number, ParamType type, std::string value) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = type;
    p.props = {Prop("Value"), Prop("0"), Prop("65535"), Prop(std::move(value))};
    return p;
}

inline ParamDef Nb(int number, std::string value) { return NumberParam(number, ParamType::NB, std::move(value)); }

// Entries as (caption, value text); `chosen` is the selected entry's index.
inline ParamDef Dd(int number, const std::vector<std::pair<std::string, std::string>>& entries, int chosen) {
    // Props run: caption, entry count, each entry's caption and value text, then the chosen index.
    // kOffOn with chosen 1 gives 2 + 4 + 1 = 7 props. chosen is not checked against the count,
    // which lets tests pass 2 or -1.
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::DD;
    p.props = {Prop("Choice"), Prop(static_cast<int>(entries.size()))};
    for (const auto& [caption, value] : entries) {
        p.props.emplace_back(caption);
        p.props.emplace_back(value);
    }
    p.props.emplace_back(chosen);
    return p;
}

// hex and dec are the escape characters used inside the text, as in Tb(1, "!", "#", ...). The
// Encodings cases pass empty strings for both and get the text sent as written.
inline ParamDef TextParam(int number, ParamType type, std::string hex, std::string dec, std::string text) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = type;
    p.props = {Prop("Text"), Prop(40), Prop(std::move(hex)), Prop(std::move(dec)), Prop(std::move(text))};
    return p;
}

inline ParamDef Tb(int number, std::string hex, std::string dec, std::string text) {
    return TextParam(number, ParamType::TB, std::move(hex), std::move(dec), std::move(text));
}

// Each stored byte becomes its own int prop after the four header props. Out-of-range values such
// as 300 therefore reach the expansion unchanged.
inline ParamDef Gb(int number, int width, int height, std::string letter, const std::vector<int>& bytes) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::GB;
    p.props = {Prop("Picture"), Prop(width), Prop(height), Prop(std::move(letter))};
    for (int b : bytes) p.props.emplace_back(b);
    return p;
}

inline ParamDef Fp(int number, std::string path) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::FP;
    p.props = {Prop("File"), Prop("Choose a bitmap"), Prop(".bmp"), Prop(std::move(path))};
    return p;
}

}  // namespace kv3::test
