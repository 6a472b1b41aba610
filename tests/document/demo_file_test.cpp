/*
 * Loads the example command file into a fixture before each test and checks it from several sides.
 * Saving must give back its exact bytes, the pseudo-commands must have fixed parameter layouts,
 * and device commands must cover every parameter type and bitmap packing. The bitmap its run list
 * names must be a one-bit BMP that holds the marker's window, and jumps must name labels that
 * exist. A parameterised suite then reads the demo and every fixture, saves, reads the saved bytes
 * back and requires the second save to equal the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "command_file_test_util.h"
#include "document/command_file.h"
#include "document/number_rules.h"

namespace kv3 {
namespace {

namespace fs = std::filesystem;
using testing_util::ReadBytes;

const std::string kDemoPath = std::string(KV3_EXAMPLES_DIR) + "/demo.kv3";

class DemoFile : public ::testing::Test {
protected:
    // ASSERT in SetUp ends the test before its body runs. The streamed message is only evaluated
    // on failure, so front() is reached only when warnings is not empty.
    void SetUp() override {
        const ReadResult result = ReadCommandFile(kDemoPath, m_doc);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_TRUE(result.warnings.empty()) << result.warnings.front();
    }
    // findCommand gives a negative index for an unknown code. The EXPECT records that, and the
    // index is clamped to 0 so that at() returns entry 0 instead of throwing.
    const CommandDef& Command(int code) const {
        const int i = m_doc.findCommand(code);
        EXPECT_GE(i, 0) << "command " << code;
        return m_doc.library.at(static_cast<std::size_t>(std::max(i, 0)));
    }
    // The command's parameter types in declaration order, compared whole against the expected
    // layouts below.
    std::vector<ParamType> Types(int code) const {
        std::vector<ParamType> types;
        for (const ParamDef& p : Command(code).params) types.push_back(p.type);
        return types;
    }
    Document m_doc;
};

TEST_F(DemoFile, SavesBackToItsOwnBytes) {
    const std::string original = ReadBytes(kDemoPath);
    EXPECT_EQ(CommandFileBytes(m_doc), original);
    // The definition part runs up to and including the "?" line's question mark. If "\r\n?\r\n"
    // starts at 100, substr keeps bytes 0 to 102, ending in "\r\n?".
    EXPECT_EQ(m_doc.DefinitionBytes, original.substr(0, original.find("\r\n?\r\n") + 3));
}

TEST_F(DemoFile, PseudoCommandsHaveTheLayoutsTheInterpreterReads) {
    using T = ParamType;
    // Two DD values, then six DD/TB pairs: thirteen parameters in all.
    const std::vector<T> wait = {T::DD, T::DD, T::TB, T::DD, T::TB, T::DD, T::TB,
                                 T::DD, T::TB, T::DD, T::TB, T::DD, T::TB};
    // Covers codes 0 to 9 except 5, which is only required to be unlisted.
    const std::vector<std::pair<int, std::vector<T>>> layouts = {
        {0, {}},   {1, {T::DD, T::TB, T::TB}}, {2, {T::NB}}, {3, {T::TB}}, {4, {T::TB}}, {6, {T::DD, T::FP}},
        {7, wait}, {8, {T::TB, T::TB}},        {9, {T::DD}},
    };
    for (const auto& [code, types] : layouts) EXPECT_EQ(Types(code), types) << "pseudo-command " << code;
    EXPECT_FALSE(Command(5).listed);
    EXPECT_EQ(Command(1).params[0].ddCount(), 26) << "one entry per variable A to Z";
    // Property 3 + 2 * 25 = 53 of the 26-entry list is expected to read "25".
    EXPECT_EQ(Command(1).params[0].propText(3 + 2 * 25), "25");
    EXPECT_EQ(Command(6).params[0].ddCount(), 2);
    EXPECT_EQ(Command(7).params[5].propText(4), "PC Keyboard") << "the caption the wait compares";
}

TEST_F(DemoFile, DeviceCommandsUseEveryTypeAndEveryBitmapPacking) {
    std::set<ParamType> types;
    std::set<char> packings;
    bool groupHeader = false;
    bool notes = false;
    // Group headers and notes are looked for in the whole library, but types and packings are
    // collected only from device codes.
    for (const CommandDef& c : m_doc.library) {
        groupHeader = groupHeader || IsGroupHeaderCode(c.code);
        notes = notes || !c.notes.empty();
        if (!IsDeviceCode(c.code)) continue;
        for (const ParamDef& p : c.params) {
            types.insert(p.type);
            // The packing of a GB parameter is the first character of its property 3.
            if (p.type == ParamType::GB) packings.insert(p.propText(3).at(0));
        }
    }
    EXPECT_EQ(types.size(), static_cast<std::size_t>(kParamTypeCount));
    EXPECT_EQ(packings, (std::set<char>{'H', 'V', 'C'}));
    EXPECT_TRUE(groupHeader);
    EXPECT_TRUE(notes);
    // Each type needs its own colour line; a type left at kDefaultTypeColour fails.
    for (int t = 0; t < kParamTypeCount; ++t)
        EXPECT_NE(m_doc.typeColours[t], kDefaultTypeColour) << "colour line for " << t;
    for (const char* code : {"~B", "~b", "~z", "~U", "~I", "~t", "~r", "~4"})
        EXPECT_NE(m_doc.fileNotes.find(code), std::string::npos) << code;
}

TEST_F(DemoFile, BitmapMarkerIsFedByAFileAndNineValues) {
    const CommandDef& bitmap = Command(23);
    // rfind at position 0 returns 0 only when the template starts with "!?B1".
    EXPECT_EQ(bitmap.hexTemplate.rfind("!?B1", 0), 0u);
    using T = ParamType;
    EXPECT_EQ(Types(23), (std::vector<T>{T::FP, T::NB, T::NB, T::NB, T::NB, T::DD, T::TB, T::DD, T::NB, T::NB}));

    const auto line =
        std::find_if(m_doc.runList.begin(), m_doc.runList.end(), [](const RunLine& l) { return l.code == 23; });
    ASSERT_NE(line, m_doc.runList.end());
    // Bitmap paths are relative to the command file's folder.
    const fs::path bmp = fs::path(KV3_EXAMPLES_DIR) / line->params[0].propText(3);
    const std::string bytes = ReadBytes(bmp.string());
    // 62 bytes is a 14-byte file header, a 40-byte info header and a two-colour palette, the least
    // a one-bit BMP can have.
    ASSERT_GE(bytes.size(), 62u) << bmp;
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Offset 28 holds the bits per pixel.
    EXPECT_EQ(bytes[28], 1) << "one bit per pixel";
    const std::uint32_t width = le32(18), height = le32(22);
    // Rows are padded to 32 bits. A width of 100 gives (100 + 31) / 32 * 4 = 16 bytes a row, so 50
    // rows follow the data offset at byte 10 with 800 bytes.
    EXPECT_EQ(bytes.size(), le32(10) + (width + 31) / 32 * 4 * height);
    // Parameters 3 and 4 are zero-based pixel coordinates, so they may be at most width - 1 and
    // height - 1.
    EXPECT_LE(ToInt16(line->params[3].propNumber(3)), static_cast<int>(width) - 1) << "window inside the image";
    EXPECT_LE(ToInt16(line->params[4].propNumber(3)), static_cast<int>(height) - 1);
}

TEST_F(DemoFile, RunListShowsLabelsALoopACallAndAMultiLineText) {
    std::set<std::string> labels;
    std::set<int> codes;
    for (const RunLine& l : m_doc.runList) {
        if (!l.label.empty()) labels.insert(l.label);
        codes.insert(l.code);
    }
    EXPECT_EQ(labels, (std::set<std::string>{"LOOP", "ICONS", "END"}));
    for (int code : {0, 1, 2, 3, 4, 7, 8, 9}) EXPECT_TRUE(codes.count(code)) << code;
    for (const RunLine& l : m_doc.runList) {
        // Codes 3, 4 and 8 name their target in property 4 of the first parameter, which must be
        // one of the labels collected above.
        if (l.code == 8 || l.code == 3 || l.code == 4) {
            EXPECT_TRUE(labels.count(l.params[0].propText(4))) << "jump target " << l.params[0].propText(4);
        }
        if (l.code == 16) {
            EXPECT_NE(l.params[0].propText(4).find("\r\n"), std::string::npos);
        }
    }
    EXPECT_TRUE(std::any_of(m_doc.runList.begin(), m_doc.runList.end(), [](const RunLine& l) { return !l.enabled; }));
}

class FixtureRoundTrip : public ::testing::TestWithParam<std::string> {};

// The second save is compared with the first, not with the file on disk, so a fixture may be
// normalised once but must then stay unchanged.
TEST_P(FixtureRoundTrip, SecondSaveEqualsTheFirst) {
    Document first;
    ASSERT_TRUE(ReadCommandFile(GetParam(), first).ok) << GetParam();
    const std::string once = CommandFileBytes(first);
    Document second;
    ASSERT_TRUE(ReadCommandBytes(once, "again.kv3", second).ok);
    EXPECT_EQ(CommandFileBytes(second), once);
    EXPECT_EQ(second.runList.size(), first.runList.size());
}

std::vector<std::string> CommandFiles() {
    // The demo lives outside the fixtures folder and is added by hand; only .kv3 files directly in
    // fixtures/document join it.
    std::vector<std::string> files = {kDemoPath};
    for (const auto& entry : fs::directory_iterator(std::string(KV3_FIXTURES_DIR) + "/document"))
        if (entry.path().extension() == ".kv3") files.push_back(entry.path().string());
    // directory_iterator gives no fixed order; sorting keeps test order and names stable.
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, FixtureRoundTrip, ::testing::ValuesIn(CommandFiles()), [](const auto& info) {
    // Test names may only hold letters, digits and underscores, so "a-b.kv3" becomes "a_b".
    std::string name = fs::path(info.param).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace kv3
