/*
 * Turns a frame's size into rectangles for its controls, all in twips. ComputeShowbox also takes
 * the function mode and sets a visibility flag for each control. The title strip and the mode
 * selector row sit at fixed tops in every mode. The note box, panel, bottom strip, snippet
 * controls and title lines move, resize or hide by mode. ComputeMonitorFrame lays out a monitor
 * frame from its size alone. Every width and height goes through Rect, so a frame too small for
 * its margins gives empty rectangles, never negative ones.
 */
#include "ui/functions/functions_layout.h"

#include <algorithm>

namespace kv3 {

namespace {

// Only the size is clamped, not the position. For example, a frame 50 wide gives the title strip a
// width of 50 - 60 = -10, which is stored as 0.
QRect Rect(int left, int top, int width, int height) { return {left, top, std::max(0, width), std::max(0, height)}; }

constexpr int kModes = 5;
// Mode i's label runs from kLabelLeft[i] up to kOptionLeft[i], and its option is a square
// kRowHeight wide at kOptionLeft[i]. For mode 0 the label is 1540 - 1060 = 480 wide.
constexpr std::array<int, kModes> kLabelLeft{1060, 1870, 2950, 4060, 5080};
constexpr std::array<int, kModes> kOptionLeft{1540, 2620, 3700, 4690, 5800};
constexpr int kSelectorTop = kStripTop + 90;
constexpr int kRowHeight = 255;
constexpr int kButtonHeight = 300;
constexpr int kHelpWidth = 615;

}  // namespace

ShowboxLayout ComputeShowbox(const ShowboxInput& in) {
    const int w = in.width;
    const int h = in.height;
    const FunctionMode mode = in.mode;
    const bool notes = mode == FunctionMode::Notes;
    const bool hex = mode == FunctionMode::HexView;
    const bool snippet = mode == FunctionMode::Snippet;
    const bool typing = mode == FunctionMode::Terminal || mode == FunctionMode::Program;
    constexpr int s6 = kStripHeight;
    constexpr int s9 = kStripHeight;

    ShowboxLayout out;
    out.titleStrip = Rect(30, kStripTop, w - 60, s6);
    out.caption = Rect(120, kSelectorTop, 900, kRowHeight);
    for (int i = 0; i < kModes; ++i) {
        const auto m = static_cast<std::size_t>(i);
        out.modeLabels[m] = Rect(kLabelLeft[m], kSelectorTop, kOptionLeft[m] - kLabelLeft[m], kRowHeight);
        out.modeOptions[m] = Rect(kOptionLeft[m], kSelectorTop, kRowHeight, kRowHeight);
    }
    out.help = Rect(w - kHelpWidth - 75, kStripTop + 60, kHelpWidth, kButtonHeight);

    // In Notes the box fills nearly the whole frame: with h = 6000 it is 5400 tall. HexView puts
    // the box lower and shorter. Every other mode puts it lower still and shows it only in
    // Terminal and Program.
    if (notes)
        out.notebox = {Rect(30, s6 + 120, w - 60, h - 600), true};
    else if (hex)
        out.notebox = {Rect(45, 1165, w - 90, h - s6 - s9 - 780), true};
    else
        out.notebox = {Rect(45, 1660, w - 90, h - s6 - s9 - 1280), typing};
    // Only the Terminal and Program boxes are editable, so a box shown in Notes or HexView is
    // read-only.
    out.noteboxReadOnly = !typing;

    // The panel and bottom strip show in every mode except Notes. The bottom strip is w - 60 wide
    // in HexView and Terminal and w - 45 in other modes.
    out.panel = {Rect(30, s6 + 30, w - 45, h - s6 - s9 - 30), !notes};
    const int stripTop = h - s9 - 15;
    out.bottomStrip = {Rect(30, stripTop, (hex || mode == FunctionMode::Terminal) ? w - 60 : w - 45, s9), !notes};
    out.lengthLabel = {Rect(120, stripTop + 120, w - 240, kRowHeight), hex};
    // The button sits 75 from the right edge: w = 6000 with the default width of 1035 gives x =
    // 4890. It is hidden in Notes and HexView.
    out.sendFile = {Rect(w - in.sendFileWidth - 75, stripTop + 60, in.sendFileWidth, kButtonHeight), !notes && !hex};
    // Across the bottom strip, from 90 to 195 left of the button; Program mode raises it above the strip.
    const int barTop = mode == FunctionMode::Program ? stripTop - 390 : stripTop + 60;
    // The width follows the button's left edge: x = 4890 gives 4890 - 195 - 90 = 4605. The bar's
    // visibility is not set here.
    out.progressBar = Rect(90, barTop, out.sendFile.rect.x() - 195 - 90, kButtonHeight);

    out.snippetClear = {Rect(120, 1515, 615, kButtonHeight), snippet};
    out.snippetOpen = {Rect(795, 1515, 615, kButtonHeight), snippet};
    out.snippetSave = {Rect(1470, 1515, 615, kButtonHeight), snippet};
    // The label spans from 2205 to 120 short of the right edge. It shows in Snippet mode only when
    // its caption is not empty.
    out.snippetLabel = {Rect(2205, 1515 + 30, w - 2205 - 120, kRowHeight), snippet && !in.snippetLabelEmpty};

    constexpr std::array<int, 4> tops{630, 885, 1110, 1335};
    for (std::size_t i = 0; i < tops.size(); ++i) {
        // All four lines are hidden in Notes, and HexView keeps only the first two. The first line
        // is kRowHeight tall and the others 225.
        const bool shown = !notes && (!hex || i < 2);
        out.titleAndLines[i] = {Rect(120, tops[i], w - 165, i == 0 ? kRowHeight : 225), shown};
    }
    // The table's drawing sets the outline's height to the frame's less 2355,
    // so that it ends above the bottom strip and leaves "Send File" free.
    out.snippetTable = {Rect(45, 1875, w - 90, h - 2355), snippet};
    return out;
}

MonitorFrameLayout ComputeMonitorFrame(int width, int height) {
    // The strip stands a little lower than in the top frames, whose own top
    // edge is hidden above the window; its controls are centred on it.
    constexpr int stripTop = 90;
    MonitorFrameLayout out;
    out.strip = Rect(30, stripTop, width - 60, kStripHeight);
    out.viewBox = Rect(120, stripTop + 90, 2400, kRowHeight);
    out.hexOption = Rect(2640, 210, 690, 195);
    out.asciiOption = Rect(3390, 210, 900, 195);
    out.clear = Rect(width - 735 - 75, stripTop + 75, 735, kButtonHeight);
    // The box is the frame's height less 660: with height 3000 it is 2340 tall.
    out.box = Rect(30, stripTop + kStripHeight + 30, width - 120, height - 360 - 300);
    return out;
}

}  // namespace kv3
