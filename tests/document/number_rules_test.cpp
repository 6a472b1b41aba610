/*
 * Tests the number rules. LeadingNumber reads the number at the head of a text, and HexTextValue
 * and BinaryTextValue weigh digits from the right. ToInt16 and ToInt32 saturate and round half to
 * even, and FormatNumber writes short decimals. OwnCommaLocale builds a decimal-comma locale in a
 * temporary folder, so one test can show that reading and writing ignore LC_NUMERIC.
 */
#include "document/number_rules.h"

#include <gtest/gtest.h>
#include "../case_name.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// By these cases, leading blanks are skipped and spaces between digits are dropped. &h and &o
// prefixes work in either case, and D serves as an exponent mark. An incomplete exponent is
// ignored, overflow gives the largest double and underflow gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, LeadingNumberTest,
                         ::testing::Values(LeadingCase{"12abc", 12}, LeadingCase{"  -2.5e1x", -25},
                                           LeadingCase{"1 000", 1000}, LeadingCase{"&h1F", 31}, LeadingCase{"&H1f", 31},
                                           LeadingCase{"&o17", 15}, LeadingCase{"abc", 0}, LeadingCase{"", 0},
                                           LeadingCase{"+7", 7}, LeadingCase{"1.5.5", 1.5}, LeadingCase{"2D2", 200},
                                           LeadingCase{"3e", 3}, LeadingCase{"3e+", 3}, LeadingCase{"\t\n4", 4},
                                           LeadingCase{"-", 0}, LeadingCase{".5", 0.5}, LeadingCase{"&", 0},
                                           LeadingCase{"&hzz", 0}, LeadingCase{"1e999", 1.7976931348623157e308},
                                           LeadingCase{"-1e-999", 0}),
                         kv3::test::NamedBy<&LeadingCase::text>());

TEST(HexTextValue, WalksFromTheRight) {
    EXPECT_EQ(HexTextValue("FFE0C0"), 16769216);
    // A character that is not a hex digit counts as 0 but still takes a place: "1g" is 1 * 16 + 0.
    EXPECT_EQ(HexTextValue("1g"), 16);
    EXPECT_EQ(HexTextValue("012C"), 300);
    EXPECT_EQ(HexTextValue("ff"), 255);
    EXPECT_EQ(HexTextValue(""), 0);
    // Longer texts wrap like 32-bit integers instead of trapping.
    EXPECT_EQ(HexTextValue("FFFFFFFF"), -1);
    // Nine digits push the leading 1 to bit 32, which wraps away and leaves 0.
    EXPECT_EQ(HexTextValue("100000000"), 0);
}

TEST(BinaryTextValue, OnlyOnesCount) {
    EXPECT_EQ(BinaryTextValue("101"), 5);
    // Any character other than 1 counts as a zero digit: "1x1" reads as 101, which is 5.
    EXPECT_EQ(BinaryTextValue("1x1"), 5);
    EXPECT_EQ(BinaryTextValue(""), 0);
    EXPECT_EQ(BinaryTextValue("11111111"), 255);
}

TEST(Conversions, SaturateAndRoundHalfToEven) {
    // Half to even: 2.5 goes down to 2 and 3.5 up to 4.
    EXPECT_EQ(ToInt16(2.5), 2);
    EXPECT_EQ(ToInt16(3.5), 4);
    EXPECT_EQ(ToInt16(70000), 32767);
    EXPECT_EQ(ToInt16(-70000), -32768);
    EXPECT_EQ(ToInt32(1e20), 2147483647);
    EXPECT_EQ(FormatNumber(12), "12");
    EXPECT_EQ(FormatNumber(-2.5), "-2.5");
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet it is written as "0.3".
    EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.3");
}

/// A German locale built with localedef into a temporary folder and found
/// through LOCPATH, so the test does not depend on the locales a machine has
/// installed. Empty name when localedef or its sources are absent.
class OwnCommaLocale {
public:
    OwnCommaLocale() {
        char pattern[] = "/tmp/kv3-locale-XXXXXX";
        // A failed mkdtemp leaves name() empty, which the test turns into a failed assertion.
        if (!::mkdtemp(pattern)) return;
        m_dir = pattern;
        const std::string command = "localedef -i de_DE -f ISO-8859-1 '" + m_dir + "/" + kName + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        // The old LOCPATH is kept so the destructor can put it back.
        if (const char* old = std::getenv("LOCPATH")) m_oldLocPath = old;
        ::setenv("LOCPATH", m_dir.c_str(), 1);
        m_name = kName;
    }
    ~OwnCommaLocale() {
        // LOCPATH was changed only when the build succeeded and m_name was set, so only then is it
        // restored or unset.
        if (!m_name.empty()) {
            if (m_oldLocPath)
                ::setenv("LOCPATH", m_oldLocPath->c_str(), 1);
            else
                ::unsetenv("LOCPATH");
        }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    const std::string& name() const { return m_name; }

private:
    static constexpr const char* kName = "de_DE.ISO-8859-1";
    std::string m_dir;
    std::string m_name;
    std::optional<std::string> m_oldLocPath;
};

// A Qt program takes LC_NUMERIC from the environment; a decimal comma there must
// change neither how "2.5" reads nor how 2.5 is written into a run list field.
TEST(Conversions, IgnoreADecimalCommaLocale) {
    if (std::system("command -v localedef >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
        GTEST_SKIP() << "needs localedef and the locale sources (the locales package; scripts/deps.sh installs it)";
    OwnCommaLocale comma;
    ASSERT_FALSE(comma.name().empty()) << "localedef could not build "
                                       << "de_DE.ISO-8859-1";
    // setlocale's returned text may be overwritten by the next call, so it is copied first.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma.name().c_str()), nullptr);
    const std::string point = std::localeconv()->decimal_point;
    const double read = LeadingNumber("2.5");
    const std::string written = FormatNumber(2.5);
    const std::string large = FormatNumber(1.5e20);
    // The locale is restored before any assertion, so a failing check cannot leave the process
    // with a decimal comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_EQ(point, ",");  // the locale is in effect
    EXPECT_EQ(read, 2.5);
    EXPECT_EQ(written, "2.5");
    // Large values are written in exponent form with a point and an upper-case E.
    EXPECT_EQ(large, "1.5E+20");
}

}  // namespace
}  // namespace kv3
