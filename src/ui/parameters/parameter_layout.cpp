/*
 * Computes the Parameters frame geometry in twips from the frame size, the font metrics and the
 * line's parameters, without touching any widget. LayoutParameterPanel measures each row with
 * ParameterRowHeight in a first pass. It sizes bitmap (GB) cells so the bitmaps share what the
 * fixed rows leave, then decides on the scroll bar. Finally it places rows from the first shown
 * parameter until one does not fit. GridCellPixels bounds a cell by the width, and
 * ParameterCaption builds the frame title.
 */
#include "ui/parameters/parameter_layout.h"

#include <algorithm>
#include <cstdint>

#include "document/number_rules.h"

namespace kv3 {

using namespace panel;

namespace {

std::string BusyText(int microseconds) {
    // Example: 1500 gives FormatNumber(1.5) + "ms"; 999 stays in microseconds.
    if (microseconds >= 1000) return FormatNumber(microseconds / 1000.0) + "ms";
    return FormatNumber(microseconds) + "us";
}

// Any stored line count below 1 counts as one line, so a multi-line box never gets a negative
// extra height.
int MbLines(const ParamDef& p) { return std::max(1, static_cast<int>(ToInt16(p.mbLines()))); }
int GbColumns(const ParamDef& p) { return p.gbWidth(); }
int GbRows(const ParamDef& p) { return p.gbHeight(); }

PanelRect Rect(int left, int top, int width, int height) {
    return {left, top, std::max(0, width), std::max(0, height)};
}

}  // namespace

std::string ParameterCaption(int code, int byteBusyTime, int commandBusyTime) {
    if (code < 10 || code > 1000) return "Parameters";
    return "Parameters - Busy = " + BusyText(byteBusyTime) + "/" + BusyText(commandBusyTime);
}

int GridCellPixels(int width, int captionWidth, int columns, int rows) {
    // Example: width 4500, caption 900: (4500 - 900 - 750) / 15 = 190 pixels. A 10 by 8 grid
    // divides by 10 to give 19, which is clamped to 14.
    const int b = (width - captionWidth - 750) / kTwipsPerPixel;
    const int across = std::max({columns, rows, 1});
    return std::clamp(b / across, 1, kMaxCellPixels);
}

int ParameterRowHeight(const ParamDef& param, int captionWidth, int frameWidth, const PanelMetrics& metrics,
                       int maxCellPixels) {
    switch (param.type) {
    case ParamType::DD: return metrics.dropDownHeight + 150;
    case ParamType::TB:
    case ParamType::FP: return kTextBoxHeight + 150;
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL: return kNumberBoxHeight + 150;
    case ParamType::GB: {
        const int rows = std::max(0, GbRows(param));
        // The cell is the smaller of what the width allows and the height cap passed in. The cap
        // is floored at 1, so a zero or negative cap still yields a one-pixel cell.
        const int cell = kTwipsPerPixel * std::min(GridCellPixels(frameWidth, captionWidth, GbColumns(param), rows),
                                                   std::max(1, maxCellPixels));
        return 315 + rows * cell;
    }
    // A one-line box is 465 twips tall; each further line adds 240.
    case ParamType::MB: return 150 + 315 + 240 * (MbLines(param) - 1);
    }
    return 0;
}

ParameterPanelLayout LayoutParameterPanel(const PanelLayoutInput& in) {
    ParameterPanelLayout out;
    const int h = std::max(0, in.frameHeight - 720 - kNotesHeight);
    int w = in.frameWidth;
    out.scrollBar = Rect(in.frameWidth - kScrollBarWidth - 90, kScrollBarTop, kScrollBarWidth, h);

    const int count = in.hasLine ? static_cast<int>(in.params.size()) : 0;
    const auto caption = [&](int i) {
        return static_cast<std::size_t>(i) < in.captionWidths.size() ? in.captionWidths[static_cast<std::size_t>(i)]
                                                                     : 0;
    };
    std::vector<int> heights(static_cast<std::size_t>(count));
    // The rows other than bitmaps keep their height; the bitmaps share what is left.
    std::int64_t fixed = 0;
    int bitmaps = 0;
    for (int i = 0; i < count; ++i) {
        const ParamDef& p = in.params[static_cast<std::size_t>(i)];
        if (p.type == ParamType::GB)
            ++bitmaps;
        else
            fixed += ParameterRowHeight(p, caption(i), in.frameWidth, in.metrics) + kRowGap;
    }
    const auto cellCap = [&](const ParamDef& p) {
        const std::int64_t rows = std::max(1, GbRows(p)) * kTwipsPerPixel;
        // Each bitmap's share is the height left after the fixed rows, the 30-twip top margin and
        // one gap per bitmap, split evenly, less 315 for the row's fixed part. Example: h 3000,
        // fixed 1200, one bitmap: 3000 - 30 - 1200 - 120 - 315 = 1335. Eight grid rows take 120
        // twips per pixel of cell, so the cells get 11 pixels.
        const std::int64_t shared = (h - 30 - fixed - std::int64_t{bitmaps} * kRowGap) / std::max(1, bitmaps) - 315;
        if (shared >= rows) return static_cast<int>(std::min<std::int64_t>(shared / rows, kMaxCellPixels));
        // When the share cannot hold even one-pixel cells, the bitmap is sized to fill the surface
        // alone, and the scroll bar covers the rest.
        const std::int64_t alone = h - 30 - 315;
        return static_cast<int>(std::clamp<std::int64_t>(alone / rows, 1, kMaxCellPixels));
    };
    std::int64_t needed = 0;
    for (int i = 0; i < count; ++i) {
        const ParamDef& p = in.params[static_cast<std::size_t>(i)];
        // Rows other than bitmaps ignore the cap, so they keep the height measured in the first
        // pass.
        const int cap = p.type == ParamType::GB ? cellCap(p) : kMaxCellPixels;
        heights[static_cast<std::size_t>(i)] = ParameterRowHeight(p, caption(i), in.frameWidth, in.metrics, cap);
        needed += heights[static_cast<std::size_t>(i)] + kRowGap;
    }
    // The scroll bar appears only when the rows need more than 90 twips beyond the surface height.
    // Otherwise firstShownParam stays 0 and everything is laid out from the top.
    if (count > 0 && h < needed - 90) {
        out.scrollShown = true;
        out.scrollMax = count - 1;
        out.firstShownParam = std::clamp(in.firstShownParam, 0, count - 1);
        w -= kScrollBarWidth + 75;
    }
    out.width = w;
    const int c = w - 60;
    out.surface = Rect(kSurfaceLeft, kSurfaceTop, c, h);

    int y = 30;
    for (int i = out.firstShownParam; i < count; ++i) {
        const ParamDef& p = in.params[static_cast<std::size_t>(i)];
        const int rowHeight = heights[static_cast<std::size_t>(i)];
        // Rows are placed in order and the loop stops at the first that overflows, even if a
        // shorter later row would fit.
        if (y + rowHeight > h) break;
        const int t = caption(i);
        ParameterRowLayout row;
        row.param = i;
        row.top = y;
        row.height = rowHeight;
        row.box = Rect(6, y / kTwipsPerPixel, (w - 240) / kTwipsPerPixel, rowHeight / kTwipsPerPixel);
        row.caption = Rect(180, y + 135, t, in.metrics.captionHeight);
        switch (p.type) {
        case ParamType::DD: row.edit = Rect(t + 225, y + 75, c - t - 405, in.metrics.dropDownHeight); break;
        case ParamType::TB: row.edit = Rect(t + 225, y + 90, c - t - 405, kTextBoxHeight); break;
        case ParamType::NB:
        case ParamType::NBLH:
        case ParamType::NBHL: row.edit = Rect(t + 225, y + 90, c - t - 405, kNumberBoxHeight); break;
        case ParamType::FP: {
            row.edit = Rect(t + 225, y + 90, c - t - 600 - kPickButtonWidth - kOpenButtonWidth, kTextBoxHeight);
            const int right = row.edit.left + row.edit.width;
            row.pick = Rect(right + 90, y + 105, kPickButtonWidth, kButtonHeight);
            row.open = Rect(right + kPickButtonWidth + 180, y + 105, kOpenButtonWidth, kButtonHeight);
            break;
        }
        case ParamType::MB: row.edit = Rect(t + 225, y + 90, c - t - 405, 300 + 240 * (MbLines(p) - 1)); break;
        case ParamType::GB: {
            const int columns = std::max(0, GbColumns(p));
            const int rows = std::max(0, GbRows(p));
            // The cell is recomputed against the final width W, which is narrower when the scroll
            // bar shows. It is also bounded by the height the row was given, so the grid stays
            // inside its row.
            row.cellPixels =
                std::min(GridCellPixels(w, t, columns, rows), (rowHeight - 315) / kTwipsPerPixel / std::max(1, rows));
            row.cellPixels = std::max(1, row.cellPixels);
            const int cell = row.cellPixels * kTwipsPerPixel;
            const int gridWidth = columns * cell;
            row.grid = Rect(t + (w - t) / 2 - gridWidth / 2 - 90, y + 165, gridWidth, rows * cell);
            break;
        }
        }
        out.rows.push_back(row);
        y += rowHeight + kRowGap;
    }

    out.notesShown = in.hasLine;
    // The notes rectangle is always computed; hasLine decides only whether it is shown.
    out.notes = Rect(30, in.frameHeight - kNotesHeight - 30, in.frameWidth - 45, kNotesHeight);
    return out;
}

}  // namespace kv3
