/*
 * Tests for the parameter panel's arithmetic in twips, where 15 twips make a pixel, as the /15 box
 * sizes and the cell * 15 grid sizes show. ParameterCaption, GridCellPixels and ParameterRowHeight
 * are checked on their own. LayoutParameterPanel is then checked on how it stacks the rows, when
 * it shows a scroll bar, how it scrolls by whole parameters, and where it puts each widget and the
 * notes. Panel bundles parameters with their caption widths and fills PanelLayoutInput, so each
 * case varies only the frame size and the first parameter shown. In these tests the row surface is
 * always the frame height less 1920.
 */
#include <QTest>

#include <algorithm>
#include <vector>

#include "ui/parameters/parameter_layout.h"

namespace kv3 {
namespace {

// Each helper below builds one parameter type with its props in the order that type's code reads
// them.
ParamDef Param(ParamType type, std::vector<Prop> props) {
    ParamDef p;
    p.type = type;
    p.props = std::move(props);
    return p;
}
ParamDef Nb() { return Param(ParamType::NB, {"Value", "0", "255", "1"}); }
ParamDef Dd() { return Param(ParamType::DD, {"Mode", 2, "Off", "0", "On", "1", 0}); }
ParamDef Tb() { return Param(ParamType::TB, {"Text", 20, "!", "", "Hello"}); }
ParamDef Fp() { return Param(ParamType::FP, {"File", "Pick a bitmap", ".bmp", ""}); }
ParamDef Mb(int lines) { return Param(ParamType::MB, {"Lines", lines, "!", "", ""}); }
ParamDef Gb(int w, int h) { return Param(ParamType::GB, {"Picture", w, h, "H"}); }

struct Panel {
    std::vector<ParamDef> params;
    std::vector<int> captions;
    ParameterPanelLayout layout(int frameWidth, int frameHeight, int first) const {
        PanelLayoutInput in;
        in.frameWidth = frameWidth;
        in.frameHeight = frameHeight;
        in.params = params;
        in.captionWidths = captions;
        in.firstShownParam = first;
        return LayoutParameterPanel(in);
    }
};

}  // namespace

class ParameterLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // For device codes the caption adds "Busy = byte/command". Values under 1000 are shown in us,
    // and from 1000 on in ms with decimals as needed: 1500 gives 1.5ms, 999 gives 999us and 1000
    // gives 1ms. Codes 9 and 1065 get the plain caption.
    void captionShowsBusyTimesOfDeviceCommands_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("byteBusy");
        QTest::addColumn<int>("commandBusy");
        QTest::addColumn<QString>("caption");
        QTest::newRow("ms and us") << 20 << 1500 << 20 << QStringLiteral("Parameters - Busy = 1.5ms/20us");
        QTest::newRow("us and ms") << 20 << 100 << 2000 << QStringLiteral("Parameters - Busy = 100us/2ms");
        QTest::newRow("the 1000 us edge") << 10 << 999 << 1000 << QStringLiteral("Parameters - Busy = 999us/1ms");
        QTest::newRow("group header range") << 1000 << 0 << 0 << QStringLiteral("Parameters - Busy = 0us/0us");
        QTest::newRow("pseudo-command") << 9 << 1500 << 20 << QStringLiteral("Parameters");
        QTest::newRow("letter-coded") << 1065 << 1500 << 20 << QStringLiteral("Parameters");
    }
    void captionShowsBusyTimesOfDeviceCommands() {
        QFETCH(int, code);
        QFETCH(int, byteBusy);
        QFETCH(int, commandBusy);
        QFETCH(QString, caption);
        QCOMPARE(QString::fromStdString(ParameterCaption(code, byteBusy, commandBusy)), caption);
    }

    // Per the row names, a 4500-wide frame with a 1500 caption leaves 150 px. The larger side
    // divides it, so 32 cells get 4 px, 30 rows get 5, and 8 cells would get 18, capped at 14. A
    // result below one pixel, or negative room, gives 1.
    void gridCellSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cell");
        QTest::newRow("32x32 in 150 px") << 4500 << 1500 << 32 << 32 << 4;
        QTest::newRow("8x8 capped at 14") << 4500 << 1500 << 8 << 8 << 14;
        QTest::newRow("the larger side counts") << 4500 << 1500 << 5 << 30 << 5;
        QTest::newRow("caption wider than the frame") << 4500 << 6000 << 8 << 8 << 1;
        QTest::newRow("below one pixel") << 4500 << 3600 << 32 << 32 << 1;
    }
    void gridCellSize() {
        QFETCH(int, width);
        QFETCH(int, caption);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, cell);
        QCOMPARE(GridCellPixels(width, caption, columns, rows), cell);
    }

    // Only GB depends on the caption and frame widths: 315 plus rows * cell * 15, with 4 px cells
    // for 32x32 and 14 px cells for 8x3. An MB of four lines is 720 taller than one line, and an
    // unknown type gets height 0.
    void rowHeightsByType() {
        const PanelMetrics m{345, 195};
        QCOMPARE(ParameterRowHeight(Dd(), 900, 4500, m), 345 + 150);
        QCOMPARE(ParameterRowHeight(Tb(), 900, 4500, m), 465);
        QCOMPARE(ParameterRowHeight(Fp(), 900, 4500, m), 465);
        QCOMPARE(ParameterRowHeight(Nb(), 900, 4500, m), 480);
        QCOMPARE(ParameterRowHeight(Mb(1), 900, 4500, m), 465);
        QCOMPARE(ParameterRowHeight(Mb(4), 900, 4500, m), 465 + 720);
        QCOMPARE(ParameterRowHeight(Gb(32, 32), 1500, 4500, m), 315 + 32 * 60);
        QCOMPARE(ParameterRowHeight(Gb(8, 3), 1500, 4500, m), 315 + 3 * 14 * 15);
        ParamDef unknown = Nb();
        // 9 lies outside the types the helpers use, so the type is unknown.
        unknown.type = static_cast<ParamType>(9);
        QCOMPARE(ParameterRowHeight(unknown, 900, 4500, m), 0);
    }

    void nineParametersScrollByWholeParameters() {
        Panel p{std::vector<ParamDef>(9, Nb()), std::vector<int>(9, 600)};
        // Nine number rows need 9 x 600 - 90 = 5310; the surface has 3000.
        const int frameHeight = 3000 + 720 + 1200;
        ParameterPanelLayout l = p.layout(4500, frameHeight, 3);
        QVERIFY(l.scrollShown);
        // scrollMax is the index of the last parameter, so scrolling moves by whole parameters and
        // can bring parameter 8 alone to the top.
        QCOMPARE(l.scrollMax, 8);
        QCOMPARE(l.firstShownParam, 3);
        QCOMPARE(l.scrollBar, (PanelRect{4500 - 240 - 90, 600, 240, 3000}));
        // The scroll bar, 240 wide and 90 from the right edge, takes 315 off the panel width.
        QCOMPARE(l.width, 4500 - 315);
        QCOMPARE(l.surface, (PanelRect{30, 630, 4500 - 315 - 60, 3000}));
        QCOMPARE(l.rows.size(), std::size_t{5});  // rows at 30, 630, ... 2430; the sixth would end at 3510
        for (std::size_t i = 0; i < l.rows.size(); ++i) {
            QCOMPARE(l.rows[i].param, 3 + static_cast<int>(i));
            QCOMPARE(l.rows[i].top, 30 + 600 * static_cast<int>(i));
        }
        QCOMPARE(p.layout(4500, frameHeight, 8).rows.front().param, 8);
        // A first parameter past the end is clamped to the last one, 8.
        QCOMPARE(p.layout(4500, frameHeight, 20).firstShownParam, 8);
    }

    void everythingFitsShowsFromTheFirstParameter() {
        Panel p{std::vector<ParamDef>(3, Nb()), std::vector<int>(3, 600)};
        const ParameterPanelLayout l = p.layout(4500, 1710 + 1920, 2);  // exactly 3 x 600 - 90
        QVERIFY(!l.scrollShown);
        // When everything fits, rows start from parameter 0 even though 2 was asked for.
        QCOMPARE(l.firstShownParam, 0);
        QCOMPARE(l.width, 4500);
        QCOMPARE(l.surface.width, 4440);
        QCOMPARE(l.rows.size(), std::size_t{3});
        // One twip less than the exact fit brings in the scroll bar.
        QVERIFY(p.layout(4500, 1709 + 1920, 0).scrollShown);
    }

    void rowsStopAtTheFirstThatDoesNotFit() {
        // The ten-line MB does not fit in 2000, so placing stops there and the third Nb is not
        // placed either. A 400-twip surface fits not even the first row.
        Panel p{{Nb(), Mb(10), Nb()}, {600, 600, 600}};
        const ParameterPanelLayout l = p.layout(4500, 2000 + 1920, 0);
        QCOMPARE(l.rows.size(), std::size_t{1});
        QCOMPARE(p.layout(4500, 400 + 1920, 0).rows.size(), std::size_t{0});
    }

    // With room for all six rows and no scroll bar, c is the surface width and t each caption
    // width. Edits start at t + 225, and an FP edit gives up room to its pick (465) and open (615)
    // buttons. The grid is centred in the width left after the 1500 caption, and the notes sit
    // 1230 above the frame's bottom, 1200 high.
    void widgetsArePlacedByTheirKind() {
        const int t = 1000;
        Panel p{{Dd(), Tb(), Nb(), Fp(), Mb(3), Gb(32, 32)}, std::vector<int>(6, t)};
        p.captions[5] = 1500;
        const ParameterPanelLayout l = p.layout(4500, 20000, 0);
        QVERIFY(!l.scrollShown);
        const int c = 4440;
        QCOMPARE(l.rows.size(), std::size_t{6});
        const auto& dd = l.rows[0];
        QCOMPARE(dd.top, 30);
        QCOMPARE(dd.box, (PanelRect{6, 2, (4500 - 240) / 15, 465 / 15}));
        QCOMPARE(dd.caption, (PanelRect{180, 30 + 135, t, 195}));
        QCOMPARE(dd.edit, (PanelRect{t + 225, 30 + 75, c - t - 405, 315}));
        const auto& tb = l.rows[1];
        QCOMPARE(tb.top, 30 + 465 + 120);
        QCOMPARE(tb.edit, (PanelRect{t + 225, tb.top + 90, c - t - 405, 315}));
        const auto& nb = l.rows[2];
        QCOMPARE(nb.edit, (PanelRect{t + 225, nb.top + 90, c - t - 405, 330}));
        const auto& fp = l.rows[3];
        const int fpWidth = c - t - 600 - 465 - 615;
        QCOMPARE(fp.edit, (PanelRect{t + 225, fp.top + 90, fpWidth, 315}));
        QCOMPARE(fp.pick, (PanelRect{t + 225 + fpWidth + 90, fp.top + 105, 465, 315}));
        QCOMPARE(fp.open, (PanelRect{t + 225 + fpWidth + 465 + 180, fp.top + 105, 615, 315}));
        const auto& mb = l.rows[4];
        QCOMPARE(mb.height, 150 + 315 + 480);
        QCOMPARE(mb.edit, (PanelRect{t + 225, mb.top + 90, c - t - 405, 300 + 480}));
        const auto& gb = l.rows[5];
        QCOMPARE(gb.cellPixels, 4);
        QCOMPARE(gb.grid, (PanelRect{1500 + 3000 / 2 - 1920 / 2 - 90, gb.top + 165, 1920, 1920}));
        QCOMPARE(gb.box.height, (315 + 1920) / 15);
        QVERIFY(l.notesShown);
        QCOMPARE(l.notes, (PanelRect{30, 20000 - 1230, 4455, 1200}));
    }

    void scrollBarNarrowsTheGridButNotItsRow() {
        // Full width: 150 px for 30 cells gives 5; less the scroll bar, 129 px give 4.
        Panel p{std::vector<ParamDef>(4, Gb(30, 30)), std::vector<int>(4, 1500)};
        const ParameterPanelLayout l = p.layout(4500, 3000 + 1920, 0);
        QVERIFY(l.scrollShown);
        // The row's height still uses the full-width 5 px cell (30 * 75), while the grid itself
        // uses 4 px (30 * 60), so a scroll bar does not change the rows' positions.
        QCOMPARE(l.rows.front().height, 315 + 30 * 75);
        QCOMPARE(l.rows.front().cellPixels, 4);
        QCOMPARE(l.rows.front().grid.width, 30 * 60);
    }

    // A bitmap row shrinks its cells to fit the surface instead of vanishing
    // behind a scroll bar that has nowhere to go.
    void aTallBitmapShrinksToFit_data() {
        // A cell of 0 means the bitmap row is not placed at all.
        QTest::addColumn<bool>("numberFirst");
        QTest::addColumn<int>("gridRows");
        QTest::addColumn<int>("surfaceHeight");
        QTest::addColumn<int>("cell");
        QTest::addColumn<bool>("scroll");
        // Sixteen 7 px rows would end at 2025, past 2000, so 6 px is the largest cell that fits.
        QTest::newRow("alone, 6 of 14 pixels") << false << 16 << 2000 << 6 << false;
        QTest::newRow("below a number row") << true << 16 << 2000 << 3 << false;
        QTest::newRow("down to one pixel") << false << 16 << 600 << 1 << false;
        QTest::newRow("beside a number, alone when it must") << true << 16 << 900 << 2 << true;
        QTest::newRow("too tall even at one pixel") << false << 200 << 2000 << 0 << true;
    }
    void aTallBitmapShrinksToFit() {
        QFETCH(bool, numberFirst);
        QFETCH(int, gridRows);
        QFETCH(int, surfaceHeight);
        QFETCH(int, cell);
        QFETCH(bool, scroll);
        Panel p{{Gb(16, gridRows)}, {600}};
        if (numberFirst) {
            p.params.insert(p.params.begin(), Nb());
            p.captions.push_back(600);
        }
        const int bitmap = numberFirst ? 1 : 0;
        // The first parameter shown is the bitmap itself, so a scroll bar leaves it at the top of
        // the surface.
        const ParameterPanelLayout l = p.layout(4500, surfaceHeight + 1920, bitmap);
        QCOMPARE(l.scrollShown, scroll);
        const auto row = std::find_if(l.rows.begin(), l.rows.end(), [&](const auto& r) { return r.param == bitmap; });
        if (cell == 0) {
            QVERIFY(row == l.rows.end());
            return;
        }
        QVERIFY(row != l.rows.end());
        QCOMPARE(row->cellPixels, cell);
        QCOMPARE(row->grid.height, gridRows * cell * 15);
        // Both the row and its grid must end inside the surface.
        QVERIFY(row->top + row->height <= surfaceHeight);
        QVERIFY(row->grid.top + row->grid.height <= surfaceHeight);
    }

    // Without a line, no rows, notes or scroll bar are placed even though a parameter is given;
    // the frame width is left at its default.
    void noLineNoRowsNoNotes() {
        Panel p{{Nb()}, {600}};
        PanelLayoutInput in;
        in.frameHeight = 5000;
        in.params = p.params;
        in.captionWidths = p.captions;
        in.hasLine = false;
        const ParameterPanelLayout l = LayoutParameterPanel(in);
        QVERIFY(l.rows.empty());
        QVERIFY(!l.notesShown);
        QVERIFY(!l.scrollShown);
    }

    void aCommandWithoutParametersShowsOnlyItsNotes() {
        // A command with no parameters still shows its notes, even when the first parameter asked
        // for is 1.
        const ParameterPanelLayout l = Panel{}.layout(4500, 5000, 1);
        QVERIFY(l.rows.empty());
        QVERIFY(l.notesShown);
        QVERIFY(!l.scrollShown);
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ParameterLayoutTest)
#include "parameter_layout_test.moc"
