/*
 * Checks the layout arithmetic without building any widget. Each test fills a LayoutInput with a
 * window size in twips and a few flags, calls ComputeMainLayout, and compares the rectangles
 * against hand-worked numbers. TreeFullHeight and ToPixels are checked in the same way, as plain
 * functions of their arguments.
 */
#include <QTest>

#include "ui/window/main_layout.h"
#include "ui/window/strip_frame.h"

using namespace kv3;

class MainLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // A Frame1 height of 7200: Frame2 and Frame3 3600 high, Frame4 3645,
    // Frame5 1830, Frame6 1860; the three columns side by side.
    void framesForAFrame1Of7200() {
        LayoutInput in;
        in.width = 18000;
        // Frame1's height is the window height less 120 twips and less the chrome, so 7770 - 120 -
        // 450 leaves 7200.
        in.height = 7200 + 120 + 450;
        in.chrome = 450;
        const MainLayout l = ComputeMainLayout(in);
        QCOMPARE(l.frame1, (TwipRect{45, -45, 3765, 7200}));
        QCOMPARE(l.frame2, (TwipRect{3855, -45, 4500, 3600}));
        // Frame4 starts 45 twips above Frame2's bottom: -45 + 3600 - 45 = 3510.
        QCOMPARE(l.frame4, (TwipRect{3855, 3510, 4500, 3645}));
        QCOMPARE(l.frame3.height, 3600);
        QCOMPARE(l.frame5.height, 1830);
        QCOMPARE(l.frame6.height, 1860);
        QCOMPARE(l.frame3.left, 8400);
        // The third column gets what the first two columns and 300 twips of margin leave: 18000 -
        // 8565 = 9435. Its left edge of 8400 is Frame2's right edge, 8355, plus a 45-twip gap.
        QCOMPARE(l.frame3.width, 18000 - (3765 + 4500 + 300));
        // Monitors stack under the Functions frame, overlapping by 45, and
        // the receive frame ends where the first column does.
        QCOMPARE(l.frame5.top, l.frame3.top + l.frame3.height - 45);
        QCOMPARE(l.frame6.top, l.frame5.top + l.frame5.height - 45);
        // Since 3600 + 1830 + 1860 - 45 - 45 = 7200, this also holds Frame3's top level with
        // Frame1's.
        QCOMPARE(l.frame6.top + l.frame6.height, l.frame1.top + l.frame1.height);
        QCOMPARE(l.frame4.top + l.frame4.height, l.frame1.top + l.frame1.height);
    }

    void narrowWindowSnapsToTheMinimumWidth() {
        LayoutInput in;
        in.width = 9000;
        in.height = 9165;
        const MainLayout l = ComputeMainLayout(in);
        // 9000 is below the minimum, so the layout widens to 15360 and the third column gets 15360
        // - 8565 = 6795.
        QCOMPARE(l.width, 15360);
        QCOMPARE(l.frame3.width, 6795);
        QCOMPARE(l.frame5.width, 6795);
        QCOMPARE(l.frame6.width, 6795);
        in.height = 100;
        QCOMPARE(ComputeMainLayout(in).height, layout::kMinHeight);
    }

    void minimisedChangesNothing() {
        LayoutInput in;
        in.width = 16000;
        in.height = 9000;
        in.minimised = true;
        QVERIFY(!ComputeMainLayout(in).valid);
    }

    void treeScrollsOnlyWhenItOutgrowsItsRoom() {
        LayoutInput in;
        in.width = 16000;
        in.height = 9000 + 120;  // Frame1 9000 high: room for 9000 - 1890 twips
        in.treeHasRows = true;
        in.treeFullHeight = 7110;
        MainLayout l = ComputeMainLayout(in);
        // 7110 fits exactly, so no scroll bar is needed. One twip more, at 7111, brings the bar,
        // and the tree stays capped at 7110.
        QVERIFY(!l.treeScrollBar);
        QCOMPARE(l.tree.height, 7110);
        in.treeFullHeight = 7111;
        l = ComputeMainLayout(in);
        QVERIFY(l.treeScrollBar);
        QCOMPARE(l.tree.height, 7110);
        // The note's top is 9000 - 30 - 1200 = 7770, its left is 60, and its width is 3765 - 120 =
        // 3645.
        QCOMPARE(l.avNote, (TwipRect{60, 9000 - 30 - 1200, 3765 - 120, 1200}));
        QVERIFY(l.treeVisible);
        in.treeHasRows = false;
        QVERIFY(!ComputeMainLayout(in).treeVisible);
    }

    void runListAndItsStrip() {
        LayoutInput in;
        in.width = 16000;
        in.height = 7200 + 120;
        in.runListHasRows = true;
        const MainLayout l = ComputeMainLayout(in);
        QVERIFY(l.runListVisible);
        // 3600 less 435, 435 and 195 leaves 2535 twips for the list.
        QCOMPARE(l.runList.height, 3600 - 435 - 435 - 195);
        // The strip starts at 3150. The buttons sit 75 below it, the indicator frame 120 below and
        // the indicator 150 below.
        QCOMPARE(l.runStrip.top, 3600 - 435 - 15);
        for (const TwipRect& b : l.runButtons) QCOMPARE(b.top, l.runStrip.top + 75);
        QCOMPARE(l.txIndicator.top, l.runStrip.top + 150);
        QCOMPARE(l.txIndicatorFrame.top, l.runStrip.top + 120);
        // Nothing overlaps: the buttons stand left of the indicators, the list above the strip.
        QVERIFY(l.runButtons[3].left + l.runButtons[3].width < l.txIndicatorFrame.left);
        QVERIFY(l.runList.top + l.runList.height < l.runStrip.top);
        in.runListHasRows = false;
        QVERIFY(!ComputeMainLayout(in).runListVisible);
    }

    // 16 times 4 plus one, times 15: 65 * 15 = 975.
    void treeFullHeightCountsOnePixelMore() { QCOMPARE(TreeFullHeight(16, 4), (16 * 4 + 1) * 15); }

    void pixelsKeepAbuttingRectanglesAbutting() {
        const TwipRect a{45, -45, 3765, 7200};
        const TwipRect b{3855, -45, 4500, 3600};
        // At 15 twips a pixel, a spans pixels 3 to 253 and b starts at 3855 / 15 = 257, leaving 3
        // pixels between them.
        QCOMPARE(ToPixels(a).right() + 1 + 3, ToPixels(b).left());  // the 45-twip gap is 3 px
        QCOMPARE(ToPixels(a).top(), -3);
    }
};

QTEST_MAIN(MainLayoutTest)
#include "main_layout_test.moc"
