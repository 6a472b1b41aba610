/*
 * Checks the 1-bit picture path. ParseBmp reads a BMP into BitmapPixels. PackBitmap walks a window
 * of those pixels by mode, step and option letters and appends bytes. InsertBitmap expands a
 * template marker: it reads the marker's ten parameters from the current run line through
 * ReadBitmapRequest, resolves the picture against the command file with ResolveBitmapPath, then
 * packs it. Pictures are built in memory by BuildBmp from rows of '#' and '.', so each expected
 * byte can be worked out by hand.
 */
#include "engine/bitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../special_files.h"
#include "bmp_builder.h"
#include "engine/escapes.h"
#include "engine/session.h"
#include "engine/template_expansion.h"
#include "param_builders.h"

namespace kv3 {
namespace {

using test::BmpSpec;
using test::BuildBmp;

// Produces uppercase hex pairs joined by single spaces, the form every expected string here uses.
std::string Hex(const std::string& s) {
    std::string out;
    for (char c : s) out += (out.empty() ? "" : " ") + HexByte(static_cast<std::uint8_t>(c));
    return out;
}

// A row of pixels whose set pixels spell the given bytes, weight 128 leftmost.
std::string RowOfBytes(const std::vector<int>& bytes) {
    std::string row;
    for (int b : bytes)
        for (int bit = 7; bit >= 0; --bit) row += (b >> bit) & 1 ? '#' : '.';
    return row;
}

// 10 x 3, small enough to work out every packing by hand.
const std::vector<std::string> kSmall = {
    "#........#",
    ".#........",
    "##.......#",
};

// A failed parse marks the test as failed and returns an empty BitmapPixels, so the later checks
// still run.
BitmapPixels Pixels(const std::vector<std::string>& rows) {
    const std::optional<BitmapPixels> p = ParseBmp(BuildBmp({rows}));
    EXPECT_TRUE(p.has_value());
    return p.value_or(BitmapPixels());
}

// The corners are inclusive. The output format is 1 unless given, and both steps are 0 unless
// given.
BitmapRequest Window(int x1, int y1, int x2, int y2, int mode, std::string options, int format = 1, int xStep = 0,
                     int yStep = 0) {
    BitmapRequest r;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.mode = mode;
    r.options = std::move(options);
    r.outputFormat = format;
    r.xStep = xStep;
    r.yStep = yStep;
    return r;
}

TEST(ParseBmp, BoundsOfA17By3File) {
    // 17 pixels need 3 bytes, padded to a 4-byte row, so columns run to 32. Rows are rounded up
    // from 3 to a whole 8. Both bounds are inclusive, so (8, 32) is inside while (9, 0) and (0,
    // 33) are not.
    const BitmapPixels p = Pixels({std::string(17, '.'), std::string(17, '.'), std::string(16, '.') + "#"});
    EXPECT_EQ(p.width(), 17);
    EXPECT_EQ(p.height(), 3);
    EXPECT_EQ(p.rowBytes(), 4);
    EXPECT_EQ(p.lastRow(), 8);
    EXPECT_EQ(p.lastColumn(), 32);
    EXPECT_TRUE(p.contains(8, 32));
    EXPECT_FALSE(p.contains(9, 0));
    EXPECT_FALSE(p.contains(0, 33));
    EXPECT_FALSE(p.contains(-1, 0));
    EXPECT_TRUE(p.at(2, 16));
    EXPECT_FALSE(p.at(0, 16));
}

TEST(ParseBmp, BottomUpRowsAndZeroBitsAreSet) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        BmpSpec layout{kSmall};
        layout.topDown = topDown;
        // A picture written in either row order must read back with row 0 as the first string of
        // kSmall.
        const std::optional<BitmapPixels> p = ParseBmp(BuildBmp(layout));
        ASSERT_TRUE(p);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 10; ++c)
                EXPECT_EQ(p->at(r, c), kSmall[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#')
                    << r << "," << c;
        // The zero padding bits past the width are not pixels.
        for (int c = 10; c <= p->lastColumn(); ++c) EXPECT_FALSE(p->at(0, c)) << c;
        // Row 8 is inside the rounded bounds but past the three real rows, so it reads clear.
        EXPECT_FALSE(p->at(8, 0));
    }
}

TEST(ParseBmp, RejectsWhatIsNotAOneBitPicture) {
    const std::string good = BuildBmp({kSmall});
    ASSERT_TRUE(ParseBmp(good));

    std::string notBmp = good;
    notBmp[0] = 'P';
    std::string cutShort = good.substr(0, good.size() - 1);
    std::string hugeHeight = good;
    // In the BMP layout, the file header keeps the pixel offset at byte 10. The info header keeps
    // its own size at 14, the width at 18 and the height at 22. A header size of 12 marks the
    // older core header.
    test::PutU32(hugeHeight, 22, 3000);  // rows the file does not hold
    std::string absurdWidth = good;
    test::PutU32(absurdWidth, 18, 0x7FFFFFFF);
    std::string zeroWidth = good;
    test::PutU32(zeroWidth, 18, 0);
    std::string offsetPastEnd = good;
    test::PutU32(offsetPastEnd, 10, 0xFFFFFFF0u);
    std::string coreHeader = good;
    test::PutU32(coreHeader, 14, 12);
    BmpSpec colour{kSmall};
    colour.bitsPerPixel = 24;
    BmpSpec compressed{kSmall};
    compressed.compression = 1;

    const std::pair<const char*, std::string> cases[] = {
        {"not a BMP", notBmp},
        {"cut short", cutShort},
        {"height beyond file", hugeHeight},
        {"absurd width", absurdWidth},
        {"zero width", zeroWidth},
        {"offset past end", offsetPastEnd},
        {"core header", coreHeader},
        {"24 bits", BuildBmp(colour)},
        {"compressed", BuildBmp(compressed)},
        {"empty", std::string()},
        {"text", std::string("hello, this is not a picture at all")},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(ParseBmp(bytes)) << name;
}

// Damaged files: a parse either fails or gives pixels whose rows all lie in the file.
TEST(ParseBmp, DamagedHeadersNeverReadPastTheFile) {
    const std::string good = BuildBmp({kSmall});
    // The fixed seed makes the 5000 damaged files the same on every run. Each one changes three of
    // the first 34 header bytes, and one in three is also cut to a random length.
    std::mt19937 rng(777);
    int parsed = 0;
    for (int n = 0; n < 5000; ++n) {
        std::string bytes = good;
        for (int k = 0; k < 3; ++k) bytes[rng() % 34] = static_cast<char>(rng() % 256);
        if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
        if (const std::optional<BitmapPixels> p = ParseBmp(bytes)) {
            ++parsed;
            // A parse that succeeds must have every row's bytes inside the file, and its last row
            // must be the height rounded up to a multiple of 8.
            EXPECT_LE(static_cast<std::size_t>(p->rowBytes()) * static_cast<std::size_t>(p->height()), bytes.size());
            EXPECT_EQ(p->lastRow(), (p->height() + 7) / 8 * 8);
        }
    }
    EXPECT_GT(parsed, 0);
}

struct PackCase {
    const char* name;
    BitmapRequest request;
    std::string expectedHex;
    bool ok;
};

class PackSmallTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackSmallTest, Appends) {
    // The output starts as "<" (3C) to show that PackBitmap appends after what is already there,
    // so every expectation begins with 3C.
    std::string out = "<";
    EXPECT_EQ(PackBitmap(Pixels(kSmall), GetParam().request, out), GetParam().ok);
    // ColumnPastBoundFails reads columns 2 to 33 and shows what a failure keeps. After !AA it
    // sends 01 (from column 9), then 00 and 00. The next byte would need column 33, past the last
    // column 32, so packing stops and returns false. The bytes already appended stay.
    EXPECT_EQ(Hex(out), GetParam().expectedHex);
}

// Mode 0 over kSmall with 'T' sending data: row 0 gives columns 0-7 as 80 and 8-15 as 40, and rows
// 1 and 2 give 40 00 and C0 40. Mode 4 goes by column, so column 0 (#, ., #) gives A0. In mode 7
// with x step 8, each step sends 'm' (the low byte of its x) and then column 0 read low bit first.
// The steps at x 0, 8 and 16 give 00 05, 08 00 and 10 00. Modes 2, 3 and 8 send not even their
// "!AA".
INSTANTIATE_TEST_SUITE_P(
    Modes, PackSmallTest,
    ::testing::Values(PackCase{"RowsHighBitLeft", Window(0, 0, 9, 2, 0, "T"), "3C 80 40 40 00 C0 40", true},
                      PackCase{"RowsLowBitLeft", Window(0, 0, 9, 2, 1, "T"), "3C 01 02 02 00 03 02", true},
                      PackCase{"Mode2SendsNothing", Window(0, 0, 9, 2, 2, "!AAT"), "3C", true},
                      PackCase{"Mode3SendsNothing", Window(0, 0, 9, 2, 3, "!AAT"), "3C", true},
                      PackCase{"UnknownModeSendsNothing", Window(0, 0, 9, 2, 8, "!AAT"), "3C", true},
                      PackCase{"ColumnsTopHigh", Window(0, 0, 9, 2, 4, "T"), "3C A0 60 00 00 00 00 00 00 00 A0", true},
                      PackCase{"ColumnsTopLow", Window(0, 0, 2, 2, 5, "T"), "3C 05 06 00", true},
                      PackCase{"Mode6OneRowByte", Window(0, 0, 1, 0, 6, "T"), "3C A0 60", true},
                      PackCase{"Mode6AsksForTooManyRows", Window(0, 0, 1, 2, 6, "T"), "3C A0", false},
                      PackCase{"Mode7EveryEighthColumn", Window(0, 0, 20, 0, 7, "mT", 1, 8), "3C 00 05 08 00 10 00",
                               true},
                      PackCase{"EmptyOptions", Window(0, 0, 9, 2, 0, ""), "3C", true},
                      PackCase{"DataTwice", Window(0, 0, 9, 0, 0, "TT"), "3C 80 40 80 40", true},
                      PackCase{"BeyondImageInsideBoundsIsClear", Window(8, 0, 15, 2, 0, "T"), "3C 40 00 40", true},
                      PackCase{"LastColumnIsReadable", Window(1, 0, 32, 0, 0, "T"), "3C 00 80 00 00", true},
                      PackCase{"ColumnPastBoundFails", Window(2, 0, 33, 1, 0, "!AAT"), "3C AA 01 00 00", false},
                      PackCase{"LastRowIsReadable", Window(0, 1, 0, 8, 4, "T"), "3C 40", true},
                      PackCase{"RowPastBoundFailsKeepingHeader", Window(0, 2, 0, 9, 4, "!AAT"), "3C AA", false},
                      PackCase{"BadHexPairFailsKeepingEarlierBytes", Window(0, 0, 9, 2, 0, "!41!4G"), "3C 41", false},
                      PackCase{"HexPairCutShortFails", Window(0, 0, 9, 2, 0, "!4"), "3C", false},
                      PackCase{"InvertedWindowHasNoSteps", Window(0, 2, 9, 0, 0, "!AA"), "3C", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Position 300 is 0x012C, so 'M' and 'm' send 01 2C, 'P' and 'p' send the y bytes, and 'R' and 'r'
// send the count. Format 0 writes each as hex digits ("012C"). Format 2 writes decimal text, so 1,
// 44, 0 and 200 run together as "1440200". Columns 0 to 16 are 17 pixels, a count of 3 bytes. At x
// 32767 with step 1, 'm' sends FF, and the next x no longer fits in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Headers, PackSmallTest,
    ::testing::Values(PackCase{"Bytes", Window(300, 0, 300, 0, 0, "MmPpRr"), "3C 01 2C 00 00 00 01", true},
                      PackCase{"HexDigits", Window(300, 0, 300, 0, 0, "Mm", 0), "3C 30 31 32 43", true},
                      PackCase{"Decimal", Window(300, 200, 300, 200, 0, "MmPp", 2), "3C 31 34 34 30 32 30 30", true},
                      PackCase{"OtherFormatSendsNoHeaders", Window(0, 0, 9, 0, 0, "!55MpT", 3), "3C 55 80 40", true},
                      PackCase{"CountOfAModeZeroRow", Window(0, 0, 16, 0, 0, "Rr"), "3C 00 03", true},
                      PackCase{"CountOfMode6", Window(0, 0, 0, 2, 6, "r"), "3C 03", true},
                      PackCase{"YStepMovesHeaderOnly", Window(0, 0, 9, 2, 0, "p", 1, 0, 1), "3C 00 01 02", true},
                      PackCase{"NegativeHeaderByteLeftOut", Window(0, 0, 9, 1, 0, "p", 1, 0, -5), "3C 00", true},
                      PackCase{"PositionBeyond16BitsFails", Window(32767, 0, 32767, 1, 0, "m", 1, 1), "3C FF", false},
                      PackCase{"NonLettersIgnored", Window(0, 0, 9, 0, 0, "xyz T-"), "3C 80 40", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackBitmap, WorkedExampleRowsWithHeaders) {
    // Builds eight rows of 16 pixels, row r spelling r*17+1 and 0x80 >> r. With '!10pT' and y step
    // 1, each row yields 10, the row number, then its two bytes.
    std::vector<std::string> rows;
    std::vector<std::vector<int>> data;
    for (int r = 0; r < 8; ++r) {
        data.push_back({r * 17 + 1, 0x80 >> r});
        rows.push_back(RowOfBytes(data.back()));
    }
    const BitmapPixels pixels = Pixels(rows);

    std::string out;
    ASSERT_TRUE(PackBitmap(pixels, Window(0, 0, 15, 7, 0, "!10pT", 1, 0, 1), out));
    std::string expected;
    for (int r = 0; r < 8; ++r)
        expected += std::string{0x10, static_cast<char>(r), static_cast<char>(data[static_cast<std::size_t>(r)][0]),
                                static_cast<char>(data[static_cast<std::size_t>(r)][1])};
    EXPECT_EQ(Hex(out), Hex(expected));

    out.clear();
    ASSERT_TRUE(PackBitmap(pixels, Window(0, 0, 15, 7, 0, "!10pT", 0, 0, 1), out));
    // In format 0 only the header becomes hex digits. Each row is 10, two digit characters and two
    // raw data bytes: 5 bytes, 40 in all. Row 3 starts at offset 15 with 10 30 33 34 10, where 34
    // is 52 = 3*17+1.
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(Hex(out.substr(15, 5)), "10 30 33 " + HexByte(static_cast<std::uint8_t>(3 * 17 + 1)) + " 10");
}

TEST(PackBitmap, StepsShiftWhatLaterStepsRead) {
    // Modes 0 and 1 move the columns with the x step, modes 4 to 7 the rows with the y step.
    const BitmapPixels wide = Pixels({"#...............", ".........#......"});
    std::string out;
    // In mode 0 with x step 8, row 0 reads columns 0-7 (80), then row 1 reads columns 8-15, whose
    // column 9 gives 40. With y step 8 instead, the columns stay at 0-7, so row 1 gives 00.
    ASSERT_TRUE(PackBitmap(wide, Window(0, 0, 7, 1, 0, "T", 1, 8, 0), out));
    EXPECT_EQ(Hex(out), "80 40");
    out.clear();
    ASSERT_TRUE(PackBitmap(wide, Window(0, 0, 7, 1, 0, "T", 1, 0, 8), out));
    EXPECT_EQ(Hex(out), "80 00");

    std::vector<std::string> tall(16, "..");
    tall[0] = "#.";
    tall[9] = ".#";
    const BitmapPixels high = Pixels(tall);
    out.clear();
    // Mode 4 mirrors this: a y step of 8 makes column 1 read rows 8-15, where row 9 gives 40.
    ASSERT_TRUE(PackBitmap(high, Window(0, 0, 1, 7, 4, "T", 1, 0, 8), out));
    EXPECT_EQ(Hex(out), "80 40");
    out.clear();
    ASSERT_TRUE(PackBitmap(high, Window(0, 0, 1, 7, 4, "T", 1, 8, 0), out));
    EXPECT_EQ(Hex(out), "80 00");
}

// The ten marker parameters of a line, from list position `first`.
std::vector<ParamDef> MarkerParams(const std::string& path, const std::vector<std::string>& numbers, int mode,
                                   const std::string& options, int format, int first = 1) {
    // The parameter order is: path, four numbers (x1 first), a mode choice of 0 to 7, the option
    // text, a format choice of 0 to 2, then numbers[4] and numbers[5]. Positions are numbered on
    // from first.
    std::vector<std::pair<std::string, std::string>> modes, formats;
    for (int m = 0; m < 8; ++m) modes.emplace_back("Mode " + std::to_string(m), std::to_string(m));
    for (int f = 0; f < 3; ++f) formats.emplace_back("Format " + std::to_string(f), std::to_string(f));
    int n = first;
    std::vector<ParamDef> params{test::Fp(n++, path)};
    for (int i = 0; i < 4; ++i) params.push_back(test::Nb(n++, numbers[static_cast<std::size_t>(i)]));
    params.push_back(test::Dd(n++, modes, mode));
    params.push_back(test::Tb(n++, "", "", options));
    params.push_back(test::Dd(n++, formats, format));
    params.push_back(test::Nb(n++, numbers[4]));
    params.push_back(test::Nb(n++, numbers[5]));
    return params;
}

class InsertBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("kv3_bitmap_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir / "pictures");
        write("pictures/small.bmp", BuildBmp({kSmall}));
        write("notes.bmp", "just some text, not a picture");
        // Relative picture paths resolve against the folder of this command file, which is m_dir.
        m_session.doc.currentFilePath = (m_dir / "demo.kv3").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string expand(const std::string& hexTemplate, std::vector<ParamDef> params) {
        m_session.CurrentRunLine.params = std::move(params);
        return Hex(ExpandTemplate(hexTemplate, m_session.doc, m_session));
    }

    std::filesystem::path m_dir;
    Session m_session;
};

const std::vector<std::string> kWhole = {"0", "0", "9", "2", "0", "0"};

TEST_F(InsertBitmapTest, MarkerSendsTheWindowBetweenTemplateBytes) {
    // !?B1 starts the marker at parameter 1 and !?X ends it, so the packed kSmall lands between 02
    // and 03.
    EXPECT_EQ(expand("!02!?B1!?X!03", MarkerParams("pictures/small.bmp", kWhole, 0, "T", 1)),
              "02 80 40 40 00 C0 40 03");
}

TEST_F(InsertBitmapTest, AbsolutePathAndLaterPosition) {
    std::vector<ParamDef> params{test::Nb(1, "7")};
    for (ParamDef& p : MarkerParams((m_dir / "pictures/small.bmp").string(), kWhole, 5, "T", 1, 2)) params.push_back(p);
    // #1 sends parameter 1 (07), and the marker starts at 2. Mode 5 gives column 0 as 05, column 1
    // as 06, columns 2-8 as 00 and column 9 as 05.
    EXPECT_EQ(expand("#1!?B2!?X", params), "07 05 06 00 00 00 00 00 00 00 05");
}

TEST_F(InsertBitmapTest, FailuresInsertNothingAndExpansionGoesOn) {
    struct Case {
        const char* name;
        std::vector<ParamDef> params;
    };
    std::vector<std::string> emptyY1 = kWhole;
    emptyY1[1] = "";
    std::vector<std::string> letterStep = kWhole;
    letterStep[5] = "A";
    std::vector<ParamDef> fewer = MarkerParams("pictures/small.bmp", kWhole, 0, "T", 1);
    fewer.pop_back();
    std::vector<ParamDef> badChoice = MarkerParams("pictures/small.bmp", kWhole, 0, "T", 1);
    badChoice[5] = test::Dd(6, {{"Only", "0"}}, 3);
    const Case cases[] = {
        {"missing file", MarkerParams("pictures/none.bmp", kWhole, 0, "T", 1)},
        {"empty path", MarkerParams("", kWhole, 0, "T", 1)},
        {"not a picture", MarkerParams("notes.bmp", kWhole, 0, "T", 1)},
        {"a folder", MarkerParams("pictures", kWhole, 0, "T", 1)},
        {"empty number", MarkerParams("pictures/small.bmp", emptyY1, 0, "T", 1)},
        {"variable letter", MarkerParams("pictures/small.bmp", letterStep, 0, "T", 1)},
        {"nine parameters", fewer},
        {"choice out of range", badChoice},
    };
    // Each failure inserts nothing, while the 'a' and 'b' around the marker still come out.
    for (const Case& c : cases) EXPECT_EQ(expand("a!?B1!?Xb", c.params), "61 62") << c.name;
}

TEST_F(InsertBitmapTest, AFifoOrADeviceIsNeverOpened) {
    const std::string pipe = (m_dir / "pipe.bmp").string();
    ASSERT_TRUE(test::MakeFifo(pipe));
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        const auto bytes = test::FinishesWithoutAWriter(
            pipe, [&] { return expand("a!?B1!?Xb", MarkerParams(path, kWhole, 0, "T", 1)); });
        // For both paths, the expansion must finish without anyone writing to the FIFO, and must
        // insert nothing.
        ASSERT_TRUE(bytes) << path << ": the expansion waited for a writer";
        EXPECT_EQ(*bytes, "61 62") << path;
    }
}

TEST_F(InsertBitmapTest, FailureKeepsTheBytesAlreadyAppended) {
    const std::vector<std::string> tooTall = {"0", "0", "0", "2", "0", "0"};
    // Mode 6 over three rows sends AA and A0, then fails. The expansion keeps both bytes and goes
    // on to FF. InsertBitmap itself returns false, with the two bytes still in out.
    EXPECT_EQ(expand("!?B1!?X!FF", MarkerParams("pictures/small.bmp", tooTall, 6, "!AAT", 1)), "AA A0 FF");
    std::string out;
    m_session.CurrentRunLine.params = MarkerParams("pictures/small.bmp", tooTall, 6, "!AAT", 1);
    EXPECT_FALSE(InsertBitmap(1, out, m_session.doc, m_session));
    EXPECT_EQ(Hex(out), "AA A0");
}

// The header is checked against the file's size before anything is read, so a
// damaged pixel offset cannot make every expansion of the line reserve (and
// zero) the hundreds of megabytes it claims.
TEST_F(InsertBitmapTest, OffsetFarPastTheFileFailsWithoutReservingItsSize) {
    std::string damaged = BuildBmp({kSmall});
    // An offset of 0x20000000 claims the pixels start 512 MiB into a file only a few dozen bytes
    // long.
    test::PutU32(damaged, 10, 0x20000000u);
    write("damaged.bmp", damaged);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(expand("a!?B1!?Xb", MarkerParams("damaged.bmp", kWhole, 0, "T", 1)), "61 62");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is counted in KiB on Linux, so peak memory growth must stay under 64 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024)
        << "peak memory grew by " << after.ru_maxrss - before.ru_maxrss << " KiB";
}

TEST(ReadBitmapRequest, NumberTextsMustBeWholeNumbers) {
    struct Case {
        std::string text;
        std::optional<int> value;
    };
    // Halves round to the even neighbour (2.5 to 2, 3.5 to 4). &H reads hex and &O reads octal,
    // with &hFFFF wrapping to -1 as 16 bits. Anything empty, outside -32768 to 32767, or with text
    // left over gives no request.
    const Case cases[] = {
        {"12", 12},
        {" 5 ", 5},
        {"2.5", 2},
        {"3.5", 4},
        {"1e1", 10},
        {"-3", -3},
        {"+4", 4},
        {"&H10", 16},
        {"&hFFFF", -1},
        {"&O17", 15},
        {"32767", 32767},
        {"-32768", -32768},
        {"", std::nullopt},
        {"A", std::nullopt},
        {"5x", std::nullopt},
        {"40000", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"&H", std::nullopt},
        {"&HG", std::nullopt},
        {"&H10000", std::nullopt},
        {"&b101", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> numbers = kWhole;
        numbers[0] = c.text;
        RunLine line;
        // Only the first number changes, and the mode, format, options and path must still come
        // through unchanged.
        line.params = MarkerParams("x.bmp", numbers, 4, "rT", 2);
        const std::optional<BitmapRequest> r = ReadBitmapRequest(line, 1);
        ASSERT_EQ(r.has_value(), c.value.has_value()) << "[" << c.text << "]";
        if (r) {
            EXPECT_EQ(r->x1, *c.value) << "[" << c.text << "]";
            EXPECT_EQ(r->mode, 4);
            EXPECT_EQ(r->outputFormat, 2);
            EXPECT_EQ(r->options, "rT");
            EXPECT_EQ(r->path, "x.bmp");
        }
    }
}

TEST(ResolveBitmapPath, RelativeToTheCommandFile) {
    // A relative path is joined to the command file's folder. An absolute path, or an empty
    // command file path, leaves the text as it is.
    EXPECT_EQ(ResolveBitmapPath("pic.bmp", "/home/a/lists/demo.kv3"), "/home/a/lists/pic.bmp");
    EXPECT_EQ(ResolveBitmapPath("sub/pic.bmp", "/home/a/lists/demo.kv3"), "/home/a/lists/sub/pic.bmp");
    EXPECT_EQ(ResolveBitmapPath("/abs/pic.bmp", "/home/a/lists/demo.kv3"), "/abs/pic.bmp");
    EXPECT_EQ(ResolveBitmapPath("pic.bmp", ""), "pic.bmp");
}

}  // namespace
}  // namespace kv3
