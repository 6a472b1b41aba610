/*
 * Sets the valid flag of run-line parameters and turns the invalid ones into the errors dialog's
 * list. ValidateLineWith does the checks for one line. The two ValidateLine overloads differ only
 * in how a jump label is looked up: by scanning the list, or through a LabelIndex, which
 * ValidateAll builds once before validating every line. InvalidParams only reads the flags the
 * validation left, and MakeErrorList gives each invalid parameter a one-based line number, a
 * caption and a message chosen by its type.
 */
#include "engine/validation.h"

#include <filesystem>
#include <system_error>

#include "document/number_rules.h"
#include "engine/bitmap.h"
#include "engine/escapes.h"
#include "engine/interpreter.h"

namespace kv3 {

namespace {

bool TextValid(const ParamDef& p, const RunContext& run) {
    const auto expanded = ExpandEscapes(p.text(), p.hexEscape(), p.decimalEscape(), run.Variables);
    // A text whose escapes fail is invalid. The length is counted in bytes after expansion, so a
    // maximum of "4" rejects a text that expands to 5 bytes.
    return expanded && static_cast<double>(expanded->size()) <= LeadingNumber(p.tbMaxLength());
}

bool NumberValid(const ParamDef& p) {
    const double min = LeadingNumber(p.nbMinimum());
    const double max = LeadingNumber(p.nbMaximum());
    const std::string t = p.nbValueText();
    // An empty value stands for 0, so it is valid only when the range includes 0.
    if (t.empty()) return min <= 0 && 0 <= max;
    // A variable is valid only as a single letter ("A", not "AB"); its value is not range-checked
    // here.
    if (t[0] >= 'A' && t[0] <= 'Z') return t.size() == 1;
    const double value = LeadingNumber(t);
    return min <= value && value <= max;
}

bool FileValid(const std::string& path, const Document& doc) {
    // An empty path counts as valid.
    if (path.empty()) return true;
    std::error_code ec;
    const std::filesystem::path resolved(ResolveBitmapPath(path, doc.currentFilePath));
    // A FIFO or a device would hold the run or never end: only a regular file can be sent.
    return std::filesystem::is_regular_file(resolved, ec);
}

template <typename LabelExists>
void ValidateLineWith(Document& doc, const RunContext& run, int line, const LabelExists& labelExists) {
    auto& list = doc.runList;
    // A line index out of range is ignored.
    if (line < 0 || static_cast<std::size_t>(line) >= list.size()) return;
    RunLine& runLine = list[static_cast<std::size_t>(line)];
    // Flags of other types (DD, GB, MB, FP) are left as they were.
    for (ParamDef& p : runLine.params) {
        switch (p.type) {
        case ParamType::TB: p.valid = TextValid(p, run); break;
        case ParamType::NB:
        case ParamType::NBLH:
        case ParamType::NBHL: p.valid = NumberValid(p); break;
        default: break;
        }
    }
    auto& params = runLine.params;
    switch (runLine.code) {
    // These codes take a label as their first parameter: an empty label or one not found in the
    // list is invalid.
    case 3:
    case 4:
    case 8:
        if (!params.empty()) {
            const std::string label = params[0].text();
            params[0].valid = !label.empty() && labelExists(label);
        }
        break;
    case 6:
        // Code 6 checks the path in its second parameter; a line with only one parameter has that
        // one marked invalid.
        if (params.size() >= 2)
            params[1].valid = FileValid(params[1].filePath(), doc);
        else if (!params.empty())
            params[0].valid = false;
        break;
    default: break;
    }
}

}  // namespace

void ValidateLine(Document& doc, const RunContext& run, int line) {
    const RunList& list = doc.runList;
    ValidateLineWith(doc, run, line,
                     [&list](const std::string& label) { return FindLabelLine(list, label).has_value(); });
}

void ValidateLine(Document& doc, const RunContext& run, int line, const LabelIndex& labels) {
    ValidateLineWith(doc, run, line, [&labels](const std::string& label) { return labels.hasLabel(label); });
}

void ValidateAll(Document& doc, const RunContext& run) {
    LabelIndex labels;
    labels.rebuild(doc.runList);
    const int n = static_cast<int>(doc.runList.size());
    for (int line = 0; line < n; ++line) ValidateLine(doc, run, line, labels);
}

std::vector<ParamRef> InvalidParams(const RunList& list, int line) {
    std::vector<ParamRef> out;
    if (line < 0 || static_cast<std::size_t>(line) >= list.size()) return out;
    const auto& params = list[static_cast<std::size_t>(line)].params;
    for (std::size_t k = 0; k < params.size(); ++k)
        if (!params[k].valid) out.push_back({line, static_cast<int>(k)});
    return out;
}

std::vector<ParamRef> InvalidParams(const RunList& list) {
    std::vector<ParamRef> out;
    for (std::size_t line = 0; line < list.size(); ++line) {
        // Joined in line order, then parameter order.
        const auto more = InvalidParams(list, static_cast<int>(line));
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

const char* ErrorMessage(ParamType type) {
    switch (type) {
    case ParamType::DD: return "Invalid selection";
    case ParamType::TB:
    case ParamType::MB: return "Invalid text";
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: return "Value out of range";
    case ParamType::FP: return "Invalid file/path";
    default: return "";
    }
}

std::string ErrorListCaption(std::size_t count) {
    // Singular only for exactly one; zero reads "0 errors".
    if (count == 1) return "1 error in the program list";
    return std::to_string(count) + " errors in the program list";
}

ErrorList MakeErrorList(const RunList& list, const std::vector<ParamRef>& invalid) {
    ErrorList result;
    result.caption = ErrorListCaption(invalid.size());
    for (const ParamRef& ref : invalid) {
        ErrorListEntry entry;
        entry.ref = ref;
        entry.lineNumber = std::to_string(ref.line + 1);
        // A reference outside the list keeps an empty caption and message but still gets its line
        // number.
        if (ref.line >= 0 && static_cast<std::size_t>(ref.line) < list.size()) {
            const auto& params = list[static_cast<std::size_t>(ref.line)].params;
            if (ref.param >= 0 && static_cast<std::size_t>(ref.param) < params.size()) {
                const ParamDef& p = params[static_cast<std::size_t>(ref.param)];
                entry.caption = p.caption();
                entry.message = ErrorMessage(p.type);
            }
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace kv3
