/*
 * Compiles the run list into the standalone controller's byte program in two passes over the
 * lines. The first measures each line's bytes into an offset table, since jumps need the offsets
 * of lines not yet written, and meanwhile moves the X value and current line through the list as a
 * run would; it stops with TooMuch when the size passes the limit, or with refusals. The second
 * writes each line through PseudoEncoder or the command's template, checks its size against the
 * measure, and adds the End byte. The caller's run context is left with the last X value and the
 * last line.
 */
#include "export/program_compiler.h"

#include <algorithm>
#include <array>
#include <optional>

#include "document/number_rules.h"
#include "engine/escapes.h"

namespace kv3 {

std::string Refusal::message() const { return "Line " + std::to_string(line) + ": " + reason; }

std::string CompileResult::message() const {
    switch (status) {
    case CompileStatus::Ok: return {};
    // TooMuch carries no refusals, since the size check returns before any are kept.
    case CompileStatus::TooMuch: return kTooMuchData;
    case CompileStatus::Refused: break;
    }
    std::string text = "The run list cannot be compiled for the controller:";
    // Each refusal gets its own line under the heading, in stored order, which is line order.
    for (const Refusal& r : refusals) text += "\n" + r.message();
    return text;
}

namespace {

// Sizes the first pass counts for the pseudo-commands the controller knows.
constexpr int kSetVarSize = 4;
// Each size is the operation byte plus its fields, the lengths DecodeProgram expects: a delay is
// 01 and a 16-bit count.
constexpr int kDelaySize = 3;
constexpr int kJumpSize = 3;
constexpr int kWaitSize = 5;
constexpr int kJumpIfSize = 7;

// k is 1-based; a parameter the line lacks reads as a default ParamDef, so encoders see empty text
// rather than index past the end.
const ParamDef& Param(const RunLine& line, int k) {
    static const ParamDef missing;
    const auto i = static_cast<std::size_t>(k - 1);
    return i < line.params.size() ? line.params[i] : missing;
}

int ChosenIndex(const ParamDef& dd) { return dd.chosenIndex(); }

std::string ChosenValueText(const ParamDef& dd) {
    const int k = ChosenIndex(dd);
    // Empty when nothing is chosen or the index is past the entries.
    return k >= 0 && k < dd.ddCount() ? dd.ddEntryValue(k) : std::string();
}

// Escape characters are single characters; an empty setting stays empty.
std::string FirstChar(const std::string& text) { return text.empty() ? std::string() : text.substr(0, 1); }

// The item of a code-1 operation text, by its first character.
std::optional<ControllerOp> OperatorOf(const std::string& operation) {
    // An empty operation maps to '\0' and so to no item.
    switch (operation.empty() ? '\0' : operation[0]) {
    case '+': return ControllerOp::AddVar;
    case '-': return ControllerOp::SubVar;
    case '*': return ControllerOp::MulVar;
    case '/': return ControllerOp::DivVar;
    default: return std::nullopt;
    }
}

// A new value and an operation together are two items, as a run does both.
int SetVariableSize(const RunLine& line) {
    // Value "10" with operation "*3" measures 8 bytes; a value with an unrecognised operation, or
    // an operation alone, measures 4, the same split setVariable writes.
    const bool both = !Param(line, 2).text().empty() && OperatorOf(Param(line, 3).text());
    return both ? 2 * kSetVarSize : kSetVarSize;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::optional<int> LabelLine(const RunList& list, const std::string& label) {
    // The first line carrying the label wins when several do.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].label == label) return static_cast<int>(i);
    return std::nullopt;
}

// One line's items, or the reason the format cannot carry it.
struct Encoded {
    std::string bytes;
    std::string refusal;
};

Encoded Refuse(std::string reason) { return {{}, std::move(reason)}; }

// A number for a 16-bit field, rounded as the PC rounds it, or a refusal.
std::optional<int> FieldValue(double number, const char* what, std::string& refusal) {
    // Rounds as the PC does, then keeps only 0 to 32767; -1 or 40000 fill `refusal` with the
    // field's name and the rounded number.
    const double r = RoundHalfEven(number);
    if (r >= 0 && r <= kMaxControllerField) return static_cast<int>(r);
    refusal = std::string(what) + " " + FormatNumber(r) + " is outside 0 to " + std::to_string(kMaxControllerField);
    return std::nullopt;
}

// Turns one pseudo-command line into its controller item, reading jump targets from the offsets of
// pass 1; each method returns bytes or a refusal, never both.
class PseudoEncoder {
public:
    PseudoEncoder(const RunList& list, const std::vector<std::int64_t>& offsets) : m_list(list), m_offsets(offsets) {}

    Encoded setVariable(const RunLine& line) const {
        const ParamDef& p1 = Param(line, 1);
        // An empty first parameter means no variable was picked.
        if (p1.text().empty()) return Refuse("the variable choice (parameter 1) is incomplete");
        const int v = ChosenIndex(p1);
        // The variable goes out as its index, A = 0 to Z = 25.
        if (v < 0 || v > 25) return Refuse("no variable A to Z is chosen");
        const std::string value = Param(line, 2).text();
        const std::string operation = Param(line, 3).text();
        std::string out;
        std::string refusal;
        if (!value.empty()) {
            if (value == "rnd") return Refuse("the controller has no random numbers (\"rnd\")");
            const auto n = FieldValue(LeadingNumber(value), "the value", refusal);
            if (!n) return Refuse(refusal);
            out += static_cast<char>(ControllerOp::SetVar);
            out += static_cast<char>(v);
            // Variable C (2) with value "10" gives 05 02 00 0A.
            AppendWord(out, *n);
            // A run assigns, then operates; an operation it would skip is left out here too.
            if (!OperatorOf(operation)) return {out, {}};
        }
        // Reached with an operation alone or after a value: value "10" and "*3" on C give 05 02 00
        // 0A 08 02 00 03, as SetVariableSize measured.
        const auto op = OperatorOf(operation);
        if (!op)
            return Refuse("the new value is empty and the operation " + Quoted(operation) +
                          " does not begin with +, -, * or /");
        // The operand is the number after the operator character: "+5" gives 5.
        const auto n = FieldValue(LeadingNumber(std::string_view(operation).substr(1)), "the operand", refusal);
        if (!n) return Refuse(refusal);
        // Checked after rounding, so "/0.4" is refused too, as it rounds to 0.
        if (*op == ControllerOp::DivVar && *n == 0) return Refuse("division by zero");
        out += static_cast<char>(*op);
        out += static_cast<char>(v);
        AppendWord(out, *n);
        return {out, {}};
    }

    Encoded delay(const RunLine& line) const {
        std::string refusal;
        // The delay reads the number parameter's value; 250 ms gives 01 00 FA.
        const auto ms = FieldValue(LeadingNumber(Param(line, 1).nbValueText()), "the delay", refusal);
        if (!ms) return Refuse(refusal);
        std::string out(1, static_cast<char>(ControllerOp::Delay));
        AppendWord(out, *ms);
        return {out, {}};
    }

    Encoded jump(const RunLine& line) const {
        const std::string label = Param(line, 1).text();
        // Targets may lie ahead, which is why the offsets come from the measuring pass; a jump to
        // a line at offset 20 gives 02 00 14.
        const auto target = LabelLine(m_list, label);
        if (!target) return Refuse(missingLabel(label));
        std::string out(1, static_cast<char>(ControllerOp::Jump));
        AppendWord(out, offset(*target));
        return {out, {}};
    }

    // A call compiles to nothing (the controller has no return), but a
    // missing label is still a broken list.
    Encoded call(const RunLine& line) const {
        const std::string label = Param(line, 1).text();
        // No bytes, matching pass 1, which adds nothing for code 4.
        if (!LabelLine(m_list, label)) return Refuse(missingLabel(label));
        return {};
    }

    Encoded wait(const RunLine& line, int index) const {
        const ParamDef& texts = Param(line, 3);
        const std::string text = texts.text();
        if (text.empty()) return Refuse("the wait has no text to wait for");
        // Only the first alternative, up to the first comma, is compiled.
        const std::string first = text.substr(0, text.find(','));
        // A text starting "![" is a variable reference, whose value the controller does not have.
        if (first.rfind("![", 0) == 0)
            return Refuse("the text to wait for " + Quoted(first) +
                          " begins with a variable, which the controller cannot wait for");
        const auto expanded =
            ExpandEscapes(first, FirstChar(texts.hexEscape()), FirstChar(texts.decimalEscape()), kNoVariables);
        if (!expanded) return Refuse("the text to wait for " + Quoted(first) + " has a malformed escape");
        if (expanded->empty()) return Refuse("the text to wait for " + Quoted(first) + " gives no byte");
        int target = 0;
        // Choice 0 of parameter 4 jumps to the label in parameter 5; otherwise the wait goes on to
        // the next line, whose offset must exist.
        if (ChosenIndex(Param(line, 4)) == 0) {
            // As on the PC, a wait whose label no line carries goes to line 0.
            target = LabelLine(m_list, Param(line, 5).text()).value_or(0);
        } else {
            target = index + 1;
            if (target >= static_cast<int>(m_list.size()))
                return Refuse("the wait goes on after the last line, which has no place in the program");
        }
        std::string out(1, static_cast<char>(ControllerOp::WaitByte));
        // Kind byte: choice 0 of parameter 1 gives 0 (wait), any other choice 1 (look once).
        out += static_cast<char>(ChosenIndex(Param(line, 1)) == 0 ? 0 : 1);
        // The item carries one byte: of "OK" only 'O' is waited for.
        out += (*expanded)[0];
        AppendWord(out, offset(target));
        return {out, {}};
    }

    Encoded jumpIf(const RunLine& line) const {
        // Parameter 2 holds the condition, parameter 1 the label to jump to.
        const std::string condition = Param(line, 2).text();
        if (condition.empty() || condition[0] < 'A' || condition[0] > 'Z')
            return Refuse("the condition " + Quoted(condition) + " does not begin with a variable A to Z");
        if (condition.size() < 2) return Refuse("the condition " + Quoted(condition) + " has no comparison");
        std::string op = condition.substr(1, 1);
        // The second operator character counts only when it is not a digit: "B<=12" reads "<=",
        // "B<9" reads "<".
        if (condition.size() >= 3 && (condition[2] < '0' || condition[2] > '9')) op += condition[2];
        // "=" and any unknown text are refused here.
        const auto comparison = ComparisonCode(op);
        if (!comparison) return Refuse(unknownComparison(op));
        // A run reads the operator up to the number; more characters there make
        // an operator the PC never finds true, which no comparison code carries.
        const std::size_t numberAt = condition.find_first_of("0123456789.-+", 1);
        // For "A<>=3" the number starts at index 4, so a run reads "<>=" while the code read "<>",
        // and the line is refused.
        const std::string runOperator =
            condition.substr(1, numberAt == std::string::npos ? std::string::npos : numberAt - 1);
        if (runOperator != op) return Refuse(unknownComparison(runOperator));
        std::string refusal;
        // The value is read after the operator: "B<=12" gives 12, and the item is 03, target, 01,
        // 00 0C, 02.
        const auto value = FieldValue(LeadingNumber(std::string_view(condition).substr(1 + op.size())),
                                      "the comparison value", refusal);
        if (!value) return Refuse(refusal);
        const std::string label = Param(line, 1).text();
        const auto target = LabelLine(m_list, label);
        if (!target) return Refuse(missingLabel(label));
        std::string out(1, static_cast<char>(ControllerOp::JumpIf));
        AppendWord(out, offset(*target));
        out += static_cast<char>(condition[0] - 'A');
        AppendWord(out, *value);
        out += static_cast<char>(*comparison);
        return {out, {}};
    }

private:
    static std::string missingLabel(const std::string& label) { return "no line carries the label " + Quoted(label); }
    static std::string unknownComparison(const std::string& op) {
        return "the comparison " + Quoted(op) + " cannot be exported; the controller knows <, >, <=, >=, <> and !=";
    }
    // Offsets fit in int because pass 2 runs only when the measured size is within the limit.
    int offset(int line) const { return static_cast<int>(m_offsets[static_cast<std::size_t>(line)]); }

    static constexpr std::array<double, 26> kNoVariables{};
    const RunList& m_list;
    const std::vector<std::int64_t>& m_offsets;
};

std::string TemplateOf(const Document& doc, const RunContext& run) {
    // The command comes from the run context, which both passes point at the current line before
    // calling this.
    const CommandDef* command = CurrentCommand(doc, run);
    return command ? command->hexTemplate : std::string();
}

}  // namespace

CompileResult CompileProgram(const Document& doc, RunContext& run, int limit) {
    CompileResult result;
    const RunList& list = doc.runList;
    const int count = static_cast<int>(list.size());
    // Wide sizes: a list far beyond any limit must still measure without overflowing.
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(count) + 1, 0);

    // Pass 1: measure.
    const std::string xAtStart = run.XValue;
    // The first line that sets X; template lines before it that use #X are collected in
    // earlyXUsers.
    int firstXSetter = -1;
    std::vector<int> earlyXUsers;
    // First line after which the program, End byte included, passes kMaxProgramLength.
    int oversizeLine = -1;
    std::vector<Refusal> early;
    std::int64_t size = 0;
    for (int i = 0; i < count; ++i) {
        // offsets[i] is where line i starts; the extra last entry is the total, so offsets[i+1] -
        // offsets[i] is line i's size.
        offsets[static_cast<std::size_t>(i)] = size;
        const RunLine& line = list[static_cast<std::size_t>(i)];
        // Template commands read the current line, so it is set before the line is measured.
        run.CurrentRunLine = line;
        switch (line.code) {
        // Codes up to 9 not listed here, a call (code 4) among them, add no bytes.
        case 1: size += SetVariableSize(line); break;
        case 2: size += kDelaySize; break;
        case 3: size += kJumpSize; break;
        case 7: size += kWaitSize; break;
        case 8: size += kJumpIfSize; break;
        // An X line adds no bytes; it only changes X for the template lines after it, as a run
        // would.
        case 9: {
            const ParamDef& choice = Param(line, 1);
            const int chosen = ChosenIndex(choice);
            // A run fails on such a line and keeps X; the controller would get a different X.
            if (chosen < 0 || chosen >= choice.ddCount())
                early.push_back({i + 1, "no entry of the X value choice is chosen"});
            // X is set even when the line was refused, to empty text then.
            run.XValue = ChosenValueText(choice);
            if (firstXSetter < 0) firstXSetter = i;
            break;
        }
        default:
            if (line.code > 9) {
                bool usesX = false;
                // Measured with the X and line a run would have here; usesX marks lines whose
                // bytes depend on X.
                size += static_cast<std::int64_t>(CompileTemplate(doc, run, TemplateOf(doc, run), &usesX).size());
                if (usesX && firstXSetter < 0) earlyXUsers.push_back(i);
            }
            break;
        }
        // With 32760 bytes before a 10-byte line, 32770 + 1 passes 32767, and that line is named.
        if (oversizeLine < 0 && size + 1 > kMaxProgramLength) oversizeLine = i;
    }
    offsets[static_cast<std::size_t>(count)] = size;
    result.measuredSize = size;

    // The limit excludes the End byte, and TooMuch is reported alone, before any refusal.
    if (size > limit) {
        result.status = CompileStatus::TooMuch;
        return result;
    }
    // Refusals of X lines found while measuring, already in line order.
    result.refusals = std::move(early);
    if (oversizeLine >= 0) {
        result.refusals.push_back({oversizeLine + 1, "the program grows beyond " + std::to_string(kMaxProgramLength) +
                                                         " bytes here (" + std::to_string(size + 1) +
                                                         " in all), more than the controller can address"});
    }
    // Pass 2 starts with the last X, so an early user would be written with a different X than it
    // was measured with; when X ends where it began both agree and nothing is refused.
    if (run.XValue != xAtStart) {
        for (int i : earlyXUsers)
            result.refusals.push_back({i + 1,
                                       "uses #X before the first line that sets X, while the lines after it "
                                       "change X; put a line that sets X before it"});
    }
    if (!result.refusals.empty()) {
        // Stable, so refusals of one line keep the order they were added.
        std::stable_sort(result.refusals.begin(), result.refusals.end(),
                         [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
        result.status = CompileStatus::Refused;
        return result;
    }

    // Pass 2: write, starting from the XValue the first pass left behind.
    const PseudoEncoder encoder(list, offsets);
    std::string program;
    for (int i = 0; i < count; ++i) {
        const RunLine& line = list[static_cast<std::size_t>(i)];
        run.CurrentRunLine = line;
        Encoded item;
        switch (line.code) {
        case 1: item = encoder.setVariable(line); break;
        case 2: item = encoder.delay(line); break;
        case 3: item = encoder.jump(line); break;
        case 4: item = encoder.call(line); break;
        case 7: item = encoder.wait(line, i); break;
        case 8: item = encoder.jumpIf(line); break;
        // Updates X exactly as pass 1 did, so each later template line sees the X it was measured
        // with.
        case 9: run.XValue = ChosenValueText(Param(line, 1)); break;
        default:
            // Template bytes go straight in; the size comparison below checks them.
            if (line.code > 9) item.bytes = CompileTemplate(doc, run, TemplateOf(doc, run));
            break;
        }
        // Pass-1 size of this line, from consecutive offsets.
        const std::int64_t measured = offsets[static_cast<std::size_t>(i) + 1] - offsets[static_cast<std::size_t>(i)];
        if (!item.refusal.empty()) {
            result.refusals.push_back({i + 1, item.refusal});
        } else if (static_cast<std::int64_t>(item.bytes.size()) != measured) {
            // The passes share every rule, so only a file read twice (a bitmap) can differ.
            result.refusals.push_back({i + 1, "measured " + std::to_string(measured) + " bytes but wrote " +
                                                  std::to_string(item.bytes.size()) +
                                                  " (did a bitmap file change during the export?)"});
        }
        // Bytes of a refused line are appended too, but the program is dropped when any refusal
        // was found.
        program += item.bytes;
    }
    if (!result.refusals.empty()) {
        result.status = CompileStatus::Refused;
        return result;
    }

    // This End byte is the one counted as "+1" in the oversize check and left out of the limit.
    program += static_cast<char>(ControllerOp::End);
    result.program = std::move(program);
    result.LineOffsets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.LineOffsets.push_back(static_cast<std::int16_t>(offsets[static_cast<std::size_t>(i)]));
    return result;
}

}  // namespace kv3
