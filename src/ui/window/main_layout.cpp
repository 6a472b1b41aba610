#include "ui/window/main_layout.h"

#include <algorithm>

namespace kv3 {

using namespace layout;

int TreeFullHeight(int rowHeightPixels, int rows) { return (rowHeightPixels * rows + 1) * kTwipsPerPixel; }

MainLayout ComputeMainLayout(const LayoutInput& in) {
    MainLayout out;
    if (in.minimised) return out;
    out.valid = true;
    out.width = std::max(in.width, kMinWidth);
    out.height = std::max(in.height, kMinHeight);

    // Column 1; the top three frames start at -45 so their top edges are hidden.
    const int f1h = std::max(0, out.height - in.chrome - 120);
    out.frame1 = {45, -45, kColumn1Width, f1h};

    // Column 2.
    const int f2h = (f1h / 60) * 30;
    out.frame2 = {kColumn1Width + 90, -45, kColumn2Width, f2h};
    out.frame4 = {kColumn1Width + 90, f2h - 90, kColumn2Width, f1h - f2h + 45};

    // Column 3.
    const int w3 = std::max(0, out.width - (kColumn1Width + kColumn2Width + 300));
    const int a = w3 == 0 ? 0 : (f1h / 60) * 15;
    const int f3h = 2 * a;
    out.frame3 = {kColumn3Left, -45, w3, f3h};
    const int f5h = a + 30;
    out.frame5 = {kColumn3Left, out.frame3.top + f3h - 45, w3, f5h};
    out.frame6 = {kColumn3Left, out.frame5.top + f5h - 45, w3, f1h - f3h - f5h + 90};

    // Product File: buttons right-aligned in the title strip, the tree under
    // it (scrolling once it outgrows the room), the note box at the bottom.
    const int buttonTop = kStripInset + 75;
    for (int i = 0; i < 3; ++i)
        out.productButtons[static_cast<std::size_t>(i)] = {kColumn1Width - 75 - (3 - i) * 615 - (2 - i) * 30, buttonTop,
                                                           615, kButtonHeight};
    const int treeRoom = f1h - 1890;
    out.treeScrollBar = in.treeFullHeight > treeRoom;
    out.tree = {60, 525, kColumn1Width - 120, std::max(0, out.treeScrollBar ? treeRoom : in.treeFullHeight)};
    out.treeVisible = in.treeHasRows;
    out.avNote = {60, f1h - 30 - kAvNoteHeight, kColumn1Width - 120, kAvNoteHeight};

    // Run List.
    for (int i = 0; i < 3; ++i)
        out.fileButtons[static_cast<std::size_t>(i)] = {kColumn2Width - 75 - (3 - i) * 675 - (2 - i) * 30, buttonTop,
                                                        675, kButtonHeight};
    out.runListVisible = in.runListHasRows;
    out.runList = {60, 525, kColumn2Width - 120, std::max(0, f2h - 435 - 435 - 195)};
    const int strip = f2h - 435 - 15;
    out.runStrip = {kStripInset, strip, kColumn2Width - 2 * kStripInset, kStripHeight};
    for (int i = 0; i < 4; ++i)
        out.runButtons[static_cast<std::size_t>(i)] = {120 + i * 660, strip + 75, 615, kButtonHeight};
    // The indicator pictures are 30 x 14 pixels, each in a sunken frame.
    out.rxIndicatorFrame = {kColumn2Width - 90 - 510, strip + 120, 510, 270};
    out.txIndicatorFrame = {out.rxIndicatorFrame.left - 60 - 510, strip + 120, 510, 270};
    out.txIndicator = {out.txIndicatorFrame.left + 30, strip + 150, 450, 210};
    out.rxIndicator = {out.rxIndicatorFrame.left + 30, strip + 150, 450, 210};
    return out;
}

}  // namespace kv3
