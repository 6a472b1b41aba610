/*
 * Builds run lists in memory for the export tests. A set of helpers makes parameter definitions
 * whose props follow the layout a command file uses for each type. ListBuilder fills its Session's
 * library with the pseudo-commands and appends RunLines for them through MakeRunLine, while
 * device() adds a fresh command per call so each test can shape its own device bytes. Bytes and
 * Hex turn hex text into raw bytes and back for comparisons.
 */
#pragma once

// Builds run lists in memory: a library with the pseudo-commands shaped as
// command files define them, plus device commands added per test.

#include <string>
#include <utility>
#include <vector>

#include "document/model.h"
#include "engine/session.h"

namespace kv3::testing {

// Props run: caption, entry count, each entry's caption and value, then the chosen entry's index.
inline ParamDef Dd(const std::string& caption, const std::vector<std::pair<std::string, std::string>>& entries,
                   int chosen = 0, int number = 1) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::DD;
    p.props.emplace_back(caption);
    p.props.emplace_back(static_cast<int>(entries.size()));
    for (const auto& [c, v] : entries) {
        p.props.emplace_back(c);
        p.props.emplace_back(v);
    }
    p.props.emplace_back(chosen);
    return p;
}

// Props run: caption, the fixed 40, hex escape, decimal escape, text.
inline ParamDef Tb(const std::string& caption, const std::string& text = {}, int number = 1,
                   const std::string& hexEscape = "!", const std::string& decimalEscape = "#") {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::TB;
    p.props = {Prop(caption), Prop(40), Prop(hexEscape), Prop(decimalEscape), Prop(text)};
    return p;
}

// The range is always "0" to "65535", stored as text like the value.
inline ParamDef Num(ParamType type, const std::string& value, int number = 1) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = type;
    p.props = {Prop("Value"), Prop("0"), Prop("65535"), Prop(value)};
    return p;
}

// After caption, width, height and orientation, each byte becomes one prop of its own.
inline ParamDef Gb(int width, int height, const std::string& orientation, const std::vector<int>& bytes,
                   int number = 1) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::GB;
    p.props = {Prop("Icon"), Prop(width), Prop(height), Prop(orientation)};
    for (int b : bytes) p.props.emplace_back(b);
    return p;
}

inline ParamDef Fp(const std::string& path = {}, int number = 1) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = ParamType::FP;
    p.props = {Prop("File"), Prop("Open"), Prop(".bmp"), Prop(path)};
    return p;
}

// Twenty-six entries, "A" to "Z", whose values run from "0" to "25".
inline std::vector<std::pair<std::string, std::string>> VariableEntries() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 26; ++i) entries.emplace_back(std::string(1, static_cast<char>('A' + i)), std::to_string(i));
    return entries;
}

/// A session whose library holds the pseudo-commands 0-4 and 6-9.
class ListBuilder {
public:
    ListBuilder() {
        addCommand(0, "Return", "", {});
        addCommand(1, "Set variable", "",
                   {Dd("Variable", VariableEntries(), 0, 1), Tb("Value", "", 2), Tb("Operation", "", 3)});
        addCommand(2, "Delay", "", {Num(ParamType::NB, "0", 1)});
        addCommand(3, "Jump", "", {Tb("Label", "", 1)});
        addCommand(4, "Call", "", {Tb("Label", "", 1)});
        addCommand(6, "Send file", "", {Dd("Kind", {{"Binary", "0"}, {"Hex", "1"}}, 0, 1), Fp({}, 2)});
        std::vector<ParamDef> wait{Dd("Wait", {{"Wait", "0"}, {"Look once", "1"}}, 0, 1)};
        // Group g's four parameters are numbered 2+4g to 5+4g, so the groups take 2–5, 6–9 and
        // 10–13 after the wait choice numbered 1.
        for (int g = 0; g < 3; ++g) {
            wait.push_back(Dd("Source", {{"Serial port", "0"}, {"PC Keyboard", "1"}}, 0, 2 + 4 * g));
            wait.push_back(Tb("Text", "", 3 + 4 * g));
            wait.push_back(Dd("Action", {{"Jump to label", "0"}, {"Continue", "1"}}, 0, 4 + 4 * g));
            wait.push_back(Tb("Label", "", 5 + 4 * g));
        }
        addCommand(7, "Wait", "", wait);
        addCommand(8, "If", "", {Tb("Label", "", 1), Tb("Condition", "", 2)});
        addCommand(9, "Set X", "", {Dd("X", {{"None", ""}, {"One", "!31"}, {"Two", "!32"}}, 0, 1)});
    }

    // Returns the new command's library index. paramCount is taken from params before it is moved
    // away.
    int addCommand(int code, const std::string& name, const std::string& hexTemplate, std::vector<ParamDef> params) {
        CommandDef c;
        c.code = static_cast<std::int16_t>(code);
        c.name = name;
        c.hexTemplate = hexTemplate;
        c.paramCount = static_cast<std::int16_t>(params.size());
        c.params = std::move(params);
        session.doc.library.push_back(std::move(c));
        return static_cast<int>(session.doc.library.size()) - 1;
    }

    /// Appends a line of the first command with `code`; returns it for editing.
    RunLine& add(int code, const std::string& label = {}) {
        const int index = session.doc.findCommand(code);
        // The returned reference stays usable only until the next line is added, because push_back
        // may reallocate runList.
        session.doc.runList.push_back(MakeRunLine(session.doc.library.at(static_cast<std::size_t>(index)), index));
        session.doc.runList.back().label = label;
        return session.doc.runList.back();
    }

    /// A device command with its own code (10 upward) and a line of it.
    RunLine& device(const std::string& hexTemplate, std::vector<ParamDef> params = {}, const std::string& label = {}) {
        // Codes start at 10 and rise with each call, so the first device line has code 10 and the
        // second 11.
        const int code = 10 + m_devices++;
        addCommand(code, "Device " + std::to_string(code), hexTemplate, std::move(params));
        return add(code, label);
    }

    RunLine& setVariable(char variable, const std::string& value, const std::string& operation) {
        RunLine& line = add(1);
        // Stores the entry index, so 'C' becomes 2, matching VariableEntries.
        line.params[0].setProp(54, Prop(variable - 'A'));
        line.params[1].setProp(4, Prop(value));
        line.params[2].setProp(4, Prop(operation));
        return line;
    }
    RunLine& delay(const std::string& ms) {
        RunLine& line = add(2);
        line.params[0].setProp(3, Prop(ms));
        return line;
    }
    // Takes the code, so one helper builds both Jump (3) and Call (4) lines.
    RunLine& jump(int code, const std::string& target) {
        RunLine& line = add(code);
        line.params[0].setProp(4, Prop(target));
        return line;
    }
    RunLine& jumpIf(const std::string& target, const std::string& condition) {
        RunLine& line = add(8);
        line.params[0].setProp(4, Prop(target));
        line.params[1].setProp(4, Prop(condition));
        return line;
    }
    /// A wait whose first group waits for `text`; an empty label continues with the next line.
    RunLine& wait(const std::string& text, const std::string& label, int kind = 0) {
        RunLine& line = add(7);
        line.params[0].setProp(6, Prop(kind));
        line.params[2].setProp(4, Prop(text));
        // An empty label picks entry 1, "Continue"; any other label picks entry 0, "Jump to
        // label".
        line.params[3].setProp(6, Prop(label.empty() ? 1 : 0));
        line.params[4].setProp(4, Prop(label));
        return line;
    }
    RunLine& setX(int entry) {
        RunLine& line = add(9);
        // entry indexes None, One and Two from 0.
        line.params[0].setProp(8, Prop(entry));
        return line;
    }

    Session session;

private:
    int m_devices = 0;
};

/// Bytes from hex pairs, blanks ignored: "00 00 02 41 42".
inline std::string Bytes(const std::string& hex) {
    std::string out;
    std::string digits;
    // Blanks are removed first; the loop then needs two digits per byte, so a trailing odd digit
    // is dropped, and a pair that is not hex makes std::stoi throw.
    for (char c : hex)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

/// Upper-case hex pairs separated by blanks, for readable failures.
inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Reading the bytes as unsigned char keeps values above 7F from indexing before the table; the
    // high nibble comes first.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace kv3::testing
