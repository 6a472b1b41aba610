/*
 * Tests the hex view and checksum helpers. The text helpers format bytes, lengths and checksums.
 * MakeHexView and Checksum collect the device bytes of a span of document lines through a Session
 * and FakeHost. The tests check that collecting bytes sends nothing to the host and runs no
 * delays.
 */
#include "engine/hex_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_host.h"
#include "list_builder.h"

namespace kv3 {
namespace {

using test::FakeHost;
using test::ListBuilder;

// Each byte takes three characters, so 256 bytes give 768 and byte 0xAB starts at offset 0xAB * 3.
TEST(HexViewText, TwoUpperCaseDigitsAndASpacePerByte) {
    EXPECT_EQ(HexViewText(""), "");
    EXPECT_EQ(HexViewText("\x1B\x40"), "1B 40 ");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = HexViewText(all);
    ASSERT_EQ(text.size(), 768u);
    EXPECT_EQ(text.substr(0, 12), "00 01 02 03 ");
    EXPECT_EQ(text.substr(0xAB * 3, 3), "AB ");
    EXPECT_EQ(text.substr(765), "FF ");
}

// The hex part has no padding: 70000 is 0x11170.
TEST(LengthLabel, HexWithoutPaddingThenDecimal) {
    EXPECT_EQ(LengthLabel(26), "Length = 1Ah / 26d");
    EXPECT_EQ(LengthLabel(2), "Length = 2h / 2d");
    EXPECT_EQ(LengthLabel(0), "Length = 0h / 0d");
    EXPECT_EQ(LengthLabel(70000), "Length = 11170h / 70000d");
}

// Checksums always print as four upper-case digits followed by 'h'.
TEST(FormatChecksum, FourDigitsAndH) {
    EXPECT_EQ(FormatChecksum(0x5B), "005Bh");
    EXPECT_EQ(FormatChecksum(0), "0000h");
    EXPECT_EQ(FormatChecksum(0xFFFF), "FFFFh");
    EXPECT_STREQ(ChecksumTitle(ChecksumKind::Xor), "Xor Checksum");
    EXPECT_STREQ(ChecksumTitle(ChecksumKind::Sum), "Sum Checksum");
}

// host holds a reference to s, so s must be declared before host. load copies the builder's
// document into the session.
class HexViewTest : public ::testing::Test {
protected:
    void load() { s.doc = b.doc; }
    ListBuilder b;
    Session s;
    FakeHost host{s};
};

TEST_F(HexViewTest, OneLineShowsItsBytesAndLength) {
    b.line(test::kInit);
    load();
    const auto view = MakeHexView(s.doc, s, host, 0, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text, "1B 40 ");
    EXPECT_EQ(view->lengthLabel, "Length = 2h / 2d");
    EXPECT_TRUE(host.sent.empty());
}

// Swapping the selection ends must give the same bytes. The disabled byte and the control lines
// add nothing, and the file's two bytes 01 02 appear in order.
TEST_F(HexViewTest, SelectionInEitherDirectionAndWhatItLeavesOut) {
    const auto dir = std::filesystem::temp_directory_path() / "kv3_hexview";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "f.bin", std::ios::binary) << "\x01\x02";
    b.line(test::kInit);
    b.byte("5").disabled();
    b.set('A', "1").delay("1000").jump("X").label("X");
    b.file("").file("icon.bmp");  // an FP placeholder gives nothing; an empty path leaves the line out
    b.sendFile(false, (dir / "f.bin").string()).sendFile(false, "");
    b.line(test::kLetterA).text("AZ");
    load();
    const auto down = MakeHexView(s.doc, s, host, 0, 10);
    const auto up = MakeHexView(s.doc, s, host, 10, 0);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->bytes, up->bytes);
    EXPECT_EQ(down->text, "1B 40 AA 01 02 02 41 5A 03 ");
    EXPECT_EQ(down->lengthLabel, "Length = 9h / 9d");
    // The tick only advances when the host processes events, so an unchanged 1000 shows the delay
    // never ran.
    EXPECT_EQ(host.tick, 1000);  // the delay line was not executed
    std::filesystem::remove_all(dir);
}

// With no document open there is no view. An open empty document gives empty text and a bare
// "Length" label.
TEST_F(HexViewTest, NothingWithoutAFileAndOnlyTheLabelForAnEmptyList) {
    load();
    s.doc.documentOpen = false;
    EXPECT_FALSE(MakeHexView(s.doc, s, host, 0, 0));
    s.doc.documentOpen = true;
    const auto view = MakeHexView(s.doc, s, host, 0, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text, "");
    EXPECT_EQ(view->lengthLabel, "Length");
}

// Either endpoint order works. A span holding only the set line has no device bytes, so both kinds
// give 0.
TEST_F(HexViewTest, ChecksumsOverDeviceLinesOnly) {
    b.line(test::kInit).set('A', "1").text("Z").disabled().line(test::kLetterA);
    load();
    EXPECT_EQ(FormatChecksum(Checksum(s.doc, s, host, 0, 4, ChecksumKind::Xor)), "005Bh");
    EXPECT_EQ(FormatChecksum(Checksum(s.doc, s, host, 4, 0, ChecksumKind::Sum)), "005Bh");
    EXPECT_EQ(Checksum(s.doc, s, host, 1, 1, ChecksumKind::Sum), 0);
    EXPECT_EQ(Checksum(s.doc, s, host, 1, 1, ChecksumKind::Xor), 0);
}

// The sum keeps the low 16 bits: 300 * 255 = 76500 = 0x12AD4, so 2AD4. For XOR, 300 copies of 0xFF
// cancel in pairs to 0, while 299 copies leave 0xFF.
TEST_F(HexViewTest, SumWrapsAtSixteenBits) {
    for (int i = 0; i < 300; ++i) b.byte("255");  // 76500 = 0x12AD4
    load();
    EXPECT_EQ(FormatChecksum(Checksum(s.doc, s, host, 0, 299, ChecksumKind::Sum)), "2AD4h");
    EXPECT_EQ(FormatChecksum(Checksum(s.doc, s, host, 0, 299, ChecksumKind::Xor)), "0000h");
    EXPECT_EQ(FormatChecksum(Checksum(s.doc, s, host, 0, 298, ChecksumKind::Xor)), "00FFh");
}

}  // namespace
}  // namespace kv3
