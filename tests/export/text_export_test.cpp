/*
 * Tests exporting a run list to a text file. Each fixture test gets its own temporary folder,
 * named by process id and test name and removed afterwards. The parametrised cases build a list
 * with ListBuilder, export it, and compare the file byte for byte with a golden fixture. The other
 * tests check the program text framing, and what happens when an export is refused, overwrites a
 * file, or cannot be written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "export/text_export.h"
#include "export_fixture.h"

namespace kv3 {
namespace {

namespace fs = std::filesystem;
using testing::ListBuilder;

// Reading in binary keeps CR LF pairs as they are, so line ends are compared exactly.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and the test name keeps tests apart;
        // remove_all first clears anything a crashed earlier run left behind.
        m_dir = fs::temp_directory_path() / ("kv3_text_export_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

struct GoldenCase {
    const char* name;
    std::function<void(ListBuilder&)> build;
    const char* golden;
};

class GoldenTextTest : public TextExportTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTextTest, MatchesTheGoldenFile) {
    ListBuilder b;
    GetParam().build(b);
    const fs::path out = m_dir / "program.txt";
    const TextExportResult r = ExportToTextFile(b.session.doc, b.session, out.string());
    ASSERT_TRUE(r.ok()) << r.message();
    const std::string golden = ReadAll(fs::path(KV3_FIXTURES_DIR) / "export" / GetParam().golden);
    // A golden file that is missing or unreadable reads as empty, so this stops the comparison
    // below from reporting a misleading difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadAll(out), golden);
}

const GoldenCase kGolden[] = {
    {"EmptyList", [](ListBuilder&) {}, "empty.txt"},
    {"EightBytesEndEveryLine", [](ListBuilder& b) { b.device("ABCD"); }, "eight_bytes.txt"},
    {"NineBytesLeaveALastLineWithoutEnd", [](ListBuilder& b) { b.device("ABCDE"); }, "nine_bytes.txt"},
    {"ThreeHundredBytes",
     [](ListBuilder& b) {
         b.device("!1B", {}, "TOP");
         b.delay("500");
         b.setVariable('A', "5", "");
         std::string text;
         // Index i % 36 cycles through the 36 characters, so the 37th character is '0' again.
         for (int i = 0; i < 282; ++i) text += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36];
         b.device(text);
         b.jump(3, "TOP");
     },
     "program_300_bytes.txt"},
};

// Each instance is named after its case, so a failure names the golden file's case.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenTextTest, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramText, LengthOfSixteenBytesEndsEveryLine) {
    const std::string text = ProgramText(std::string(16, '\xAB'));
    // The header is StartDemo and then the length as four hex digits (0x10 = 16). Each data line
    // holds eight bytes as 16 hex characters, so 16 bytes fill two lines and both end in CR LF.
    EXPECT_EQ(text, "StartDemo\r\n0010\r\nABABABABABABABAB\r\nABABABABABABABAB\r\n");
}

TEST(ProgramText, SixBytesMakeOnePartialLineWithoutEnd) {
    // Six bytes give the length 0006 and a single line of 12 hex digits, with no CR LF after it.
    EXPECT_EQ(ProgramText(testing::Bytes("00 00 02 41 42 0B")), "StartDemo\r\n0006\r\n00000241420B");
}

TEST_F(TextExportTest, TooMuchDataWritesNoFile) {
    ListBuilder b;
    b.device(std::string(100, 'A'));
    const fs::path out = m_dir / "big.txt";
    // The fourth argument lowers the data limit to 100, which this list goes past, so the file
    // must never be created.
    const TextExportResult r = ExportToTextFile(b.session.doc, b.session, out.string(), 100);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Too much data in Run List");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(TextExportTest, RefusalLeavesAnExistingFileAlone) {
    const fs::path out = m_dir / "keep.txt";
    std::ofstream(out) << "previous";
    ListBuilder b;
    b.jump(3, "NOWHERE");
    const TextExportResult r = ExportToTextFile(b.session.doc, b.session, out.string());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("Line 1: no line carries the label \"NOWHERE\""), std::string::npos) << r.message();
    EXPECT_EQ(ReadAll(out), "previous");
}

TEST_F(TextExportTest, OverwritesAnExistingFileAndLeavesNoTemporaryBehind) {
    const fs::path out = m_dir / "over.txt";
    std::ofstream(out) << std::string(500, 'z');
    ListBuilder b;
    ASSERT_TRUE(ExportToTextFile(b.session.doc, b.session, out.string()).ok());
    // Even an empty list exports one byte, 0B, so the length reads 0001.
    EXPECT_EQ(ReadAll(out), "StartDemo\r\n0001\r\n0B");
    // Only over.txt remains in the folder, so no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(TextExportTest, UnwritablePathIsReportedWithTheSystemsReason) {
    const fs::path out = m_dir / "missing-folder" / "x.txt";
    ListBuilder b;
    const TextExportResult r = ExportToTextFile(b.session.doc, b.session, out.string());
    ASSERT_FALSE(r.ok());
    // Compilation succeeded, which shows the failure comes from writing the file.
    EXPECT_TRUE(r.compiled.ok());
    EXPECT_NE(r.message().find(out.string()), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("No such file or directory"), std::string::npos) << r.message();
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace kv3
