#pragma once

#include <QRect>

#include <vector>

namespace kv3 {

/// What the snippet table is drawn from. Sizes in twips; the outline's
/// top-left corner is (0, 0).
struct SnippetTableInput {
    int outlineWidth = 0;
    int outlineHeight = 0;
    /// `SnippetNameWidth`: the widest name; kept between 1250 and 2000.
    int nameWidth = 0;
    /// `SnippetCount`: entries including the blank one.
    int count = 1;
    /// `SnippetScroll`: the first entry shown.
    int scroll = 0;
    int scrollBarWidth = 255;
    int sendWidth = 555;
};

/// One shown row: the entry it shows and its cells.
struct SnippetRowPlace {
    int entry = 0;
    QRect name;
    /// The whole data cell; the text box is `data` less `send` at its right end.
    QRect data;
    QRect send;
};

/// Where `DrawSnippetTable` puts everything.
struct SnippetTablePlaces {
    static constexpr int kMinNameWidth = 1250;
    static constexpr int kMaxNameWidth = 2000;
    static constexpr int kRowPitch = 300;
    static constexpr int kCellHeight = 285;
    static constexpr int kLargeStep = 7;

    int nameWidth = kMinNameWidth;
    /// `SnippetVisibleRows`: rows that fit, header included.
    int rows = 0;
    QRect headerName;
    QRect headerData;
    QRect scrollBar;
    bool scrollEnabled = false;
    int scrollMax = 0;
    /// The scroll position kept inside 0..scrollMax.
    int scroll = 0;
    std::vector<SnippetRowPlace> shown;
};

/// The snippet table's geometry: a header, then rows 300 high (a 285 cell and
/// a 15 gap) for as many entries as fit from `scroll`, and the scroll bar on
/// the right, enabled with the range 0 to count - rows + 1 when the entries do
/// not all fit.
SnippetTablePlaces ComputeSnippetTable(const SnippetTableInput& in);

/// The name column width in twips for names of these pixel widths (15 twips
/// a pixel), before the clamp: the widest.
int SnippetNameWidthTwips(const std::vector<int>& namePixelWidths);

}  // namespace kv3
