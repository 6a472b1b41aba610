/*
 * Tests how escape sequences in text become bytes, by two routes. ExpandEscapes takes the text,
 * the hex-escape and decimal-escape character strings, and 26 letter variables, and returns the
 * final bytes, or nullopt when an escape is malformed. CompileEscapes takes the same text and
 * escape strings but no variables. It returns a stream of literal runs (0x00, then a big-endian
 * 16-bit length, then the bytes) and embedded-value tokens (0x0A, the letter index, a format
 * code). HexPairValue, DecimalTripleValue, PadHex, HexByte and FormatPicture are the helpers that
 * both routes' results depend on.
 */
#include "engine/escapes.h"

#include <gtest/gtest.h>
#include "../case_name.h"

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace kv3 {
namespace {

// Builds a string from integer byte values, so that cases can spell out NUL and high bytes that
// string literals handle badly.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Renders the result as spaced hex bytes, or "<failure>" for nullopt, so a mismatch prints
// readable bytes and a failure never equals any byte string.
std::string Hex(const std::optional<std::string>& s) {
    if (!s) return "<failure>";
    std::string out;
    for (char c : *s) out += HexByte(static_cast<std::uint8_t>(c)) + " ";
    return out;
}

// Letters index the array as letter minus 'A', so only upper-case keys land in range; every letter
// not listed stays 0.
std::array<double, 26> Vars(std::initializer_list<std::pair<char, double>> values) {
    std::array<double, 26> v{};
    for (const auto& [letter, value] : values) v[static_cast<std::size_t>(letter - 'A')] = value;
    return v;
}

// hex and dec hold the escape characters; an empty string turns that escape off, and only a
// string's first character counts (see OnlyFirstCharCounts).
struct ExpandCase {
    const char* name;
    std::string text;
    std::string hex;
    std::string dec;
    std::array<double, 26> vars;
    std::optional<std::string> expected;
};

class ExpandEscapesTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandEscapesTest, GivesTheBytes) {
    const ExpandCase& c = GetParam();
    EXPECT_EQ(Hex(ExpandEscapes(c.text, c.hex, c.dec, c.vars)), Hex(c.expected)) << "text: [" << c.text << "]";
}

// An expected value of nullopt means ExpandEscapes must reject the text.
const std::optional<std::string> kFails = std::nullopt;

// Decimal escapes need a digit right after the escape character; the other two characters count as
// their code minus '0'. So "#1:0" gives 1*100 + 10*10 + 0 = 200, and "#1A5" gives 100 + 17*10 + 5
// = 275, which is over 255 and fails. An unfinished hex escape or a non-hex pair passes through
// unchanged. When both escapes share a character, a hex pair is tried first: "!065" becomes 0x06
// then '5'. The "c" values round half to even, so 66.5 gives 'B' and 67.5 gives 'D'.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandEscapesTest,
    ::testing::Values(ExpandCase{"PlainText", "Hi there", "!", "#", {}, "Hi there"},
                      ExpandCase{"HexEscape", "!1b!4A", "!", "#", {}, Bytes({0x1B, 0x4A})},
                      ExpandCase{"HexAtEnd", "AB!", "!", "#", {}, Bytes({0x41, 0x42, 0x21})},
                      ExpandCase{"HexOneDigit", "AB!4", "!", "#", {}, Bytes({0x41, 0x42, 0x21, 0x34})},
                      ExpandCase{"HexNotHex", "!4G", "!", "#", {}, Bytes({0x21, 0x34, 0x47})},
                      ExpandCase{"HexNotHexLower", "!4g", "!", "#", {}, Bytes({0x21, 0x34, 0x67})},
                      ExpandCase{"Decimal", "#065", "!", "#", {}, "A"},
                      ExpandCase{"DecimalNeedsDigit", "#A", "!", "#", {}, Bytes({0x23, 0x41})},
                      ExpandCase{"DecimalOnlyFirstChecked", "#1:0", "!", "#", {}, Bytes({200})},
                      ExpandCase{"DecimalTooBig", "#999", "!", "#", {}, kFails},
                      ExpandCase{"DecimalComputes275", "#1A5", "!", "#", {}, kFails},
                      ExpandCase{"DecimalTooShort", "x#12", "!", "#", {}, kFails},
                      ExpandCase{"EscapesOff", "!41#065", "", "", {}, "!41#065"},
                      ExpandCase{"EscapesOffEmbeddedStays", "!41![c A]", "", "", Vars({{'A', 66}}), "!41B"},
                      ExpandCase{"OwnEscapeChars", "$41%066!42", "$", "%", {}, "AB!42"},
                      ExpandCase{"OnlyFirstCharCounts", "$41", "$!", "%", {}, "A"},
                      ExpandCase{"SameCharHexFirst", "!065", "!", "!", {}, Bytes({0x06, '5'})},
                      ExpandCase{"SameCharNoHexPair", "!0z5", "!", "!", {}, "!0z5"},
                      ExpandCase{"EmbeddedTooShort", "![cZ]", "!", "#", {}, kFails},
                      ExpandCase{"EmbeddedChar", "![c Z]", "!", "#", Vars({{'Z', 65.4}}), "A"},
                      ExpandCase{"EmbeddedCharHalfEven", "![c:A]![c:B]", "!", "#", Vars({{'A', 66.5}, {'B', 67.5}}),
                                 "BD"},
                      ExpandCase{"EmbeddedCharLowerLetter", "![c a]", "!", "#", Vars({{'A', 48}}), "0"},
                      ExpandCase{"EmbeddedCharTooBig", "![c A]", "!", "#", Vars({{'A', 255.5}}), kFails},
                      ExpandCase{"EmbeddedCharNegative", "![c A]", "!", "#", Vars({{'A', -0.6}}), kFails},
                      ExpandCase{"EmbeddedBadLetter", "![c 1]", "!", "#", {}, kFails},
                      ExpandCase{"EmbeddedUnclosed", "ab![c A", "!", "#", {}, kFails},
                      ExpandCase{"EmbeddedHexLower", "![x A]", "!", "#", Vars({{'A', 255}}), "ff"},
                      ExpandCase{"EmbeddedHexPadded", "![0000X A]", "!", "#", Vars({{'A', 255}}), "00FF"},
                      ExpandCase{"EmbeddedHexPictureCharsIgnored", "![ab#X A]", "!", "#", Vars({{'A', 10}}), "00A"},
                      ExpandCase{"EmbeddedUnknownType", "a![4q A]b", "!", "#", {}, "ab"},
                      ExpandCase{"EmbeddedPicture", "![000d:A]", "!", "#", Vars({{'A', 7}}), Bytes({0x30, 0x30, 0x37})},
                      ExpandCase{"EmbeddedPictureFraction", "![0.00f A]", "!", "#", Vars({{'A', 7}}), "7.00"},
                      ExpandCase{"EmbeddedHexTwo", "![00X:A]", "!", "#", Vars({{'A', 7}}), "07"},
                      ExpandCase{"EmbeddedPlain", "![i A]|![U B]", "!", "#", Vars({{'A', 2.5}, {'B', 12}}), "2.5|12"},
                      ExpandCase{"WorkedExample", "Temp ![00d:T]!0D", "!", "#", Vars({{'T', 21}}),
                                 Bytes({0x54, 0x65, 0x6D, 0x70, 0x20, 0x32, 0x31, 0x0D})},
                      ExpandCase{"EmptyText", "", "!", "#", {}, ""}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// Each character is read on its own, so mixed case such as 'f','F' is accepted; any non-hex
// character makes the whole pair -1.
TEST(HexPairValue, ReadsBothCasesAndRejectsOthers) {
    EXPECT_EQ(HexPairValue('0', '0'), 0);
    EXPECT_EQ(HexPairValue('f', 'F'), 255);
    EXPECT_EQ(HexPairValue('A', '5'), 0xA5);
    EXPECT_EQ(HexPairValue('g', '0'), -1);
    EXPECT_EQ(HexPairValue('0', ' '), -1);
}

// Exactly three characters are required, and the result must fall in 0..255. A '/' counts as -1
// and ':' as 10, because each character is taken as its code minus '0'.
TEST(DecimalTripleValue, ComputesAndBoundsTheValue) {
    EXPECT_EQ(DecimalTripleValue("065"), 65);
    EXPECT_EQ(DecimalTripleValue("255"), 255);
    EXPECT_EQ(DecimalTripleValue("256"), std::nullopt);
    EXPECT_EQ(DecimalTripleValue("1A5"), std::nullopt);
    EXPECT_EQ(DecimalTripleValue("0/0"), std::nullopt);  // "/" counts -1: -10 is below 0
    EXPECT_EQ(DecimalTripleValue("12"), std::nullopt);
    EXPECT_EQ(DecimalTripleValue("1234"), std::nullopt);
}

// The flag picks upper or lower case, and the integer is the minimum digit count. Values round
// half to even (2.5 gives 2, 3.5 gives 4). Negatives print as 32-bit two's complement, so -1 gives
// FFFFFFFF. Values at or above 2^32 keep every digit, and padding never truncates.
TEST(PadHex, RoundsPadsAndNeverCuts) {
    EXPECT_EQ(PadHex(255, false, 1), "ff");
    EXPECT_EQ(PadHex(255, true, 4), "00FF");
    EXPECT_EQ(PadHex(0, true, 0), "0");
    EXPECT_EQ(PadHex(2.5, true, 0), "2");
    EXPECT_EQ(PadHex(3.5, true, 0), "4");
    EXPECT_EQ(PadHex(0x12345, true, 2), "12345");
    EXPECT_EQ(PadHex(-1, true, 2), "FFFFFFFF");
    EXPECT_EQ(PadHex(-2147483648.0, false, 0), "80000000");
    EXPECT_EQ(PadHex(4294967296.0, true, 0), "100000000");
}

TEST(HexByte, IsTwoUpperCaseDigits) {
    EXPECT_EQ(HexByte(10), "0A");
    EXPECT_EQ(HexByte(0), "00");
    EXPECT_EQ(HexByte(0xBE), "BE");
}

// Every byte value must survive every way of writing it.
TEST(EscapeRoundTrip, AllByteValuesThroughEveryForm) {
    // Each of the 256 values goes through the hex pair, PadHex, both escape forms, a "c" value, a
    // padded "X" value and the escapes-off path, and each must come back as the same byte.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        std::string lowerHex = HexByte(static_cast<std::uint8_t>(b));
        for (char& c : lowerHex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char decimal[8];
        std::snprintf(decimal, sizeof decimal, "#%03d", b);
        const auto vars = Vars({{'Q', static_cast<double>(b)}});

        // HexPairValue must invert HexByte for every byte.
        EXPECT_EQ(HexPairValue(HexByte(static_cast<std::uint8_t>(b))[0], HexByte(static_cast<std::uint8_t>(b))[1]), b);
        EXPECT_EQ(PadHex(b, true, 2), HexByte(static_cast<std::uint8_t>(b)));
        // The hex escape has to accept both HexByte's upper-case form and the lower-cased copy.
        EXPECT_EQ(ExpandEscapes("!" + HexByte(static_cast<std::uint8_t>(b)), "!", "#", vars), byte);
        EXPECT_EQ(ExpandEscapes("!" + lowerHex, "!", "#", vars), byte);
        EXPECT_EQ(ExpandEscapes(decimal, "!", "#", vars), byte);
        EXPECT_EQ(ExpandEscapes("![c:Q]", "!", "#", vars), byte);
        EXPECT_EQ(ExpandEscapes("![00X:Q]", "!", "#", vars), HexByte(static_cast<std::uint8_t>(b)));
        // With both escapes off a byte is itself, whatever it is.
        EXPECT_EQ(ExpandEscapes(byte, "", "", vars), byte);
        // Three bytes 0, 0, 1 head a literal run of length one. Every escape form, and raw text
        // with escapes off, must compile to exactly this run.
        const std::string run = Bytes({0, 0, 1}) + byte;
        EXPECT_EQ(CompileEscapes("!" + HexByte(static_cast<std::uint8_t>(b)), "!", "#"), run);
        EXPECT_EQ(CompileEscapes(decimal, "!", "#"), run);
        EXPECT_EQ(CompileEscapes(byte, "", ""), run);
    }
}

// "Temp " becomes a run of 5. "![00d:T]" becomes 0x0A, then 0x13 (T is letter 19), then 0x23 (type
// d = 3, plus 2 leading zeros * 16 = 35). "!0D" becomes a run of 1 holding 0x0D.
TEST(CompileEscapes, WorkedExampleSplitsRunsAroundTokens) {
    EXPECT_EQ(Hex(CompileEscapes("Temp ![00d:T]!0D", "!", "#")),
              Hex(Bytes({0x00, 0x00, 0x05, 0x54, 0x65, 0x6D, 0x70, 0x20, 0x0A, 0x13, 0x23, 0x00, 0x00, 0x01, 0x0D})));
}

// Empty text compiles to an empty string, not to nullopt. Adjacent tokens produce no empty run
// between them.
TEST(CompileEscapes, EmptyTextAndTextWithoutData) {
    EXPECT_EQ(CompileEscapes("", "!", "#"), std::string());
    EXPECT_EQ(Hex(CompileEscapes("AB#067", "!", "#")), Hex(Bytes({0, 0, 3, 'A', 'B', 'C'})));
    EXPECT_EQ(Hex(CompileEscapes("![c A]![c B]", "!", "#")), Hex(Bytes({0x0A, 0, 1, 0x0A, 1, 1})));
}

// Case by case the format code is a type (c = 1, i/u/U = 2, d = 3, x/X = 4) plus 16 for each
// leading '0'. A lower-case letter maps to the same index as its upper-case form.
TEST(CompileEscapes, FormatCodes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // "![00f B]" and the unknown "q" type compile to nothing. Fifteen zeros give 3 + 15*16 = 243,
    // which still fits in a byte.
    const Case cases[] = {
        {"![c A]", Bytes({0x0A, 0, 1})},
        {"![C:Z]", Bytes({0x0A, 25, 1})},
        {"![i B]", Bytes({0x0A, 1, 2})},
        {"![u B]", Bytes({0x0A, 1, 2})},
        {"![U B]", Bytes({0x0A, 1, 2})},
        {"![d B]", Bytes({0x0A, 1, 3})},
        {"![000d B]", Bytes({0x0A, 1, 3 + 48})},
        {"![0000X b]", Bytes({0x0A, 1, 4 + 64})},
        {"![x B]", Bytes({0x0A, 1, 4})},
        {"![00f B]", ""},
        {"![4q A]", ""},
        {"![" + std::string(15, '0') + "d A]", Bytes({0x0A, 0, 3 + 240})},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(CompileEscapes(c.text, "!", "#")), Hex(c.expected)) << c.text;
}

// Non-letters next to or between the letter ranges must fail. With sixteen zeros the code would be
// at least 256, which no longer fits the byte, so the text fails.
TEST(CompileEscapes, FailsWhereExpandFailsAndOnOversizedFormats) {
    for (const char* text : {"![cZ]", "![c A", "#999", "#1A5", "#12", "![c 1]", "![c @]", "![c _]", "![x ~]"})
        EXPECT_EQ(CompileEscapes(text, "!", "#"), std::nullopt) << text;
    EXPECT_EQ(CompileEscapes("![" + std::string(16, '0') + "d A]", "!", "#"), std::nullopt);
    EXPECT_EQ(CompileEscapes("![" + std::string(16, '0') + "X A]", "!", "#"), std::nullopt);
}

// A run's length field tops out at 65535, so 70000 bytes split into runs of 65535 and 4465. That
// costs two 3-byte headers, 6 extra bytes.
TEST(CompileEscapes, LongRunsSplitAtTheLengthField) {
    const std::string text(70000, 'a');
    const std::optional<std::string> out = CompileEscapes(text, "!", "#");
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 70000u + 6);
    EXPECT_EQ(out->substr(0, 3), Bytes({0, 0xFF, 0xFF}));
    // The second header starts right after the first header and its 65535 bytes.
    EXPECT_EQ(out->substr(3 + 65535, 3), Bytes({0, (70000 - 65535) >> 8, (70000 - 65535) & 0xFF}));
}

// The two scanners share their rules: on texts without "c" values or long
// formats they must fail on the same texts, and without embedded data the
// compiled form is one literal run of the expanded bytes.
TEST(CompileEscapes, AgreesWithExpandOnRandomTexts) {
    // The fixed seed makes every failure reproducible. The alphabet mixes both escape characters,
    // digits, hex and non-hex letters, format letters, brackets, space and colon, so that random
    // texts hit the escape edge cases.
    std::mt19937 rng(12345);
    const std::string alphabet = "!#0129AFGxXd[] :";
    const std::array<double, 26> vars{};
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) text += alphabet[rng() % alphabet.size()];
        const std::optional<std::string> expanded = ExpandEscapes(text, "!", "#", vars);
        const std::optional<std::string> compiled = CompileEscapes(text, "!", "#");
        ASSERT_EQ(expanded.has_value(), compiled.has_value()) << "[" << text << "]";
        // Texts containing "![" may compile to tokens rather than a literal run, so the
        // byte-for-byte check covers only texts without it.
        if (expanded && text.find("![") == std::string::npos) {
            std::string run;
            // An empty expansion compiles to nothing at all, not to a zero-length run.
            if (!expanded->empty())
                run = Bytes({0, static_cast<int>(expanded->size() >> 8), static_cast<int>(expanded->size() & 0xFF)}) +
                      *expanded;
            ASSERT_EQ(Hex(compiled), Hex(run)) << "[" << text << "]";
        }
    }
}

struct PictureCase {
    double value;
    std::string picture;
    std::string expected;
};

class FormatPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(FormatPictureTest, Formats) {
    EXPECT_EQ(FormatPicture(GetParam().value, GetParam().picture), GetParam().expected)
        << GetParam().value << " through [" << GetParam().picture << "]";
}

// '#' drops a leading zero where '0' keeps it, so 0 through "#" gives "". ';' separates positive,
// negative and zero sections, and the zero section applies once the value rounds to zero (0.004 at
// two places). Rounding is half to even, so 2.5 gives "2" and 7.25 at one place gives "7.2". A
// backslash or double quotes make characters literal, and '%' scales by 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatPictureTest,
    ::testing::Values(PictureCase{7, "000", "007"}, PictureCase{7, "0.00", "7.00"}, PictureCase{12, "", "12"},
                      PictureCase{2.5, "", "2.5"}, PictureCase{123, "0", "123"}, PictureCase{5, "#0#", "05"},
                      PictureCase{0, "#", ""}, PictureCase{0, "0", "0"}, PictureCase{-7, "000", "-007"},
                      PictureCase{-0.001, "0.00", "0.00"}, PictureCase{2.5, "0", "2"}, PictureCase{3.5, "0", "4"},
                      PictureCase{12.375, "0.0#", "12.38"}, PictureCase{12.3, "0.0#", "12.3"},
                      PictureCase{7, "#.##", "7"}, PictureCase{7.5, "#.##", "7.5"}, PictureCase{0.5, ".00", ".50"},
                      PictureCase{7.25, ".0", "7.2"}, PictureCase{1234567, "#,##0", "1,234,567"},
                      PictureCase{12, "#,##0", "12"}, PictureCase{1234, "0,", "1234,"},
                      PictureCase{5, "V=0 V", "V=5 V"}, PictureCase{-5, "0;(0)", "(5)"}, PictureCase{5, "0;(0)", "5"},
                      PictureCase{0, "0;-0;zero", "zero"}, PictureCase{0.004, "0.00;-0.00;zero", "zero"},
                      PictureCase{5, "\\0\\#0", "0#5"}, PictureCase{5, "\"#.0\"0", "#.05"},
                      PictureCase{50, "0%", "50%"}, PictureCase{1e20, "0", "100000000000000000000"}),
    [](const auto& info) { return kv3::test::CaseName(info.index, info.param.picture + " " + info.param.expected); });

}  // namespace
}  // namespace kv3
