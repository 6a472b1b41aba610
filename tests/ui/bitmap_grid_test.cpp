/*
 * Checks the bitmap editing grid: how it lays out and paints a picture parameter's bytes in
 * different bit orders, how the mouse and keyboard flip cells and report each flip through
 * cellToggled, and how it shows the cells as an accessible table. Each test builds a picture with
 * Gb, loads it with setBitmap at a cell size in pixels, and then reads isLit, the grabbed image, a
 * signal spy or the accessibility interfaces.
 */
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "engine/gb_pixels.h"
#include "ui/parameters/bitmap_grid.h"

namespace kv3 {
namespace {

// The props hold the name, width, height and order letter, followed by the data bytes in order.
ParamDef Gb(int w, int h, const char* letter, std::vector<int> bytes) {
    ParamDef p;
    p.type = ParamType::GB;
    p.props = {"Picture", w, h, letter};
    for (int b : bytes) p.props.emplace_back(b);
    return p;
}

// Renders the widget and samples one pixel in from the cell's top-left corner, so the colour comes
// from inside the cell.
QColor PixelColour(BitmapGrid& grid, int c, int r) {
    const QImage shot = grid.grab().toImage();
    return shot.pixelColor(grid.cellRect(c, r).topLeft() + QPoint(1, 1));
}

}  // namespace

class BitmapGridTest : public QObject {
    Q_OBJECT
private slots:
    void drawsLitPixelsGreenAndDarkOnesBlack() {
        BitmapGrid grid;
        // Twelve columns take two bytes a row, so row 1 starts at byte 2. 0x40 in byte 3 is the
        // second bit from the top, which is column 8 + 1 = 9. A cell size of 10 gives 12 × 10 by 2
        // × 10 pixels.
        grid.setBitmap(Gb(12, 2, "H", {0x80, 0x00, 0x00, 0x40}), 10);
        QCOMPARE(grid.size(), QSize(120, 20));
        QVERIFY(grid.isLit(0, 0));
        QVERIFY(grid.isLit(9, 1));
        QVERIFY(!grid.isLit(1, 0));
        QCOMPARE(PixelColour(grid, 0, 0), BitmapGrid::kLit);
        QCOMPARE(PixelColour(grid, 9, 1), BitmapGrid::kLit);
        QCOMPARE(PixelColour(grid, 8, 1), BitmapGrid::kDark);
    }

    void wideLsbFirstBitmapsDrawInTheirOwnByteOrder() {
        BitmapGrid grid;
        // h: the H byte order with bit 0 leftmost; byte 7 is row 1, columns 8..15.
        grid.setBitmap(Gb(12, 2, "h", {0, 0, 0, 0x02}), 4);
        // 0x02 is bit 1 of byte 3, which holds row 1, columns 8 to 15, so the lit cell is column 8
        // + 1 = 9. The loop then proves that no other cell is lit.
        QVERIFY(grid.isLit(9, 1));
        int lit = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 12; ++c) lit += grid.isLit(c, r);
        QCOMPARE(lit, 1);
    }

    void oneFlipPerPressOnlyWithTheLeftButton() {
        BitmapGrid grid;
        // Eight columns fit in one byte a row, so eight zero bytes give an all-dark 8 by 8
        // picture.
        grid.setBitmap(Gb(8, 8, "H", std::vector<int>(8, 0)), 14);
        QSignalSpy toggled(&grid, &BitmapGrid::cellToggled);
        const QPoint cell00 = grid.cellRect(0, 0).center();
        const QPoint cell10 = grid.cellRect(1, 0).center();

        // Right and middle clicks must neither flip a cell nor emit the signal.
        QTest::mouseClick(&grid, Qt::RightButton, {}, cell00);
        QTest::mouseClick(&grid, Qt::MiddleButton, {}, cell00);
        QCOMPARE(toggled.count(), 0);
        QVERIFY(!grid.isLit(0, 0));

        QTest::mousePress(&grid, Qt::LeftButton, {}, cell00);
        QCOMPARE(toggled.count(), 1);
        // The signal carries the column, the row and the new lit state.
        QCOMPARE(toggled.at(0), (QList<QVariant>{0, 0, true}));
        QCOMPARE(grid.currentCell(), QPoint(0, 0));
        // Until the release, neither dragging nor another press flips a cell.
        QMouseEvent drag(QEvent::MouseMove, cell10, grid.mapToGlobal(cell10), Qt::NoButton, Qt::LeftButton, {});
        // A move event with the left button held carries the pointer onto cell (1, 0).
        QApplication::sendEvent(&grid, &drag);
        QTest::mousePress(&grid, Qt::LeftButton, {}, cell10);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(!grid.isLit(1, 0));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, cell10);

        // After the release, a fresh click flips (0, 0) back off, giving the second emission.
        QTest::mouseClick(&grid, Qt::LeftButton, {}, cell00);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1), (QList<QVariant>{0, 0, false}));
        QCOMPARE(PixelColour(grid, 0, 0), BitmapGrid::kDark);
    }

    void keyboardMovesAndPresses() {
        BitmapGrid grid;
        grid.setBitmap(Gb(4, 4, "V", {0, 0, 0, 0}), 14);
        QSignalSpy toggled(&grid, &BitmapGrid::cellToggled);
        // The current cell starts at (0, 0). Right gives column 1, the two Downs give row 2, one
        // Left gives column 0, and the next Left is held at the edge, so Space flips column 0, row
        // 2.
        QTest::keyClick(&grid, Qt::Key_Right);
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Left);
        QTest::keyClick(&grid, Qt::Key_Left);  // stays in column 0
        QTest::keyClick(&grid, Qt::Key_Space);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0), (QList<QVariant>{0, 2, true}));
    }

    void screenReadersReachEveryCellByColumnAndRow() {
        QAccessible::setActive(true);
        BitmapGrid grid;
        grid.setAccessibleName(QStringLiteral("Picture"));
        // With five columns, column 0 of row 2 is stream bit 2 × 5 + 0 = 10, which 0x20 in the
        // second byte sets.
        grid.setBitmap(Gb(5, 3, "C", {0x00, 0x20}), 10);
        QSignalSpy toggled(&grid, &BitmapGrid::cellToggled);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
        QVERIFY(table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Picture"));
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t);
        QCOMPARE(t->columnCount(), 5);
        QCOMPARE(t->rowCount(), 3);
        // The table has one child per cell: 5 × 3 = 15.
        QCOMPARE(table->childCount(), 15);

        QAccessibleInterface* lit = t->cellAt(2, 0);  // stream bit 10: mask 32 of the second byte
        QVERIFY(lit);
        QCOMPARE(lit->text(QAccessible::Name), QStringLiteral("Column 1, row 3"));
        QVERIFY(lit->state().checked);
        // Children are numbered row by row, so row 2, column 0 is child 2 × 5 + 0 = 10.
        QCOMPARE(table->indexOfChild(lit), 10);
        QCOMPARE(lit->tableCellInterface()->columnIndex(), 0);
        QCOMPARE(lit->tableCellInterface()->rowIndex(), 2);

        // cellAt takes the row first, so this is row 0, column 4, which the signal reports as (4,
        // 0).
        QAccessibleInterface* dark = t->cellAt(0, 4);
        QVERIFY(!dark->state().checked);
        // The accessible press action flips the cell and emits cellToggled, as a click does.
        dark->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0), (QList<QVariant>{4, 0, true}));
        QVERIFY(dark->state().checked);
        QCOMPARE(dark->text(QAccessible::Value), QStringLiteral("on"));
        // Row 3 and column 5 each lie one past the end, so cellAt gives null.
        QVERIFY(!t->cellAt(3, 0));
        QVERIFY(!t->cellAt(0, 5));
    }
};

}  // namespace kv3

// Builds the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(kv3::BitmapGridTest)
#include "bitmap_grid_test.moc"
