/*
 * Runs property checks on CompileProgram over seeded random run lists. Generator builds templates
 * and parameters of each kind, including malformed numbers and escapes. The first test builds
 * lists of 1 to 40 lines mixing labels, jumps, waits, conditions, variable operations, X setters
 * and item-less lines. It decodes the compiled bytes with DecodeProgram and checks three things:
 * each line's offset range holds whole items of the kinds its code allows, every jump target
 * starts an item, and recompiling gives the same bytes. The second test ties each decoded target
 * to the offset of its labelled line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "export/program_compiler.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

using testing::Dd;
using testing::Gb;
using testing::ListBuilder;
using testing::Num;
using testing::Tb;

// Random run lists of every kind the format carries: the first pass's sizes
// must cut the second pass's output exactly at item boundaries, line by line,
// and every jump must land on the first item of its line.
class Generator {
public:
    // A fixed seed per run makes any failure reproducible from the seed shown by SCOPED_TRACE.
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Returns a value in 0 to n-1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // The vector must not be empty, since the index comes from pick over its size.
    template <typename T>
    const T& choose(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
    }

    // Mixes valid decimal, &h hex and &b binary values with out-of-range numbers, variable
    // letters, a word, a fraction, a sign and malformed prefixes, so each number path in the
    // compiler is reached.
    std::string numberText() {
        return choose<std::string>({"", "0", "7", "255", "256", "300", "70000", "C", "Zed", "&h2C", "&HFFFF", "&b101",
                                    "&x1", "1.5", "-3", "abc"});
    }

    // Chooses among seven parameter kinds, each bound to the given placeholder number. The
    // dropdown's third choice carries embedded variable data. The graphic gets a random size, one
    // of four orientation letters and 60 copies of one random byte.
    ParamDef param(int number) {
        switch (pick(7)) {
        case 0: return Num(ParamType::NB, numberText(), number);
        case 1: return Num(ParamType::NBLH, numberText(), number);
        case 2: return Num(ParamType::NBHL, numberText(), number);
        case 3: return Dd("Level", {{"Off", "!00"}, {"On", "!01"}, {"Text", "Hi ![00d:T]"}}, pick(3), number);
        case 4:
            return Tb("Text", choose<std::string>({"", "Hello", "Temp ![00d:T]!0D", "#065x", "![cZ]", "a![x A]b"}),
                      number);
        case 5:
            return Gb(1 + pick(12), 1 + pick(5), choose<std::string>({"H", "v", "C", "Q"}),
                      std::vector<int>(60, pick(256)), number);
        default: return testing::Fp({}, number);
        }
    }

    // Builds a template from zero to seven random pieces: plain text and stray hashes, valid and
    // invalid hex escapes, placeholders #1 to #3, a marker pair or the unbound #9, and #X. #X is
    // added only once a setter exists, so no line is refused for using X early.
    void device(ListBuilder& b, bool xIsSet) {
        std::vector<ParamDef> params;
        std::string t;
        const int pieces = pick(8);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(6)) {
            case 0: t += choose<std::string>({"A", "BC", " ", "#", "##"}); break;
            case 1: t += choose<std::string>({"!1B", "!0d", "!4G", "!"}); break;
            case 2:
            case 3: {
                const int n = 1 + pick(3);
                t += "#" + std::to_string(n);
                // Only the first use of a number adds a parameter, so a repeated #n reuses it.
                if (std::none_of(params.begin(), params.end(), [&](const ParamDef& p) { return p.number == n; }))
                    params.push_back(param(n));
                break;
            }
            case 4: t += choose<std::string>({"!?x!?y", "#9"}); break;
            default:
                if (xIsSet) t += "#X";
                break;
            }
        }
        b.device(t, params);
    }

private:
    std::mt19937 m_rng;
};

struct Jump {
    int line;
    std::string label;
};

TEST(ProgramProperty, FirstPassSizesCutTheSecondPassAtItemBoundaries) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator g(seed);
        ListBuilder b;
        // The list has 1 to 40 lines, and about one line in three gets the label L followed by its
        // index.
        const int count = 1 + g.pick(40);
        std::vector<std::string> labels;
        for (int i = 0; i < count; ++i) labels.push_back(g.pick(3) == 0 ? "L" + std::to_string(i) : std::string());
        // Every jump needs a target; line 0 always carries one.
        labels[0] = "L0";
        // Only labels that exist become targets, so every generated jump, call, wait and condition
        // refers to a real line.
        std::vector<std::string> targets;
        for (const auto& l : labels)
            if (!l.empty()) targets.push_back(l);

        bool xIsSet = false;
        // Cases keep every value acceptable: assignments fall in 0 to 32767, operations act on B
        // with operands 1 to 999 so a division never meets zero, and comparison values fall in 0
        // to 32767.
        for (int i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            switch (g.pick(10)) {
            case 0: b.setVariable(static_cast<char>('A' + g.pick(26)), std::to_string(g.pick(32768)), ""); break;
            case 1: b.setVariable('B', "", std::string(1, "+-*/"[g.pick(4)]) + std::to_string(1 + g.pick(999))); break;
            case 2: b.delay(std::to_string(g.pick(32768))); break;
            case 3: b.jump(3 + g.pick(2), g.choose(targets)); break;
            case 4:
                // On the last line a wait always gets a label, because an empty label there would
                // point past the last line, which is refused.
                b.wait(g.choose<std::string>({"OK", "!0D", "#065", "x,y"}),
                       last ? g.choose(targets) : g.choose<std::string>({"", g.choose(targets)}), g.pick(2));
                break;
            case 5:
                b.jumpIf(g.choose(targets), std::string(1, static_cast<char>('A' + g.pick(26))) +
                                                g.choose<std::string>({"<", ">", "<=", ">=", "<>", "!="}) +
                                                std::to_string(g.pick(32768)));
                break;
            case 6:
                b.setX(g.pick(3));
                xIsSet = true;
                break;
            case 7: b.add(g.pick(2) == 0 ? 0 : 6); break;
            default: g.device(b, xIsSet); break;
            }
            // Label and enabled flag are set after each line is added. About one line in four is
            // disabled, and disabled lines are still compiled.
            b.session.doc.runList.back().label = labels[static_cast<std::size_t>(i)];
            b.session.doc.runList.back().enabled = g.pick(4) != 0;
        }

        const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_EQ(r.LineOffsets.size(), static_cast<std::size_t>(count));
        // Parses the bytes back into items that carry offset, length, op and target. A parse
        // failure prints the program in hex.
        const auto items = DecodeProgram(r.program);
        ASSERT_TRUE(items.has_value()) << testing::Hex(r.program);
        ASSERT_FALSE(items->empty());
        // The End item must sit on the final byte, so every line's items lie before it.
        EXPECT_EQ(items->back().op, ControllerOp::End);
        EXPECT_EQ(items->back().offset, r.program.size() - 1);

        // These are item start offsets; a line offset or jump target missing from the set would
        // point inside an item.
        std::set<int> boundaries;
        for (const ProgramItem& item : *items) boundaries.insert(static_cast<int>(item.offset));

        const RunList& list = b.session.doc.runList;
        for (int i = 0; i < count; ++i) {
            const int begin = r.LineOffsets[static_cast<std::size_t>(i)];
            // A line ends where the next one begins, and the last line ends at the end byte.
            const int end =
                i + 1 < count ? r.LineOffsets[static_cast<std::size_t>(i) + 1] : static_cast<int>(r.program.size()) - 1;
            ASSERT_TRUE(boundaries.count(begin)) << "line " << i + 1 << " starts inside an item";
            std::vector<ControllerOp> ops;
            // Items that start in a line's range belong to that line and must also end inside it.
            for (const ProgramItem& item : *items)
                if (static_cast<int>(item.offset) >= begin && static_cast<int>(item.offset) < end) {
                    ops.push_back(item.op);
                    EXPECT_LE(static_cast<int>(item.offset + item.length), end) << "line " << i + 1 << " spills over";
                }
            const int code = list[static_cast<std::size_t>(i)].code;
            // Lines with code above 9 may write only literal runs and variable data. Codes 1, 2,
            // 3, 7 and 8 write exactly one item each, and all other codes write none.
            if (code > 9) {
                for (ControllerOp op : ops)
                    EXPECT_TRUE(op == ControllerOp::Literal || op == ControllerOp::VariableData);
            } else if (code == 1 || code == 2 || code == 3 || code == 7 || code == 8) {
                EXPECT_EQ(ops.size(), 1u) << "line " << i + 1;
            } else {
                EXPECT_TRUE(ops.empty()) << "line " << i + 1;
            }
        }
        for (const ProgramItem& item : *items) {
            // A negative target marks an item that has no target.
            if (item.target < 0) continue;
            EXPECT_TRUE(boundaries.count(item.target)) << "jump at " << item.offset << " lands inside an item";
        }

        // The same list compiles to the same bytes again.
        EXPECT_EQ(CompileProgram(b.session.doc, b.session, kTextFileLimit).program, r.program);
    }
}

TEST(ProgramProperty, JumpTargetsAreTheOffsetsOfTheLabelledLines) {
    ListBuilder b;
    b.device("AB", {}, "ONE");
    b.delay("3");
    b.device("#1", {Num(ParamType::NBHL, "C")}, "TWO");
    b.jump(3, "TWO");
    b.jumpIf("ONE", "A<5");
    b.wait("Z", "TWO");
    b.wait("Z", "");
    b.add(0, "END");
    b.jump(3, "END");
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    const auto items = DecodeProgram(r.program);
    ASSERT_TRUE(items.has_value());
    std::vector<int> targets;
    for (const ProgramItem& item : *items)
        if (item.target >= 0) targets.push_back(item.target);
    const auto& o = r.LineOffsets;
    EXPECT_EQ(targets, (std::vector<int>{o[2], o[0], o[2], o[7], o[7]}));
    // END writes nothing, so it shares its offset with the 3-byte jump after it. That jump and the
    // end byte are the last 4 bytes.
    EXPECT_EQ(o[7], r.length() - 4);  // END shares the offset of the jump after it
}

}  // namespace
}  // namespace kv3
