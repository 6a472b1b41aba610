#include <gtest/gtest.h>

#include <functional>

#include "export/program_compiler.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

using testing::ListBuilder;
using testing::Num;

// One table row: the instance name, the step that adds the offending line, the line to be named,
// and a fragment of its reason.
struct RefusalCase {
    const char* name;
    std::function<void(ListBuilder&)> build;
    int line;            // 1-based line named by the refusal
    const char* reason;  // part of the reason
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesTheLineAndExportsNothing) {
    ListBuilder b;
    // The valid first line supplies the label OK that cases jump to, so only the added line can be
    // at fault.
    b.device("AB", {}, "OK");
    GetParam().build(b);
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_EQ(r.status, CompileStatus::Refused) << testing::Hex(r.program);
    EXPECT_TRUE(r.program.empty());
    EXPECT_TRUE(r.LineOffsets.empty());
    ASSERT_EQ(r.refusals.size(), 1u) << r.message();
    EXPECT_EQ(r.refusals[0].line, GetParam().line);
    // The reason need only contain the row's fragment, not equal it.
    EXPECT_NE(r.refusals[0].reason.find(GetParam().reason), std::string::npos) << r.refusals[0].reason;
    EXPECT_NE(r.message().find("Line " + std::to_string(GetParam().line) + ": "), std::string::npos) << r.message();
}

// Comparisons must use <, >, <=, >=, <> or != with the value right after the operator, so = and ==
// are refused, and so is a blank after the operator. Labels match case-sensitively. Operations
// need +, -, * or /. Values, operands and comparison values outside 0 to 32767 are refused, as are
// delays of 60000 or -5, a "rnd" value, division by zero, and a wait with no text, an empty first
// alternative or a variable.
const RefusalCase kRefusals[] = {
    {"EqualsOperator", [](ListBuilder& b) { b.jumpIf("OK", "A=3"); }, 2, "comparison \"=\""},
    {"DoubleEqualsOperator", [](ListBuilder& b) { b.jumpIf("OK", "A==3"); }, 2, "comparison \"==\""},
    {"BlankAfterOperator", [](ListBuilder& b) { b.jumpIf("OK", "A< 3"); }, 2, "comparison \"< \""},
    {"TextAfterTwoCharacterOperator", [](ListBuilder& b) { b.jumpIf("OK", "A>= 5"); }, 2, "comparison \">= \""},
    {"ConditionWithoutOperator", [](ListBuilder& b) { b.jumpIf("OK", "A"); }, 2, "no comparison"},
    {"ConditionOnLowerCaseLetter", [](ListBuilder& b) { b.jumpIf("OK", "a<3"); }, 2, "variable A to Z"},
    {"ConditionalJumpToMissingLabel", [](ListBuilder& b) { b.jumpIf("NOPE", "A<3"); }, 2, "label \"NOPE\""},
    {"JumpToMissingLabel", [](ListBuilder& b) { b.jump(3, "NOPE"); }, 2, "label \"NOPE\""},
    {"JumpIsCaseSensitive", [](ListBuilder& b) { b.jump(3, "ok"); }, 2, "label \"ok\""},
    {"CallToMissingLabel", [](ListBuilder& b) { b.jump(4, "NOPE"); }, 2, "label \"NOPE\""},
    {"OperationWithoutOperator", [](ListBuilder& b) { b.setVariable('A', "", "%2"); }, 2, "+, -, * or /"},
    {"NothingToSet", [](ListBuilder& b) { b.setVariable('A', "", ""); }, 2, "+, -, * or /"},
    {"IncompleteVariableChoice", [](ListBuilder& b) { b.setVariable('A', "1", "").params[0].setProp(4, Prop("")); }, 2,
     "incomplete"},
    {"VariableOutOfRange", [](ListBuilder& b) { b.setVariable('A', "1", "").params[0].setProp(54, Prop(26)); }, 2,
     "no variable"},
    {"RandomValue", [](ListBuilder& b) { b.setVariable('A', "rnd", ""); }, 2, "random"},
    {"DivisionByZero", [](ListBuilder& b) { b.setVariable('A', "", "/0"); }, 2, "division by zero"},
    {"WaitPastTheLastLine", [](ListBuilder& b) { b.wait("K", ""); }, 2, "after the last line"},
    {"WaitWithoutText", [](ListBuilder& b) { b.wait("", "OK"); }, 2, "no text"},
    {"WaitWithEmptyFirstAlternative", [](ListBuilder& b) { b.wait(",K", "OK"); }, 2, "gives no byte"},
    {"WaitWithBadEscape", [](ListBuilder& b) { b.wait("#999", "OK"); }, 2, "malformed escape"},
    {"WaitForAVariable", [](ListBuilder& b) { b.wait("![c A]", "OK"); }, 2, "variable"},
    {"NegativeValue", [](ListBuilder& b) { b.setVariable('A', "-1", ""); }, 2, "-1 is outside 0 to 32767"},
    {"ValueTooLarge", [](ListBuilder& b) { b.setVariable('A', "32768", ""); }, 2, "32768 is outside"},
    {"OperandTooLarge", [](ListBuilder& b) { b.setVariable('A', "", "+40000"); }, 2, "40000 is outside"},
    {"NegativeOperand", [](ListBuilder& b) { b.setVariable('A', "", "--1"); }, 2, "-1 is outside"},
    {"DelayTooLong", [](ListBuilder& b) { b.delay("60000"); }, 2, "delay 60000"},
    {"NegativeDelay", [](ListBuilder& b) { b.delay("-5"); }, 2, "delay -5"},
    {"NegativeComparisonValue", [](ListBuilder& b) { b.jumpIf("OK", "A>=-1"); }, 2, "-1 is outside"},
    {"ComparisonValueTooLarge", [](ListBuilder& b) { b.jumpIf("OK", "A<99999"); }, 2, "99999 is outside"},
    {"XUsedBeforeItsSetterChangesIt",
     [](ListBuilder& b) {
         b.device("#X");
         b.setX(1);
     },
     2, "#X"},
    {"XChoiceOutOfRange", [](ListBuilder& b) { b.setX(1).params[0].setProp(8, Prop(3)); }, 2, "X value choice"},
    {"ProgramBeyondAddressableSize",
     [](ListBuilder& b) {
         b.device(std::string(30000, 'A'));
         b.device(std::string(3000, 'B'));
     },
     3, "32767"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refusals, EveryOffendingLineIsListedInOrder) {
    ListBuilder b;
    b.jump(3, "A1");
    b.delay("5");
    b.jumpIf("B1", "A=1");
    b.setVariable('A', "", "?");
    const CompileResult r = CompileProgram(b.session.doc, b.session, kControllerLimit);
    ASSERT_EQ(r.status, CompileStatus::Refused);
    ASSERT_EQ(r.refusals.size(), 3u);
    EXPECT_EQ(r.refusals[0].line, 1);
    EXPECT_EQ(r.refusals[1].line, 3);
    EXPECT_EQ(r.refusals[2].line, 4);
}

// setX(7) is an out-of-range choice, and the #X line before it is also refused; both first-pass
// refusals come in line order.
TEST(Refusals, FirstPassRefusalsAreListedInLineOrder) {
    ListBuilder b;
    b.device("#X");
    b.setX(7);
    b.setX(1);
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_EQ(r.status, CompileStatus::Refused);
    ASSERT_EQ(r.refusals.size(), 2u);
    EXPECT_EQ(r.refusals[0].line, 1);
    EXPECT_EQ(r.refusals[1].line, 2);
}

// 3 + 32763 line bytes plus the end byte make exactly 32767, which is accepted.
TEST(Refusals, ProgramOfExactlyTheAddressableSizeIsAccepted) {
    ListBuilder b;
    b.device(std::string(32763, 'A'));  // 3 + 32763 lines + end byte = 32767
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.length(), 32767);
}

TEST(Refusals, XBeforeItsSetterNamesOnlyTheLinesBeforeTheFirstSetter) {
    ListBuilder b;
    b.device("#X");
    b.device("Q");
    b.device("!02#X");
    b.setX(2);
    b.device("#X");
    const CompileResult r = CompileProgram(b.session.doc, b.session, kTextFileLimit);
    ASSERT_EQ(r.status, CompileStatus::Refused);
    ASSERT_EQ(r.refusals.size(), 2u);
    EXPECT_EQ(r.refusals[0].line, 1);
    EXPECT_EQ(r.refusals[1].line, 3);
}

}  // namespace
}  // namespace kv3
