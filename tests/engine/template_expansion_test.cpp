/*
 * Checks how ExpandTemplate turns a template into bytes: plain characters pass through, !hh gives
 * one byte, #n inserts parameter n of the session's current run line encoded by its type, and !?
 * markers follow their own rules. A value-parameterized fixture takes TemplateCase rows from three
 * tables. It puts each row's params, 26 variables and XValue on a fresh Session and compares the
 * result as space-separated hex pairs. Plain tests cover the per-call last value, all 256 byte
 * values, and the helpers NumberTextValue, PlaceholderNumber and FindParam.
 */
#include "engine/template_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/escapes.h"
#include "param_builders.h"

namespace kv3 {
namespace {

using test::Dd;
using test::Fp;
using test::Gb;
using test::Nb;
using test::NumberParam;
using test::Tb;
using test::TextParam;

// Renders each byte as HexByte's two digits with single spaces between, so an empty result gives
// "" and expected strings read like "1F 24".
std::string Hex(const std::string& s) {
    std::string out;
    for (char c : s) out += (out.empty() ? "" : " ") + HexByte(static_cast<std::uint8_t>(c));
    return out;
}

struct TemplateCase {
    const char* name;
    std::string hexTemplate;
    std::vector<ParamDef> params;
    std::string expectedHex;
    std::array<double, 26> vars;
    std::string xValue;
};

// vars and xValue default to all zero and empty, so rows that name no variable read 0.
TemplateCase T(const char* name, std::string hexTemplate, std::vector<ParamDef> params, std::string expectedHex,
               std::array<double, 26> vars = {}, std::string xValue = {}) {
    return {name, std::move(hexTemplate), std::move(params), std::move(expectedHex), vars, std::move(xValue)};
}

// Sets only variable A, index 0, and leaves the other 25 at zero.
std::array<double, 26> VarA(double a) {
    std::array<double, 26> v{};
    v[0] = a;
    return v;
}

class ExpandTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ExpandTemplateTest, SendsTheBytes) {
    const TemplateCase& c = GetParam();
    Session session;
    // Each row gets its own Session, so nothing carries between rows.
    session.CurrentRunLine.params = c.params;
    session.Variables = c.vars;
    session.XValue = c.xValue;
    EXPECT_EQ(Hex(ExpandTemplate(c.hexTemplate, session.doc, session)), c.expectedHex)
        << "template: [" << c.hexTemplate << "]";
}

const std::vector<std::pair<std::string, std::string>> kOffOn = {{"Off", "!00"}, {"On", "!01"}};

// 300 is 0x012C: NBLH sends the low byte first (2C 01) and NBHL the high byte first, so 16 gives
// 00 10. The text "Hi!0D#010" uses ! for hex and # for decimal escapes, giving 48 69 0D 0A.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ExpandTemplateTest,
    ::testing::Values(T("Position", "!1F!24#1#2",
                        {NumberParam(1, ParamType::NBLH, "300"), NumberParam(2, ParamType::NBHL, "16")},
                        "1F 24 2C 01 00 10"),
                      T("PositionHexValue", "!1F!24#1#2",
                        {NumberParam(1, ParamType::NBLH, "&h12C"), NumberParam(2, ParamType::NBHL, "16")},
                        "1F 24 2C 01 00 10"),
                      T("DropDown", "!1B!52#1!0D", {Dd(1, kOffOn, 1)}, "1B 52 01 0D"),
                      T("Text", "!02#1!03", {Tb(1, "!", "#", "Hi!0D#010")}, "02 48 69 0D 0A 03")),
    [](const auto& info) { return std::string(info.param.name); });

// Placeholder A is parameter 10 and Z is 35, while lower case numbers nothing. #X sends the XValue
// text through the escapes ("!41#066" gives 41 42) rather than parameter 33. A missing or file
// parameter sends nothing but keeps the text around it. An unclosed marker ends the output, so
// "12!?B1 34" sends only 31 32.
INSTANTIATE_TEST_SUITE_P(TemplateSyntax, ExpandTemplateTest,
                         ::testing::Values(T("Empty", "", {Nb(1, "5")}, ""), T("LoneHash", "#", {Nb(1, "5")}, ""),
                                           T("TrailingHash", "A#", {}, "41"),
                                           T("LettersAreBytes", "AB 1", {}, "41 42 20 31"),
                                           T("DoubleHashIsItselfThenPlaceholder", "##1", {Nb(1, "5")}, "23 05"),
                                           T("BangWithoutHexPair", "!4G!", {}, "21 34 47 21"),
                                           T("HexCase", "!ff!Ab", {}, "FF AB"),
                                           T("MissingParameter", "a#5b", {Nb(1, "5")}, "61 62"),
                                           T("LetterNumber", "#A#Z", {Nb(10, "1"), Nb(35, "2")}, "01 02"),
                                           T("LowerCaseIsNotALetterNumber", "#a", {Nb(10, "1")}, ""),
                                           T("FirstOfTwoWithTheSameNumber", "#1", {Nb(1, "7"), Nb(1, "9")}, "07"),
                                           T("FileParameterSendsNothing", "<#1>", {Fp(1, "/tmp/x.bmp")}, "3C 3E"),
                                           T("XValue", "#X.", {Nb(33, "9")}, "41 42 2E", {}, "!41#066"),
                                           T("BrokenXValueSendsNothing", "<#X>", {}, "3C 3E", {}, "#999"),
                                           T("BitmapMarkerConsumesNextChar", "!?B1!?!0A", {}, "30 41"),
                                           T("OtherMarkerInsertsNothing", "1!?Q#1!?;2", {Nb(1, "5")}, "31 32"),
                                           T("UnclosedMarkerEndsOutput", "12!?B1 34", {}, "31 32"),
                                           T("MarkerAtTheVeryEnd", "1!?B1!?", {}, "31")),
                         [](const auto& info) { return std::string(info.param.name); });

// A variable is rounded half to even (2.5 gives 02, 3.5 gives 04), and text after the letter is
// ignored. A one-byte value that is out of range, fractional or signed sends nothing, as the lone
// "." after it shows. 70000 is 0x11170, so NBLH sends 70 and drops the high part. "&x12" has no
// value and repeats the line's last two-byte value, so 300 comes back high byte first as 01 2C. An
// NB value is never repeated this way.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ExpandTemplateTest,
    ::testing::Values(
        T("NbVariableHalfEvenDown", "#1", {Nb(1, "A")}, "02", VarA(2.5)),
        T("NbVariableHalfEvenUp", "#1", {Nb(1, "A")}, "04", VarA(3.5)),
        T("NbVariableRestIgnored", "#1", {Nb(1, "Axyz")}, "07", VarA(7)),
        T("NbVariableOutOfRange", "#1", {Nb(1, "A")}, "", VarA(256)), T("NbFraction", "#1.", {Nb(1, "1.5")}, "2E"),
        T("NbNegative", "#1.", {Nb(1, "-3")}, "2E"), T("NbEmpty", "#1", {Nb(1, "")}, "00"),
        T("NbAbove255", "#1.", {Nb(1, "256")}, "2E"), T("NbBinary", "#1", {Nb(1, "&B11")}, "03"),
        T("NblhEmpty", "#1", {NumberParam(1, ParamType::NBLH, "")}, "00 00"),
        T("NbhlHexLower", "#1", {NumberParam(1, ParamType::NBHL, "&hff")}, "00 FF"),
        T("NbhlBinary", "#1", {NumberParam(1, ParamType::NBHL, "&b101")}, "00 05"),
        T("NbhlNoValueWithoutEarlierValue", "#1", {NumberParam(1, ParamType::NBHL, "&x12")}, "00 00"),
        T("NoValueRepeatsTheLastOfTheLine", "#1#2",
          {NumberParam(1, ParamType::NBLH, "300"), NumberParam(2, ParamType::NBHL, "&x12")}, "2C 01 01 2C"),
        T("NbDoesNotSetTheLastValue", "#1#2", {Nb(1, "9"), NumberParam(2, ParamType::NBLH, "-")}, "09 00 00"),
        T("Nblh70000KeepsLowByteOnly", "#1", {NumberParam(1, ParamType::NBLH, "70000")}, "70"),
        // Digit runs beyond 32 bits send the value's bytes, each dropped on
        // its own: the high byte is far out of range, the low one goes.
        T("NblhDigitRunBeyond32Bits", "<#1>", {NumberParam(1, ParamType::NBLH, "4294967551")}, "3C FF 3E"),
        T("NbhlDigitRunJustBeyond31Bits", "<#1>", {NumberParam(1, ParamType::NBHL, "2147483649")}, "3C 01 3E"),
        T("NblhDigitRunOfThirtyDigits", "<#1>", {NumberParam(1, ParamType::NBLH, "123456789012345678901234567890")},
          "3C D2 3E"),
        T("NoValueAfterALongDigitRunRepeatsItsByte", "#1#2#3",
          {NumberParam(1, ParamType::NBLH, "300"), NumberParam(2, ParamType::NBHL, "4294967551"),
           NumberParam(3, ParamType::NBLH, "-")},
          "2C 01 FF FF"),
        T("NbhlMinusOneKeepsHighZero", "#1", {NumberParam(1, ParamType::NBHL, "A")}, "00", VarA(-1)),
        T("NblhMinus300SendsNothing", "<#1>", {NumberParam(1, ParamType::NBLH, "A")}, "3C 3E", VarA(-300)),
        T("NblhVariableBeyond32BitsSendsNothing", "<#1#2>",
          {NumberParam(1, ParamType::NBLH, "A"), NumberParam(2, ParamType::NBHL, "-")}, "3C 00 00 3E", VarA(1e12)),
        T("NbhlVariableBelow32BitsSendsNothing", "<#1>", {NumberParam(1, ParamType::NBHL, "A")}, "3C 3E", VarA(-1e12)),
        T("DdWithEscapedDecimal", "#1", {Dd(1, {{"x", "#065!42"}}, 0)}, "41 42"),
        T("DdChoiceOutOfRange", "<#1>", {Dd(1, kOffOn, 2)}, "3C 3E"),
        T("DdNegativeChoice", "<#1>", {Dd(1, kOffOn, -1)}, "3C 3E"),
        T("DdEmbeddedData", "#1", {Dd(1, {{"x", "![c A]"}}, 0)}, "05", VarA(5)),
        T("TbEscapesOff", "#1", {Tb(1, "", "", "!41#065")}, "21 34 31 23 30 36 35"),
        T("TbOwnEscapes", "#1", {Tb(1, "$", "%", "$41%066!")}, "41 42 21"),
        T("TbFailureDropsOnlyThatParameter", "a#1b", {Tb(1, "!", "#", "ok#999")}, "61 62"),
        T("MbLinesJoined", "#1", {TextParam(1, ParamType::MB, "!", "#", "ab\r\ncd!21")}, "61 62 0D 0A 63 64 21"),
        T("GbHorizontal", "#1", {Gb(1, 12, 3, "H", {1, 2, 3, 4, 5, 6, 7, 8})}, "01 02 03 04 05 06"),
        T("GbVertical", "#1", {Gb(1, 12, 3, "v", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
          "01 02 03 04 05 06 07 08 09 0A 0B 0C"),
        T("GbCompact", "#1", {Gb(1, 12, 3, "C", {1, 2, 3, 4, 5, 6})}, "01 02 03 04 05"),
        T("GbOtherLetter", "<#1>", {Gb(1, 12, 3, "Q", {1, 2})}, "3C 3E"),
        T("GbShortStore", "#1", {Gb(1, 8, 8, "H", {255, 0})}, "FF 00"),
        T("GbValueOutOfRangeDropped", "#1", {Gb(1, 8, 3, "H", {1, 300, 3})}, "01 03")),
    [](const auto& info) { return std::string(info.param.name); });

// A type value outside the enumerators sends nothing for its placeholder, leaving "<>".
TEST(ExpandTemplate, UnknownTypeSendsNothing) {
    Session session;
    ParamDef odd = Nb(1, "5");
    odd.type = static_cast<ParamType>(42);
    session.CurrentRunLine.params = {odd};
    EXPECT_EQ(ExpandTemplate("<#1>", session.doc, session), "<>");
}

// The first call repeats 300 for "?", giving 2C 01 twice. The second call has no earlier value and
// sends 00 00, so the last value lasts one call only.
TEST(ExpandTemplate, LastValueLivesForOneCall) {
    Session session;
    session.CurrentRunLine.params = {NumberParam(1, ParamType::NBLH, "300"), NumberParam(2, ParamType::NBLH, "?")};
    EXPECT_EQ(Hex(ExpandTemplate("#1#2", session.doc, session)), "2C 01 2C 01");
    EXPECT_EQ(Hex(ExpandTemplate("#2", session.doc, session)), "00 00");
}

TEST(ExpandTemplate, EveryByteValueAsHexPairAndAsItself) {
    Session session;
    // '!' and '#' start escapes and placeholders, so only they are skipped in the pass-through
    // check. Every value, 0 included, survives the hex-pair route.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(ExpandTemplate("!" + HexByte(static_cast<std::uint8_t>(b)), session.doc, session), byte) << b;
        if (b != '!' && b != '#') {
            EXPECT_EQ(ExpandTemplate(byte, session.doc, session), byte) << b;
        }
    }
}

TEST(ExpandTemplate, EveryByteValueThroughANumberParameter) {
    Session session;
    // The decimal texts "0" to "255" each give exactly their own byte through an NB parameter.
    for (int b = 0; b < 256; ++b) {
        session.CurrentRunLine.params = {Nb(1, std::to_string(b))};
        EXPECT_EQ(ExpandTemplate("#1", session.doc, session), std::string(1, static_cast<char>(b))) << b;
    }
}

struct NumberCase {
    std::string text;
    std::optional<std::int32_t> expected;
};

// "A" reads variable A, 2.5, as 2, and "Z" reads 1e12 capped at 2147483647. &h and &b take hex and
// binary in either case. "&hFFFFFFFF" wraps to -1 in 32 bits, and "&h" alone is 0. Signs, spaces,
// decimals, other prefixes, lower-case letters and 2147483648 give no value.
TEST(NumberTextValue, ReadsTheNotations) {
    std::array<double, 26> vars{};
    vars[0] = 2.5;
    vars[25] = 1e12;
    const NumberCase cases[] = {
        {"", 0},
        {"0", 0},
        {"123", 123},
        {"007", 7},
        {"A", 2},
        {"Abc", 2},
        {"Z", 2147483647},
        {"&h12C", 300},
        {"&HFF", 255},
        {"&hFFFFFFFF", -1},
        {"&b101", 5},
        {"&B1x1", 5},
        {"&h", 0},
        {"&x12", std::nullopt},
        {"&", std::nullopt},
        {"1.5", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {" 3", std::nullopt},
        {"a", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(NumberTextValue(c.text, vars), c.expected) << "[" << c.text << "]";
}

// Digits and capital letters map to 1 to 9 and 10 to 35. '0' gives -7 and 'a' gives 42, both
// outside that range.
TEST(PlaceholderNumber, DigitsAndLetters) {
    EXPECT_EQ(PlaceholderNumber('1'), 1);
    EXPECT_EQ(PlaceholderNumber('9'), 9);
    EXPECT_EQ(PlaceholderNumber('A'), 10);
    EXPECT_EQ(PlaceholderNumber('Z'), 35);
    EXPECT_EQ(PlaceholderNumber('0'), -7);
    EXPECT_EQ(PlaceholderNumber('a'), 42);
}

// With two parameters numbered 3, the result is the address of the first one in the vector. A
// number with no parameter gives nullptr.
TEST(FindParam, FirstInstanceOrNone) {
    RunLine line;
    line.params = {Nb(2, "1"), Nb(3, "2"), Nb(3, "3")};
    ASSERT_NE(FindParam(line, 3), nullptr);
    EXPECT_EQ(FindParam(line, 3), &line.params[1]);
    EXPECT_EQ(FindParam(line, 1), nullptr);
}

}  // namespace
}  // namespace kv3
