// A run on the PC and the controller playing the compiled program must send
// the same bytes. Run lists are generated within what both can do: every line
// enabled; no call, return, file sending, random numbers, keyboard waits or
// letter-coded lines; variables whole numbers within 16 bits (a case that
// leaves them is set aside). The module answers by scripted rules on both
// sides, so the serial waits see the same bytes.
//
// KV3_PROPERTY_SEED and KV3_PROPERTY_CASES choose the cases; a failure prints
// the seed and the smallest failing list found by dropping lines.

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "../engine/list_builder.h"
#include "engine/escapes.h"
#include "engine/run_control.h"
#include "export/program_compiler.h"
#include "sim/module_responder.h"
#include "sim/zeldor_machine.h"

namespace kv3 {

namespace {

using test::ListBuilder;

// Codes of the test's own library commands, which Generator::line uses to add them.
constexpr int kWordLH = 31;
constexpr int kWordHL = 32;
constexpr int kPair = 33;
constexpr int kChoice = 34;
constexpr int kShowX = 35;

// Caps that stop endless lists: lines executed on the PC, machine steps on the controller, and
// bytes sent on either side.
constexpr int kLineBudget = 400;
constexpr int kItemBudget = 8000;
constexpr std::size_t kByteBudget = 3000;

// Slot 3 holds the value; the generator overwrites it later with setProp(3, ...).
ParamDef Numeric(ParamType type, int number) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = type;
    p.props = {Prop("Value"), Prop("0"), Prop("65535"), Prop("0")};
    return p;
}

ParamDef Choice() {
    ParamDef p;
    p.number = 1;
    p.type = ParamType::DD;
    p.props = {Prop("Mode"),       Prop(3),    Prop("Off"), Prop("!00"), Prop("Count"),
               Prop("n=![00d:A]"), Prop("On"), Prop("On"),  Prop(0)};
    return p;
}

void AddDeviceCommands(Document& doc) {
    doc.library.push_back(test::Command(kWordLH, "Word LH", "#1", {Numeric(ParamType::NBLH, 1)}));
    doc.library.push_back(test::Command(kWordHL, "Word HL", "!57#1", {Numeric(ParamType::NBHL, 1)}));
    doc.library.push_back(
        test::Command(kPair, "Pair", "!1F#1#2", {Numeric(ParamType::NB, 1), Numeric(ParamType::NBLH, 2)}));
    doc.library.push_back(test::Command(kChoice, "Choice", "[#1]", {Choice()}));
    doc.library.push_back(test::Command(kShowX, "Show X", "X=#X.", {}));
}

struct Case {
    Document doc;
    std::vector<ReplyRule> rules;
};

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Builds one random list of 1 to 12 lines with its own library commands, then 0 to 3 module
    // reply rules.
    Case next() {
        ListBuilder b;
        AddDeviceCommands(b.doc);
        const int count = 1 + pick(12);
        // Labels first, so that most jumps find theirs.
        std::vector<std::string> labels(static_cast<std::size_t>(count));
        for (std::string& l : labels)
            if (pick(3) == 0) l = choose<std::string>({"L1", "L2", "L3"});
        // At least one line always gets a label, so m_targets is never empty and label() never
        // calls pick(0). That call would give uniform_int_distribution the invalid range 0 to -1.
        labels[static_cast<std::size_t>(pick(count))] = choose<std::string>({"L1", "L2", "L3"});
        m_targets.clear();
        for (const std::string& l : labels)
            if (!l.empty()) m_targets.push_back(l);
        // The X value is fixed at export in list order, where a run takes the
        // last one set: only a list that sets it before anything else, and
        // never again, sends the same X on both.
        const bool setsX = pick(2) == 0;
        for (int i = 0; i < count; ++i) {
            if (i == 0 && setsX)
                b.xvalue(choose<std::string>({"1", "ab", "!41", "![00d:A]"}));
            else
                line(b);
            // The label is set after the line is added, so the X line can carry one too.
            b.doc.runList.back().label = labels[static_cast<std::size_t>(i)];
        }
        Case c{std::move(b.doc), {}};
        const int rules = pick(4);
        for (int i = 0; i < rules; ++i)
            c.rules.push_back({choose<std::string>({"\x1B\x40", "Hi", "\x03", "A", std::string(1, '\0'), "On"}),
                               choose<std::string>({"O", "K", "OK", "\r", "x"})});
        return c;
    }

private:
    // Gives a value from 0 to n - 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    template <typename T>
    T choose(std::initializer_list<T> v) {
        return *(v.begin() + pick(static_cast<int>(v.size())));
    }
    // Needs m_targets to be non-empty, which next() guarantees.
    std::string label() { return m_targets[static_cast<std::size_t>(pick(static_cast<int>(m_targets.size())))]; }
    // A wait whose label no line has goes to line 0 on both sides.
    std::string waitLabel() { return pick(5) == 0 ? "L9" : label(); }
    char variable() { return static_cast<char>('A' + pick(4)); }
    std::string small() { return std::to_string(pick(12)); }

    // Fourteen outcomes: 13 and any other value fall to Choice or Show X. Some values, such as
    // "70000", "256", "junk" or "", fall outside a word or byte. Compare sets aside a list that
    // the compiler or the PC run refuses, instead of counting it as a failure.
    void line(ListBuilder& b) {
        switch (pick(14)) {
        case 0: b.set(variable(), small()); break;
        case 1: b.set(variable(), "", std::string(1, "+-*/"[pick(4)]) + std::to_string(1 + pick(3))); break;
        case 2: b.set(variable(), small(), "+" + small()); break;
        case 3: b.delay(std::to_string(pick(30))); break;
        case 4: b.jump(label()); break;
        case 5:
            b.jumpIf(label(),
                     std::string(1, variable()) + choose<std::string>({"<", ">", "<=", ">=", "<>", "!="}) + small());
            break;
        case 6:
            b.wait(pick(2) == 0, {ListBuilder::WaitGroup(choose<std::string>({"O", "K", "!0D", "x"}), false,
                                                         pick(2) == 0, waitLabel())});
            break;
        case 7: b.set(variable(), "", "*" + small()); break;
        case 8: b.line(test::kInit); break;
        case 9:
            b.text(choose<std::string>(
                {"Hi", "A!0DB", "![000d:A]", "v=![X:B];", "![00d:C]!0A", "#065", "On", "![0000X:D]", "![0d:B]"}));
            break;
        case 10: b.byte(choose<std::string>({"0", "65", "255", "256", "A", "B", "&h41", "", "x"})); break;
        case 11: {
            RunLine& l = b.add(choose({kWordLH, kWordHL}));
            l.params[0].setProp(3, Prop(word()));
            break;
        }
        case 12: {
            RunLine& l = b.add(kPair);
            l.params[0].setProp(3, Prop(choose<std::string>({"3", "C", "300"})));
            l.params[1].setProp(3, Prop(word()));
            break;
        }
        default: {
            RunLine& l = b.add(choose({kChoice, kShowX}));
            // Slot 8 of the Choice parameter takes the index 0, 1 or 2 of the chosen option.
            if (l.code == kChoice) l.params[0].setProp(8, Prop(pick(3)));
            break;
        }
        }
    }
    std::string word() { return choose<std::string>({"0", "300", "65535", "70000", "A", "B", "", "junk", "&hFFFF"}); }

    std::mt19937 m_rng;
    std::vector<std::string> m_targets;
};

// The PC's side: a run through the run controller, with the module's replies
// put into the receive rings as soon as the bytes that earn them are sent.
class PcRun : public Host, public RunObserver {
public:
    // Finished is the default; halt or showErrorList replaces it.
    enum class End { Finished, Stalled, Budget, Failed, Invalid, OutOfRange };

    PcRun(Session& session, std::vector<ReplyRule> rules) : m_s(session), m_module(std::move(rules)) {}

    // m_control points at a stack object, so it is valid only while control.run() is calling back
    // into this object.
    End run() {
        RunController control(m_s, *this, *this);
        m_control = &control;
        control.run();
        return m_end;
    }
    std::string sent;

    // Only bytes sent to the run list count. The module's reply goes into both receive rings at
    // once, so a later wait already sees it.
    void sendToSection(const std::string& bytes, Section section) override {
        if (section != Section::Runlist) return;
        sent += bytes;
        const std::string reply = m_module.receive(bytes);
        m_s.ScriptRxRing.put(reply);
        m_s.MonitorRxRing.put(reply);
        // Ends a list that loops for ever as Budget, which Compare treats as a cut-off prefix.
        if (sent.size() > kByteBudget) halt(End::Budget);
    }
    // Delays pass at once; a wait that goes round this often will never be answered.
    void processEvents() override {
        m_tick += 1000;
        // Each call moves the fake clock on by one second, so delays end at once. More than 50
        // calls without a line being executed means a wait is never answered.
        if (++m_rounds > 50) halt(End::Stalled);
    }
    std::int64_t tickMs() override { return m_tick; }
    void showMessage(const std::string&) override {}
    void lineFailed() override { halt(End::Failed); }
    void showErrorList(const ErrorList&) override { m_end = End::Invalid; }
    // Every variable must stay a whole number in signed 16-bit range; for example, 2.5 or 32768
    // halts with OutOfRange.
    void lineExecuted(int, int) override {
        m_rounds = 0;
        for (double v : m_s.Variables)
            if (v != std::floor(v) || v < -32768 || v > 32767) halt(End::OutOfRange);
        if (++m_lines >= kLineBudget) halt(End::Budget);
    }

private:
    void halt(End why) {
        // The first reason wins; later halts only ask the controller to stop again.
        if (m_end == End::Finished) m_end = why;
        m_control->stop();
    }

    Session& m_s;
    ModuleResponder m_module;
    RunController* m_control = nullptr;
    End m_end = End::Finished;
    std::int64_t m_tick = 0;
    int m_rounds = 0;
    int m_lines = 0;
};

struct Outcome {
    enum class Verdict { Same, Differs, OutsideTheSubset } verdict = Verdict::Same;
    std::string pc;
    std::string controller;
    std::string why;
};

// First compiles with the text-file limit and sets aside a list that fails. Then it runs the list
// on the PC and records what it sends. Finally it steps the machine on the compiled program,
// feeding each output to a responder with the same rules and passing its replies straight back.
Outcome Compare(const Case& c) {
    Outcome o;
    // Compiling uses a session of its own, apart from the one the PC run starts with.
    Session compileSession;
    compileSession.doc = c.doc;
    const CompileResult compiled = CompileProgram(compileSession.doc, compileSession, kTextFileLimit);
    if (!compiled.ok()) return {Outcome::Verdict::OutsideTheSubset, {}, {}, compiled.message()};

    Session session;
    session.doc = c.doc;
    PcRun pc(session, c.rules);
    const PcRun::End pcEnd = pc.run();
    // Invalid, OutOfRange and Failed all mean the list is outside what both sides can do, so it is
    // not compared.
    if (pcEnd == PcRun::End::Invalid || pcEnd == PcRun::End::OutOfRange || pcEnd == PcRun::End::Failed)
        return {Outcome::Verdict::OutsideTheSubset, {}, {}, "the PC run left the subset"};
    o.pc = pc.sent;

    ZeldorMachine machine;
    ModuleResponder module(c.rules);
    machine.start(compiled.program);
    // Budget stays the result if the loop runs out of steps or bytes without a natural end.
    enum class CtrlEnd { Finished, Stalled, Budget, Fault } ctrlEnd = CtrlEnd::Budget;
    // The byte cap matches PcRun's, so both sides are cut at the same length.
    for (int i = 0; i < kItemBudget && o.controller.size() <= kByteBudget; ++i) {
        const ZeldorMachine::Step s = machine.step();
        if (s.kind == ZeldorMachine::StepKind::Output) {
            o.controller += s.bytes;
            machine.receive(module.receive(s.bytes));
            continue;
        }
        if (s.kind == ZeldorMachine::StepKind::End) ctrlEnd = CtrlEnd::Finished;
        if (s.kind == ZeldorMachine::StepKind::Wait) ctrlEnd = CtrlEnd::Stalled;
        if (s.kind == ZeldorMachine::StepKind::Fault) {
            o.why = "the controller faulted: " + s.fault;
            ctrlEnd = CtrlEnd::Fault;
        }
        if (s.kind == ZeldorMachine::StepKind::End || s.kind == ZeldorMachine::StepKind::Wait ||
            s.kind == ZeldorMachine::StepKind::Fault)
            break;
    }

    // Example: the PC is cut at 3001 bytes, while the controller ends after sending "AB". If the
    // PC's bytes begin with "AB", the prefix check passes. The controller did not get cut, yet it
    // is the shorter side, so the list differs.
    const bool pcCut = pcEnd == PcRun::End::Budget;
    const bool ctrlCut = ctrlEnd == CtrlEnd::Budget;
    if (ctrlEnd == CtrlEnd::Fault) {
        o.verdict = Outcome::Verdict::Differs;
    } else if (pcCut || ctrlCut) {
        // One side was cut off: the shorter must begin the longer, and a side
        // that came to its end must not be the shorter one of a cut pair.
        const std::size_t n = std::min(o.pc.size(), o.controller.size());
        if (o.pc.compare(0, n, o.controller, 0, n) != 0) o.verdict = Outcome::Verdict::Differs;
        if (!pcCut && o.pc.size() < o.controller.size()) o.verdict = Outcome::Verdict::Differs;
        if (!ctrlCut && o.controller.size() < o.pc.size()) o.verdict = Outcome::Verdict::Differs;
    } else {
        if (o.pc != o.controller) o.verdict = Outcome::Verdict::Differs;
        // Both sides must either stall in a wait or come to an end; one of each differs, even with
        // equal bytes.
        if ((pcEnd == PcRun::End::Stalled) != (ctrlEnd == CtrlEnd::Stalled)) {
            o.verdict = Outcome::Verdict::Differs;
            o.why = pcEnd == PcRun::End::Stalled ? "the PC waits for ever, the controller ends"
                                                 : "the controller waits for ever, the PC ends";
        }
    }
    return o;
}

// Each byte goes through HexByte, and the results are joined by single spaces.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += (out.empty() ? "" : " ") + HexByte(static_cast<std::uint8_t>(c));
    return out;
}

std::string Describe(const Case& c) {
    std::ostringstream out;
    for (std::size_t i = 0; i < c.doc.runList.size(); ++i) {
        const RunLine& l = c.doc.runList[i];
        // commandIndex is used as a direct index into the library.
        const CommandDef& cmd = c.doc.library[static_cast<std::size_t>(l.commandIndex)];
        out << "  " << i + 1 << (l.label.empty() ? "" : " [" + l.label + "]") << " " << cmd.name << " (" << l.code
            << ")";
        for (const ParamDef& p : l.params) {
            std::string value;
            switch (p.type) {
            case ParamType::DD: value = "#" + p.propText(p.ddChosenSlot()); break;
            case ParamType::TB: value = "\"" + p.propText(4) + "\""; break;
            default: value = "\"" + p.propText(3) + "\""; break;
            }
            // Empty quoted values are left out of the description.
            if (value != "\"\"") out << " " << value;
        }
        out << '\n';
    }
    for (const ReplyRule& r : c.rules) out << "  module: after " << Hex(r.after) << " sends " << Hex(r.send) << '\n';
    return out.str();
}

// Drops lines and rules one at a time while the case still fails.
Case Shrink(Case c) {
    // Passes repeat until no single removal keeps the case failing. Each success restarts from
    // index 0, so at the end every remaining line and rule is needed for the failure. A removal
    // that makes the list outside the subset or the same is not taken.
    for (bool smaller = true; smaller;) {
        smaller = false;
        // Indices cover the run lines first, then the reply rules.
        for (std::size_t i = 0; i < c.doc.runList.size() + c.rules.size(); ++i) {
            Case t = c;
            if (i < c.doc.runList.size())
                t.doc.runList.erase(t.doc.runList.begin() + static_cast<std::ptrdiff_t>(i));
            else
                t.rules.erase(t.rules.begin() + static_cast<std::ptrdiff_t>(i - c.doc.runList.size()));
            if (Compare(t).verdict == Outcome::Verdict::Differs) {
                c = std::move(t);
                smaller = true;
                break;
            }
        }
    }
    return c;
}

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    // An unset or empty variable gives the fallback; text that strtoul cannot read gives 0.
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

}  // namespace

class DifferentialPropertyTest : public QObject {
    Q_OBJECT

private slots:
    void aPcRunAndTheControllerSendTheSameBytes() {
        const unsigned seed = EnvNumber("KV3_PROPERTY_SEED", 13013);
        const unsigned cases = EnvNumber("KV3_PROPERTY_CASES", 400);
        unsigned compared = 0;
        unsigned ended = 0;
        for (unsigned k = 0; k < cases; ++k) {
            // Each case has its own seed, seed + k, so the reported seed with KV3_PROPERTY_CASES=1
            // reproduces that one case.
            Generator g(seed + k);
            const Case c = g.next();
            const Outcome o = Compare(c);
            if (o.verdict == Outcome::Verdict::OutsideTheSubset) continue;
            ++compared;
            if (!o.pc.empty()) ++ended;
            if (o.verdict == Outcome::Verdict::Same) continue;
            // Compare runs again on the shrunk list, so the report shows that list's bytes.
            const Case smallest = Shrink(c);
            const Outcome s = Compare(smallest);
            const std::string report =
                "seed " + std::to_string(seed + k) + " (KV3_PROPERTY_SEED=" + std::to_string(seed + k) +
                " KV3_PROPERTY_CASES=1)\nsmallest failing list:\n" + Describe(smallest) + "PC sends         " +
                Hex(s.pc) + "\ncontroller sends " + Hex(s.controller) + (s.why.empty() ? "" : "\n" + s.why);
            QFAIL(report.c_str());
        }
        // The generator must stay mostly inside the subset, or the property says little.
        qInfo("%u of %u generated lists compared, %u of them sent bytes", compared, cases, ended);
        // At least half the generated lists must have been compared, or the test fails.
        QVERIFY2(compared >= cases / 2, "too few generated lists were inside the subset");
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::DifferentialPropertyTest)
#include "differential_property_test.moc"
