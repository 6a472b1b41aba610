/*
 * The snippet table as live widgets: two header labels, a vertical scroll bar and, for each shown
 * row, a name box, a data box and a Send button. ComputeSnippetTable places them in twips, and
 * those places are converted to pixels. DrawSnippetTable creates, removes, places and fills the
 * rows from the SnippetSet's table and its SnippetScroll, and reloads, scrolling, resizes, shows
 * and structural edits all end there. Edits flow back through nameEdited and dataEdited into the
 * set's table, whose results decide whether to redraw. m_drawing stops the widgets' own signals
 * and focus events from feeding back during a redraw or a focus move. Rows exist only while the
 * view is shown.
 */
#include "ui/snippets/snippet_table_view.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "comms/latin1.h"
#include "comms/snippet.h"
#include "comms/snippet_set.h"
#include "ui/common/colours.h"
#include "ui/common/latin1_input.h"
#include "ui/common/twips.h"

namespace kv3 {

namespace {

// The text shown for an entry whose name is empty.
QString Unnamed() { return Latin1Text(std::string(kUnnamedSnippet)); }

}  // namespace

SnippetTableView::SnippetTableView(SnippetSet& snippets, QWidget* parent) : QWidget(parent), m_snippets(snippets) {
    setObjectName(QStringLiteral("shpOutline"));
    setAccessibleName(QStringLiteral("Snippets"));
    setFocusPolicy(Qt::ClickFocus);
    m_headerName = new QLabel(QStringLiteral("Snippet Name"), this);
    m_headerData = new QLabel(QStringLiteral("Output Data"), this);
    for (QLabel* header : {m_headerName, m_headerData}) {
        header->setAutoFillBackground(true);
        QPalette pal = header->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(colours::kStrip));
        header->setPalette(pal);
        header->setIndent(3);
        header->setAccessibleName(header->text());
    }
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("VScroll2"));
    m_scroll->setAccessibleName(QStringLiteral("Scroll snippets"));
    // A scroll bar that takes the focus shows a blinking caret.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(SnippetTablePlaces::kLargeStep);
    // Skips the valueChanged that setRange and setValue fire inside DrawSnippetTable, which would
    // otherwise start a nested redraw.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_drawing) return;
        m_snippets.SnippetScroll = value;
        DrawSnippetTable();
    });
    reload();
}

QLineEdit* SnippetTableView::nameBox(int r) const {
    // `r` is a shown-row index, not an entry index. Out of range gives null.
    return r >= 0 && r < shownRows() ? m_rows[static_cast<std::size_t>(r)].name : nullptr;
}
QLineEdit* SnippetTableView::dataBox(int r) const {
    return r >= 0 && r < shownRows() ? m_rows[static_cast<std::size_t>(r)].data : nullptr;
}
QPushButton* SnippetTableView::sendButton(int r) const {
    return r >= 0 && r < shownRows() ? m_rows[static_cast<std::size_t>(r)].send : nullptr;
}

// Gives -1 for any row past the last computed layout, including after hideEvent clears it.
int SnippetTableView::entryOf(int shownRow) const {
    return shownRow >= 0 && shownRow < static_cast<int>(m_places.shown.size())
               ? m_places.shown[static_cast<std::size_t>(shownRow)].entry
               : -1;
}

// The row is found by pointer each time, because rows are reused by position. A box no longer in
// m_rows gives -1.
int SnippetTableView::rowOf(const QObject* box) const {
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].name == box || m_rows[r].data == box) return static_cast<int>(r);
    return -1;
}

void SnippetTableView::reload() {
    std::vector<int> widths;
    const QFontMetrics metrics(font());
    // The last entry is left out of the width, since `count` includes the blank entry.
    for (int i = 0; i + 1 < m_snippets.table.count(); ++i)
        widths.push_back(metrics.horizontalAdvance(Latin1Text(m_snippets.table.at(i).name)));
    m_nameWidth = SnippetNameWidthTwips(widths);
    // A reload always starts from the top, and DrawSnippetTable then clamps the value.
    m_snippets.SnippetScroll = 0;
    DrawSnippetTable();
}

void SnippetTableView::setSendingAllowed(bool allowed) {
    if (m_sendingAllowed == allowed) return;
    m_sendingAllowed = allowed;
    updateSendButtons();
}

void SnippetTableView::DrawSnippetTable() {
    // A hidden table has no rows. showEvent draws it once it appears.
    if (!isVisible()) return;
    m_drawing = true;
    SnippetTableInput in;
    // Pixel sizes become twips for the layout and return to pixels through TwipsToPixels.
    in.outlineWidth = width() * kTwipsPerPixel;
    in.outlineHeight = height() * kTwipsPerPixel;
    in.nameWidth = m_nameWidth;
    in.count = m_snippets.table.count();
    in.scroll = m_snippets.SnippetScroll;
    in.scrollBarWidth = m_scroll->sizeHint().width() * kTwipsPerPixel;
    // The Send text's width plus 12 pixels, but never less than 555 twips.
    in.sendWidth = std::max(555, (fontMetrics().horizontalAdvance(QStringLiteral("Send")) + 12) * kTwipsPerPixel);
    m_places = ComputeSnippetTable(in);
    // Written back so the set keeps the clamped value, for example after entries were removed.
    m_snippets.SnippetScroll = m_places.scroll;

    m_headerName->setGeometry(TwipsToPixels(m_places.headerName));
    m_headerData->setGeometry(TwipsToPixels(m_places.headerData));
    m_scroll->setGeometry(TwipsToPixels(m_places.scrollBar));
    m_scroll->setRange(0, m_places.scrollMax);
    m_scroll->setValue(m_places.scroll);
    m_scroll->setEnabled(m_places.scrollEnabled);
    m_scroll->show();

    const std::size_t wanted = m_places.shown.size();
    // Rows are kept from the front and only the surplus at the end goes, so a box keeps its
    // position across redraws.
    while (m_rows.size() > wanted) {
        Row row = m_rows.back();
        m_rows.pop_back();
        // A row may go while its own edit signal is being handled.
        for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.data, row.send}) {
            w->hide();
            w->deleteLater();
        }
    }
    while (m_rows.size() < wanted) m_rows.push_back(makeRow(static_cast<int>(m_rows.size())));

    for (std::size_t r = 0; r < wanted; ++r) {
        const SnippetRowPlace& place = m_places.shown[r];
        const Snippet& entry = m_snippets.table.at(place.entry);
        Row& row = m_rows[r];
        row.name->setGeometry(TwipsToPixels(place.name));
        QRect data = TwipsToPixels(place.data);
        // The data rect spans the whole cell, so the box is cut to end one pixel left of the Send
        // button.
        data.setRight(TwipsToPixels(place.send).left() - 1);
        row.data->setGeometry(data);
        row.send->setGeometry(TwipsToPixels(place.send));
        // An empty name box that has focus stays empty, so typing does not land on top of the
        // placeholder.
        const QString name = entry.name.empty() && !row.name->hasFocus() ? Unnamed() : Latin1Text(entry.name);
        // Text is set only when it differs, so a box being typed in keeps its caret.
        if (row.name->text() != name) row.name->setText(name);
        if (row.data->text() != Latin1Text(entry.data)) row.data->setText(Latin1Text(entry.data));
        const QString shownName = entry.name.empty() ? Unnamed() : Latin1Text(entry.name);
        row.name->setAccessibleName(shownName + QStringLiteral(" name"));
        row.data->setAccessibleName(shownName + QStringLiteral(" data"));
        row.send->setAccessibleName(QStringLiteral("Send ") + shownName);
        for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.data, row.send}) w->show();
    }
    updateSendButtons();
    m_drawing = false;
    update();
}

SnippetTableView::Row SnippetTableView::makeRow(int shownRow) {
    Row row;
    row.name = new QLineEdit(this);
    row.data = new QLineEdit(this);
    row.send = new QPushButton(QStringLiteral("Send"), this);
    row.name->setObjectName(QStringLiteral("lblName_%1").arg(shownRow));
    row.data->setObjectName(QStringLiteral("lblText_%1").arg(shownRow));
    row.send->setObjectName(QStringLiteral("cmdSend_%1").arg(shownRow));
    for (QLineEdit* box : {row.name, row.data}) {
        box->setFrame(false);
        box->setAutoFillBackground(true);
        setCellColour(box, kCellColour);
        // The filter handles the focus colour and the placeholder in eventFilter.
        box->installEventFilter(this);
        RefuseNonLatin1(box);
    }
    QLineEdit* name = row.name;
    QLineEdit* data = row.data;
    // The lambdas capture the box rather than an index and look up its current row when the signal
    // fires. An edit from a removed box finds -1 and is ignored.
    connect(row.name, &QLineEdit::textEdited, this,
            [this, name](const QString& text) { nameEdited(rowOf(name), text); });
    connect(row.data, &QLineEdit::textEdited, this,
            [this, data](const QString& text) { dataEdited(rowOf(data), text); });
    QPushButton* send = row.send;
    // The clicked button is matched by search. A button no longer in m_rows does nothing.
    connect(row.send, &QPushButton::clicked, this, [this, send] {
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].send != send) continue;
            const int entry = entryOf(static_cast<int>(r));
            if (entry < 0 || !m_sendingAllowed) return;
            // A copy: the send processes events, and an edit meanwhile may change the table.
            const std::string data = m_snippets.table.at(entry).data;
            const std::string name = m_snippets.table.at(entry).name;
            if (!data.empty()) emit sendRequested(data, name);
            return;
        }
    });
    return row;
}

void SnippetTableView::setCellColour(QLineEdit* box, QRgb colour) {
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, QColor::fromRgb(colour));
    pal.setColor(QPalette::Window, QColor::fromRgb(colour));
    box->setPalette(pal);
}

void SnippetTableView::updateSendButtons() {
    for (std::size_t r = 0; r < m_rows.size() && r < m_places.shown.size(); ++r)
        m_rows[r].send->setEnabled(m_sendingAllowed && !m_snippets.table.at(m_places.shown[r].entry).data.empty());
}

void SnippetTableView::nameEdited(int shownRow, const QString& text) {
    const int entry = entryOf(shownRow);
    if (m_drawing || entry < 0) return;
    // A true result is handled by removeRows, which takes the focus away and redraws.
    if (m_snippets.table.setName(entry, Latin1Bytes(text))) {
        removeRows();
        return;
    }
    // Commas and line breaks cannot be kept in a name.
    QLineEdit* box = m_rows[static_cast<std::size_t>(shownRow)].name;
    const QString stored = Latin1Text(m_snippets.table.at(entry).name);
    if (box->text() != stored) {
        // If the stored name is shorter than the typed text, the caret is pulled back. Example: a
        // caret at 3 over a stored name of 2 characters goes to 2.
        const int cursor = std::min(box->cursorPosition(), static_cast<int>(stored.size()));
        box->setText(stored);
        box->setCursorPosition(cursor);
    }
    const QString shownName = stored.isEmpty() ? Unnamed() : stored;
    Row& row = m_rows[static_cast<std::size_t>(shownRow)];
    row.name->setAccessibleName(shownName + QStringLiteral(" name"));
    row.data->setAccessibleName(shownName + QStringLiteral(" data"));
    row.send->setAccessibleName(QStringLiteral("Send ") + shownName);
    updateSendButtons();
}

void SnippetTableView::dataEdited(int shownRow, const QString& text) {
    const int entry = entryOf(shownRow);
    if (m_drawing || entry < 0) return;
    const int countBefore = m_snippets.table.count();
    // A false result changes nothing in the table's shape, so only the Send states are refreshed.
    if (!m_snippets.table.setData(entry, Latin1Bytes(text))) {
        updateSendButtons();
        return;
    }
    // Fewer entries after the edit means rows went, so the removeRows path applies.
    if (m_snippets.table.count() < countBefore) {
        removeRows();
        return;
    }
    // A new blank row: the focus and the caret stay where the typing is.
    QLineEdit* box = m_rows[static_cast<std::size_t>(shownRow)].data;
    // The box pointer is taken before the redraw. The count did not shrink, so that row's widgets
    // stay in place and keep the box.
    DrawSnippetTable();
    box->setFocus();
    box->end(false);
}

void SnippetTableView::removeRows() {
    // The box that was typed in now stands for the next entry: take the focus
    // away so the next key does not edit that one.
    m_drawing = true;
    // Moves the focus to the view itself. m_drawing makes the box's FocusOut skip the placeholder
    // logic, which would otherwise write to the entry now shown in that box.
    setFocus(Qt::OtherFocusReason);
    m_drawing = false;
    DrawSnippetTable();
}

bool SnippetTableView::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    const int shownRow = box ? rowOf(box) : -1;
    // Only focus events of this view's own row boxes are handled here.
    if (shownRow >= 0 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool isName = m_rows[static_cast<std::size_t>(shownRow)].name == box;
        if (event->type() == QEvent::FocusIn) {
            setCellColour(box, kFocusColour);
            // Clearing the placeholder on focus-in also stores an empty name through nameEdited.
            if (isName && box->text() == Unnamed() && !m_drawing) {
                box->clear();
                nameEdited(shownRow, QString());
            }
            // After the click has placed the caret.
            QTimer::singleShot(0, box, [box] { box->end(false); });
        } else {
            setCellColour(box, kCellColour);
            // Puts the caret back at 0 so a long text shows its start once left.
            box->setCursorPosition(0);
            // On leaving, an empty name box shows the placeholder again, and nameEdited receives
            // that text.
            if (isName && box->text().isEmpty() && !m_drawing) {
                box->setText(Unnamed());
                nameEdited(shownRow, Unnamed());
            }
        }
    }
    // Returns the base result, so the box still receives every event.
    return QWidget::eventFilter(watched, event);
}

void SnippetTableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rows follow the outline's size at once; no timer needs to poll it.
    DrawSnippetTable();
}

void SnippetTableView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    DrawSnippetTable();
}

void SnippetTableView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // `HideSnippetTable`: the rows exist only while the table is shown.
    for (Row& row : m_rows)
        for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.data, row.send}) {
            w->hide();
            w->deleteLater();
        }
    // Clearing the places as well makes entryOf give -1 and leaves updateSendButtons nothing to
    // walk until the next draw.
    m_rows.clear();
    m_places.shown.clear();
}

void SnippetTableView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    // The -1 adjustments keep the right and bottom edges of the frame inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kv3
