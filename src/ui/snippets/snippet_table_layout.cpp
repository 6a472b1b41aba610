/*
 * Turns the outline size, name width, entry count and scroll position into rectangles for the
 * header, the scroll bar and each shown row, all in twips, with no widget access. Shown row 1 is
 * the header, so rows 2 to `rows` show entries scroll to scroll + rows - 2.
 */
#include "ui/snippets/snippet_table_layout.h"

#include <algorithm>

#include "ui/common/twips.h"

namespace kv3 {

namespace {

constexpr int kHeaderTop = 15;
constexpr int kCellLeft = 30;
constexpr int kNamePadding = 120;
constexpr int kGap = 15;
constexpr int kRightMargin = 60;

}  // namespace

SnippetTablePlaces ComputeSnippetTable(const SnippetTableInput& in) {
    using P = SnippetTablePlaces;
    P out;
    out.nameWidth = std::clamp(in.nameWidth, P::kMinNameWidth, P::kMaxNameWidth);
    // Example: an outline 3000 high gives 10 rows, the header and 9 entries.
    out.rows = std::max(0, in.outlineHeight / P::kRowPitch);

    const int nameCell = out.nameWidth + kNamePadding;
    const int dataLeft = kCellLeft + nameCell + kGap;
    const int dataRight = in.outlineWidth - kRightMargin;
    out.headerName = QRect(kCellLeft, kHeaderTop, nameCell, P::kCellHeight);
    out.headerData = QRect(dataLeft, kHeaderTop, std::max(0, dataRight - dataLeft), P::kCellHeight);

    const int barTop = kHeaderTop + P::kRowPitch;
    out.scrollBar =
        QRect(dataRight - in.scrollBarWidth, barTop, in.scrollBarWidth, std::max(0, in.outlineHeight - barTop - kGap));
    // Enabled when the entries outnumber the rows - 1 slots. With count 12 and 10 rows, scrollMax
    // is 3, and at scroll 3 entries 3 to 11 are shown.
    out.scrollEnabled = out.rows - 1 < in.count;
    out.scrollMax = out.scrollEnabled ? std::max(0, in.count - out.rows + 1) : 0;
    out.scroll = std::clamp(in.scroll, 0, out.scrollMax);

    // Row data cells stop at the scroll bar's left edge, while the header's data cell spans across
    // it.
    const int rowDataWidth = std::max(0, out.headerData.width() - in.scrollBarWidth);
    for (int r = 2; r <= out.rows; ++r) {
        const int entry = out.scroll + r - 2;
        if (entry >= in.count) break;
        const int top = kHeaderTop + (r - 1) * P::kRowPitch;
        SnippetRowPlace row;
        row.entry = entry;
        row.name = QRect(kCellLeft, top, nameCell, P::kCellHeight);
        row.data = QRect(dataLeft, top, rowDataWidth, P::kCellHeight);
        // The Send cell sits at the right end of the data cell and is never wider than that cell.
        const int send = std::min(in.sendWidth, rowDataWidth);
        row.send = QRect(dataLeft + rowDataWidth - send, top, send, P::kCellHeight);
        out.shown.push_back(row);
    }
    return out;
}

int SnippetNameWidthTwips(const std::vector<int>& namePixelWidths) {
    int widest = 0;
    for (int w : namePixelWidths) widest = std::max(widest, w);
    // An empty list gives 0, which the clamp in ComputeSnippetTable raises to kMinNameWidth.
    return widest * kTwipsPerPixel;
}

}  // namespace kv3
