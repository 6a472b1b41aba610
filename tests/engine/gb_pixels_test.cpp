/*
 * Tests how a bitmap parameter maps a column and row to one byte of its props and one bit mask,
 * for the orientation letters H, V, C, c, h and v. Bitmap bytes start at props index 4.
 * LocateGbPixel finds the byte and mask; SetBitmapPixel changes a bit and reports whether anything
 * changed, and GbPixelOn reads it back. A second SetBitmapPixel form reaches the parameter through
 * a RunList line and parameter index.
 */
#include "engine/gb_pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "param_builders.h"

namespace kv3 {
namespace {

using test::Gb;

struct PixelCase {
    const char* name;
    int width;
    int height;
    const char* letter;
    int c;
    int r;
    std::size_t prop;
    int mask;
};

class GbPixelMapping : public testing::TestWithParam<PixelCase> {};

// Starting from an all-zero bitmap of BitmapByteCount bytes, setting one pixel must change only
// its own byte, and clearing it must restore zeros everywhere.
TEST_P(GbPixelMapping, LocatesAndFlipsExactlyOneBit) {
    const PixelCase& k = GetParam();
    ParamDef p = Gb(1, k.width, k.height, k.letter,
                    std::vector<int>(static_cast<std::size_t>(BitmapByteCount(k.width, k.height, k.letter[0])), 0));
    ASSERT_EQ(LocateGbPixel(p, k.c, k.r), (GbPixelBit{k.prop, k.mask}));

    ASSERT_TRUE(SetBitmapPixel(p, k.c, k.r, true));
    for (std::size_t i = 4; i < p.props.size(); ++i)
        EXPECT_EQ(p.props[i].number(), i == k.prop ? k.mask : 0) << "byte " << i;
    EXPECT_TRUE(GbPixelOn(p, k.c, k.r));

    ASSERT_TRUE(SetBitmapPixel(p, k.c, k.r, false));
    for (std::size_t i = 4; i < p.props.size(); ++i) EXPECT_EQ(p.props[i].number(), 0) << "byte " << i;
}

// H is row-major, MSB first. For 12x2 at (9,1) that gives 4 + 1*2 + 9/8 = byte 7 and 0x80 >> 1 =
// 64. V is column-major: for 10x10 at (3,9), 4 + 3*2 + 1 = byte 11. C packs bits continuously by
// row: bit 2*5 + 0 = 10 lands in byte 5 with 0x80 >> 2 = 32.
INSTANTIATE_TEST_SUITE_P(Orientations, GbPixelMapping,
                         testing::Values(PixelCase{"H8x8_origin", 8, 8, "H", 0, 0, 4, 128},
                                         PixelCase{"H12x2", 12, 2, "H", 9, 1, 7, 64},
                                         PixelCase{"V10x10", 10, 10, "V", 3, 9, 11, 64},
                                         PixelCase{"C5x3", 5, 3, "C", 0, 2, 5, 32},
                                         PixelCase{"c5x3", 5, 3, "c", 0, 2, 5, 32},
                                         // h and v: bytes in the H and V order, least significant bit first.
                                         PixelCase{"h12x2", 12, 2, "h", 9, 1, 7, 2},
                                         PixelCase{"h20x3_third_byte", 20, 3, "h", 17, 2, 4 + 3 * 2 + 2, 2},
                                         PixelCase{"v10x10", 10, 10, "v", 3, 9, 11, 2},
                                         PixelCase{"v3x20_third_byte", 3, 20, "v", 2, 17, 4 + 3 * 2 + 2, 2},
                                         PixelCase{"v8x8_top", 8, 8, "v", 5, 0, 9, 1}),
                         [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// 0x81 has pixels 0 and 7 lit. Setting pixel 0 or clearing pixel 1 returns false. Clearing pixel 7
// (mask 1) leaves 0x80.
TEST(GbPixels, SettingALitPixelOrClearingADarkOneChangesNothing) {
    ParamDef p = Gb(1, 8, 1, "H", {0x81});
    EXPECT_FALSE(SetBitmapPixel(p, 0, 0, true));
    EXPECT_FALSE(SetBitmapPixel(p, 1, 0, false));
    EXPECT_EQ(p.props[4].number(), 0x81);
    EXPECT_TRUE(SetBitmapPixel(p, 7, 0, false));
    EXPECT_EQ(p.props[4].number(), 0x80);
}

// An unknown letter finds no pixel. Columns and rows outside 0..width-1 or 0..height-1, including
// negatives, leave the parameter unchanged.
TEST(GbPixels, UnknownLettersAndPixelsOutsideTheBitmapChangeNothing) {
    for (const char* letter : {"X", "", "1"}) {
        ParamDef p = Gb(1, 8, 8, letter, std::vector<int>(8, 0));
        const ParamDef before = p;
        EXPECT_FALSE(LocateGbPixel(p, 0, 0)) << letter;
        EXPECT_FALSE(SetBitmapPixel(p, 0, 0, true)) << letter;
        EXPECT_EQ(p, before) << letter;
    }
    ParamDef p = Gb(1, 5, 3, "H", {0, 0, 0});
    const ParamDef before = p;
    for (auto [c, r] : {std::pair{5, 0}, {0, 3}, {-1, 0}, {0, -1}}) EXPECT_FALSE(SetBitmapPixel(p, c, r, true));
    EXPECT_EQ(p, before);
}

// Pixel (0,2) lives at byte 4 + 2 = 6. With only byte 4 present it reads dark, and clearing it
// adds nothing. Setting it grows props to 7, filling byte 5 with 0.
TEST(GbPixels, AShortByteArrayReadsDarkAndGrowsOnlyToTheSetByte) {
    ParamDef p = Gb(1, 8, 4, "H", {255});
    EXPECT_FALSE(GbPixelOn(p, 0, 2));
    EXPECT_FALSE(SetBitmapPixel(p, 0, 2, false));
    EXPECT_EQ(p.props.size(), 5u);
    EXPECT_TRUE(SetBitmapPixel(p, 0, 2, true));
    ASSERT_EQ(p.props.size(), 7u);
    EXPECT_EQ(p.props[5].number(), 0);
    EXPECT_EQ(p.props[6].number(), 128);
}

// Arguments are line, parameter, column, row. Pixel (3,0) in an H bitmap is 0x80 >> 3 = 16. A
// parameter that is not a bitmap, or a line or parameter index out of range, gives false.
TEST(GbPixels, RunListFormFindsTheLineAndParameter) {
    RunList list(2);
    list[1].params = {test::Nb(1, "5"), Gb(2, 8, 1, "H", {0})};
    EXPECT_TRUE(SetBitmapPixel(list, 1, 1, 3, 0, true));
    EXPECT_EQ(list[1].params[1].props[4].number(), 16);
    EXPECT_FALSE(SetBitmapPixel(list, 1, 0, 0, 0, true));  // not a GB
    EXPECT_FALSE(SetBitmapPixel(list, 2, 1, 0, 0, true));
    EXPECT_FALSE(SetBitmapPixel(list, 1, 2, 0, 0, true));
    EXPECT_FALSE(SetBitmapPixel(list, -1, 1, 0, 0, true));
}

}  // namespace
}  // namespace kv3
