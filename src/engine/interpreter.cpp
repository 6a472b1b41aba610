/*
 * Runs one line of the run list and returns the index of the next line to run. Device lines (codes
 * 10 to 1000) expand their command's hex template and send or capture the bytes. Codes 0 to 9 are
 * pseudo-commands run by a LineRun object. ExecuteLine copies the line into
 * RunContext::CurrentRunLine, and LineRun reads its parameters from there. A step that cannot go
 * on throws LineFailed; ExecuteLine then clears BusyFlag, tells the host and returns `next`. Calls
 * and returns share the return stack in RunContext, and waits take their input from ReceiveRings
 * through ConsumeMatch.
 */
#include "engine/interpreter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "document/number_rules.h"
#include "engine/bitmap.h"
#include "engine/escapes.h"
#include "engine/sent_file.h"
#include "engine/template_expansion.h"

namespace kv3 {

namespace {

// The run of a line ends here; `next` is the next-line index as far as it was set.
struct LineFailed {};

double NextRandom() {
    // Seeded once: reseeding from the clock on every line would hand out the
    // same number to every line run within one clock tick.
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        std::seed_seq seed{static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32), device(), device()};
        return std::mt19937_64(seed);
    }();
    // 53 random bits scaled into [0, 1): never 1, whatever the library's distributions do.
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

class LineRun {
public:
    LineRun(const Document& doc, RunContext& run, ReceiveRings& rings, Host& host, int line, std::string* output)
        : m_doc(doc), m_run(run), m_rings(rings), m_host(host), m_line(line), m_output(output) {}

    // Code 5 and any code not listed just move on to the following line.
    std::int16_t pseudoCommand(int code) {
        switch (code) {
        case 0: return returnFromCall();
        case 1: return setVariable();
        case 2: return delay();
        case 3: return label(text(0));
        case 4: return call();
        case 6: return sendFile();
        case 7: return waitForInput();
        case 8: return conditionalJump();
        case 9: m_run.XValue = ddValue(0); return following();
        default: return following();
        }
    }

    // Set before a failure can happen, so the failure returns it.
    std::int16_t next = 0;

private:
    std::int16_t following() const { return ToInt16(m_line + 1.0); }

    const ParamDef& param(std::size_t k) const {
        const auto& params = m_run.CurrentRunLine.params;
        // A line with fewer parameters than the step reads fails here instead of reading out of
        // range.
        if (k >= params.size()) throw LineFailed{};
        return params[k];
    }
    std::string text(std::size_t k) const { return param(k).text(); }

    int ddIndex(std::size_t k) const { return param(k).chosenIndex(); }
    // The chosen entry of a DD; a choice outside its entries fails the line.
    int ddChosenEntry(std::size_t k) const {
        const ParamDef& p = param(k);
        const int chosen = p.chosenIndex();
        if (chosen < 0 || chosen >= p.ddCount()) throw LineFailed{};
        return chosen;
    }
    std::string ddValue(std::size_t k) const { return param(k).ddEntryValue(ddChosenEntry(k)); }
    std::string ddCaption(std::size_t k) const { return param(k).ddEntryCaption(ddChosenEntry(k)); }

    std::int16_t label(const std::string& name) const {
        const auto found = FindLabelLine(m_doc.runList, name);
        if (!found) throw LineFailed{};
        return *found;
    }

    std::int16_t returnFromCall() {
        // A return outside a run, or with an empty stack, continues with the next line.
        if (!m_run.BusyFlag || m_run.returnDepth <= 0) return following();
        --m_run.returnDepth;
        const auto depth = static_cast<std::size_t>(m_run.returnDepth);
        // The slot at the new depth holds the line after the matching call; a stack shorter than
        // the depth gives the following line.
        return depth < m_run.ReturnStack.size() ? m_run.ReturnStack[depth] : following();
    }

    std::int16_t call() {
        if (!m_run.BusyFlag) return following();
        // A call that recurses without end would overflow the 16-bit depth.
        if (m_run.returnDepth == std::numeric_limits<std::int16_t>::max()) throw LineFailed{};
        const auto depth = static_cast<std::size_t>(m_run.returnDepth);
        // The stack grows on demand: a call at depth 2 writes slot 2 and leaves the depth at 3.
        if (m_run.ReturnStack.size() <= depth) m_run.ReturnStack.resize(depth + 1);
        m_run.ReturnStack[depth] = following();
        ++m_run.returnDepth;
        return label(text(0));
    }

    std::int16_t setVariable() {
        // Parameter 0 picks the variable by number, 0 for A up to 25 for Z.
        const int v = ToInt16(LeadingNumber(ddValue(0)));
        if (v < 0 || v >= 26) throw LineFailed{};
        double& variable = m_run.Variables[static_cast<std::size_t>(v)];
        const std::string value = text(1);
        // An empty value keeps the variable as it is, "rnd" draws from [0, 1), and any other text
        // is read by LeadingNumber.
        if (!value.empty()) variable = value == "rnd" ? NextRandom() : LeadingNumber(value);
        const std::string operation = text(2);
        if (!operation.empty()) {
            // One operator character, then its operand: "+2.5" adds 2.5 and "/0" fails. An unknown
            // operator leaves the value unchanged.
            const double operand = LeadingNumber(std::string_view(operation).substr(1));
            double result = variable;
            switch (operation[0]) {
            case '+': result = variable + operand; break;
            case '-': result = variable - operand; break;
            case '*': result = variable * operand; break;
            case '/':
                if (operand == 0) throw LineFailed{};
                result = variable / operand;
                break;
            default: break;
            }
            // An overflow is a failure like a division by zero: no variable may hold infinity.
            if (!std::isfinite(result)) throw LineFailed{};
            variable = result;
        }
        return following();
    }

    std::int16_t delay() {
        const std::int32_t ms = ToInt32(LeadingNumber(param(0).nbValueText()));
        // The host sleeps between rounds of events instead of spinning, and
        // ends the wait on time.
        if (ms > 0) m_host.processEventsUntil(m_host.tickUs() + static_cast<std::int64_t>(ms) * 1000);
        return following();
    }

    std::int16_t sendFile() {
        const ParamDef& kind = param(0);
        const std::string path = ResolveBitmapPath(param(1).filePath(), m_doc.currentFilePath);
        // Entry value 1 reads a hex file and 0 a binary file; any other value skips the line
        // without sending.
        const double chosen = kind.propNumber(kind.ddChosenSlot());
        std::string bytes;
        if (chosen == 1)
            bytes = ReadHexFileData(path, m_host);
        else if (chosen == 0)
            bytes = ReadBinaryFile(path, m_host);
        else
            return following();
        if (m_output)
            *m_output = std::move(bytes);
        else
            m_host.sendToSection(bytes, Section::Runlist);
        return following();
    }

    std::int16_t conditionalJump() {
        const std::string condition = text(1);
        if (condition.empty() || condition[0] < 'A' || condition[0] > 'Z') throw LineFailed{};
        const double v = m_run.Variables[static_cast<std::size_t>(condition[0] - 'A')];
        std::size_t end = 1;
        while (end < condition.size()) {
            const char c = condition[end];
            // The operator runs from the second character up to the first digit, ".", "-" or "+":
            // "A<-5" gives "<" and -5, and "B>=10" gives ">=" and 10.
            if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') break;
            ++end;
        }
        const std::string_view op = std::string_view(condition).substr(1, end - 1);
        const double number = LeadingNumber(std::string_view(condition).substr(end));
        bool holds = false;
        if (op == "<")
            holds = v < number;
        else if (op == ">")
            holds = v > number;
        else if (op == "<=")
            holds = v <= number;
        else if (op == ">=")
            holds = v >= number;
        else if (op == "<>" || op == "!=")
            holds = v != number;
        else if (op == "=")
            holds = v == number;
        // An unknown or empty operator never holds, so the line continues.
        return holds ? label(text(0)) : following();
    }

    // One group of the wait command; alternatives are expanded when first
    // needed and kept, since nothing can change the variables during a wait.
    struct WaitGroup {
        bool keyboard = false;
        bool jumps = false;
        std::string label;
        std::vector<std::string> raw;
        std::vector<std::optional<std::string>> expanded;
    };

    // A line defined with fewer parameters leaves the groups it lacks unused:
    // a group's parameters are read only when it has alternatives, and one
    // that is missing reads as empty.
    bool has(std::size_t k) const { return k < m_run.CurrentRunLine.params.size(); }

    std::vector<WaitGroup> waitGroups() const {
        std::vector<WaitGroup> groups;
        for (std::size_t g = 0; g < 3; ++g) {
            // Group g reads parameters 1 + 4g to 4 + 4g, that is the source, the alternatives, the
            // jump choice and the label. The groups start at parameters 1, 5 and 9.
            const std::size_t base = 1 + 4 * g;
            WaitGroup group;
            const std::string alternatives = has(base + 1) ? text(base + 1) : std::string();
            if (!alternatives.empty()) {
                std::size_t from = 0;
                for (;;) {
                    const std::size_t comma = alternatives.find(',', from);
                    std::string field =
                        alternatives.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                    // An empty field ends the list unless it comes first: "OK,,ERR" and "OK," both
                    // give only "OK". A leading empty field is kept and fails the line when it is
                    // tried.
                    if (field.empty() && !group.raw.empty()) break;
                    group.raw.push_back(std::move(field));
                    if (comma == std::string::npos) break;
                    from = comma + 1;
                }
                group.expanded.resize(group.raw.size());
                // Only the caption "PC Keyboard" selects the key ring; any other source reads the
                // script receive ring.
                group.keyboard = has(base) && ddCaption(base) == "PC Keyboard";
                // Jump choice 0 jumps to the label; any other choice continues with the following
                // line.
                group.jumps = has(base + 2) && ddIndex(base + 2) == 0;
                group.label = has(base + 3) ? text(base + 3) : std::string();
            }
            groups.push_back(std::move(group));
        }
        return groups;
    }

    // One round over the three groups; true when one matched (`next` holds the result).
    bool waitRound(std::vector<WaitGroup>& groups) {
        bool matched = false;
        for (WaitGroup& group : groups) {
            for (std::size_t a = 0; a < group.raw.size(); ++a) {
                auto& text = group.expanded[a];
                if (!text) {
                    if (group.raw[a].empty()) throw LineFailed{};
                    // Waits always use "!" as the hex escape and "#" as the decimal escape.
                    text = ExpandEscapes(group.raw[a], "!", "#", m_run.Variables);
                    // An alternative that expands to nothing could never be waited for.
                    if (!text || text->empty()) throw LineFailed{};
                }
                if (ConsumeMatch(group.keyboard ? m_rings.KeyRing : m_rings.ScriptRxRing, *text)) {
                    if (!group.jumps) {
                        next = following();
                    } else {
                        next = 0;
                        if (const auto target = FindLabelLine(m_doc.runList, group.label)) next = *target;
                    }
                    matched = true;
                    break;
                }
            }
        }
        return matched;
    }

    std::int16_t waitForInput() {
        if (!m_run.BusyFlag) return following();
        const int kind = ddIndex(0);
        std::vector<WaitGroup> groups = waitGroups();
        // Any kind but 0 tests the input once and continues either way.
        if (kind != 0) return waitRound(groups) ? next : following();
        m_rings.KeyRing.clear();
        for (;;) {
            if (waitRound(groups)) return next;
            m_host.waitForEvents(kEventSliceUs);
            if (!m_run.BusyFlag) return 0;
        }
    }

    const Document& m_doc;
    RunContext& m_run;
    ReceiveRings& m_rings;
    Host& m_host;
    int m_line;
    std::string* m_output;
};

}  // namespace

std::int16_t ExecuteLine(const Document& doc, RunContext& run, ReceiveRings& rings, Host& host, int line,
                         std::string* output) {
    if (output) output->clear();
    const auto& list = doc.runList;
    // An index outside the list just moves on.
    if (line < 0 || static_cast<std::size_t>(line) >= list.size()) return ToInt16(line + 1.0);
    run.CurrentRunLine = list[static_cast<std::size_t>(line)];
    const RunLine& current = run.CurrentRunLine;
    const std::int16_t following = ToInt16(line + 1.0);
    if (!current.enabled) return following;
    const int code = current.code;
    if (code > 1000) return 0;
    if (code >= 10) {
        const CommandDef* command = CurrentCommand(doc, run);
        if (!command) return following;
        std::string bytes = ExpandTemplate(command->hexTemplate, doc, run);
        if (output)
            *output = std::move(bytes);
        else
            host.sendToSection(bytes, Section::Runlist);
        return following;
    }
    if (code < 0) return following;
    LineRun lineRun(doc, run, rings, host, line, output);
    try {
        return lineRun.pseudoCommand(code);
    } catch (const LineFailed&) {
        run.BusyFlag = false;
        host.lineFailed();
        // `next` is still 0 unless a wait round set it before the failure.
        return lineRun.next;
    }
}

std::optional<std::int16_t> FindLabelLine(const RunList& list, std::string_view label) {
    // Only the first 32767 lines are searched, so every index fits in int16; the first line with
    // the label wins.
    const std::size_t n = std::min<std::size_t>(list.size(), std::numeric_limits<std::int16_t>::max());
    for (std::size_t i = 0; i < n; ++i)
        if (list[i].label == label) return static_cast<std::int16_t>(i);
    return std::nullopt;
}

bool ConsumeMatch(ByteRing& ring, std::string_view text) {
    const int unread = ring.unreadCount();
    const int length = static_cast<int>(text.size());
    if (length == 0 || unread < length) return false;
    const int first = ring.readIndex;
    for (int start = 0; start + length <= unread; ++start) {
        int k = 0;
        while (k < length && ring.at(first + start + k) == static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]))
            ++k;
        if (k < length) continue;
        // The bytes before the match move up to close the gap, so they stay
        // unread directly before the bytes after it.
        for (int i = start - 1; i >= 0; --i) ring.set(first + i + length, ring.at(first + i));
        ring.readIndex = static_cast<std::int16_t>((first + length) % ByteRing::kSize);
        return true;
    }
    return false;
}

}  // namespace kv3
