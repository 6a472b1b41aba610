#include <charconv>
#include <cmath>

#include "document/atomic_file.h"
#include "document/command_file.h"
#include "document/command_file_text.h"
#include "document/number_rules.h"

namespace kv3 {

namespace {

void AppendInteger(std::string& out, long long value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void AppendNumber(std::string& out, double value) {
    if (value > -1e15 && value < 1e15) {
        const auto whole = static_cast<long long>(value);
        if (static_cast<double>(whole) == value) {
            AppendInteger(out, whole);
            return;
        }
    }
    // Fifteen digits read back for almost every value; the rest (a 16-digit
    // index, say) need the shortest form that does.
    const std::string text = FormatNumber(value);
    if (LeadingNumber(text) == value || !std::isfinite(value)) {
        out += text;
        return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    for (char* c = buffer; c != end; ++c) out += *c == 'e' ? 'E' : *c;
}

/// One-line texts cannot carry a comma or a line end; commas travel as code 255.
void AppendProtected(std::string& out, std::string_view text) {
    out += ',';
    const std::size_t start = out.size();
    out += text;
    for (std::size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (static_cast<unsigned char>(c) > ',') continue;
        if (c == ',')
            out[i] = kProtectedComma;
        else if (c == '\r' || c == '\n')
            out[i] = ' ';
    }
}

/// Entry i of a parameter as text, copied only when it is a number.
std::string_view TextOf(const ParamDef& p, std::size_t i, std::string& scratch) {
    if (const std::string* text = p.prop(i).textIfText()) return *text;
    scratch = p.prop(i).text();
    return scratch;
}

void AppendRunLine(std::string& out, const RunLine& line) {
    if (!line.label.empty()) {
        out += EncodeLabel(line.label);
        out += ',';
    } else if (line.code < 0) {
        out += ',';  // an empty label, or the minus sign would read as one
    }
    AppendInteger(out, line.code);
    AppendProtected(out, line.description);
    out += line.enabled ? ",1" : ",0";
    std::string scratch;
    for (const ParamDef& p : line.params) {
        switch (p.type) {
        case ParamType::DD:
            out += ',';
            AppendNumber(out, p.propNumber(p.ddChosenSlot()));
            break;
        case ParamType::TB: AppendProtected(out, TextOf(p, slot::kText, scratch)); break;
        case ParamType::NB:
        case ParamType::NBLH:
        case ParamType::NBHL: AppendProtected(out, TextOf(p, slot::kNbValue, scratch)); break;
        case ParamType::FP: AppendProtected(out, TextOf(p, slot::kFpPath, scratch)); break;
        case ParamType::GB: {
            const int n = BitmapBytesOf(p);
            for (int i = 0; i < n; ++i) {
                out += ',';
                AppendNumber(out, p.gbByte(static_cast<std::size_t>(i)));
            }
            break;
        }
        case ParamType::MB: AppendMultiLineFields(out, TextOf(p, slot::kText, scratch)); break;
        }
    }
    out += "\r\n";
}

/// The "?" read last may also sit inside a field or notes block of a file that never ended.
bool EndsDefinitions(const Document& doc) {
    const std::string& definitions = doc.DefinitionBytes;
    if (definitions.empty() || definitions.back() != '?') return false;
    return doc.definitionsEnded || DefinitionsEndWithTheirMarker(definitions);
}

/// What ends an unended definition section without changing what it reads
/// as; empty when nothing can (the file ran out inside a parameter line, whose
/// fields would take any ending). Commas first close the fields a parameter
/// line still waits for: a "|" there would join its last field instead.
std::string DefinitionEnding(const std::string& definitions) {
    if (definitions.empty()) return "?";
    for (const char* ending : {"\r\n?", ",\r\n?", ",,\r\n?", ",,,\r\n?", ",,,,\r\n?", "|\r\n?"})
        if (DefinitionsEndWithTheirMarker(definitions + ending) &&
            DefinitionsReadAlike(definitions, definitions + ending))
            return ending;
    return {};
}

}  // namespace

std::string CommandFileBytes(const Document& doc) {
    std::string out;
    out.reserve(doc.DefinitionBytes.size() + 64 + doc.runList.size() * 64);
    out += doc.DefinitionBytes;
    // A definition section that never ended would swallow the run list on the next read.
    if (!EndsDefinitions(doc)) {
        const std::string ending = DefinitionEnding(doc.DefinitionBytes);
        out += ending.empty() ? "\r\n?" : ending;  // WriteCommandFile refuses the empty case
    }
    out += "\r\n";
    for (const RunLine& line : doc.runList) AppendRunLine(out, line);
    out += "End\r\n";
    return out;
}

WriteResult WriteCommandFile(const std::string& path, Document& doc) {
    WriteResult result;
    if (!EndsDefinitions(doc) && DefinitionEnding(doc.DefinitionBytes).empty()) {
        // Saving would write a file that reads back without its run list.
        result.error = path + ": the command definitions of this file never end (a \"?\" line is missing)";
        return result;
    }
    const std::string reason = WriteFileAtomically(path, CommandFileBytes(doc));
    if (!reason.empty()) {
        result.error = path + ": " + reason;
        return result;
    }
    doc.documentSaved = true;
    result.ok = true;
    return result;
}

}  // namespace kv3
