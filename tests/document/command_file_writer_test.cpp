/*
 * Tests the command-file writer from two sides. CommandFileBytes must put the run list after the
 * stored definition bytes and produce text that reads back into the same document.
 * WriteCommandFile must replace a file on disk only when the whole write succeeds. Most cases
 * build a Document with MustRead, edit run lines made by MakeRunLine, save, read back and compare
 * values and bytes; the WriteFileTest fixture gives each test a fresh folder and an unsaved
 * document.
 */
#include <gtest/gtest.h>
#include "../case_name.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include <filesystem>

#include "command_file_test_util.h"
#include "document/command_file.h"

namespace kv3 {
namespace {

namespace fs = std::filesystem;
using testing_util::CrLf;
using testing_util::ExampleDefinitions;
using testing_util::MustRead;
using testing_util::ReadBytes;
using testing_util::WriteBytes;

// Saves the document and reads the bytes into a new one, for every check that a value survives the
// round trip.
Document ReadBack(const Document& doc) { return MustRead(CommandFileBytes(doc)); }

TEST(CommandFileWriter, WritesTheRunListAfterTheDefinitionBytes) {
    // Text after the "?" on its line is not kept: the expected output has only CR LF there, then
    // the run lines in order.
    Document doc =
        MustRead(ExampleDefinitions() + " ignored rest\r\n" +
                 CrLf({"START,31,Write text,1,Hi there", "30,Cursor,0,10,2", "50,Icon,1,0,0,0,0,0,0,0,0", "End"}));
    // One graphics value is changed, so the expected bytes show the writer takes values from the
    // run list, not from the bytes that were read.
    doc.runList[2].params[0].setProp(5, Prop(255));
    doc.documentSaved = false;
    EXPECT_EQ(CommandFileBytes(doc),
              ExampleDefinitions() + "\r\n" +
                  CrLf({"START,31,Write text,1,Hi there", "30,Cursor,0,10,2", "50,Icon,1,0,255,0,0,0,0,0,0", "End"}));
}

// Found by fuzzing: 2222222222222222 was written with fifteen digits and read
// back as 2222222222222220 (and 22 twos as another number).
TEST(CommandFileWriter, NumbersBeyondFifteenDigitsReadBackExactly) {
    const std::string definitions = "*20,T,0,0,#1#2\r\n#1,DD,d,0,0\r\n#2,GB,g,1,1,H,0\r\n?";
    // Each value is long or near the limits of a double, and goes into both a choice field and a
    // graphics field of one line.
    for (const char* value : {"2222222222222222", "2222222222222222222222", "-9007199254740993", "0.30000000000000004",
                              "1.2345678901234567E+300"}) {
        const Document doc = MustRead(definitions + "\r\n20,T,1," + value + "," + value + "\r\nEnd\r\n");
        ASSERT_EQ(doc.runList.size(), 1u) << value;
        const Document back = ReadBack(doc);
        ASSERT_EQ(back.runList.size(), 1u) << value;
        EXPECT_EQ(back.runList[0].params[0].propNumber(2), doc.runList[0].params[0].propNumber(2)) << value;
        EXPECT_EQ(back.runList[0].params[1].propNumber(4), doc.runList[0].params[1].propNumber(4)) << value;
        // Equal bytes after a second save show the written form is stable, not only that the
        // number matches.
        EXPECT_EQ(CommandFileBytes(back), CommandFileBytes(doc)) << value;
    }
    // Numbers that fifteen digits carry keep their short form.
    const Document small = MustRead(definitions + "\r\n20,T,1,0.3,1E+20\r\nEnd\r\n");
    // Values that fifteen significant digits already carry keep the short form, so 0.3 is not
    // written as a longer expansion.
    EXPECT_NE(CommandFileBytes(small).find("\r\n20,T,1,0.3,1E+20\r\n"), std::string::npos);
}

TEST(CommandFileWriter, EmptyRunListWritesDefinitionsAndEnd) {
    Document doc = MustRead(ExampleDefinitions());
    // With no run lines, the definitions are followed only by CR LF and the End line.
    EXPECT_EQ(CommandFileBytes(doc), ExampleDefinitions() + "\r\nEnd\r\n");
}

TEST(CommandFileWriter, FileWithoutSpecialCharactersIsWrittenBackUnchanged) {
    const std::string path = std::string(KV3_FIXTURES_DIR) + "/document/basic.kv3";
    Document doc;
    ASSERT_TRUE(ReadCommandFile(path, doc).ok);
    // The fixture must come back byte for byte after a read and a save.
    EXPECT_EQ(CommandFileBytes(doc), ReadBytes(path));
}

TEST(CommandFileWriter, ValuesByTypeAsTheReaderExpectsThem) {
    Document doc = MustRead(CrLf(
        {"*20,All,0,0,#1#2#3#4", "#1,DD,d,3,a,1,b,2,c,3,0", "#2,TB,t,9,!,#,", "#3,NB,n,0,9,", "#4,GB,g,8,2,H,0", "?"}));
    RunLine line = MakeRunLine(doc.library[0], 0);
    line.params[0].setProp(8, Prop(2));
    line.params[1].setProp(4, Prop("A,B"));
    line.params[2].setProp(3, Prop("1,5"));
    line.params[3].setProp(4, Prop(255));
    doc.runList.push_back(line);
    const std::string bytes = CommandFileBytes(doc);
    // Traced: the choice writes 2, the text and the number-box value each carry their comma as
    // 0xFF, and the graphics parameter writes 255 followed by a 0 field.
    EXPECT_NE(bytes.find("\r\n20,All,1,2,A\xFF"
                         "B,1\xFF"
                         "5,255,0\r\nEnd\r\n"),
              std::string::npos)
        << bytes;

    const Document back = MustRead(bytes);
    ASSERT_EQ(back.runList.size(), 1u);
    EXPECT_EQ(back.runList[0].params[0].propNumber(8), 2);
    EXPECT_EQ(back.runList[0].params[1].propText(4), "A,B");
    EXPECT_EQ(back.runList[0].params[2].propText(3), "1,5") << "number values get their commas back too";
    EXPECT_EQ(back.runList[0].params[3].propNumber(4), 255);
}

// Texts a user may type that a plain comma-separated line could not carry.
struct ProtectionCase {
    // name only names the test case; label, description and path go into one run line and must
    // read back unchanged.
    const char* name;
    std::string label;
    std::string description;
    std::string path;
};

class ProtectionTest : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(ProtectionTest, LabelDescriptionAndPathReadBackUnchanged) {
    Document doc = MustRead(CrLf({"*20,F,0,0,#1#2", "#1,FP,f,Pick,.bin", "#2,NB,n,0,9,4", "?"}));
    RunLine line = MakeRunLine(doc.library[0], 0);
    line.label = GetParam().label;
    line.description = GetParam().description;
    line.params[0].setProp(3, Prop(GetParam().path));
    // Two copies, the second without a label, check that an empty label reads back empty and that
    // the first line's texts do not disturb the line after it.
    doc.runList = {line, line};
    doc.runList[1].label.clear();

    const Document back = ReadBack(doc);
    ASSERT_EQ(back.runList.size(), 2u);
    EXPECT_EQ(back.runList[0].label, GetParam().label);
    EXPECT_EQ(back.runList[0].description, GetParam().description);
    EXPECT_EQ(back.runList[0].params[0].propText(3), GetParam().path);
    EXPECT_EQ(back.runList[0].params[1].propText(3), "4") << "the field after the path";
    EXPECT_EQ(back.runList[1].label, "");
    EXPECT_EQ(CommandFileBytes(back), CommandFileBytes(doc));
}

// Covers commas in all three texts, labels starting with a digit or with spaces before a digit, a
// space before a letter, empty description and path, and End in every text, which must not cut the
// run list short.
INSTANTIATE_TEST_SUITE_P(Cases, ProtectionTest,
                         ::testing::Values(ProtectionCase{"plain", "LOOP", "Draw", "/tmp/a.bin"},
                                           ProtectionCase{"commas", "A,B", "one, two,", ",/tmp/x,y.bin"},
                                           ProtectionCase{"digit_label", "1ST", "d", "p"},
                                           ProtectionCase{"space_digit_label", " 2ND", "d", "p"},
                                           ProtectionCase{"two_spaces_digit_label", "  3", "d", "p"},
                                           ProtectionCase{"space_label", " X", "d", "p"},
                                           ProtectionCase{"empty_texts", "L", "", ""},
                                           ProtectionCase{"end_label", "End", "End", "End"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFileWriter, NegativeCodeWithoutLabelReadsBackAsACode) {
    // The run line has no label, so its first field is -3; the reader must take the minus sign as
    // part of the code, not as the start of a label.
    Document doc = MustRead(CrLf({"*-3,Minus,0,0,", "?"}));
    doc.runList.push_back(MakeRunLine(doc.library[0], 0));
    const Document back = ReadBack(doc);
    ASSERT_EQ(back.runList.size(), 1u);
    EXPECT_EQ(back.runList[0].code, -3);
    EXPECT_EQ(back.runList[0].label, "");
}

TEST(CommandFileWriter, LineEndsInOneLineTextsBecomeSpaces) {
    Document doc = MustRead(CrLf({"*20,T,0,0,#1", "#1,TB,t,9,!,#,", "*21,U,0,0,", "?"}));
    RunLine line = MakeRunLine(doc.library[0], 0);
    // Each CR and each LF becomes one space, so the CR LF pair in "two\r\nlines" reads back as two
    // spaces.
    line.description = "two\r\nlines";
    line.params[0].setProp(4, Prop("a\rb\nc"));
    // A second run line follows, so a line break left in the first one would show as a wrong line
    // count.
    doc.runList = {line, MakeRunLine(doc.library[1], 1)};
    const Document back = ReadBack(doc);
    ASSERT_EQ(back.runList.size(), 2u) << "no line of the list may break in two";
    EXPECT_EQ(back.runList[0].description, "two  lines");
    EXPECT_EQ(back.runList[0].params[0].propText(4), "a b c");
}

class MultiLineTextTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MultiLineTextTest, RoundTripsAndLeavesTheNextParameterInPlace) {
    // Two multi-line parameters with a number box between them: a text that took too many or too
    // few fields would move the 7 or the second text.
    Document doc = MustRead(CrLf({"*20,M,0,0,#1#2#3", "#1,MB,m,4,!,#,", "#2,NB,n,0,9,", "#3,MB,m2,4,!,#,", "?"}));
    RunLine line = MakeRunLine(doc.library[0], 0);
    line.params[0].setProp(4, Prop(GetParam()));
    line.params[1].setProp(3, Prop("7"));
    line.params[2].setProp(4, Prop(GetParam() + "2"));
    doc.runList = {line, line};
    const Document back = ReadBack(doc);
    ASSERT_EQ(back.runList.size(), 2u);
    for (const RunLine& l : back.runList) {
        EXPECT_EQ(l.params[0].propText(4), GetParam());
        EXPECT_EQ(l.params[1].propText(3), "7");
        EXPECT_EQ(l.params[2].propText(4), GetParam() + "2");
    }
}

// Values include texts that look like the count prefix (=3,x) or an older leading count (12 ...),
// the word End, lone CR and LF, the bytes 0xFF and 0xFE themselves, and texts that are or end with
// a line break.
INSTANTIATE_TEST_SUITE_P(Texts, MultiLineTextTest,
                         ::testing::Values(std::string(), std::string("one line"), std::string("a,b,,c"),
                                           std::string("first\r\nsecond\r\nthird"), std::string("\r\n"),
                                           std::string("  leading spaces"), std::string("lone\rCR and\nLF"),
                                           std::string("\xFF\xFE"
                                                       "e\xFE"),
                                           std::string("=3,x"), std::string("12 starts with digits"),
                                           std::string("End"), std::string("trailing\r\n")),
                         kv3::test::NamedByText());

struct LegacyCase {
    const char* fields;
    std::string text;
};

class LegacyMultiLineTest : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyMultiLineTest, CountThenTextFormIsRead) {
    // The multi-line field is given in the older form, a line count joined to the first line's
    // text, followed by a number field of 5 that must stay in place.
    const std::string file = CrLf({"*20,M,0,0,#1#2", "#1,MB,m,4,!,#,", "#2,NB,n,0,9,", "?"}) + "20,M,1," +
                             GetParam().fields + ",5\r\nEnd\r\n";
    Document doc = MustRead(file);
    ASSERT_EQ(doc.runList.size(), 1u);
    EXPECT_EQ(doc.runList[0].params[0].propText(4), GetParam().text);
    EXPECT_EQ(doc.runList[0].params[1].propText(3), "5");
}

// Traced: "2first,second" is a count of 2 with the lines first and second joined by CR LF; "1" is
// one empty line; text without a leading digit is taken whole.
INSTANTIATE_TEST_SUITE_P(Cases, LegacyMultiLineTest,
                         ::testing::Values(LegacyCase{"1Hello", "Hello"}, LegacyCase{"1", ""},
                                           LegacyCase{"2first,second", "first\r\nsecond"},
                                           LegacyCase{"3a,b,c", "a\r\nb\r\nc"}, LegacyCase{"no count", "no count"}),
                         kv3::test::NamedBy<&LegacyCase::fields>());

TEST(CommandFileWriter, MultiLineCountBeyondTheLineTakesOnlyTheFieldsThere) {
    // The first line claims 99999 lines but only a and b follow, so both are taken and the number
    // field after them is empty; in the second, the long digit run is taken as the count and only
    // x is left as the text.
    Document doc = MustRead(CrLf(
        {"*20,M,0,0,#1#2", "#1,MB,m,4,!,#,", "#2,NB,n,0,9,", "?", "20,M,1,=99999,a,b", "20,M,1,9999999999x", "End"}));
    ASSERT_EQ(doc.runList.size(), 2u);
    EXPECT_EQ(doc.runList[0].params[0].propText(4), "a\r\nb");
    EXPECT_EQ(doc.runList[0].params[1].propText(3), "");
    EXPECT_EQ(doc.runList[1].params[0].propText(4), "x");
}

TEST(CommandFileWriter, UnterminatedDefinitionsGetTheirEndMarker) {
    // The input has no "?", only a comment line after the command; saving must add an ending so
    // the run line is found again.
    Document doc = MustRead("*12,C,0,0,\r\n/ no end marker");
    doc.runList.push_back(MakeRunLine(doc.library[0], 0));
    const Document back = ReadBack(doc);
    EXPECT_EQ(back.library.size(), 1u);
    ASSERT_EQ(back.runList.size(), 1u);
    Document empty;
    // An empty document still writes the "?" that ends its empty definitions before End.
    EXPECT_EQ(CommandFileBytes(empty), "?\r\nEnd\r\n");
}

// Definitions that end inside a notes block or a "?" of a field: the ending
// written must still end them, or the saved run list is lost and every later
// save adds another ending.
class UnendedDefinitionsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UnendedDefinitionsTest, SavedRunListReadsBackAndASecondSaveIsIdentical) {
    Document doc = MustRead("*12,C,0,0,\r\n" + GetParam());
    ASSERT_EQ(doc.library.size(), 1u);
    doc.runList.push_back(MakeRunLine(doc.library[0], 0));
    const std::string first = CommandFileBytes(doc);
    const Document back = MustRead(first);
    EXPECT_EQ(back.runList.size(), 1u) << first;
    EXPECT_EQ(CommandFileBytes(back), first);
}

// Each text leaves the definitions unended differently: a comment line, notes never closed, a "?"
// inside open notes, and a "?" at the end of a note line.
INSTANTIATE_TEST_SUITE_P(Endings, UnendedDefinitionsTest,
                         ::testing::Values(std::string("/ no end marker"), std::string("|notes that never close\r\n"),
                                           std::string("|open notes?"), std::string("'a note?")),
                         kv3::test::NamedByText());

// Found by fuzzing: "*,,\r\n#1,#,DD" was saved with "|\r\n?" after it, which
// joined the type word ("DD|") and turned the parameter into an unknown type.
class DefinitionsEndingAfterATypeWordTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DefinitionsEndingAfterATypeWordTest, SavedFileReadsTheSameCommands) {
    const Document doc = MustRead(GetParam());
    ASSERT_EQ(doc.library.size(), 1u);
    ASSERT_EQ(doc.library[0].params.size(), 1u);
    const std::string saved = CommandFileBytes(doc);
    const Document back = MustRead(saved);
    EXPECT_TRUE(back.definitionsEnded) << saved;
    // The whole library must match, not only its size, so a type word joined to the written ending
    // would fail here.
    EXPECT_EQ(back.library, doc.library) << saved;
    EXPECT_EQ(CommandFileBytes(back), saved);
}

INSTANTIATE_TEST_SUITE_P(TypeWords, DefinitionsEndingAfterATypeWordTest,
                         ::testing::Values(std::string("*,,\r\n#1,#,DD"), std::string("*20,T,0,0,#1\r\n#1,NB"),
                                           std::string("*20,T,0,0,#1\r\n#1,TB,t"),
                                           std::string("*20,T,0,0,#1\r\n#1,FP,f,Open")));

TEST(CommandFileWriter, DefinitionsEndingInsideAParameterLineAreNotSaved) {
    // The choice takes every field that follows, so no ending can close it.
    Document doc = MustRead("*20,T,0,0,#1\r\n#1,DD,d,300,a,b");
    doc.runList.push_back(MakeRunLine(doc.library.at(0), 0));
    doc.documentSaved = false;
    // The process id keeps parallel runs from sharing the path; the file must not exist
    // afterwards, so a refused save creates nothing.
    const std::string path = (fs::temp_directory_path() / ("kv3_unended_" + std::to_string(::getpid()))).string();
    const WriteResult result = WriteCommandFile(path, doc);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("never end"), std::string::npos) << result.error;
    // A refused save leaves the unsaved flag as it was.
    EXPECT_FALSE(doc.documentSaved);
    EXPECT_FALSE(fs::exists(path));
}

class WriteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, named by process id and test name, and any folder left by
        // an earlier run is removed first.
        m_dir = fs::temp_directory_path() / ("kv3_writer_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // One run line and the unsaved flag, so each test can see whether a write set
        // documentSaved.
        m_doc = MustRead(ExampleDefinitions() + "\r\n12,Clear display,1\r\nEnd\r\n");
        m_doc.documentSaved = false;
    }
    void TearDown() override {
        // Owner rights are restored first because one test makes the folder read-only, which would
        // stop remove_all from deleting its contents.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }
    std::size_t FilesInDir() const {
        // Counts every entry in the folder; tests use it to show no temporary or partial file
        // remains.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }
    fs::path m_dir;
    Document m_doc;
};

TEST_F(WriteFileTest, WritesReplacesAndMarksTheDocumentSaved) {
    const std::string path = (m_dir / "out.kv3").string();
    // The target already exists with other content and mode 0640, so the save must replace the
    // content and keep that mode.
    WriteBytes(path, "old content");
    ::chmod(path.c_str(), 0640);
    const WriteResult result = WriteCommandFile(path, m_doc);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(m_doc.documentSaved);
    EXPECT_EQ(ReadBytes(path), CommandFileBytes(m_doc));
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the saved file keeps its permissions";
}

TEST_F(WriteFileTest, SavingThroughALinkUpdatesTheLinkedFile) {
    const fs::path real = m_dir / "real.kv3";
    WriteBytes(real.string(), "old");
    // The save goes through a symbolic link; afterwards the link must still be a link and the file
    // it points to must hold the new bytes.
    fs::create_symlink(real, m_dir / "link.kv3");
    ASSERT_TRUE(WriteCommandFile((m_dir / "link.kv3").string(), m_doc).ok);
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.kv3"));
    EXPECT_EQ(ReadBytes(real.string()), CommandFileBytes(m_doc));
}

TEST_F(WriteFileTest, FailedSaveKeepsThePreviousFileAndTheUnsavedFlag) {
    // Root ignores folder permissions, so the failure this test needs would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string path = (m_dir / "keep.kv3").string();
    WriteBytes(path, "previous work");
    // Owner read and execute only: the existing file stays readable, but nothing can be created in
    // the folder or renamed within it.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const WriteResult result = WriteCommandFile(path, m_doc);
    EXPECT_FALSE(result.ok);
    // The error text must name the path that failed.
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_FALSE(m_doc.documentSaved);
    EXPECT_EQ(ReadBytes(path), "previous work");
}

TEST_F(WriteFileTest, ReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const std::string path = (m_dir / "locked.kv3").string();
    // The folder stays writable and only the file is 0444, so the save must be refused because of
    // the file's own mode, with the EACCES message in the error.
    WriteBytes(path, "protected");
    ::chmod(path.c_str(), 0444);
    const WriteResult result = WriteCommandFile(path, m_doc);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(std::strerror(EACCES)), std::string::npos) << result.error;
    EXPECT_FALSE(m_doc.documentSaved);
    EXPECT_EQ(ReadBytes(path), "protected");
}

TEST_F(WriteFileTest, WriteFailingHalfwayKeepsThePreviousFile) {
    const std::string path = (m_dir / "keep.kv3").string();
    WriteBytes(path, "previous work");
    // A file size limit makes the write itself fail, even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the size limit makes the write call fail instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 16 bytes is far below the size of the saved document, so the write fails partway through.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are put back right after this call, before any check, so nothing
    // else runs under the 16-byte limit.
    const WriteResult result = WriteCommandFile(path, m_doc);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(m_doc.documentSaved);
    EXPECT_EQ(ReadBytes(path), "previous work");
    EXPECT_EQ(FilesInDir(), 1u) << "the partial temporary file is removed";
}

TEST_F(WriteFileTest, MissingFolderOrADirectoryTargetFails) {
    // The first target's folder does not exist and the second target is the folder itself; both
    // must fail, leave the flag unsaved and create nothing in the folder.
    EXPECT_FALSE(WriteCommandFile((m_dir / "no" / "such.kv3").string(), m_doc).ok);
    EXPECT_FALSE(WriteCommandFile(m_dir.string(), m_doc).ok);
    EXPECT_FALSE(m_doc.documentSaved);
    EXPECT_EQ(FilesInDir(), 0u);
}

}  // namespace
}  // namespace kv3
