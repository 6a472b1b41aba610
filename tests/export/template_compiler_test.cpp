/*
 * Checks CompileTemplate, which turns one command template into program items. It uses the
 * session's current-line parameters and X value, and writes literal runs (00, a two-byte length,
 * the bytes) and variable-data items. The table covers escapes, placeholders and each parameter
 * kind. Further tests check the reported use of #X, and check that a bitmap marker becomes one run
 * holding the same bytes the engine's ExpandTemplate sends, using a generated BMP file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/template_expansion.h"
#include "export/program_compiler.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

using testing::Bytes;
using testing::Dd;
using testing::Gb;
using testing::Hex;
using testing::Num;
using testing::Tb;

// One table row: the instance name, the template, the current line's parameters, and the expected
// items as hex.
struct TemplateCase {
    const char* name;
    const char* hexTemplate;
    std::vector<ParamDef> params;
    const char* tokens;  // hex
};

class CompileTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

// Each case compiles the template alone against a fresh session with the row's parameters on the
// current line.
TEST_P(CompileTemplateTest, WritesTokens) {
    Session s;
    s.CurrentRunLine.params = GetParam().params;
    // For #X this value is expanded as a whole into one run, 41 42, although in a template the
    // escape !41 would form a run of its own.
    s.XValue = "!41B";
    EXPECT_EQ(Hex(CompileTemplate(s.doc, s, GetParam().hexTemplate)), Hex(Bytes(GetParam().tokens)));
}

// Plain text gathers into one run, which a hex escape or a placeholder ends, even one that writes
// nothing; ! without two hex digits stays plain. A number too big for its width loses bytes: 256
// for NB gives nothing, and 70000 = 0x11170 keeps only its low byte 70. A non-number reuses the
// last 16-bit value (300 again as 2C 01) or zero at the start. Variables leave that value
// unchanged, while a graphic's byte count, 8 here, replaces it.
const TemplateCase kTemplates[] = {
    {"Empty", "", {}, ""},
    {"LoneHash", "#", {}, ""},
    {"PlainCharactersAreOneRun", "AB", {}, "00 00 02 41 42"},
    {"HexBytesAreRunsOfTheirOwn", "!1B!40", {}, "00 00 01 1B 00 00 01 40"},
    {"HexByteClosesThePendingRun", "AB!0DC", {}, "00 00 02 41 42 00 00 01 0D 00 00 01 43"},
    {"BangWithoutHexDigitsIsPlain", "!4G", {}, "00 00 03 21 34 47"},
    {"DoubleHashIsAHashThenAPlaceholder", "##1", {Num(ParamType::NB, "5")}, "00 00 01 23 00 00 01 05"},
    {"TrailingHashIsDropped", "AB#", {}, "00 00 02 41 42"},
    {"XValue", "#X", {}, "00 00 02 41 42"},
    {"PlaceholderClosesTheRunEvenWhenEmpty", "A#1B", {testing::Fp()}, "00 00 01 41 00 00 01 42"},
    {"UnknownParameterGivesNothing", "A#5", {Num(ParamType::NB, "1")}, "00 00 01 41"},
    {"FirstParameterWithTheNumberWins", "#1", {Num(ParamType::NB, "1"), Num(ParamType::NB, "2")}, "00 00 01 01"},
    {"NbNumber", "#1", {Num(ParamType::NB, "255")}, "00 00 01 FF"},
    {"NbEmptyIsZero", "#1", {Num(ParamType::NB, "")}, "00 00 01 00"},
    {"NbHex", "#1", {Num(ParamType::NB, "&hff")}, "00 00 01 FF"},
    {"NbBinary", "#1", {Num(ParamType::NB, "&B101")}, "00 00 01 05"},
    {"NbVariable", "#1", {Num(ParamType::NB, "D")}, "0A 03 01"},
    {"NbTooLargeLosesItsByte", "#1", {Num(ParamType::NB, "256")}, ""},
    {"NbFractionGivesNothing", "#1", {Num(ParamType::NB, "1.5")}, ""},
    {"NbLowerCaseLetterGivesNothing", "#1", {Num(ParamType::NB, "d")}, ""},
    {"NblhNumber", "#1", {Num(ParamType::NBLH, "300")}, "00 00 02 2C 01"},
    {"NbhlNumber", "#1", {Num(ParamType::NBHL, "300")}, "00 00 02 01 2C"},
    {"NblhVariable", "#1", {Num(ParamType::NBLH, "C")}, "0A 02 02"},
    {"NbhlVariable", "#1", {Num(ParamType::NBHL, "Z")}, "0A 19 03"},
    {"NblhEmptyIsZero", "#1", {Num(ParamType::NBLH, "")}, "00 00 02 00 00"},
    {"NblhHighByteOutOfRangeIsDropped", "#1", {Num(ParamType::NBLH, "70000")}, "00 00 01 70"},
    {"NblhNegativeKeepsOnlyItsHighByte", "#1", {Num(ParamType::NBHL, "&hFFFFFFFF")}, "00 00 01 00"},
    {"NblhSignIsNoValue", "#1", {Num(ParamType::NBHL, "-1")}, "00 00 02 00 00"},
    {"NblhWithoutValueRepeatsTheLast16BitValue",
     "#1#2",
     {Num(ParamType::NBHL, "300", 1), Num(ParamType::NBLH, "&x12", 2)},
     "00 00 02 01 2C 00 00 02 2C 01"},
    {"NblhWithoutValueAtStartIsZero", "#1", {Num(ParamType::NBHL, "&x12")}, "00 00 02 00 00"},
    {"VariableLeavesTheLast16BitValue",
     "#1#2#3",
     {Num(ParamType::NBLH, "7", 1), Num(ParamType::NBLH, "A", 2), Num(ParamType::NBHL, "?", 3)},
     "00 00 02 07 00 0A 00 02 00 00 02 00 07"},
    {"GbWritesItsBytes", "#1", {Gb(10, 3, "C", {1, 2, 3, 4, 5})}, "00 00 04 01 02 03 04"},
    {"GbHorizontal", "#1", {Gb(12, 3, "h", {1, 2, 3, 4, 5, 6, 7})}, "00 00 06 01 02 03 04 05 06"},
    {"GbSendsOnlyTheBytesItStores", "#1", {Gb(100, 100, "H", {1, 2})}, "00 00 02 01 02"},
    {"GbOtherOrientationGivesNothing", "#1", {Gb(8, 8, "Q", {1, 2})}, ""},
    {"GbCountBecomesTheLast16BitValue",
     "#1#2",
     {Gb(8, 8, "V", std::vector<int>(8, 0), 1), Num(ParamType::NBLH, "x", 2)},
     "00 00 08 00 00 00 00 00 00 00 00 00 00 02 08 00"},
    {"DdChosenValue",
     "!1B!52#1!0D",
     {Dd("Mode", {{"Off", "!00"}, {"On", "!01"}}, 1)},
     "00 00 01 1B 00 00 01 52 00 00 01 01 00 00 01 0D"},
    {"DdChoiceOutOfRangeGivesNothing", "#1", {Dd("Mode", {{"Off", "!00"}}, 3)}, ""},
    {"TbWithItsOwnEscapes", "!02#1!03", {Tb("Text", "Hi!0D#010")}, "00 00 01 02 00 00 04 48 69 0D 0A 00 00 01 03"},
    {"TbEmbeddedData", "#1", {Tb("Text", "Temp ![00d:T]!0D")}, "00 00 05 54 65 6D 70 20 0A 13 23 00 00 01 0D"},
    {"TbEscapesOff", "#1", {Tb("Text", "!41", 1, "", "")}, "00 00 03 21 34 31"},
    {"TbMalformedEscapeDropsTheParameter", "A#1B", {Tb("Text", "#999")}, "00 00 01 41 00 00 01 42"},
    {"OtherMarkerWritesNothingAndEatsOneCharacter", "Q!?x!?ZAB", {}, "00 00 03 51 41 42"},
    {"MarkerWithoutCloseEndsTheTemplate", "AB!?B1CD", {}, "00 00 02 41 42 00 00 00"},
};

// Each instance takes its name from the row's name field.
INSTANTIATE_TEST_SUITE_P(Templates, CompileTemplateTest, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

// The bool pointer reports whether a #X placeholder was seen. In ##X the second hash still starts
// #X, while text between !? markers is not scanned for it.
TEST(CompileTemplate, ReportsTheUseOfX) {
    Session s;
    bool used = false;
    CompileTemplate(s.doc, s, "##X", &used);
    EXPECT_TRUE(used);
    used = false;
    CompileTemplate(s.doc, s, "!?X#X!?A", &used);
    EXPECT_FALSE(used) << "#X inside a bitmap marker is not a placeholder";
}

// A 16 x 8 one-bit bitmap whose row r has the byte pattern r, ~r.
std::string WriteBitmap(const std::filesystem::path& path) {
    std::string bmp(62 + 8 * 4, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // These fields are little-endian: file size, pixel offset 62, header size 40, width 16 and
    // height 8. Bytes 26 and 28 set one plane and one bit per pixel.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, 16);
    put32(22, 8);
    bmp[26] = 1;
    bmp[28] = 1;
    for (int row = 0; row < 8; ++row) {
        bmp[62 + static_cast<std::size_t>(row) * 4] = static_cast<char>(row * 17);
        bmp[63 + static_cast<std::size_t>(row) * 4] = static_cast<char>(~(row * 17));
    }
    std::ofstream(path, std::ios::binary) << bmp;
    return path.string();
}

// Puts the bitmap file as parameter 1 and fixed values as parameters 2 to 10. The same list feeds
// both ExpandTemplate and CompileTemplate, so the test compares their bytes without interpreting
// the values.
std::vector<ParamDef> BitmapParams(const std::string& path) {
    std::vector<ParamDef> p;
    p.push_back(testing::Fp(path, 1));
    const char* values[] = {"0", "0", "15", "7"};
    for (int i = 0; i < 4; ++i) p.push_back(Num(ParamType::NB, values[i], 2 + i));
    p.push_back(Dd("Mode", {{"Rows", "0"}}, 0, 6));
    p.push_back(Tb("Options", "!10pT", 7));
    p.push_back(Dd("Format", {{"Byte", "1"}}, 0, 8));
    p.push_back(Num(ParamType::NB, "0", 9));
    p.push_back(Num(ParamType::NB, "1", 10));
    return p;
}

TEST(CompileTemplate, BitmapMarkerBecomesOneRunOfTheBytesARunSends) {
    // The process id in the name keeps this directory apart from test processes running at the
    // same time.
    const auto dir = std::filesystem::temp_directory_path() / ("kv3_export_bmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Session s;
    s.CurrentRunLine.params = BitmapParams(WriteBitmap(dir / "icon.bmp"));
    // After the closing !? one character, here the !, is eaten, so 0A is plain text. The engine
    // sends 32 bitmap bytes followed by 30 41.
    const std::string sent = ExpandTemplate("!?B1!?!0A", s.doc, s);
    ASSERT_EQ(sent.size(), 32u + 2u) << "the engine reads the bitmap";
    // The bitmap bytes form one run of length 0x20, and the plain 0A follows as a run of its own.
    std::string expected = Bytes("00 00 20") + sent.substr(0, 32) + Bytes("00 00 02 30 41");
    EXPECT_EQ(Hex(CompileTemplate(s.doc, s, "!?B1!?!0A")), Hex(expected));
    std::filesystem::remove_all(dir);
}

// With no readable file the marker still writes an empty run, 00 00 00, and the x after the close
// is eaten.
TEST(CompileTemplate, MissingBitmapFileIsAnEmptyRun) {
    Session s;
    s.CurrentRunLine.params = BitmapParams("/nonexistent/kv3/icon.bmp");
    EXPECT_EQ(Hex(CompileTemplate(s.doc, s, "A!?B1!?xB")), Hex(Bytes("00 00 01 41 00 00 00 00 00 01 42")));
}

}  // namespace
}  // namespace kv3
