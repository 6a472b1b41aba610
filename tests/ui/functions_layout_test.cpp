/*
 * Tests the layout functions ComputeShowbox, ComputeMonitorFrame and TwipsToPixels, which turn a
 * frame size in twips (and, for the showbox, a function mode) into rectangles and visibility
 * flags. Every showbox case goes through Layout, so the column is always 6795 by 3600 twips with a
 * 1035-twip send-file button. Expected values are written as offsets from those sizes. modeArea
 * tabulates, mode by mode, which parts show. The other slots pin exact positions, clamping at zero
 * size and pixel rounding.
 */
#include <QtTest>

#include "ui/functions/functions_layout.h"

using namespace kv3;

// QTest::addColumn<FunctionMode> in modeArea_data needs the enum registered as a metatype.
Q_DECLARE_METATYPE(kv3::FunctionMode)

namespace {

// The right column of a 15360-twip window beside a Frame1 7200 high.
constexpr int kF3W = 15360 - (3765 + 4500 + 300);
constexpr int kF3H = 3600;

// snippetLabelEmpty defaults to true, so the snippet label stays hidden unless a caller passes
// false, as titlesAndSnippetControlsStandWhereTheyBelong does.
ShowboxLayout Layout(FunctionMode mode, bool snippetLabelEmpty = true) {
    ShowboxInput in;
    in.width = kF3W;
    in.height = kF3H;
    in.mode = mode;
    in.snippetLabelEmpty = snippetLabelEmpty;
    in.sendFileWidth = 1035;
    return ComputeShowbox(in);
}

}  // namespace

class FunctionsLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void columnWidthOfTheNarrowestWindow() { QCOMPARE(kF3W, 6795); }

    void selectorIsTheSameInEveryMode() {
        for (FunctionMode mode : {FunctionMode::Notes, FunctionMode::HexView, FunctionMode::Terminal,
                                  FunctionMode::Snippet, FunctionMode::Program}) {
            const ShowboxLayout l = Layout(mode);
            // The label widths follow from the two arrays, for example 1540 - 1060 = 480 and 2620
            // - 1870 = 750.
            const int labels[] = {1060, 1870, 2950, 4060, 5080};
            const int options[] = {1540, 2620, 3700, 4690, 5800};
            for (std::size_t i = 0; i < 5; ++i) {
                QCOMPARE(l.modeLabels[i].x(), labels[i]);
                QCOMPARE(l.modeOptions[i].x(), options[i]);
                // Each label must end exactly where its option starts, with no gap or overlap.
                QCOMPARE(l.modeLabels[i].x() + l.modeLabels[i].width(), l.modeOptions[i].x());
            }
            QCOMPARE(l.caption.x(), 120);
            // Help sits 75 twips from the right edge: 6795 - 690 = 6105. Only x and width are
            // pinned; y and height are taken from the result itself.
            QCOMPARE(l.help, QRect(kF3W - 615 - 75, l.help.y(), 615, l.help.height()));
            QCOMPARE(l.titleStrip.width(), kF3W - 60);
            QCOMPARE(l.titleStrip.height(), 435);
        }
    }

    void modeArea_data() {
        QTest::addColumn<FunctionMode>("mode");
        QTest::addColumn<QRect>("notebox");
        QTest::addColumn<bool>("noteboxShown");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<int>("stripWidth");
        QTest::addColumn<bool>("length");
        QTest::addColumn<bool>("sendFile");
        QTest::addColumn<bool>("snippetButtons");
        QTest::addColumn<int>("titlesShown");
        // Notes: 30, S6 + 120, F3W - 60, F3H - 600; HEX: 45, 1165, F3W - 90, F3H - S6 - S9 - 780;
        // Terminal and Program: 45, 1660, F3W - 90, F3H - S6 - S9 - 1280.
        QTest::newRow("Notes") << FunctionMode::Notes << QRect(30, 555, 6735, 3000) << true << true << false << 0
                               << false << false << false << 0;
        QTest::newRow("HEX view") << FunctionMode::HexView << QRect(45, 1165, 6705, 1950) << true << true << true
                                  << 6735 << true << false << false << 2;
        QTest::newRow("Terminal") << FunctionMode::Terminal << QRect(45, 1660, 6705, 1450) << true << false << true
                                  << 6735 << false << true << false << 4;
        QTest::newRow("Snippet") << FunctionMode::Snippet << QRect() << false << true << true << 6750 << false << true
                                 << true << 4;
        QTest::newRow("Program") << FunctionMode::Program << QRect(45, 1660, 6705, 1450) << true << false << true
                                 << 6750 << false << true << false << 4;
    }
    void modeArea() {
        QFETCH(FunctionMode, mode);
        QFETCH(QRect, notebox);
        QFETCH(bool, noteboxShown);
        QFETCH(bool, readOnly);
        QFETCH(bool, panel);
        QFETCH(int, stripWidth);
        QFETCH(bool, length);
        QFETCH(bool, sendFile);
        QFETCH(bool, snippetButtons);
        QFETCH(int, titlesShown);
        const ShowboxLayout l = Layout(mode);

        QCOMPARE(l.notebox.visible, noteboxShown);
        if (noteboxShown) QCOMPARE(l.notebox.rect, notebox);
        QCOMPARE(l.noteboxReadOnly, readOnly);
        QCOMPARE(l.panel.visible, panel);
        // The panel rect is compared in every mode, even where it is hidden: 6795 - 45 = 6750 wide
        // and 3600 - 900 = 2700 high.
        QCOMPARE(l.panel.rect, QRect(30, 465, kF3W - 45, kF3H - 435 - 435 - 30));
        // 3600 - 450 = 3150, so the 435-high strip ends 15 twips above the frame bottom.
        const int stripTop = kF3H - 435 - 15;
        QCOMPARE(l.bottomStrip.visible, panel);
        // The strip is 6735 wide in HEX and Terminal but 6750 in Snippet and Program. For Notes
        // the width is not checked because the strip is hidden.
        if (panel) QCOMPARE(l.bottomStrip.rect, QRect(30, stripTop, stripWidth, 435));
        QCOMPARE(l.lengthLabel.visible, length);
        // The length label's y (3270) is checked even in modes where it is hidden.
        QCOMPARE(l.lengthLabel.rect.y(), stripTop + 120);
        QCOMPARE(l.sendFile.visible, sendFile);
        // The send-file rect is fixed in all modes at x 5685 and y 3210; only its visibility
        // changes.
        QCOMPARE(l.sendFile.rect, QRect(kF3W - 1035 - 75, stripTop + 60, 1035, 300));
        QCOMPARE(l.snippetOpen.visible, snippetButtons);
        QCOMPARE(l.snippetSave.visible, snippetButtons);
        QCOMPARE(l.snippetClear.visible, snippetButtons);
        QCOMPARE(l.snippetTable.visible, snippetButtons);
        int shown = 0;
        // Only the count of visible entries is compared, so which entries show is pinned only for
        // HEX, by the check below.
        for (const Placed& p : l.titleAndLines) shown += p.visible ? 1 : 0;
        QCOMPARE(shown, titlesShown);
        // HEX view shows the title and the first line.
        if (titlesShown == 2) QVERIFY(l.titleAndLines[0].visible && l.titleAndLines[1].visible);
    }

    void titlesAndSnippetControlsStandWhereTheyBelong() {
        const ShowboxLayout l = Layout(FunctionMode::Snippet);
        // The title sits at y 630; the lines below it step 255, then 225 twips.
        QCOMPARE(l.titleAndLines[0].rect.topLeft(), QPoint(120, 630));
        QCOMPARE(l.titleAndLines[1].rect.topLeft(), QPoint(120, 885));
        QCOMPARE(l.titleAndLines[2].rect.topLeft(), QPoint(120, 1110));
        QCOMPARE(l.titleAndLines[3].rect.topLeft(), QPoint(120, 1335));
        for (const Placed& p : l.titleAndLines) QCOMPARE(p.rect.width(), kF3W - 165);
        // Buttons are 615 wide with 60-twip gaps: Clear at 120, Open at 120 + 675 = 795, Save at
        // 795 + 675 = 1470.
        QCOMPARE(l.snippetOpen.rect, QRect(795, 1515, 615, 300));
        QCOMPARE(l.snippetSave.rect, QRect(1470, 1515, 615, 300));
        QCOMPARE(l.snippetClear.rect, QRect(120, 1515, 615, 300));
        // 3600 - 2355 = 1245 high, so the table ends at 1875 + 1245 = 3120, 30 twips above the
        // strip top of 3150.
        QCOMPARE(l.snippetTable.rect, QRect(45, 1875, kF3W - 90, kF3H - 2355));
        QVERIFY(!l.snippetLabel.visible);
        // The snippet label shows only in Snippet mode and only when snippetLabelEmpty is false.
        QVERIFY(Layout(FunctionMode::Snippet, false).snippetLabel.visible);
        QVERIFY(!Layout(FunctionMode::Terminal, false).snippetLabel.visible);
    }

    void progressBarSpansTheStripOrRisesAboveItInProgramMode() {
        const int stripTop = kF3H - 435 - 15;
        const int buttonLeft = kF3W - 1035 - 75;
        const ShowboxLayout terminal = Layout(FunctionMode::Terminal);
        QCOMPARE(terminal.progressBar.x(), 90);
        // The bar's right edge lies 195 twips left of the send-file button: 5685 - 195 = 5490.
        QCOMPARE(terminal.progressBar.x() + terminal.progressBar.width(), buttonLeft - 195);
        // In Program mode the bar moves up to 3150 - 390 = 2760, above the strip.
        QCOMPARE(Layout(FunctionMode::Program).progressBar.y(), stripTop - 390);
    }

    // With a 0 × 0 frame, sizes that would come out negative must be clamped to zero.
    void tinyFrameGivesEmptyRectanglesNotNegativeOnes() {
        ShowboxInput in;
        in.width = 0;
        in.height = 0;
        in.mode = FunctionMode::HexView;
        const ShowboxLayout l = ComputeShowbox(in);
        QCOMPARE(l.notebox.rect.width(), 0);
        QCOMPARE(l.notebox.rect.height(), 0);
        QCOMPARE(l.panel.rect.height(), 0);
    }

    void monitorFrame() {
        // Frame5 of a Frame1 7200 high: a + 30 = 1830.
        const MonitorFrameLayout l = ComputeMonitorFrame(kF3W, 1830);
        QCOMPARE(l.box.x(), 30);
        QCOMPARE(l.box.width(), kF3W - 120);
        // 1830 - 660 = 1170. At a height of 500 the same subtraction is negative and is clamped to
        // 0 below.
        QCOMPARE(l.box.height(), 1830 - 360 - 300);
        QCOMPARE(l.strip.width(), kF3W - 60);
        QCOMPARE(l.hexOption.y(), 210);
        QCOMPARE(l.asciiOption.y(), 210);
        // Left to right, the view box, HEX option, ASCII option and Clear button must not overlap.
        QVERIFY(l.viewBox.right() < l.hexOption.x());
        QVERIFY(l.hexOption.right() < l.asciiOption.x());
        QVERIFY(l.asciiOption.right() < l.clear.x());
        QCOMPARE(ComputeMonitorFrame(kF3W, 500).box.height(), 0);
    }

    void pixelRectsKeepTouchingEdges() {
        // 30 + 435 ends where the panel at 465 starts, in pixels too.
        const QRect strip = TwipsToPixels(QRect(30, 30, 6735, 435));
        const QRect panel = TwipsToPixels(QRect(30, 465, 6750, 2700));
        QCOMPARE(strip.y() + strip.height(), panel.y());
        // The expected values match 15 twips to a pixel with rounding: 1060 / 15 ≈ 70.7 gives 71,
        // and 255 / 15 = 17.
        QCOMPARE(TwipsToPixels(QRect(1060, 120, 480, 255)), QRect(71, 8, 32, 17));
    }
};

QTEST_MAIN(FunctionsLayoutTest)
#include "functions_layout_test.moc"
