/*
 * Builds the modal errors dialog from an ErrorList: a read-only three-column grid whose first row
 * holds the headers, one row per entry below it, and an OK button that accepts. The constructor
 * does all the work. The starting size comes from the column widths in twips and 16-pixel rows.
 * The height is capped at two thirds of the screen's available height, and past that the grid
 * scrolls. The grid takes any size the user adds through the size grip.
 */
#include "ui/window/errors_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "comms/latin1.h"
#include "ui/window/main_layout.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

ErrorsDialog::ErrorsDialog(const ErrorList& list, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_grid(new QTableWidget(this)) {
    setObjectName(QStringLiteral("errors"));
    setWindowTitle(Latin1Text(list.caption));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);

    // One row more than there are entries, because row 0 carries the headers as ordinary cells
    // while both table headers are hidden below; three entries give four rows.
    const int rows = static_cast<int>(list.entries.size()) + 1;
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));
    m_grid->setAccessibleName(Latin1Text(list.caption));
    m_grid->setRowCount(rows);
    m_grid->setColumnCount(3);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    // No editing and no selection: the grid only shows the list.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    // The columns start at their classic widths, which cut long messages: the
    // dialog can be widened (the last column follows), and every cell's full
    // text is its tooltip.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setFont(WindowFont(false));
    const int rowHeight = 16;
    m_grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    // A section never goes below the header's minimum size, so the minimum is lowered to 1 to let
    // the 16-pixel rows stand.
    m_grid->verticalHeader()->setMinimumSectionSize(1);
    // Sums the three starting column widths; it becomes the grid's width before the frames and any
    // scroll bar are added.
    int width = 0;
    for (int c = 0; c < 3; ++c) {
        const int w = TwipsToPixels(kErrorListColumnTwips[static_cast<std::size_t>(c)]);
        m_grid->setColumnWidth(c, w);
        width += w;
        auto* head = new QTableWidgetItem(QString::fromLatin1(kErrorListHeaders[static_cast<std::size_t>(c)]));
        head->setBackground(QColor(192, 192, 192));
        head->setFont(WindowFont());
        m_grid->setItem(0, c, head);
    }
    for (int e = 0; e < rows - 1; ++e) {
        const ErrorListEntry& entry = list.entries[static_cast<std::size_t>(e)];
        auto* line = new QTableWidgetItem(Latin1Text(entry.lineNumber));
        line->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->setItem(e + 1, 0, line);
        // Every cell of a row gets the same tooltip with line, caption and message, since the
        // elided cells may cut them.
        const QString tip =
            QStringLiteral("Line %1, %2: %3")
                .arg(Latin1Text(entry.lineNumber), Latin1Text(entry.caption), Latin1Text(entry.message));
        auto* caption = new QTableWidgetItem(Latin1Text(entry.caption));
        auto* message = new QTableWidgetItem(Latin1Text(entry.message));
        for (QTableWidgetItem* item : {line, caption, message}) item->setToolTip(tip);
        m_grid->setItem(e + 1, 1, caption);
        m_grid->setItem(e + 1, 2, message);
    }
    // A long list would run off the screen: the grid then scrolls.
    const QScreen* screen = parent ? parent->screen() : nullptr;
    // Without a parent or its screen, the cap is 600 pixels.
    const int maxGrid = screen ? screen->availableGeometry().height() * 2 / 3 : 600;
    int gridHeight = rowHeight * rows + 2 * m_grid->frameWidth();
    // Example: 60 entries give 61 rows, 976 pixels plus frames; with 900 pixels available the cap
    // is 600, and the scroll bar's width is added so the columns keep their starting widths.
    if (gridHeight > maxGrid) {
        gridHeight = maxGrid;
        width += m_grid->verticalScrollBar()->sizeHint().width();
    }
    const int gridWidth = width + 2 * m_grid->frameWidth();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setFont(WindowFont());
    // As the default button, OK takes Enter, which closes the dialog through accept.
    ok->setDefault(true);
    const QSize okSize(75, 23);
    ok->setFixedSize(okSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The classic layout is the starting size: grid at the top left, OK 90
    // twips below it, centred; the grid takes whatever the user adds.
    auto* layout = new QVBoxLayout(this);
    const int bottom = TwipsToPixels(kErrorListBottomTwips) / 2;
    layout->setContentsMargins(0, 0, 0, bottom);
    layout->setSpacing(TwipsToPixels(kErrorListButtonGapTwips));
    layout->addWidget(m_grid, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // The grid may shrink to 120 pixels wide and three rows high, but its minimum never exceeds
    // its starting size when that is smaller.
    m_grid->setMinimumSize(std::min(gridWidth, 120), std::min(gridHeight, 3 * rowHeight));
    m_grid->resize(gridWidth, gridHeight);
    // The frame's caption and border stand in for part of the 420 twips below the button.
    resize(gridWidth, gridHeight + layout->spacing() + okSize.height() + bottom);
    setSizeGripEnabled(true);
}

}  // namespace kv3
