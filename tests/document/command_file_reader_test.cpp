/*
 * Reads command files into a Document and checks the result. The definitions section holds command
 * lines ("*"), parameter lines ("#"), colour lines ("!"), notes blocks ("|"), comments ("/") and
 * notes ("'"); it ends at the first "?" met as a record byte, and a run list of lines up to "End"
 * follows. Each test builds the bytes with CrLf, ExampleDefinitions, RepeatedLineFile or ChoiceOf,
 * reads them through MustRead, ReadCommandBytes or ReadCommandFile, and checks the library, run
 * list, colours, notes, warnings and error line. Failed reads must leave the Document as it was,
 * and the run list's entry limit grows with file size. CommandFileBytes round trips check that
 * values are written back where they were read.
 */
#include <gtest/gtest.h>
#include "../case_name.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "command_file_test_util.h"
#include "document/command_file.h"

namespace kv3 {
namespace {

using testing_util::CrLf;
using testing_util::ExampleDefinitions;
using testing_util::MustRead;

// Run lines refer to the example commands by code. "START" is a label placed before the code, and
// the field after the description is the enabled flag, so "30,Cursor,0,..." is read as disabled.
TEST(CommandFileReader, ReadsTheExampleLibraryAndRunList) {
    const std::string file = ExampleDefinitions() + CrLf({"", "12,Clear display,1", "START,31,Write text,1,Hi there",
                                                          "30,Cursor,0,10,2", "50,Icon,1,0,0,0,0,0,0,0,0", "End"});
    ReadResult result;
    Document doc = MustRead(file, &result);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.warnings.empty());

    ASSERT_EQ(doc.library.size(), 5u);
    const CommandDef& clear = doc.library[0];
    EXPECT_EQ(clear.code, 12);
    EXPECT_EQ(clear.name, "Clear display");
    EXPECT_EQ(clear.ByteBusyTime, 0);
    EXPECT_EQ(clear.CommandBusyTime, 1000);
    EXPECT_EQ(clear.hexTemplate, "!0C");
    EXPECT_EQ(clear.notes, "Clears the screen.\r\n");
    EXPECT_EQ(clear.paramCount, 0);

    const CommandDef& cursor = doc.library[1];
    ASSERT_EQ(cursor.paramCount, 2);
    ASSERT_EQ(cursor.params.size(), 2u);
    EXPECT_EQ(cursor.params[1].number, 2);
    EXPECT_EQ(cursor.params[1].type, ParamType::NBLH);
    EXPECT_EQ(cursor.params[1].propText(0), "Y position");
    EXPECT_EQ(cursor.params[1].propText(2), "63");
    EXPECT_EQ(cursor.params[1].propText(3), "0");

    const ParamDef& text = doc.library[2].params.at(0);
    // Text parameter slots: 1 is the maximum length, 2 the hex escape, 3 the decimal escape and 4
    // the text.
    EXPECT_EQ(text.type, ParamType::TB);
    EXPECT_EQ(text.propNumber(1), 40);
    EXPECT_EQ(text.propText(2), "!");
    EXPECT_EQ(text.propText(3), "#");
    EXPECT_EQ(text.propText(4), "Hello");
    EXPECT_EQ(text.colour, 0xFFE0C0u) << "a parameter takes the colour of its type when it is read";

    const ParamDef& level = doc.library[3].params.at(0);
    // A choice stores its count in slot 1 and caption/value pairs from slot 2. With 3 entries,
    // slot 4 is the second caption, slot 7 the third value and slot 8 (2 + 2×3) the chosen index.
    EXPECT_EQ(level.ddCount(), 3);
    EXPECT_EQ(level.propText(4), "Mid");
    EXPECT_EQ(level.propText(7), "!03");
    EXPECT_EQ(level.propNumber(8), 1);

    const ParamDef& icon = doc.library[4].params.at(0);
    // A bitmap keeps caption, width, height and orientation in slots 0 to 3, and one slot per byte
    // after them: 4 + 8 = 12 slots.
    EXPECT_EQ(icon.gbByteCount(), 8);
    EXPECT_EQ(icon.props.size(), 12u);

    // typeColours is indexed by ParamType. A type with no colour line keeps kDefaultTypeColour.
    EXPECT_EQ(doc.typeColours[static_cast<int>(ParamType::TB)], 0xFFE0C0u);
    EXPECT_EQ(doc.typeColours[static_cast<int>(ParamType::DD)], kDefaultTypeColour);
    // The notes block is kept without its bars, and the line ends inside it are kept.
    EXPECT_EQ(doc.fileNotes, "Demo module\r\nSecond line of the notes.");
    // The definitions section is kept byte for byte, up to and including its "?".
    EXPECT_EQ(doc.DefinitionBytes, ExampleDefinitions());

    ASSERT_EQ(doc.runList.size(), 4u);
    EXPECT_EQ(doc.runList[0].label, "");
    // commandIndex is the position of the command in the library, not its code.
    EXPECT_EQ(doc.runList[0].commandIndex, 0);
    EXPECT_TRUE(doc.runList[0].enabled);
    EXPECT_EQ(doc.runList[0].firstShownParam, 0);
    EXPECT_EQ(doc.runList[1].label, "START");
    EXPECT_EQ(doc.runList[1].code, 31);
    EXPECT_EQ(doc.runList[1].params.at(0).propText(4), "Hi there");
    EXPECT_FALSE(doc.runList[2].enabled);
    EXPECT_EQ(doc.runList[2].params.at(0).propText(3), "10");
    EXPECT_EQ(doc.runList[2].params.at(1).propText(3), "2");
    // Slot 11 is the last of the icon's 8 bitmap bytes (4 + 7).
    EXPECT_EQ(doc.runList[3].params.at(0).propNumber(11), 0);
    EXPECT_TRUE(doc.documentOpen);
    EXPECT_TRUE(doc.documentSaved);
    EXPECT_EQ(doc.currentFileName, "test.kv3");
}

// The section ends at the first "?" met as a record byte; one inside a record belongs to it.
struct SectionEndCase {
    // Also used as the generated test name.
    const char* name;
    std::string definitions;  // ends with the terminating "?"
};

class DefinitionBytesTest : public ::testing::TestWithParam<SectionEndCase> {};

TEST_P(DefinitionBytesTest, EndAtTheFirstQuestionMarkMetAsARecordByte) {
    // The rest of the "?" line is read as run list text. " trailing text" must yield no entry, so
    // the single run line comes from "12,Run line,1".
    const std::string file = GetParam().definitions + CrLf({" trailing text", "12,Run line,1", "End"});
    ReadResult result;
    Document doc = MustRead(file, &result);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(doc.DefinitionBytes, GetParam().definitions);
    ASSERT_EQ(doc.runList.size(), 1u) << "the run list section starts right after the terminating ?";
    EXPECT_EQ(doc.runList[0].description, "Run line");
}

// A command with no parameters, used as the last record before the terminating "?".
const std::string kClear = "*12,Clear,0,0,!0C\r\n";

// Each case hides a "?" inside a record: a comment, a notes block, a command note, a bitmap marker
// in a template and an FP title, a name field, a colour keyword, or text skipped before a
// parameter line. Only the final "?" may end the section.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionBytesTest,
    ::testing::Values(SectionEndCase{"plain", kClear + "?"},
                      SectionEndCase{"comment", "/ why? because\r\n" + kClear + "?"},
                      SectionEndCase{"notes_block", "|Is it? Yes.\r\nReally?|\r\n" + kClear + "?"},
                      SectionEndCase{"command_note", kClear + "'What? A note.\r\n?"},
                      SectionEndCase{"bitmap_marker", kClear + "*20,Bmp,0,0,!?B1#1!?\r\n#1,FP,Pick?,.bmp\r\n?"},
                      SectionEndCase{"name_field", "*12,Clear?,0,0,!0C\r\n?"},
                      SectionEndCase{"colour_field", "!TB?,FF\r\n" + kClear + "?"},
                      SectionEndCase{"skipped_before_parameter",
                                     kClear + "*21,N,0,0,#1\r\nwhy? skipped\r\n#1,NB,n,0,9,1\r\n?"},
                      SectionEndCase{"no_line_end_before_it", kClear + "?"}),
    [](const auto& info) { return std::string(info.param.name); });

// ";" separates fields just as "," does. Leading blanks and tabs are dropped and trailing ones
// kept, so "   Reset " reads as "Reset " and "  " reads as empty.
TEST(CommandFileReader, FieldsLoseLeadingBlanksAndEndAtCommaSemicolonOrLineEnd) {
    Document doc = MustRead(CrLf({"*12;   Reset ;\t7;8;!0C", "*13,  ,0,0,", "*14,Name", "", "?"}));
    ASSERT_EQ(doc.library.size(), 3u);
    EXPECT_EQ(doc.library[0].name, "Reset ");
    EXPECT_EQ(doc.library[0].ByteBusyTime, 7);
    EXPECT_EQ(doc.library[0].CommandBusyTime, 8);
    EXPECT_EQ(doc.library[1].name, "");
    // A short command line takes its missing fields from the following lines.
    EXPECT_EQ(doc.library[2].name, "Name");
    // The fields "*14,Name" lacks are taken from the empty line after it, and an empty busy time
    // reads as 0.
    EXPECT_EQ(doc.library[2].ByteBusyTime, 0);
}

TEST(CommandFileReader, ShortParameterLineTakesFieldsFromFollowingLines) {
    // The CR ends "0"; the LF after it is an empty field of its own.
    Document doc = MustRead(CrLf({"*21,N,0,0,#1", "#1,NB,Cap,0", "9,5", "?"}));
    const ParamDef& p = doc.library.at(0).params.at(0);
    // Because the LF takes a field of its own, "9" lands in slot 3 rather than slot 2, and "5" is
    // not used by this parameter.
    EXPECT_EQ(p.propText(1), "0");
    EXPECT_EQ(p.propText(2), "");
    EXPECT_EQ(p.propText(3), "9");
}

// The text of the code field, the code expected from it, and whether the command is expected to be
// listed.
struct CodeCase {
    const char* field;
    int code;
    bool listed;
};

class CommandCodeTest : public ::testing::TestWithParam<CodeCase> {};

// A number field gives its value, "&H" marks hex, and results are clamped to 16 bits (99999 to
// 32767). Any other text gives 1000 plus its first character's code: "A" gives 1065, "5x" gives
// 1053, and an empty field gives 1000.
TEST_P(CommandCodeTest, NumberOrThousandPlusFirstCharacter) {
    Document doc = MustRead("*" + std::string(GetParam().field) + ",Name,0,0,\r\n?");
    ASSERT_EQ(doc.library.size(), 1u);
    EXPECT_EQ(doc.library[0].code, GetParam().code);
    EXPECT_EQ(doc.library[0].listed, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandCodeTest,
                         ::testing::Values(CodeCase{"12", 12, true}, CodeCase{"A", 1065, true},
                                           CodeCase{"abc", 1097, true}, CodeCase{"&H0C", 12, true},
                                           CodeCase{"99999", 32767, true}, CodeCase{"-40000", -32768, true},
                                           CodeCase{"5", 5, false}, CodeCase{"5x", 1053, true},
                                           CodeCase{"", 1000, true}, CodeCase{" 7 ", 7, true}),
                         kv3::test::NamedBy<&CodeCase::field>());

TEST(CommandFileReader, BusyTimesAreSixteenBitNumbersAndZeroWhenNotNumbers) {
    // 70000 clamps to 32767, and "fast" is no number, so it reads as 0.
    Document doc = MustRead("*12,N,70000,fast,\r\n?");
    EXPECT_EQ(doc.library.at(0).ByteBusyTime, 32767);
    EXPECT_EQ(doc.library.at(0).CommandBusyTime, 0);
}

struct PlaceholderCase {
    const char* hexTemplate;
    int count;
};

class PlaceholderTest : public ::testing::TestWithParam<PlaceholderCase> {};

// A repeated number counts once, so "#1#2#1" gives 2. A "##" adds a parameter of its own, so "##1"
// also gives 2.
TEST_P(PlaceholderTest, CountsDistinctNumbers) {
    // Enough parameter lines for any case; the count decides how many are read.
    std::string file = "*20,T,0,0," + std::string(GetParam().hexTemplate) + "\r\n";
    // Parameter lines past the counted ones are not read as this command's parameters.
    for (int i = 1; i <= 4; ++i) file += "#" + std::to_string(i) + ",NB,p,0,9,1\r\n";
    file += "?";
    Document doc = MustRead(file);
    EXPECT_EQ(doc.library.at(0).paramCount, GetParam().count);
    EXPECT_EQ(doc.library.at(0).params.size(), static_cast<std::size_t>(GetParam().count));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaceholderTest,
                         ::testing::Values(PlaceholderCase{"!1F!24#1#2#1", 2}, PlaceholderCase{"#X#1", 1},
                                           PlaceholderCase{"#X", 0}, PlaceholderCase{"#1#", 1}, PlaceholderCase{"#", 0},
                                           PlaceholderCase{"", 0}, PlaceholderCase{"##1", 2},
                                           PlaceholderCase{"###1", 2}, PlaceholderCase{"#1##", 2},
                                           PlaceholderCase{"#a#A", 1}, PlaceholderCase{"#1#2#3#4", 4},
                                           PlaceholderCase{"!?B1#1#2!?", 2}),
                         kv3::test::NamedBy<&PlaceholderCase::hexTemplate>());

TEST(CommandFileReader, DoubleHashTakesAParameterLineOfItsOwn) {
    // A file made for this format carries a line for the "##" parameter; skipping
    // it would drop that line's value from every run line on the next save.
    const std::string file = CrLf({"*20,Hash,0,0,!23##1", "#1,NB,n,0,9,1", "#2,TB,t,8,,,x", "*21,Next,0,0,!0C", "?",
                                   "20,Hash,1,5,hello", "21,Next,1", "End"});
    Document doc = MustRead(file);
    ASSERT_EQ(doc.library.size(), 2u);
    ASSERT_EQ(doc.library[0].params.size(), 2u);
    EXPECT_EQ(doc.library[0].params[1].type, ParamType::TB);
    ASSERT_EQ(doc.runList.size(), 2u);
    EXPECT_EQ(doc.runList[0].params.at(1).propText(4), "hello");
    // CommandFileBytes must give back the read bytes exactly, including the "##" parameter's line.
    EXPECT_EQ(CommandFileBytes(doc), file);
}

// Letters count from A as ten, so "B" gives 11 and "c" gives 12. "*", "0" and "-" repeat the
// number of the parameter read just before, and with none before, "*" gives 0.
TEST(CommandFileReader, ParameterNumbersFromDigitsLettersOrThePreviousParameter) {
    Document doc = MustRead(CrLf({"*20,T,0,0,#1#2#3#4#5", "#*,NB,a,0,9,1", "#12,NB,b,0,9,1", "#B,NB,c,0,9,1",
                                  "#c,NB,d,0,9,1", "#0,NB,e,0,9,1", "*21,U,0,0,#1", "#-,NB,f,0,9,1", "?"}));
    const auto& p = doc.library.at(0).params;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].number, 0) << "no parameter read before it";
    EXPECT_EQ(p[1].number, 12);
    EXPECT_EQ(p[2].number, 11);
    EXPECT_EQ(p[3].number, 12);
    EXPECT_EQ(p[4].number, 12);
    EXPECT_EQ(doc.library.at(1).params.at(0).number, 12) << "the previous parameter may belong to another command";
}

TEST(CommandFileReader, CommentAndNoteLinesBetweenParameterLinesAreSkipped) {
    // The note and the "*nothing" line between parameter lines are dropped. The note after the
    // last parameter line becomes the command's notes, ending with CRLF.
    Document doc = MustRead(CrLf({"*20,T,0,0,#1#2", "/ comment", "'note, not kept", "#1,NB,a,0,9,1", "*nothing",
                                  "#2,NB,b,0,9,2", "'kept note", "?"}));
    ASSERT_EQ(doc.library.size(), 1u) << "the * inside the skipped text starts no command";
    EXPECT_EQ(doc.library[0].params.at(1).propText(3), "2");
    EXPECT_EQ(doc.library[0].notes, "kept note\r\n");
}

struct KeywordCase {
    const char* keyword;
    ParamType type;
};

class KeywordTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordTest, UpperOrLowerCaseKeywordsGiveTheirType) {
    // Fields that fill each type's parameter line exactly, so the following "*21,Next" line is
    // read as a command of its own.
    const std::string fields = [&] {
        switch (GetParam().type) {
        case kv3::ParamType::DD: return std::string("1,One,!01,0");
        case kv3::ParamType::GB: return std::string("8,2,H,0");
        case kv3::ParamType::FP: return std::string("Title,.bin");
        default: return std::string("4,!,#,x");
        }
    }();
    Document doc =
        MustRead("*20,T,0,0,#1\r\n#1," + std::string(GetParam().keyword) + ",Cap," + fields + "\r\n*21,Next,0,0,\r\n?");
    ASSERT_EQ(doc.library.size(), 2u);
    const ParamDef& p = doc.library[0].params.at(0);
    EXPECT_EQ(p.type, GetParam().type);
    EXPECT_EQ(p.propText(0), "Cap");
    EXPECT_EQ(doc.library[1].name, "Next");
}

INSTANTIATE_TEST_SUITE_P(Cases, KeywordTest,
                         ::testing::Values(KeywordCase{"DD", ParamType::DD}, KeywordCase{"dd", ParamType::DD},
                                           KeywordCase{"TB", ParamType::TB}, KeywordCase{"tb", ParamType::TB},
                                           KeywordCase{"NB", ParamType::NB}, KeywordCase{"nb", ParamType::NB},
                                           KeywordCase{"NBLH", ParamType::NBLH}, KeywordCase{"nblh", ParamType::NBLH},
                                           KeywordCase{"NBHL", ParamType::NBHL}, KeywordCase{"nbhl", ParamType::NBHL},
                                           KeywordCase{"GB", ParamType::GB}, KeywordCase{"gb", ParamType::GB},
                                           KeywordCase{"FP", ParamType::FP}, KeywordCase{"fp", ParamType::FP},
                                           KeywordCase{"MB", ParamType::MB}, KeywordCase{"mb", ParamType::MB}),
                         kv3::test::NamedBy<&KeywordCase::keyword>());

TEST(CommandFileReader, UnknownKeywordKeepsAnEmptyChoiceThatTakesOneRunListField) {
    ReadResult result;
    // "Dd" matches neither upper nor lower case keyword, so the parameter becomes a DD with no
    // entries and a warning names it. In the run line that empty choice takes "3" as its chosen
    // index (slot 2), and "7" goes to the number parameter.
    Document doc =
        MustRead(CrLf({"*20,T,0,0,#1#2", "#1,Dd,Odd,5,x,y", "#2,NB,n,0,9,1", "?", "20,T,1,3,7", "End"}), &result);
    ASSERT_TRUE(result.ok);
    const auto& params = doc.library.at(0).params;
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].type, ParamType::DD);
    EXPECT_EQ(params[0].ddCount(), 0);
    EXPECT_EQ(params[1].propText(3), "1");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("Dd"), std::string::npos);
    ASSERT_EQ(doc.runList.size(), 1u);
    EXPECT_EQ(doc.runList[0].params[0].propNumber(2), 3);
    EXPECT_EQ(doc.runList[0].params[1].propText(3), "7");
}

TEST(CommandFileReader, ChoiceWithoutEntriesReadsOnlyTheChosenIndex) {
    // A count of 0 leaves caption, count and chosen index: three slots, with "4" in slot 2.
    Document doc = MustRead(CrLf({"*20,T,0,0,#1#2", "#1,DD,Empty,0,4", "#2,NB,n,0,9,1", "?"}));
    const auto& params = doc.library.at(0).params;
    ASSERT_EQ(params.at(0).props.size(), 3u);
    EXPECT_EQ(params[0].propText(2), "4");
    EXPECT_EQ(params.at(1).propText(0), "n");
}

// Colour lines take the form "!TYPE,hex". Lower case and unknown keywords are ignored, nine hex
// digits are cut to 24 bits, and types without a line keep the colour already in the Document.
TEST(CommandFileReader, ColourLinesTakeUpperCaseKeywordsOnly) {
    Document before;
    before.typeColours.fill(0x123456);
    const std::string file = CrLf({"!NB,00FF00", "!nb,0000FF", "!XX,FFFFFF", "!GB,FFFFFFFFF", "?"});
    ASSERT_TRUE(ReadCommandBytes(file, "a.kv3", before).ok);
    EXPECT_EQ(before.typeColours[static_cast<int>(ParamType::NB)], 0x00FF00u);
    EXPECT_EQ(before.typeColours[static_cast<int>(ParamType::GB)], 0xFFFFFFu) << "colours are 24-bit";
    EXPECT_EQ(before.typeColours[static_cast<int>(ParamType::DD)], 0x123456u) << "colours carry over";
}

TEST(CommandFileReader, NotesAndColoursOfThePreviousFileStayWhenTheFileHasNone) {
    Document doc;
    // Reading again into the same Document: a file with no notes block and no colour lines keeps
    // the earlier ones, but "||" sets the notes to empty.
    ASSERT_TRUE(ReadCommandBytes(CrLf({"!MB,ABCDEF", "|Old notes|", "?"}), "a.kv3", doc).ok);
    ASSERT_TRUE(ReadCommandBytes(CrLf({"*12,C,0,0,", "?"}), "b.kv3", doc).ok);
    EXPECT_EQ(doc.fileNotes, "Old notes");
    EXPECT_EQ(doc.typeColours[static_cast<int>(ParamType::MB)], 0xABCDEFu);
    ASSERT_TRUE(ReadCommandBytes(CrLf({"||", "?"}), "c.kv3", doc).ok);
    EXPECT_EQ(doc.fileNotes, "") << "an empty notes block replaces the notes";
}

TEST(CommandFileReader, NoteBeforeTheFirstCommandIsIgnored) {
    // A note before any command has nowhere to go and is dropped.
    Document doc = MustRead(CrLf({"'orphan note", "*12,C,0,0,", "'own note", "?"}));
    EXPECT_EQ(doc.library.at(0).notes, "own note\r\n");
}

struct BitmapCase {
    // The GB fields after the caption, the byte count expected from them, and the value every byte
    // slot should start with.
    const char* fields;
    std::size_t bytes;
    double fill;
};

class BitmapDefinitionTest : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapDefinitionTest, ByteCountAndFill) {
    Document doc = MustRead("*20,T,0,0,#1\r\n#1,GB,Pic," + std::string(GetParam().fields) + "\r\n?");
    const ParamDef& p = doc.library.at(0).params.at(0);
    EXPECT_EQ(static_cast<std::size_t>(p.gbByteCount()), GetParam().bytes);
    ASSERT_EQ(p.props.size(), 4 + GetParam().bytes);
    for (std::size_t i = 4; i < p.props.size(); ++i) EXPECT_EQ(p.propNumber(i), GetParam().fill);
}

// H packs rows, so 10×3 takes 2 bytes × 3 = 6. V packs columns: 1 byte × 10 = 10. C packs all
// bits: 30 bits fill 4 bytes. Case does not matter, and an unknown orientation or a size of zero
// or less gives 0 bytes. Only a last field of exactly "0" fills with 0; "1", "255", "0 " and an
// empty field fill with 255.
INSTANTIATE_TEST_SUITE_P(Cases, BitmapDefinitionTest,
                         ::testing::Values(BitmapCase{"10,3,H,0", 6, 0}, BitmapCase{"10,3,v,0", 10, 0},
                                           BitmapCase{"10,3,C,1", 4, 255}, BitmapCase{"8,8,h,255", 8, 255},
                                           BitmapCase{"32,32,V,0", 128, 0}, BitmapCase{"8,8,Q,0", 0, 0},
                                           BitmapCase{"0,0,H,0", 0, 0}, BitmapCase{"-8,8,H,0", 0, 0},
                                           BitmapCase{"8,8,H,0 ", 8, 255}, BitmapCase{"8,8,H,", 8, 255}),
                         kv3::test::NamedBy<&BitmapCase::fields>());

TEST(CommandFileReader, BitmapWiderThan32IsAnErrorAndLeavesTheDocumentUntouched) {
    Document doc;
    // A document filled by a good read, whose library, run list, definitions and path the bad read
    // must leave unchanged.
    ASSERT_TRUE(ReadCommandBytes(ExampleDefinitions() + "\r\n31,Keep me,1,x\r\nEnd\r\n", "old.kv3", doc).ok);
    const CommandLibrary libraryBefore = doc.library;
    const RunList runListBefore = doc.runList;
    const std::string definitionsBefore = doc.DefinitionBytes;
    const std::string pathBefore = doc.currentFilePath;

    std::vector<std::string> seconds;
    const auto progress = [&](const std::string& first, const std::string& second) {
        EXPECT_EQ(first, "Loading file...");
        seconds.push_back(second);
    };
    const std::string bad = CrLf({"*12,C,0,0,", "*20,T,0,0,#1", "/ comment", "#1,GB,Pic,8,33,H,0", "?"});
    const ReadResult result = ReadCommandBytes(bad, "bad.kv3", doc, progress);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorLine, 4);
    EXPECT_EQ(result.error, "Error on line 4");
    ASSERT_FALSE(seconds.empty());
    EXPECT_EQ(seconds.back(), "Error on line 4");
    EXPECT_EQ(doc.library, libraryBefore);
    EXPECT_EQ(doc.runList, runListBefore);
    EXPECT_EQ(doc.DefinitionBytes, definitionsBefore);
    EXPECT_EQ(doc.currentFilePath, pathBefore);
}

TEST(CommandFileReader, RunListBeyondTheEntryLimitFailsAndLeavesTheDocumentUntouched) {
    // Each run line copies its command's 603 choice entries: a few bytes of file
    // per line could otherwise demand gigabytes.
    std::string choice = "#1,DD,Big,300";
    for (int k = 0; k < 300; ++k) choice += ",e,v";
    const std::string file = CrLf({"*20,T,0,0,#1", choice.c_str(), "?", "20,a,1,0", "20,b,1,7", "End"});
    Document doc;
    doc.fileNotes = "mine";
    const ReadResult refused = ReadCommandBytes(file, "big.kv3", doc, {}, ReadLimits{1000});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorLine, 5);
    EXPECT_EQ(refused.error, "Error on line 5");
    // The refused read leaves the library empty and the document not open.
    EXPECT_TRUE(doc.library.empty());
    EXPECT_FALSE(doc.documentOpen);

    // Under the default limits both lines are read, and "7" lands in chosen slot 602.
    const ReadResult read = ReadCommandBytes(file, "big.kv3", doc);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(doc.runList.size(), 2u);
    EXPECT_EQ(doc.runList[1].params.at(0).propNumber(602), 7);
}

// One command with one parameter, and the same run line `count` times.
std::string RepeatedLineFile(const std::string& command, const std::string& param, const std::string& line, int count) {
    std::string file = command + "\r\n" + param + "\r\n?\r\n";
    for (int k = 0; k < count; ++k) file += line + "\r\n";
    return file + "End\r\n";
}

std::string ChoiceOf(int entries, const std::string& entry) {
    // A DD parameter line with `entries` copies of `entry` after its count.
    std::string choice = "#1,DD,Big," + std::to_string(entries);
    for (int k = 0; k < entries; ++k) choice += entry;
    return choice;
}

TEST(CommandFileReader, DefaultLimitRefusesAHundredKilobyteFileThatWouldFillGigabytes) {
    // A 32,767-entry choice and 300 lines of one command: 137 KB of file that
    // used to take 800 MB and many seconds before it was read.
    const std::string file = RepeatedLineFile("*20,T,0,0,#1", ChoiceOf(32767, ",e,v"), "20,a,1,0", 300);
    // The file stays below 140,000 bytes, while the run list it describes would hold about 300 ×
    // 65,537 entries.
    ASSERT_LT(file.size(), 140'000u);

    Document doc;
    const ReadResult refused = ReadCommandBytes(file, "big.kv3", doc);
    EXPECT_FALSE(refused.ok);
    // The read must stop within its first hundred run lines, not near the end of the file.
    EXPECT_GT(refused.errorLine, 3);
    EXPECT_LT(refused.errorLine, 3 + 100);
    EXPECT_EQ(refused.error, "Error on line " + std::to_string(refused.errorLine));
    EXPECT_TRUE(doc.runList.empty());
    // The default maximum, multiplied by the size of one Prop, must stay within 256 MiB.
    static_assert(ReadLimits{}.maxRunListEntries * sizeof(Prop) <= std::size_t{256} << 20,
                  "a hostile run list may cost a few hundred megabytes, not gigabytes");
}

TEST(CommandFileReader, ASmallFileGetsASmallerEntryLimit) {
    // Half of six kilobytes spent on a 1,500-entry choice, the other half on
    // lines of four bytes that each copy it: 2.3M entries from 6 KB.
    const std::string file = RepeatedLineFile("*20,T,0,0,#1", ChoiceOf(1500, ",,"), "20", 760);
    ASSERT_LT(file.size(), 6'500u);

    Document doc;
    const ReadResult refused = ReadCommandBytes(file, "small.kv3", doc);
    EXPECT_FALSE(refused.ok);
    // The entries counted for each run line of this file, set against the allowance: a base plus a
    // share for every byte of the file.
    const std::size_t perLine = 4 + 3 + 2 * 1500;
    const std::size_t allowed = ReadLimits{}.baseRunListEntries + ReadLimits{}.perFileByte * file.size();
    // The three definition lines come first, then allowed / perLine run lines fit, and the line
    // after them is the first refused.
    EXPECT_EQ(refused.errorLine, 3 + static_cast<int>(allowed / perLine) + 1);

    // The same lines after enough bytes of notes are read whole.
    const std::string padded = "/" + std::string(60'000, 'x') + "\r\n" + file;
    ASSERT_TRUE(ReadCommandBytes(padded, "padded.kv3", doc).ok);
    EXPECT_EQ(doc.runList.size(), 760u);
}

TEST(CommandFileReader, DefaultLimitStillReadsTwentyThousandBitmapLines) {
    // The largest bitmap on every line of a long animation stays well inside the limit.
    std::string frame = "30,f,1";
    // 32×32 with H packing is 4 × 32 = 128 bytes, all given as 85 on every one of the 20,000
    // lines.
    for (int i = 0; i < 128; ++i) frame += ",85";
    const std::string file = RepeatedLineFile("*30,Frame,0,0,#1", "#1,GB,Frame,32,32,H,0", frame, 20000);

    Document doc;
    const ReadResult read = ReadCommandBytes(file, "frames.kv3", doc);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(doc.runList.size(), 20000u);
    // Slot 4 + 127 is the last byte of the last frame.
    EXPECT_EQ(doc.runList.back().params.at(0).propNumber(4 + 127), 85);
}

TEST(CommandFileReader, ProgressReportsEveryLineThenTheRunList) {
    std::vector<std::string> seconds;
    Document doc;
    const std::string file = CrLf({"*12,C,0,0,", "*13,D,0,0,", "?", "12,C,1", "End"});
    // Only the second progress string is kept. It has the form "Processing line N" with N counted
    // from 0.
    ASSERT_TRUE(ReadCommandBytes(file, "p.kv3", doc, [&](const std::string&, const std::string& s) {
                    seconds.push_back(s);
                }).ok);
    ASSERT_GE(seconds.size(), 4u);
    EXPECT_EQ(seconds.front(), "Processing line 0");
    EXPECT_EQ(seconds[1], "Processing line 1");
    EXPECT_NE(std::find(seconds.begin(), seconds.end(), "Processing line 3"), seconds.end());
    for (std::size_t i = 2; i < seconds.size(); ++i)
        EXPECT_GT(std::stoi(seconds[i].substr(16)), std::stoi(seconds[i - 1].substr(16))) << "the counter only grows";
}

TEST(CommandFileReader, EndOfFileInsideANotesBlockEndsTheRead) {
    ReadResult result;
    // The notes block is never closed, so everything after "|" up to the end of the file becomes
    // notes, including the "?" and the run line text, and no run list is read.
    const std::string file = "*12,C,0,0,\r\n|notes ? that never end\r\n12,C,1\r\n";
    Document doc = MustRead(file, &result);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(doc.fileNotes, "notes ? that never end\r\n12,C,1\r\n");
    EXPECT_EQ(doc.DefinitionBytes, file);
    EXPECT_TRUE(doc.runList.empty());
    EXPECT_FALSE(result.warnings.empty());
}

TEST(CommandFileReader, EndOfFileBeforeAllParameterLinesKeepsTheParametersRead) {
    ReadResult result;
    // The file ends inside the third parameter's definition, a DD that asks for 300 entries. The
    // two parameters already read are kept, paramCount becomes 2, and a warning is given.
    Document doc = MustRead("*20,T,0,0,#1#2#3\r\n#1,NB,a,0,9,1\r\n#2,DD,b,300,x", &result);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(doc.library.size(), 1u);
    EXPECT_EQ(doc.library[0].paramCount, 2);
    EXPECT_EQ(doc.library[0].params.size(), 2u);
    EXPECT_FALSE(result.warnings.empty());
}

TEST(CommandFileReader, RunListLabelsCodesDescriptionsAndFlags) {
    ReadResult result;
    const std::string file =
        CrLf({"*7,Go,0,0,", "*12,C,0,0,", "*12,Second,0,0,", "*5,Port,0,0,", "?", "7,Go,1", "", "L1,12,   spaced,1",
              "12,   ,2", "12,,1.0", "12,x, 1", "5,Port,1", "99,Unknown,1", "X,abc,Bad code,1",
              "LAST,12,\xFF"
              "a\xFF"
              "b,0",
              "End", "12,After end,1"});
    Document doc = MustRead(file, &result);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(doc.runList.size(), 6u);
    EXPECT_EQ(doc.runList[0].label, "");
    EXPECT_EQ(doc.runList[0].code, 7);
    EXPECT_TRUE(doc.runList[0].enabled);
    EXPECT_EQ(doc.runList[1].label, "L1");
    EXPECT_EQ(doc.runList[1].description, "spaced");
    EXPECT_EQ(doc.runList[1].commandIndex, 1) << "the first command with the code";
    // Per the expectations, a description of blanks reads as " ", a flag of "2" reads as disabled,
    // and "1.0" and " 1" read as enabled.
    EXPECT_EQ(doc.runList[2].description, " ");
    EXPECT_FALSE(doc.runList[2].enabled);
    EXPECT_TRUE(doc.runList[3].enabled);
    EXPECT_TRUE(doc.runList[4].enabled);
    // Each 0xFF byte in a description reads back as a comma, so the description becomes ",a,b",
    // and the flag "0" disables the line.
    EXPECT_EQ(doc.runList[5].description, ",a,b");
    EXPECT_FALSE(doc.runList[5].enabled);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_NE(result.warnings[0].find("1 run line(s)"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find("line 13"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[1].find("not a number"), std::string::npos) << result.warnings[1];
}

TEST(CommandFileReader, RunLineValuesByParameterType) {
    const std::string file =
        CrLf({"*20,All,0,0,#1#2#3#4#5#6#7#8", "#1,DD,d,2,a,1,b,2,0", "#2,TB,t,9,!,#,", "#3,NB,n,0,9,", "#4,NBLH,l,0,9,",
              "#5,NBHL,h,0,9,", "#6,GB,g,10,3,C,0", "#7,FP,f,Pick,.bin", "#8,NB,last,0,9,", "?",
              "20,All,1,1.5,A\xFF"
              "B,7\xFF,&h10,B,1,2,3,x,C:\\dir\xFF x\\f.bin,9",
              "20,Short,1", "End"});
    ReadResult result;
    Document doc = MustRead(file, &result);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(doc.runList.size(), 2u);
    // One run line field per parameter, in order. A 0xFF byte inside a field reads back as a
    // comma, and NBLH and NBHL keep their field as text, so "&h10" is not converted.
    const auto& p = doc.runList[0].params;
    EXPECT_EQ(p[0].propNumber(6), 1.5);
    EXPECT_EQ(p[1].propText(4), "A,B");
    EXPECT_EQ(p[2].propText(3), "7,");
    EXPECT_EQ(p[3].propText(3), "&h10");
    EXPECT_EQ(p[4].propText(3), "B");
    EXPECT_EQ(p[5].propNumber(4), 1);
    // The 10×3 C bitmap takes four byte fields, "1,2,3,x": slots 4 to 7, with "x" reading as 0.
    EXPECT_EQ(p[5].propNumber(6), 3);
    EXPECT_EQ(p[5].propNumber(7), 0) << "a field without a number";
    EXPECT_EQ(p[6].propText(3), "C:\\dir, x\\f.bin");
    EXPECT_EQ(p[7].propText(3), "9");
    // "Short" has no value fields, yet every parameter is still copied and marked valid.
    for (const ParamDef& q : doc.runList[1].params) EXPECT_TRUE(q.valid);
    EXPECT_EQ(doc.runList[1].params[1].propText(4), "") << "missing fields are empty";
}

// The named slots are the fields of each type's parameter line and run line
// field, and a value set through them is written back where it is read.
TEST(CommandFileReader, NamedSlotsAreTheFieldsOfEachType) {
    const std::string file = CrLf({"*20,All,0,0,#1#2#3#4#5#6", "#1,DD,d,2,a,1,b,2,0", "#2,TB,t,9,!,#,",
                                   "#3,NBHL,n,-5,9,", "#4,GB,g,10,3,C,0", "#5,FP,f,Pick,.bin", "#6,MB,m,3,~,%,", "?",
                                   "20,All,1,1,x y,7,1,2,3,4,C:\\f.bin,one", "End"});
    Document doc = MustRead(file);
    ASSERT_EQ(doc.library.size(), 1u);
    const auto& def = doc.library[0].params;
    ASSERT_EQ(def.size(), 6u);
    EXPECT_EQ(def[0].caption(), "d");
    EXPECT_EQ(def[0].ddCount(), 2);
    EXPECT_EQ(def[0].ddEntryCaption(1), "b");
    EXPECT_EQ(def[0].ddEntryValue(0), "1");
    // With two entries the chosen index sits after the pairs: 2 + 2×2 = 6.
    EXPECT_EQ(def[0].ddChosenSlot(), 6u);
    EXPECT_EQ(def[1].tbMaxLength(), "9");
    EXPECT_EQ(def[1].hexEscape(), "!");
    EXPECT_EQ(def[1].decimalEscape(), "#");
    EXPECT_EQ(def[2].nbMinimum(), "-5");
    EXPECT_EQ(def[2].nbMaximum(), "9");
    EXPECT_EQ(def[3].gbWidth(), 10);
    EXPECT_EQ(def[3].gbHeight(), 3);
    EXPECT_EQ(def[3].gbOrientation(), "C");
    // 10 × 3 = 30 bits in C packing needs 4 stored bytes.
    EXPECT_EQ(def[3].gbStoredBytes(), 4u);
    EXPECT_EQ(def[4].fpTitle(), "Pick");
    EXPECT_EQ(def[4].fpExtension(), ".bin");
    EXPECT_EQ(def[5].mbLines(), 3);
    EXPECT_EQ(def[5].decimalEscape(), "%");

    ASSERT_EQ(doc.runList.size(), 1u);
    auto& run = doc.runList[0].params;
    EXPECT_EQ(run[0].chosenIndex(), 1);
    EXPECT_EQ(run[1].text(), "x y");
    EXPECT_EQ(run[2].nbValueText(), "7");
    EXPECT_EQ(run[3].gbByte(3), 4);
    EXPECT_EQ(run[4].filePath(), "C:\\f.bin");
    EXPECT_EQ(run[5].text(), "one");

    // New values are set through the named setters, written with CommandFileBytes and read again.
    // Byte 1 is never set, so it must keep the 2 it was read with.
    run[0].setChosenIndex(Prop(0));
    run[1].setText(Prop("y"));
    run[2].setNbValueText(Prop("&h10"));
    run[3].setGbByte(0, Prop(255));
    run[4].setFilePath(Prop("g.bin"));
    run[5].setText(Prop("two"));
    const Document back = MustRead(CommandFileBytes(doc));
    ASSERT_EQ(back.runList.size(), 1u);
    const auto& again = back.runList[0].params;
    EXPECT_EQ(again[0].chosenIndex(), 0);
    EXPECT_EQ(again[1].text(), "y");
    EXPECT_EQ(again[2].nbValueText(), "&h10");
    EXPECT_EQ(again[3].gbByte(0), 255);
    EXPECT_EQ(again[3].gbByte(1), 2);
    EXPECT_EQ(again[4].filePath(), "g.bin");
    EXPECT_EQ(again[5].text(), "two");
}

TEST(CommandFileReader, RunListAcceptsLfOnlyLineEndsAndTheRestOfTheQuestionMarkLine) {
    // LF alone ends lines, the text after "?" on its line is the first run line, a blank line adds
    // nothing, and "12,Gone,1" after "End" is dropped.
    Document doc = MustRead("*12,C,0,0,\n*13,D,0,0,\n?12,First,1\n\n13,Second,0\nEnd\n12,Gone,1\n");
    ASSERT_EQ(doc.runList.size(), 2u);
    EXPECT_EQ(doc.runList[0].description, "First");
    EXPECT_EQ(doc.runList[1].code, 13);
    EXPECT_EQ(doc.DefinitionBytes, "*12,C,0,0,\n*13,D,0,0,\n?");
}

TEST(CommandFileReader, MissingFileGivesTheSystemsReasonAndLeavesTheDocumentAlone) {
    Document doc;
    doc.fileNotes = "mine";
    // A missing file gives the system's message for ENOENT, and the Document keeps its notes and
    // stays not open.
    const ReadResult result = ReadCommandFile("/nonexistent/dir/none.kv3", doc);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, std::strerror(ENOENT));
    EXPECT_EQ(doc.fileNotes, "mine");
    EXPECT_FALSE(doc.documentOpen);

    // A folder given as the path is refused with its own message.
    const ReadResult dir = ReadCommandFile(std::filesystem::temp_directory_path().string(), doc);
    EXPECT_FALSE(dir.ok);
    EXPECT_EQ(dir.error, "a folder, not a file");
}

TEST(CommandFileReader, ReadsAFileFromDiskAndNamesTheDocument) {
    Document doc;
    // The fixture folder comes from KV3_FIXTURES_DIR. The file name is the last path element, and
    // the stored path is lexically normalised.
    const std::string path = std::string(KV3_FIXTURES_DIR) + "/document/basic.kv3";
    const ReadResult result = ReadCommandFile(path, doc);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(doc.currentFileName, "basic.kv3");
    EXPECT_EQ(doc.currentFilePath, std::filesystem::path(path).lexically_normal().string());
    EXPECT_EQ(doc.library.size(), 5u);
    EXPECT_EQ(doc.runList.size(), 4u);
}

}  // namespace
}  // namespace kv3
