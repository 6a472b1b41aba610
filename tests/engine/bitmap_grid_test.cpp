/*
 * Checks how a bitmap parameter's pixels map to bits of its values. BitmapGridPixel turns width,
 * height, order letter, column and row into a value index and a one-bit mask. SetBitmapPixel and
 * BitmapPixelOn write and read that same bit in a ParamDef built by test::Gb. The bitmap's bytes
 * start at value index 4, and BitmapByteCount gives how many follow.
 */
#include "engine/bitmap_grid.h"

#include <gtest/gtest.h>

#include "param_builders.h"

namespace kv3 {
namespace {

// One expected mapping: propIndex is the value index of the byte holding pixel (c, r), and mask is
// its single bit.
struct PixelCase {
    int width;
    int height;
    char letter;
    int c;
    int r;
    int propIndex;
    int mask;
};

class GridPixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(GridPixel, ByteAndBitOfAPixel) {
    const PixelCase& p = GetParam();
    const auto bit = BitmapGridPixel(p.width, p.height, p.letter, p.c, p.r);
    ASSERT_TRUE(bit.has_value());
    EXPECT_EQ(bit->propIndex, p.propIndex);
    EXPECT_EQ(bit->mask, p.mask);
}

// For 12x2 'H', pixel (9, 1) is in row 1 at two bytes a row, so the byte is 4 + 2 + 9 / 8 = 7. Bit
// 9 % 8 = 1 counted from the high end gives mask 64. The lower-case 'h' and 'v' count the same bit
// from the low end, giving mask 2.
INSTANTIATE_TEST_SUITE_P(
    Orientations, GridPixel,
    ::testing::Values(PixelCase{8, 8, 'H', 0, 0, 4, 128},   // top left of an H bitmap is the high bit of byte 4
                      PixelCase{12, 2, 'H', 9, 1, 7, 64},   // two bytes a row
                      PixelCase{10, 10, 'V', 3, 9, 11, 64}, // two bytes a column
                      PixelCase{5, 3, 'C', 0, 2, 5, 32},    // stream bit 10
                      PixelCase{5, 3, 'c', 4, 2, 5, 2},     // stream bit 14: c reads like C
                      PixelCase{12, 2, 'h', 9, 1, 7, 2},    // H order, low bit first
                      PixelCase{10, 10, 'v', 3, 9, 11, 2}), // V order, low bit first
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        const char letter = info.param.letter;
        // Names carry the letter's case, the letter, the size and the position, such as
        // upper_H_12x2_at_9_1, so every case gets a distinct name.
        return std::string(letter >= 'a' ? "lower_" : "upper_") + letter + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
               "_at_" + std::to_string(info.param.c) + "_" + std::to_string(info.param.r);
    });

// Columns and rows run from 0 to width - 1 and height - 1. A width of 0 or a letter such as 'X'
// yields no bit.
TEST(GridPixel, NoBitOutsideTheBitmapOrForAnUnknownLetter) {
    EXPECT_FALSE(BitmapGridPixel(8, 8, 'H', 8, 0));
    EXPECT_FALSE(BitmapGridPixel(8, 8, 'H', 0, 8));
    EXPECT_FALSE(BitmapGridPixel(8, 8, 'H', -1, 0));
    EXPECT_FALSE(BitmapGridPixel(8, 8, 'X', 0, 0));
    EXPECT_FALSE(BitmapGridPixel(0, 8, 'H', 0, 0));
}

TEST(SetBitmapPixel, FlipsOnlyItsOwnBit) {
    ParamDef p = test::Gb(1, 8, 8, "H", std::vector<int>(8, 0));
    // Starting from all zeros, pixel (0, 0) sets 128, pixel (7, 0) adds 1 to make 129, and
    // clearing (0, 0) leaves 1.
    ASSERT_TRUE(SetBitmapPixel(p, 0, 0, true));
    EXPECT_EQ(p.propNumber(4), 128);
    EXPECT_TRUE(BitmapPixelOn(p, 0, 0));
    ASSERT_TRUE(SetBitmapPixel(p, 7, 0, true));
    EXPECT_EQ(p.propNumber(4), 129);
    ASSERT_TRUE(SetBitmapPixel(p, 0, 0, false));
    EXPECT_EQ(p.propNumber(4), 1);
    EXPECT_FALSE(BitmapPixelOn(p, 0, 0));
    // Setting a set bit or clearing a clear one leaves the byte as it is.
    ASSERT_TRUE(SetBitmapPixel(p, 7, 0, true));
    ASSERT_TRUE(SetBitmapPixel(p, 1, 0, false));
    EXPECT_EQ(p.propNumber(4), 1);
    // The other seven bitmap bytes, indices 5 to 11, must still be 0.
    for (int i = 5; i < 12; ++i) EXPECT_EQ(p.propNumber(static_cast<std::size_t>(i)), 0) << i;
}

TEST(SetBitmapPixel, EveryPixelOfEveryOrientationHasItsOwnBit) {
    for (char letter : {'H', 'h', 'V', 'v', 'C', 'c'}) {
        const int w = 11;
        const int r = 7;
        // Builds an 11x7 bitmap in each order. A pixel that is already set before its own write
        // would show two pixels sharing one bit.
        ParamDef p = test::Gb(1, w, r, std::string(1, letter), std::vector<int>(static_cast<std::size_t>(BitmapByteCount(w, r, letter)), 0));
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_FALSE(BitmapPixelOn(p, x, y)) << letter << " " << x << "," << y;
                ASSERT_TRUE(SetBitmapPixel(p, x, y, true));
            }
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < w; ++x) EXPECT_TRUE(BitmapPixelOn(p, x, y));
        // No pixel wrote beyond the bitmap's own bytes.
        EXPECT_EQ(p.props.size(), static_cast<std::size_t>(4 + BitmapByteCount(w, r, letter))) << letter;
    }
}

TEST(SetBitmapPixel, UnknownLetterChangesNothing) {
    ParamDef p = test::Gb(1, 8, 8, "Q", std::vector<int>(8, 0));
    const ParamDef before = p;
    EXPECT_FALSE(SetBitmapPixel(p, 0, 0, true));
    EXPECT_EQ(p, before);
}

}  // namespace
}  // namespace kv3
