#pragma once

#include <array>

#include "ui/common/twips.h"

namespace kv3 {

/// A rectangle in twips, relative to its parent (the window for frames, the
/// frame for what is inside one).
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipRect&) const = default;
};

/// What the window's layout depends on.
struct LayoutInput {
    /// The window's size in twips.
    int width = 0;
    int height = 0;
    /// Caption and border height in twips, taken off the height (0 when the
    /// size given is already the client area).
    int chrome = 0;
    bool minimised = false;
    /// The product tree's height showing every row, and whether it has rows.
    int treeFullHeight = 0;
    bool treeHasRows = false;
    bool runListHasRows = false;
};

/// Fixed measures of the layout, in twips.
namespace layout {
inline constexpr int kMinWidth = 15360;
inline constexpr int kStripHeight = 435;
inline constexpr int kStripInset = 30;
inline constexpr int kColumn1Width = 3765;
inline constexpr int kColumn2Width = 4500;
inline constexpr int kColumn3Left = 8400;
inline constexpr int kButtonHeight = 300;
inline constexpr int kAvNoteHeight = 1200;
/// Four strips, the mode title and its three lines (240 each) and a mode
/// text box of at least 1500, plus 2400.
inline constexpr int kMinHeight = 4 * kStripHeight + 4 * 240 + 1500 + 2400;
}  // namespace layout

/// Where every frame of the main window and the controls of the "Product
/// File" and "Run List" frames go. Frames are in window coordinates, their
/// contents in frame coordinates. The mode area of the Functions frame, the
/// parameter panel and the monitor windows lay out their own insides.
struct MainLayout {
    /// The window size after the minimum was applied.
    int width = 0;
    int height = 0;
    /// False for a minimised window: nothing was computed.
    bool valid = false;

    TwipRect frame1;  ///< "Product File"
    TwipRect frame2;  ///< "Run List"
    TwipRect frame3;  ///< "Functions :"
    TwipRect frame4;  ///< "Parameters"
    TwipRect frame5;  ///< "View Transmit Data"
    TwipRect frame6;  ///< "View Receive Data"

    // Product File
    TwipRect tree;
    bool treeVisible = false;
    bool treeScrollBar = false;
    TwipRect avNote;
    std::array<TwipRect, 3> productButtons{};  ///< Config, Open, Recent

    // Run List
    TwipRect runList;
    bool runListVisible = false;
    TwipRect runStrip;                      ///< the bottom strip (Shape4)
    std::array<TwipRect, 4> runButtons{};   ///< Run, Pause, Step, Stop
    std::array<TwipRect, 3> fileButtons{};  ///< Save, Save As, Export
    TwipRect txIndicator;
    TwipRect rxIndicator;
    TwipRect txIndicatorFrame;
    TwipRect rxIndicatorFrame;

    /// The title strip of a frame `frameWidth` wide.
    static TwipRect titleStrip(int frameWidth) {
        return {layout::kStripInset, layout::kStripInset, frameWidth - 2 * layout::kStripInset, layout::kStripHeight};
    }
};

/// Form_Resize and the frame part of showbox: one pure function from the
/// window's size and state to rectangles.
MainLayout ComputeMainLayout(const LayoutInput& input);

/// TreeFullHeight: every row of `rowHeightPixels` plus one pixel, in twips.
int TreeFullHeight(int rowHeightPixels, int rows);

}  // namespace kv3
