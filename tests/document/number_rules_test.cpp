#include "document/number_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kv3 {
namespace {

struct LeadingCase {
    std::string text;
    double expected;
};

class LeadingNumberTest : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumberTest, ReadsTheNumberAtTheHead) {
    EXPECT_DOUBLE_EQ(LeadingNumber(GetParam().text), GetParam().expected) << "text: [" << GetParam().text << "]";
}

INSTANTIATE_TEST_SUITE_P(Cases, LeadingNumberTest,
                         ::testing::Values(LeadingCase{"12abc", 12}, LeadingCase{"  -2.5e1x", -25},
                                           LeadingCase{"1 000", 1000}, LeadingCase{"&h1F", 31},
                                           LeadingCase{"&H1f", 31}, LeadingCase{"&o17", 15},
                                           LeadingCase{"abc", 0}, LeadingCase{"", 0}, LeadingCase{"+7", 7},
                                           LeadingCase{"1.5.5", 1.5}, LeadingCase{"2D2", 200},
                                           LeadingCase{"3e", 3}, LeadingCase{"3e+", 3}, LeadingCase{"\t\n4", 4},
                                           LeadingCase{"-", 0}, LeadingCase{".5", 0.5}, LeadingCase{"&", 0},
                                           LeadingCase{"&hzz", 0}, LeadingCase{"1e999", 1.7976931348623157e308},
                                           LeadingCase{"-1e-999", 0}));

TEST(HexTextValue, WalksFromTheRight) {
    EXPECT_EQ(HexTextValue("FFE0C0"), 16769216);
    EXPECT_EQ(HexTextValue("1g"), 16);
    EXPECT_EQ(HexTextValue("012C"), 300);
    EXPECT_EQ(HexTextValue("ff"), 255);
    EXPECT_EQ(HexTextValue(""), 0);
    // Longer texts wrap like 32-bit integers instead of trapping.
    EXPECT_EQ(HexTextValue("FFFFFFFF"), -1);
    EXPECT_EQ(HexTextValue("100000000"), 0);
}

TEST(BinaryTextValue, OnlyOnesCount) {
    EXPECT_EQ(BinaryTextValue("101"), 5);
    EXPECT_EQ(BinaryTextValue("1x1"), 5);
    EXPECT_EQ(BinaryTextValue(""), 0);
    EXPECT_EQ(BinaryTextValue("11111111"), 255);
}

TEST(Conversions, SaturateAndRoundHalfToEven) {
    EXPECT_EQ(ToInt16(2.5), 2);
    EXPECT_EQ(ToInt16(3.5), 4);
    EXPECT_EQ(ToInt16(70000), 32767);
    EXPECT_EQ(ToInt16(-70000), -32768);
    EXPECT_EQ(ToInt32(1e20), 2147483647);
    EXPECT_EQ(FormatNumber(12), "12");
    EXPECT_EQ(FormatNumber(-2.5), "-2.5");
    EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.3");
}

// A Qt program takes LC_NUMERIC from the environment; a decimal comma there must
// change neither how "2.5" reads nor how 2.5 is written into a run list field.
TEST(Conversions, IgnoreADecimalCommaLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
    const double read = LeadingNumber("2.5");
    const std::string written = FormatNumber(2.5);
    const std::string large = FormatNumber(1.5e20);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(read, 2.5) << "locale " << comma;
    EXPECT_EQ(written, "2.5");
    EXPECT_EQ(large, "1.5E+20");
}

}  // namespace
}  // namespace kv3
