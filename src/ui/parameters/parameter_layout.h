#pragma once

#include <span>
#include <string>
#include <vector>

#include "document/model.h"
#include "ui/common/twips.h"

namespace kv3 {

/// Fixed measures of the Parameters frame, in twips (15 to a logical pixel).
namespace panel {
inline constexpr int kSurfaceLeft = 30;
inline constexpr int kSurfaceTop = 630;
inline constexpr int kScrollBarWidth = 240;
inline constexpr int kScrollBarTop = 600;
inline constexpr int kNotesHeight = 1200;
inline constexpr int kTextBoxHeight = 315;
inline constexpr int kNumberBoxHeight = 330;
inline constexpr int kPickButtonWidth = 465;
inline constexpr int kOpenButtonWidth = 615;
inline constexpr int kButtonHeight = 315;
inline constexpr int kRowGap = 120;
inline constexpr int kMaxCellPixels = 14;
}  // namespace panel

/// A rectangle in twips, unless its use says pixels.
struct PanelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PanelRect&) const = default;
};

/// The frame caption: "Parameters - Busy = " with both busy times for codes
/// 10 to 1000 (1000 us and more in ms, the shortest number form: "1.5ms",
/// "20us"), plain "Parameters" for every other code.
std::string ParameterCaption(int code, int byteBusyTime, int commandBusyTime);

/// Side in pixels of a bitmap grid cell: min(14, B div max(columns, rows))
/// with B = (width - captionWidth - 750) div 15, never below 1 pixel.
/// `width` and `captionWidth` in twips.
int GridCellPixels(int width, int captionWidth, int columns, int rows);

/// What the geometry needs to know of the fonts and widgets, in twips.
struct PanelMetrics {
    int dropDownHeight = 315;
    int captionHeight = 195;
};

/// Height of one parameter's row in twips. The bitmap's cell uses the full
/// frame width, with or without the scroll bar, and is at most
/// `maxCellPixels` (the height the frame leaves it; see LayoutParameterPanel).
int ParameterRowHeight(const ParamDef& param, int captionWidth, int frameWidth, const PanelMetrics& metrics,
                       int maxCellPixels = panel::kMaxCellPixels);

struct PanelLayoutInput {
    int frameWidth = 4500;
    int frameHeight = 0;
    /// The line's parameters; empty for a command without any.
    std::span<const ParamDef> params;
    /// Caption text width of each parameter, in twips, in the panel's font.
    std::span<const int> captionWidths;
    int firstShownParam = 0;
    /// False when there is no line to show (an empty run list): no rows, no notes.
    bool hasLine = true;
    PanelMetrics metrics;
};

/// One built row. Rectangles in twips on the surface, except `box`, which is
/// in pixels; rectangles a row kind does not use stay empty.
struct ParameterRowLayout {
    int param = 0;
    int top = 0;
    int height = 0;
    PanelRect box;
    PanelRect caption;
    PanelRect edit;  ///< the drop-down, text box, number box or multi-line box
    PanelRect pick;  ///< FP "..."
    PanelRect open;  ///< FP "Open"
    PanelRect grid;  ///< GB
    int cellPixels = 0;
};

struct ParameterPanelLayout {
    /// W: the frame width less the scroll bar when it is shown.
    int width = 0;
    /// `parpic`, in the frame.
    PanelRect surface;
    bool scrollShown = false;
    PanelRect scrollBar;
    int scrollMax = 0;
    /// The first parameter shown: the line's value, 0 when everything fits,
    /// and never past the last parameter.
    int firstShownParam = 0;
    std::vector<ParameterRowLayout> rows;
    bool notesShown = false;
    PanelRect notes;
};

/// Places the scroll bar, the surface, every row that fits (in order from the
/// first shown parameter, stopping at the first that does not) and the notes
/// box, from the frame size, the font metrics and the parameters alone. A
/// bitmap's cells shrink (down to one pixel) so that its row fits beside the
/// line's other rows, or else alone on the surface; the scroll bar is there
/// for what still does not fit.
ParameterPanelLayout LayoutParameterPanel(const PanelLayoutInput& input);

}  // namespace kv3
