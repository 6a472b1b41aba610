/*
 * Prints a command file's notes, library and run list in readable text. Every text from the file
 * goes through Shown, so control and high bytes cannot reach the terminal raw. Each library
 * command lists its parameters with their definitions and values; each run line lists its
 * parameters' values.
 */
#include <iostream>
#include <sstream>

#include "cli/cli_common.h"
#include "cli/command_registry.h"
#include "document/number_rules.h"

namespace kv3::cli {

namespace {

int RunList(const std::vector<std::string>& args);
const CommandInfo kInfo{"list", "list FILE", "print a command file's library and run list", &RunList};
const Registrar reg{kInfo};

/// A file text made safe for a terminal: line ends, control bytes and bytes
/// above 127 are shown as escapes.
std::string Shown(const std::string& text) {
    // Example: a tab and the byte 0xE9 become "\t\xE9" inside the quotes; a quote or backslash
    // gets a backslash before it.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\' || c == '"')
            (out += '\\') += static_cast<char>(c);
        else if (c < 32 || c >= 127) {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\x";
            // The high four bits, then the low four: 0xE9 gives 'E' and '9'.
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The grid's bytes, formatted by FormatNumber and separated by single spaces; an empty grid gives
// an empty text.
std::string Bytes(const ParamDef& p) {
    std::ostringstream out;
    const int n = p.gbByteCount();
    for (int i = 0; i < n; ++i) out << (i ? " " : "") << FormatNumber(p.gbByte(static_cast<std::size_t>(i)));
    return out.str();
}

/// The definition entries of a parameter, by its type.
std::string Definition(const ParamDef& p) {
    std::ostringstream out;
    switch (p.type) {
    case ParamType::DD: {
        const int n = p.ddCount();
        out << n << " entries:";
        for (int k = 0; k < n; ++k)
            out << (k ? "," : "") << ' ' << k << ' ' << Shown(p.ddEntryCaption(k)) << '=' << Shown(p.ddEntryValue(k));
        break;
    }
    case ParamType::TB:
    case ParamType::MB:
        out << (p.type == ParamType::TB ? "max length " + p.tbMaxLength() : "lines " + p.propText(slot::kMbLines))
            << ", hex escape " << Shown(p.hexEscape()) << ", decimal escape " << Shown(p.decimalEscape());
        break;
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: out << "min " << Shown(p.nbMinimum()) << ", max " << Shown(p.nbMaximum()); break;
    case ParamType::GB:
        // The size as written in the file, not as read for the byte count.
        out << p.propText(slot::kGbWidth) << " x " << p.propText(slot::kGbHeight) << ' ' << Shown(p.gbOrientation())
            << ", " << p.gbByteCount() << " bytes";
        break;
    case ParamType::FP: out << "title " << Shown(p.fpTitle()) << ", extension " << Shown(p.fpExtension()); break;
    }
    return out.str();
}

/// The value entries of a parameter.
std::string Value(const ParamDef& p) {
    switch (p.type) {
    case ParamType::DD: {
        const int index = p.chosenIndex();
        std::string out = "entry " + p.propText(p.ddChosenSlot());
        // The caption is looked up only for an index inside the entry list; otherwise only the
        // slot's raw text is shown.
        if (index >= 0 && index < p.ddCount()) out += " (" + Shown(p.ddEntryCaption(index)) + ")";
        return out;
    }
    case ParamType::TB:
    case ParamType::MB: return Shown(p.text());
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: return Shown(p.nbValueText());
    case ParamType::FP: return Shown(p.filePath());
    case ParamType::GB: return "[" + Bytes(p) + "]";
    }
    // Reached only for a type value the switch does not name; it gives an empty text.
    return {};
}

void PrintNotes(const std::string& notes, const char* indent) {
    std::size_t start = 0;
    while (start < notes.size()) {
        // Lines are split on CR LF only; a lone LF stays inside the line and is shown as an
        // escape. A final CR LF adds no empty line, and empty notes print nothing.
        std::size_t end = notes.find("\r\n", start);
        if (end == std::string::npos) end = notes.size();
        const std::string line = notes.substr(start, end - start);
        // Shown's surrounding quotes are cut off, leaving only the escaped text after the "' "
        // mark.
        std::cout << indent << "' " << Shown(line).substr(1, Shown(line).size() - 2) << '\n';
        start = end + 2;
    }
}

void PrintLibrary(const Document& doc) {
    std::cout << "Library: " << doc.library.size() << " commands\n";
    for (const CommandDef& c : doc.library) {
        // The two busy times are printed as byte/command, in microseconds.
        std::cout << "  " << c.code << "  " << Shown(c.name) << "  busy " << c.ByteBusyTime << "/" << c.CommandBusyTime
                  << " us  template " << Shown(c.hexTemplate) << (c.listed ? "" : "  (not listed)") << '\n';
        for (const ParamDef& p : c.params)
            std::cout << "      #" << p.number << ' ' << ParamTypeKeyword(p.type) << ' ' << Shown(p.caption()) << ": "
                      << Definition(p) << "; value " << Value(p) << '\n';
        PrintNotes(c.notes, "      ");
    }
}

void PrintRunList(const Document& doc) {
    std::cout << "Run list: " << doc.runList.size() << " lines\n";
    // Run lines are numbered from 1.
    int number = 1;
    for (const RunLine& line : doc.runList) {
        std::cout << "  " << number++ << ".  " << (line.label.empty() ? "" : Shown(line.label) + ":  ") << line.code
                  << "  " << Shown(line.description) << (line.enabled ? "" : "  (disabled)") << '\n';
        for (const ParamDef& p : line.params)
            std::cout << "        " << Shown(p.caption()) << " = " << Value(p) << '\n';
    }
}

int RunList(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError(kInfo, args.empty() ? "a file is needed" : "too many arguments");
    // A single argument starting with '-' is taken as an option and refused.
    if (!args[0].empty() && args[0][0] == '-') return UsageError(kInfo, "unknown option " + args[0]);
    Document doc;
    if (!LoadDocumentForCli(args[0], doc)) return kExitFailure;
    std::cout << "File: " << doc.currentFilePath << '\n';
    if (!doc.fileNotes.empty()) {
        std::cout << "Notes:\n";
        PrintNotes(doc.fileNotes, "  ");
    }
    PrintLibrary(doc);
    PrintRunList(doc);
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
