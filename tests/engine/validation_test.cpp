/*
 * Checks that ValidateLine and ValidateAll set each parameter's valid flag according to its type.
 * Text boxes are judged by the length of their text after escapes, and number fields by a range or
 * a variable. Jump, call and condition lines need an existing label, and file paths need an
 * existing file that is neither a folder, a FIFO nor a device. Each case builds a Session from a
 * ListBuilder document and revalidates before it reads a flag back. The last tests turn the flags
 * into an error list through InvalidParams and MakeErrorList and check its caption, its per-type
 * messages and its one-based line numbers.
 */
#include "engine/validation.h"

#include <gtest/gtest.h>
#include "../case_name.h"

#include <filesystem>
#include <fstream>

#include "../special_files.h"
#include "list_builder.h"

namespace kv3 {
namespace {

using test::ListBuilder;

// One text-box case: the text, its length limit, the hex and decimal escape strings, and whether
// validation should accept it.
struct TextCase {
    const char* text;
    int maxLength;
    const char* hex;
    const char* dec;
    bool valid;
};

class TextValidation : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextValidation, LengthOfTheExpandedText) {
    const TextCase& c = GetParam();
    ListBuilder b;
    b.text("x");
    b.doc.runList[0].params[0] = test::Tb("Text", c.text, c.maxLength, c.hex, c.dec);
    // Stores the opposite of the expected flag first, so the expectation can only pass if
    // ValidateLine itself wrote the flag.
    b.doc.runList[0].params[0].valid = !c.valid;
    Session s;
    s.doc = b.doc;
    ValidateLine(s.doc, s, 0);
    EXPECT_EQ(s.doc.runList[0].params[0].valid, c.valid);
}

// "ABCD" passes a limit of 4 and "ABCDE" fails it. "AB!0D" passes 4 with "!" as the hex escape but
// fails once no escapes are given, so the limit counts characters after expansion. "#999" and
// "![cZ]" fail even under a limit of 40, so length is not the only check.
INSTANTIATE_TEST_SUITE_P(Cases, TextValidation,
                         ::testing::Values(TextCase{"AB!0D", 4, "!", "#", true}, TextCase{"AB!0D", 2, "!", "#", false},
                                           TextCase{"AB!0D", 4, "", "", false}, TextCase{"ABCD", 4, "!", "#", true},
                                           TextCase{"ABCDE", 4, "!", "#", false}, TextCase{"", 0, "!", "#", true},
                                           TextCase{"#999", 40, "!", "#", false},
                                           TextCase{"![cZ]", 40, "!", "#", false},
                                           TextCase{"![00d A]", 2, "!", "#", true},
                                           TextCase{"#065", 1, "!", "#", true}),
                         kv3::test::NamedBy<&TextCase::text>());

// Range bounds and value are all text, as the field stores them.
struct NumberCase {
    const char* min;
    const char* max;
    const char* value;
    bool valid;
};

class NumberValidation : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberValidation, RangeOrVariable) {
    const NumberCase& c = GetParam();
    // Every case runs for all three number types, so they must share one rule.
    for (kv3::ParamType type : {kv3::ParamType::NB, kv3::ParamType::NBLH, kv3::ParamType::NBHL}) {
        ListBuilder b;
        b.byte("0");
        b.doc.runList[0].params[0] = test::Nb("Value", c.value, c.min, c.max, type);
        b.doc.runList[0].params[0].valid = !c.valid;
        Session s;
        s.doc = b.doc;
        ValidateLine(s.doc, s, 0);
        EXPECT_EQ(s.doc.runList[0].params[0].valid, c.valid) << ParamTypeKeyword(type);
    }
}

// In 1 to 10, "Z" and "q" pass but "ZZ" fails, so a single letter is accepted where a number is
// not. "&H1F" is 31, which fails in 0 to 10 and passes in 0 to 255.
INSTANTIATE_TEST_SUITE_P(Cases, NumberValidation,
                         ::testing::Values(NumberCase{"1", "10", "", false}, NumberCase{"0", "255", "", true},
                                           NumberCase{"1", "10", "Z", true}, NumberCase{"1", "10", "ZZ", false},
                                           NumberCase{"1", "10", "1.5", true}, NumberCase{"-5", "5", "-3", true},
                                           NumberCase{"0", "10", "11", false}, NumberCase{"0", "10", "&H1F", false},
                                           NumberCase{"0", "255", "&H1F", true}, NumberCase{"1", "255", "&b101", false},
                                           NumberCase{"0", "65535", "65535", true}, NumberCase{"0", "10", "q", true}),
                         [](const auto& info) {
                             // Names each case after its value and range, for example "11 in 0 to
                             // 10".
                             return kv3::test::CaseName(info.index, std::string(info.param.value) + " in " +
                                                                        info.param.min + " to " + info.param.max);
                         });

// Build the list through b, then call load() before valid(); valid() rechecks only the given line
// and reads back one parameter's flag.
class LineValidation : public ::testing::Test {
protected:
    void load() { s.doc = b.doc; }
    bool valid(int line, int param) {
        ValidateLine(s.doc, s, line);
        return s.doc.runList[static_cast<std::size_t>(line)].params[static_cast<std::size_t>(param)].valid;
    }
    ListBuilder b;
    Session s;
};

TEST_F(LineValidation, JumpCallAndConditionNeedAnExistingLabel) {
    // Rows 0 to 4 are jump, call, conditional jump, jump with an empty label and jump to the
    // missing "M"; row 5 is the line labelled "L".
    b.jump("L").call("L").jumpIf("L", "A>1").jump("").jump("M").line(test::kInit).label("L");
    load();
    EXPECT_TRUE(valid(0, 0));
    EXPECT_TRUE(valid(1, 0));
    EXPECT_TRUE(valid(2, 0));
    EXPECT_FALSE(valid(3, 0));
    EXPECT_FALSE(valid(4, 0));
    s.doc.runList[5].label = "L2";  // renaming the target breaks the jumps at the next check
    // ValidateAll rechecks every line, so the flags set by the single-line checks above are
    // replaced.
    ValidateAll(s.doc, s);
    // InvalidParams lists {line, parameter} pairs in list order.
    EXPECT_EQ(InvalidParams(s.doc.runList), (std::vector<ParamRef>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
}

TEST_F(LineValidation, SendFileNeedsAnExistingFileOrNone) {
    const auto dir = std::filesystem::temp_directory_path() / "kv3_validation_files";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "data.bin") << "x";
    // Rows 0 to 2 hold an empty path, an existing file and a missing file.
    b.sendFile(false, "").sendFile(false, (dir / "data.bin").string()).sendFile(false, (dir / "none.bin").string());
    // Rows 3 and 4 hold a folder and a bare file name with no folder.
    b.sendFile(false, dir.string()).sendFile(false, "data.bin");
    ASSERT_TRUE(test::MakeFifo((dir / "pipe").string()));
    // Rows 5 and 6 hold a FIFO and a device.
    b.sendFile(false, (dir / "pipe").string()).sendFile(true, "/dev/zero");
    load();
    // Parameter 1 holds the path; an empty path is accepted.
    EXPECT_TRUE(valid(0, 1));
    EXPECT_TRUE(valid(1, 1));
    EXPECT_FALSE(valid(2, 1));
    EXPECT_FALSE(valid(3, 1));  // a folder is not a file
    // A bare name fails while the document has no file path of its own.
    EXPECT_FALSE(valid(4, 1));
    EXPECT_FALSE(valid(5, 1));  // a run would refuse a FIFO or a device: say so before it starts
    EXPECT_FALSE(valid(6, 1));
    s.doc.currentFilePath = (dir / "list.kv3").string();
    // With currentFilePath inside dir, "data.bin" now resolves to the file written above.
    EXPECT_TRUE(valid(4, 1));  // relative to the command file
    std::filesystem::remove_all(dir);
}

TEST_F(LineValidation, ALineThatCannotBeCheckedMarksItsFirstParameter) {
    b.sendFile(false, "");
    // Dropping the path parameter leaves the line short, and validation flags parameter 0 instead.
    b.doc.runList[0].params.pop_back();
    load();
    EXPECT_FALSE(valid(0, 0));
}

TEST(ErrorList, CaptionsCountTheEntries) {
    // Only a count of exactly 1 takes the singular "error".
    EXPECT_EQ(ErrorListCaption(1), "1 error in the program list");
    EXPECT_EQ(ErrorListCaption(2), "2 errors in the program list");
    EXPECT_EQ(ErrorListCaption(13), "13 errors in the program list");
}

TEST(ErrorList, MessagesFollowTheParameterType) {
    const std::pair<ParamType, const char*> cases[] = {
        {ParamType::DD, "Invalid selection"},    {ParamType::TB, "Invalid text"},
        {ParamType::MB, "Invalid text"},         {ParamType::NB, "Value out of range"},
        {ParamType::NBLH, "Value out of range"}, {ParamType::NBHL, "Value out of range"},
        {ParamType::FP, "Invalid file/path"},    {ParamType::GB, ""},
        {static_cast<ParamType>(9), ""}};
    // GB and the value 9, which matches no listed type, both give an empty message; EXPECT_STREQ
    // compares the text because ErrorMessage returns a C string.
    for (const auto& [type, message] : cases) EXPECT_STREQ(ErrorMessage(type), message) << static_cast<int>(type);
}

TEST(ErrorList, EntriesGiveLineNumberCaptionAndMessage) {
    ListBuilder b;
    // Rows 1, 4 and 5 are wrong (999 as a byte, 41 characters of text, a missing file), so the
    // entries carry row plus one: "2", "5" and "6". The kInit lines add no entries.
    b.line(test::kInit).byte("999").line(test::kInit).line(test::kInit).text(std::string(41, 'x'));
    b.sendFile(false, "/nonexistent/file.bin");
    Session s;
    s.doc = b.doc;
    ValidateAll(s.doc, s);
    const auto invalid = InvalidParams(s.doc.runList);
    const ErrorList list = MakeErrorList(s.doc.runList, invalid);
    EXPECT_EQ(list.caption, "3 errors in the program list");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].lineNumber, "2");
    EXPECT_EQ(list.entries[0].caption, "Value");
    EXPECT_EQ(list.entries[0].message, "Value out of range");
    EXPECT_EQ(list.entries[1].lineNumber, "5");
    EXPECT_EQ(list.entries[1].message, "Invalid text");
    EXPECT_EQ(list.entries[2].lineNumber, "6");
    EXPECT_EQ(list.entries[2].caption, "File");
    EXPECT_EQ(list.entries[2].message, "Invalid file/path");
}

}  // namespace
}  // namespace kv3
