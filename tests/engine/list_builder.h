/*
 * Builds test documents: helper functions make parameter and command definitions with their props
 * in fixed positions. ListBuilder's constructor fills the library with the pseudo-commands 0 to 9
 * and a few device commands. Its methods then append run lines and write parameter props by
 * position. Most methods append a line and return the builder so calls chain. label and disabled
 * change the line added last, so they must follow a call that adds one.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/model.h"

namespace kv3::test {

// Props are the caption, the entry count, a caption and value pair per entry, then the chosen
// index last. With two entries the chosen index sits at position 6, which is where the builder
// writes its dropdown choices.
inline ParamDef Dd(std::string caption, const std::vector<std::pair<std::string, std::string>>& entries,
                   int chosen = 0) {
    ParamDef p;
    p.type = ParamType::DD;
    p.props = {Prop(std::move(caption)), Prop(static_cast<int>(entries.size()))};
    for (const auto& [entryCaption, value] : entries) {
        p.props.emplace_back(entryCaption);
        p.props.emplace_back(value);
    }
    p.props.emplace_back(chosen);
    return p;
}

// Props are the caption, the maximum length, the hex and decimal escape marks, then the text at
// position 4, which the builder writes.
inline ParamDef Tb(std::string caption, std::string text = "", int maxLength = 40, std::string hex = "!",
                   std::string dec = "#") {
    ParamDef p;
    p.type = ParamType::TB;
    p.props = {Prop(std::move(caption)), Prop(maxLength), Prop(std::move(hex)), Prop(std::move(dec)),
               Prop(std::move(text))};
    return p;
}

// Props are the caption, the minimum, the maximum, then the value at position 3; the limits stay
// text. type lets the same layout serve other number kinds.
inline ParamDef Nb(std::string caption, std::string value, std::string min = "0", std::string max = "255",
                   ParamType type = ParamType::NB) {
    ParamDef p;
    p.type = type;
    p.props = {Prop(std::move(caption)), Prop(std::move(min)), Prop(std::move(max)), Prop(std::move(value))};
    return p;
}

// Props are the caption, the dialog title, the extension, then the path at position 3.
inline ParamDef Fp(std::string caption, std::string path = "") {
    ParamDef p;
    p.type = ParamType::FP;
    p.props = {Prop(std::move(caption)), Prop("Choose a file"), Prop(".bin"), Prop(std::move(path))};
    return p;
}

// Numbers the parameters from 1 in order and sets the count to match; only code 5 is left
// unlisted.
inline CommandDef Command(int code, std::string name, std::string hexTemplate, std::vector<ParamDef> params = {}) {
    CommandDef c;
    c.code = static_cast<std::int16_t>(code);
    c.name = std::move(name);
    c.hexTemplate = std::move(hexTemplate);
    for (std::size_t i = 0; i < params.size(); ++i) params[i].number = static_cast<std::int16_t>(i + 1);
    c.paramCount = static_cast<std::int16_t>(params.size());
    c.params = std::move(params);
    c.listed = code != 5;
    return c;
}

/// Device commands of the test library.
inline constexpr int kInit = 20;     // !1B!40
inline constexpr int kText = 21;     // !02#1!03, #1 a TB
inline constexpr int kByte = 22;     // #1, an NB 0..255
inline constexpr int kFileCmd = 23;  // !AA#1, #1 an FP
inline constexpr int kLetterA = 1065;

/// A document whose library defines every pseudo-command and a few device
/// commands, and whose run list is built line by line.
class ListBuilder {
public:
    // Letter entries map A..Z to the values 0..25. The wait gets one mode dropdown and three
    // groups of four parameters, 13 in all, with group g starting at 1 + 4g.
    ListBuilder() {
        std::vector<std::pair<std::string, std::string>> letters;
        for (int i = 0; i < 26; ++i)
            letters.emplace_back(std::string(1, static_cast<char>('A' + i)), std::to_string(i));
        std::vector<ParamDef> wait = {Dd("Wait", {{"Wait", "0"}, {"Check", "1"}})};
        for (int g = 0; g < 3; ++g) {
            wait.push_back(Dd("Source", {{"Module", "0"}, {"PC Keyboard", "1"}}));
            wait.push_back(Tb("Text"));
            wait.push_back(Dd("Action", {{"Jump", "0"}, {"Continue", "1"}}));
            wait.push_back(Tb("Label", "", 8));
        }
        auto& lib = doc.library;
        lib.push_back(Command(0, "Return", ""));
        lib.push_back(Command(1, "Set variable", "", {Dd("Variable", letters), Tb("Value"), Tb("Operation")}));
        lib.push_back(Command(2, "Delay", "", {Nb("Milliseconds", "0", "0", "60000")}));
        lib.push_back(Command(3, "Jump", "", {Tb("Label", "", 8)}));
        lib.push_back(Command(4, "Call", "", {Tb("Label", "", 8)}));
        lib.push_back(Command(5, "Port", ""));
        lib.push_back(Command(6, "Send file", "", {Dd("Kind", {{"Binary", "0"}, {"Hex", "1"}}), Fp("File")}));
        lib.push_back(Command(7, "Wait for input", "", wait));
        lib.push_back(Command(8, "Jump if", "", {Tb("Label", "", 8), Tb("Condition")}));
        lib.push_back(Command(9, "Set X", "", {Dd("Value", {{"Value", ""}})}));
        lib.push_back(Command(kInit, "Init", "!1B!40"));
        lib.push_back(Command(kText, "Text", "!02#1!03", {Tb("Text", "Hi")}));
        lib.push_back(Command(kByte, "Byte", "#1", {Nb("Value", "0")}));
        lib.push_back(Command(kFileCmd, "File", "!AA#1", {Fp("Icon")}));
        lib.push_back(Command(kLetterA, "Restart", ""));
        doc.documentOpen = true;
    }

    // findCommand gives a library index, and at() throws if the code is missing. The returned
    // reference lives only until the next line is added, since push_back may move the lines.
    RunLine& add(int code) {
        const int c = doc.findCommand(code);
        doc.runList.push_back(MakeRunLine(doc.library.at(static_cast<std::size_t>(c)), c));
        return doc.runList.back();
    }
    ListBuilder& line(int code) {
        add(code);
        return *this;
    }
    // The variable's chosen index is its letter minus 'A', and the value and operation go into the
    // text props.
    ListBuilder& set(char variable, std::string value, std::string operation = "") {
        RunLine& l = add(1);
        l.params[0].setChosenIndex(Prop(variable - 'A'));
        l.params[1].setProp(4, Prop(std::move(value)));
        l.params[2].setProp(4, Prop(std::move(operation)));
        return *this;
    }
    ListBuilder& delay(std::string ms) {
        add(2).params[0].setProp(3, Prop(std::move(ms)));
        return *this;
    }
    ListBuilder& jump(std::string target) { return labelled(3, std::move(target)); }
    ListBuilder& call(std::string target) { return labelled(4, std::move(target)); }
    ListBuilder& ret() { return line(0); }
    // Kind index 0 is binary and 1 is hex.
    ListBuilder& sendFile(bool hex, std::string path) {
        RunLine& l = add(6);
        l.params[0].setProp(6, Prop(hex ? 1 : 0));
        l.params[1].setProp(3, Prop(std::move(path)));
        return *this;
    }
    // By default a group reads the module and jumps with an empty target, so a group given only
    // text still jumps.
    struct WaitGroup {
        WaitGroup(std::string t, bool k = false, bool j = true, std::string l = "")
            : text(std::move(t)), keyboard(k), jump(j), target(std::move(l)) {}
        std::string text;
        bool keyboard = false;
        bool jump = true;
        std::string target;
    };
    // Mode index 0 waits until a match and 1 only checks; action index 0 jumps and 1 continues.
    // Groups not given keep empty text.
    ListBuilder& wait(bool waitUntilMatch, const std::vector<WaitGroup>& groups) {
        RunLine& l = add(7);
        l.params[0].setProp(6, Prop(waitUntilMatch ? 0 : 1));
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::size_t base = 1 + 4 * g;
            l.params[base].setProp(6, Prop(groups[g].keyboard ? 1 : 0));
            l.params[base + 1].setProp(4, Prop(groups[g].text));
            l.params[base + 2].setProp(6, Prop(groups[g].jump ? 0 : 1));
            l.params[base + 3].setProp(4, Prop(groups[g].target));
        }
        return *this;
    }
    ListBuilder& jumpIf(std::string target, std::string condition) {
        RunLine& l = add(8);
        l.params[0].setProp(4, Prop(std::move(target)));
        l.params[1].setProp(4, Prop(std::move(condition)));
        return *this;
    }
    ListBuilder& xvalue(std::string value) {
        add(9).params[0].setProp(3, Prop(std::move(value)));
        return *this;
    }
    ListBuilder& text(std::string value) {
        add(kText).params[0].setProp(4, Prop(std::move(value)));
        return *this;
    }
    ListBuilder& byte(std::string value) {
        add(kByte).params[0].setProp(3, Prop(std::move(value)));
        return *this;
    }
    ListBuilder& file(std::string path) {
        add(kFileCmd).params[0].setProp(3, Prop(std::move(path)));
        return *this;
    }
    /// Labels or disables the line added last.
    ListBuilder& label(std::string name) {
        doc.runList.back().label = std::move(name);
        return *this;
    }
    ListBuilder& disabled() {
        doc.runList.back().enabled = false;
        return *this;
    }

    Document doc;

private:
    // Writes the target into the text prop of the Label parameter that jumps and calls share.
    ListBuilder& labelled(int code, std::string target) {
        add(code).params[0].setProp(4, Prop(std::move(target)));
        return *this;
    }
};

}  // namespace kv3::test
