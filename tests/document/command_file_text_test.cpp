/*
 * Unit tests for the text helpers the command-file code uses. They cover trimming leading spaces,
 * swapping commas for byte 0xFF and back, deciding whether a whole text is one number, writing
 * labels, and escaping multi-line texts into comma fields.
 */
#include <gtest/gtest.h>
#include "../case_name.h"

#include "document/command_file_text.h"

namespace kv3 {
namespace {

TEST(CommandFileText, TrimLeadingSpacesKeepsTheLastCharacter) {
    EXPECT_EQ(TrimLeadingSpaces("  Reset"), "Reset");
    // A text of only spaces keeps its last space rather than becoming empty.
    EXPECT_EQ(TrimLeadingSpaces("   "), " ");
    EXPECT_EQ(TrimLeadingSpaces(""), "");
    EXPECT_EQ(TrimLeadingSpaces("\tTab"), "\tTab") << "only spaces are removed";
    EXPECT_EQ(TrimLeadingSpaces("a b "), "a b ");
}

TEST(CommandFileText, CommasAndCode255AreInverse) {
    const std::string text = "a,b,,c";
    // Each comma becomes one 0xFF byte, so two adjacent commas become two bytes and no field
    // boundary is left inside the text.
    EXPECT_EQ(ProtectCommas(text),
              "a\xFF"
              "b\xFF\xFF"
              "c");
    EXPECT_EQ(RestoreCommas(ProtectCommas(text)), text);
}

struct NumberCase {
    const char* text;
    bool number;
};

class IsNumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(IsNumberTextTest, WholeTextIsOneNumber) {
    EXPECT_EQ(IsNumberText(GetParam().text), GetParam().number) << GetParam().text;
}

// Accepted: spaces around or between digits, a leading sign or dot, &H hexadecimal, &o octal and D
// as the exponent letter. Refused: an 8 in octal, a bare prefix or sign, a dangling exponent,
// trailing letters and a second dot.
INSTANTIATE_TEST_SUITE_P(Cases, IsNumberTextTest,
                         ::testing::Values(NumberCase{"12", true}, NumberCase{" -3.5e2 ", true},
                                           NumberCase{"&H1F", true}, NumberCase{"&o17", true},
                                           NumberCase{"&o18", false}, NumberCase{"&H", false},
                                           NumberCase{"1 000", true}, NumberCase{".5", true}, NumberCase{"+7", true},
                                           NumberCase{"2D3", true}, NumberCase{"3e", false}, NumberCase{"12a", false},
                                           NumberCase{"", false}, NumberCase{"-", false}, NumberCase{"A", false},
                                           NumberCase{"1.2.3", false}),
                         kv3::test::NamedBy<&NumberCase::text>());

struct LabelCase {
    const char* label;
    const char* written;
};

class LabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelTest, WrittenFormReadsBack) {
    EXPECT_EQ(EncodeLabel(GetParam().label), GetParam().written);
    EXPECT_EQ(DecodeLabel(GetParam().written), GetParam().label);
}

// A label whose text begins with a digit, after any leading spaces, gets one more leading space,
// so "1ST" is written " 1ST" and " 2" as "  2"; " X" and plain words stay as they are, and commas
// become 0xFF.
INSTANTIATE_TEST_SUITE_P(Cases, LabelTest,
                         ::testing::Values(LabelCase{"LOOP", "LOOP"}, LabelCase{"1ST", " 1ST"}, LabelCase{" 2", "  2"},
                                           LabelCase{" X", " X"},
                                           LabelCase{"a,b",
                                                     "a\xFF"
                                                     "b"},
                                           LabelCase{"", ""}),
                         kv3::test::NamedBy<&LabelCase::label>());

TEST(CommandFileText, MultiLineFieldsEscapeEverythingThatWouldBreakALine) {
    std::string out;
    AppendMultiLineFields(out, "a,b\r\nc\rd\ne\xFF");
    // Traced: the fields open with a comma and =2, the count of CR LF separated lines; a comma
    // inside a line becomes 0xFF, a lone CR becomes 0xFE r, a lone LF 0xFE n and a literal 0xFF
    // becomes 0xFE f, so no output byte can end a line or split a field.
    EXPECT_EQ(out,
              ",=2,a\xFF"
              "b,c\xFErd\xFEne\xFE"
              "f");
    EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kv3
