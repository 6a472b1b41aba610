/*
 * Paints a MonitorHistory as rows in a scroll area: header rows first (the messages and, when
 * shown, the help text, word-wrapped to the view's width), then data rows from MonitorRows.
 * History changes only set flags through onChanged. A single-shot 20 ms timer then runs tick(),
 * which re-measures the columns, syncs the rows, relays the header, adjusts the scroll bar and
 * raises accessibility events, so a burst of data costs one update. Character offsets run through
 * the header text and then the data text, and selection, hit testing, copying and the accessible
 * text all share that offset space. The vertical scroll bar counts rows, not pixels.
 */
#include "ui/monitors/monitor_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

#include <algorithm>
#include <climits>

#include "comms/latin1.h"
#include "ui/monitors/monitor_accessible.h"

namespace kv3 {

namespace {

// kMargin is the inset in pixels on every side of the viewport; kTickMs is how long changes are
// gathered before one tick.
constexpr int kMargin = 4;
constexpr int kTickMs = 20;

/// Bytes 128 to 159 as the Windows code page shows them; the others as Latin-1.
QString DisplayText(const std::string& bytes) {
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // One QChar per byte, so offsets into the result equal the byte offsets MonitorRows hands out.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *d++ = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b));
    }
    return out;
}

/// Greedy word wrap; a word wider than the width is cut.
QStringList WrapWords(const QString& text, const QFontMetrics& fm, int width) {
    QStringList rows;
    QString row;
    const QStringList words = text.split(QLatin1Char(' '));
    for (const QString& word : words) {
        const QString candidate = row.isEmpty() ? word : row + QLatin1Char(' ') + word;
        // A word is always accepted into an empty row, even one too wide; the loop below then cuts
        // it.
        if (row.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
            row = candidate;
        } else {
            rows << row;
            row = word;
        }
        // Shrinks the prefix until it fits but keeps at least one character, so each pass shortens
        // the row and the loop ends.
        while (row.size() > 1 && fm.horizontalAdvance(row) > width) {
            qsizetype fit = row.size() - 1;
            while (fit > 1 && fm.horizontalAdvance(row.left(fit)) > width) --fit;
            rows << row.left(fit);
            row = row.mid(fit);
        }
    }
    rows << row;
    return rows;
}

}  // namespace

MonitorView::MonitorView(MonitorHistory& window, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window), m_rows(window) {
    // Registers the accessible factory before an accessible object for this view can be requested.
    InstallMonitorAccessibility();
    const bool transmit = window.kind() == MonitorHistory::Kind::Transmit;
    setObjectName(transmit ? QStringLiteral("txbox") : QStringLiteral("rxbox"));
    // Named for what it holds: "View Transmit Data" is the tick box that pauses it.
    setAccessibleName(transmit ? QStringLiteral("Transmit data") : QStringLiteral("Receive data"));
    setFocusPolicy(Qt::StrongFocus);
    // With the bar always shown, the viewport width, and so the column count, does not change when
    // the rows outgrow one page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    viewport()->setPalette(p);

    // A fixed-pitch font gives every character the same advance, which the column count,
    // characterRect and caretAt all rely on.
    m_dataFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_dataFont.setPointSize(9);
    m_dataFont.setBold(true);
    m_helpFont = font();
    m_helpFont.setBold(false);

    // Single-shot and restarted only when idle, so a stream of changes produces at most one tick
    // every 20 ms.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &MonitorView::tick);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_follow = value >= verticalScrollBar()->maximum(); });
    // The view takes the history's only onChanged slot; the destructor empties it so the history
    // never calls a deleted view.
    m_window.onChanged = [this](MonitorHistory::Change change, const std::string&) { this->changed(change); };
    viewport()->setCursor(Qt::IBeamCursor);
    m_scrollTimer.setInterval(50);
    connect(&m_scrollTimer, &QTimer::timeout, this, &MonitorView::autoScroll);
    // The first tick builds the rows once the widget has a size.
    m_timer.start();
}

MonitorView::~MonitorView() { m_window.onChanged = nullptr; }

void MonitorView::changed(MonitorHistory::Change change) {
    // Reset rebuilds both the rows and the header; Prepended changes only the messages; any other
    // change only extends the rows.
    if (change == MonitorHistory::Change::Reset) {
        m_reset = true;
        m_headerDirty = true;
    } else if (change == MonitorHistory::Change::Prepended) {
        m_headerDirty = true;
    }
    if (!m_timer.isActive()) m_timer.start();
}

void MonitorView::flush() {
    m_timer.stop();
    tick();
}

void MonitorView::tick() {
    const int oldCount = characterCount();
    const bool reset = m_reset;
    const std::size_t topRow = static_cast<std::size_t>(verticalScrollBar()->value());
    // After a resize or font change, a reader scrolled up into the data keeps the character at the
    // top of the view rather than the row number, because re-wrapping moves rows.
    const bool keepTop = !m_follow && !reset && m_layoutDirty && topRow >= m_header.size();
    const std::size_t topChar = keepTop ? m_rows.charOfRow(topRow - m_header.size()) : 0;

    if (m_layoutDirty) {
        // Whole characters only: a row of n columns is n advances wide when painted.
        const int columns =
            std::max(1, static_cast<int>(std::floor((viewport()->width() - 2 * kMargin) / charWidth())));
        m_rows.setColumns(columns);
    }
    m_rows.sync(reset);
    // Offsets of the old text mean other characters now.
    if ((reset || m_headerDirty || m_window.shownBegin() != m_shownBegin) && hasSelection()) {
        m_anchor = m_cursor = 0;
        emit selectionChanged();
    }
    m_shownBegin = m_window.shownBegin();
    if (m_headerDirty || m_layoutDirty) relayoutHeader();
    m_reset = false;
    m_headerDirty = false;
    m_layoutDirty = false;

    // A rebuilt window shows its end, as a text box puts its caret there; the
    // help text is read from its start.
    if (reset) m_follow = !m_window.helpInWindow();
    updateScrollBar();
    // Each setValue comes after updateScrollBar has set the new range, which would otherwise clamp
    // the value.
    if (reset && m_window.helpInWindow()) verticalScrollBar()->setValue(0);
    if (keepTop) verticalScrollBar()->setValue(static_cast<int>(m_header.size() + m_rows.rowOfChar(topChar)));
    viewport()->update();
    // Runs last so the event describes the text as it now is.
    announce(reset, oldCount);
}

void MonitorView::relayoutHeader() {
    m_headerText = Latin1Text(m_window.messages());
    // Lines starting at or after helpStart are help text and use the help font.
    const qsizetype helpStart = m_headerText.size();
    if (m_window.helpInWindow())
        m_headerText += QStringLiteral("\n\n") + QString::fromLatin1(MonitorHistory::HelpText(m_window.kind()));

    m_header.clear();
    QStringList lines = m_headerText.split(QLatin1Char('\n'));
    // Without the help text the last piece is the start of the data's first line.
    if (!m_window.helpInWindow()) lines.removeLast();
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    const QFontMetrics dataFm(m_dataFont);
    const QFontMetrics helpFm(m_helpFont);
    int offset = 0;
    for (const QString& line : lines) {
        const bool help = offset >= helpStart && m_window.helpInWindow();
        const QStringList rows = WrapWords(line, help ? helpFm : dataFm, width);
        int within = offset;
        for (const QString& row : rows) {
            m_header.push_back({row, help, within});
            // A row's offset is its first character in m_headerText; the space dropped at a wrap
            // is counted as the one character between rows.
            within += static_cast<int>(row.size()) + 1;
        }
        // Plus one for the "\n" that split() removed.
        offset += static_cast<int>(line.size()) + 1;
    }
}

void MonitorView::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // Read before setRange, because clamping the value fires valueChanged, which rewrites
    // m_follow.
    const bool follow = m_follow;
    const int page = std::max(1, rowsOnScreen());
    const std::size_t rows = totalRows();
    // Example: 100 rows on a 20-row page give a maximum of 80, the value that shows the last row
    // at the bottom.
    const int maximum = rows > static_cast<std::size_t>(page)
                            ? static_cast<int>(std::min<std::size_t>(rows - static_cast<std::size_t>(page), INT_MAX))
                            : 0;
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, maximum);
    if (follow) bar->setValue(maximum);
    m_follow = bar->value() >= maximum;
}

void MonitorView::announce(bool reset, int oldCount) {
    const int count = characterCount();
    m_announcedCount = count;
    // No text is built unless an assistive tool is listening.
    if (!QAccessible::isActive()) return;
    if (reset) {
        // The old text is no longer available, so spaces of the old length stand for it in the
        // replacement event.
        QAccessibleTextUpdateEvent event(this, 0, QString(oldCount, QLatin1Char(' ')), textRange(0, count));
        QAccessible::updateAccessibility(&event);
    } else if (count > oldCount) {
        QAccessibleTextInsertEvent event(this, oldCount, textRange(oldCount, count));
        QAccessible::updateAccessibility(&event);
    }
}

int MonitorView::rowHeight() const {
    // One pitch fits both fonts, so every row, header or data, sits at y = margin + row * height.
    return std::max(QFontMetrics(m_dataFont).lineSpacing(), QFontMetrics(m_helpFont).lineSpacing());
}

qreal MonitorView::charWidth() const {
    // The width of 'M' in the fixed font; at least 1 so dividing by it never divides by zero.
    return std::max<qreal>(1.0, QFontMetricsF(m_dataFont).horizontalAdvance(QLatin1Char('M')));
}

// Only whole rows count: a 300 px viewport with 15 px rows gives (300 - 4) / 15 = 19.
int MonitorView::rowsOnScreen() const { return std::max(0, (viewport()->height() - kMargin) / rowHeight()); }

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The rows are re-indexed on the next tick; the scroll bar is adjusted now to the new page
    // size.
    m_layoutDirty = true;
    // The column count changes the rows: coalesce a drag's resizes into one re-index.
    if (!m_timer.isActive()) m_timer.start();
    updateScrollBar();
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The help font follows the widget's font; the data font stays the fixed font set in the
        // constructor.
        m_helpFont = font();
        m_helpFont.setBold(false);
        m_layoutDirty = true;
        if (!m_timer.isActive()) m_timer.start();
    }
}

void MonitorView::paintEvent(QPaintEvent*) {
    // A mode switch must not paint old rows through the new mode's renderer.
    if (m_reset) tick();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), viewport()->palette().color(QPalette::Base));
    const int rh = rowHeight();
    const int width = viewport()->width() - 2 * kMargin;
    const QFontMetrics dataFm(m_dataFont);
    const std::size_t total = totalRows();
    std::size_t index = static_cast<std::size_t>(verticalScrollBar()->value());
    // Starts at the scroll bar's top row and stops at the viewport's bottom or at the last row.
    for (int y = kMargin; y < viewport()->height() && index < total; y += rh, ++index) {
        if (index < m_header.size()) {
            const HeaderRow& row = m_header[index];
            if (hasSelection())
                paintSelection(painter, y, row.offset, row.text, row.help, row.help ? m_helpFont : m_dataFont);
            if (row.help) {
                painter.setFont(m_helpFont);
                painter.setPen(QColor(64, 64, 64));
                // Help rows are centred in grey; message rows are left-aligned in dark red.
                painter.drawText(QRect(kMargin, y, width, rh), Qt::AlignHCenter | Qt::AlignVCenter, row.text);
            } else {
                painter.setFont(m_dataFont);
                painter.setPen(QColor(160, 0, 0));
                painter.drawText(QRect(kMargin, y, width, rh), Qt::AlignLeft | Qt::AlignVCenter, row.text);
            }
            continue;
        }
        const std::size_t dataRow = index - m_header.size();
        const QString text = DisplayText(m_rows.row(dataRow));
        if (hasSelection()) {
            // The row's first character in the view's offsets is the header length plus the row's
            // data offset.
            const std::size_t first = static_cast<std::size_t>(headerLength()) + m_rows.charOfRow(dataRow);
            paintSelection(painter, y, static_cast<int>(std::min<std::size_t>(first, INT_MAX)), text, false,
                           m_dataFont);
        }
        painter.setFont(m_dataFont);
        painter.setPen(viewport()->palette().color(QPalette::Text));
        // Centres the data font's line within the row height, which a taller help font may have
        // enlarged.
        painter.drawText(kMargin, y + (rh - dataFm.height()) / 2 + dataFm.ascent(), text);
    }
}

void MonitorView::paintSelection(QPainter& painter, int y, int first, const QString& text, bool centred,
                                 const QFont& font) {
    const int last = first + static_cast<int>(text.size());
    // The row's line break counts as selected when the selection runs past it.
    const int a = std::max(selectionStart(), first);
    const int b = std::min(selectionEnd(), last + 1);
    if (a >= b) return;
    const QFontMetricsF fm(font);
    const int width = viewport()->width() - 2 * kMargin;
    // Centred rows start where AlignHCenter draws them, so the highlight lines up with the text.
    const qreal left = centred ? kMargin + (width - fm.horizontalAdvance(text)) / 2 : kMargin;
    const qreal x0 = left + fm.horizontalAdvance(text.left(a - first));
    qreal x1 = left + fm.horizontalAdvance(text.left(std::min(b, last) - first));
    // Example: a 5-character row starting at 10 with the selection at 12..20 highlights characters
    // 2 to 4 plus one space's width for the break.
    if (b > last) x1 += fm.horizontalAdvance(QLatin1Char(' '));
    const QPalette& pal = palette();
    painter.fillRect(QRectF(x0, y, x1 - x0, rowHeight()),
                     pal.color(QPalette::Active, QPalette::Highlight).lighter(160));
}

int MonitorView::characterCount() const {
    const std::size_t total = static_cast<std::size_t>(headerLength()) + m_rows.charCount();
    // Clamped because the accessibility interface counts offsets in int.
    return static_cast<int>(std::min<std::size_t>(total, INT_MAX));
}

QString MonitorView::textRange(int from, int to) const {
    from = std::max(0, from);
    to = std::min(to, characterCount());
    if (from >= to) return {};
    const int header = headerLength();
    QString out;
    // Header characters come from m_headerText and data characters from the rows, so a range may
    // span both.
    if (from < header) out = m_headerText.mid(from, std::min(to, header) - from);
    if (to > header) {
        const auto a = static_cast<std::size_t>(std::max(from, header) - header);
        const auto b = static_cast<std::size_t>(to - header);
        out += DisplayText(m_rows.text(a, b));
    }
    return out;
}

QRect MonitorView::characterRect(int offset) const {
    if (offset < 0 || offset >= characterCount()) return {};
    const int header = headerLength();
    const int first = verticalScrollBar()->value();
    const int rh = rowHeight();
    std::size_t row = 0;
    int x = kMargin;
    int w = static_cast<int>(std::ceil(charWidth()));
    if (offset < header) {
        // Header rows are wrapped words: the row is the character's place.
        while (row + 1 < m_header.size() && m_header[row + 1].offset <= offset) ++row;
        // Header text is proportional or centred, so its rectangle covers the whole row's width.
        w = viewport()->width() - 2 * kMargin;
    } else {
        const auto dataOffset = static_cast<std::size_t>(offset - header);
        const std::size_t dataRow = m_rows.rowOfChar(dataOffset);
        row = m_header.size() + dataRow;
        // Data columns are found by multiplying the column by the character width.
        x += static_cast<int>(std::floor(static_cast<qreal>(dataOffset - m_rows.charOfRow(dataRow)) * charWidth()));
    }
    const long long y = kMargin + (static_cast<long long>(row) - first) * rh;
    // Characters outside the visible rows get an empty rectangle.
    if (y < 0 || y >= viewport()->height()) return {};
    return {x, static_cast<int>(y), w, rh};
}

int MonitorView::offsetAt(const QPoint& point) const {
    if (point.y() < kMargin) return -1;
    const std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value()) +
                            static_cast<std::size_t>((point.y() - kMargin) / rowHeight());
    if (row >= totalRows()) return -1;
    // Any point in a header row gives that row's start.
    if (row < m_header.size()) return m_header[row].offset;
    const std::size_t dataRow = row - m_header.size();
    const std::size_t start = m_rows.charOfRow(dataRow);
    const auto length = static_cast<std::size_t>(DisplayText(m_rows.row(dataRow)).size());
    // The column is truncated here, whereas caretAt rounds to the nearest boundary.
    const auto column = static_cast<std::size_t>(std::max(0, point.x() - kMargin) / charWidth());

    const std::size_t offset = static_cast<std::size_t>(headerLength()) + start + std::min(column, length);
    return static_cast<int>(std::min<std::size_t>(offset, INT_MAX));
}

void MonitorView::scrollToCharacter(int offset) {
    const int header = headerLength();
    std::size_t row = 0;
    if (offset < header) {
        while (row + 1 < m_header.size() && m_header[row + 1].offset <= offset) ++row;
    } else {
        row = m_header.size() + m_rows.rowOfChar(static_cast<std::size_t>(offset - header));
    }
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    const int page = std::max(1, rowsOnScreen());
    // Scrolls only as far as needed: up to put the row on top, or down to put it on the bottom
    // line.
    if (static_cast<long long>(row) < value)
        bar->setValue(static_cast<int>(row));
    else if (static_cast<long long>(row) >= value + page)
        bar->setValue(static_cast<int>(row) - page + 1);
}

QStringList MonitorView::visibleRows() const {
    QStringList out;
    const std::size_t total = totalRows();
    std::size_t index = static_cast<std::size_t>(verticalScrollBar()->value());
    for (int shown = 0; shown < rowsOnScreen() && index < total; ++shown, ++index)
        out << (index < m_header.size() ? m_header[index].text : DisplayText(m_rows.row(index - m_header.size())));
    return out;
}

int MonitorView::caretAt(const QPoint& point) const {
    const int count = characterCount();
    if (point.y() < kMargin) {
        // Above the rows: the start of the top row.
        const std::size_t top = static_cast<std::size_t>(verticalScrollBar()->value());
        if (top < m_header.size()) return m_header[top].offset;
        // charOfRow of a row past the end gives the data length, so the result never passes the
        // count.
        return static_cast<int>(std::min<std::size_t>(headerLength() + m_rows.charOfRow(top - m_header.size()), count));
    }
    const std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value()) +
                            static_cast<std::size_t>((point.y() - kMargin) / rowHeight());
    if (row >= totalRows()) return count;
    if (row < m_header.size()) {
        const HeaderRow& h = m_header[row];
        const QFontMetricsF fm(h.help ? m_helpFont : m_dataFont);
        const int width = viewport()->width() - 2 * kMargin;
        const qreal left = h.help ? kMargin + (width - fm.horizontalAdvance(h.text)) / 2 : kMargin;
        int i = 0;
        // The caret passes a character once the pointer is past its midpoint.
        while (i < h.text.size() &&
               left + fm.horizontalAdvance(h.text.left(i + 1)) - fm.horizontalAdvance(h.text.at(i)) / 2 < point.x())
            ++i;
        return std::min(h.offset + i, count);
    }
    const std::size_t dataRow = row - m_header.size();
    const std::size_t start = m_rows.charOfRow(dataRow);
    const auto length = static_cast<std::size_t>(DisplayText(m_rows.row(dataRow)).size());
    const qreal columns = std::max<qreal>(0, point.x() - kMargin) / charWidth();
    // Rounds to the nearest gap: 2.6 columns puts the caret before character 3.
    const auto column = std::min(static_cast<std::size_t>(std::lround(columns)), length);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(headerLength()) + start + column, count));
}

void MonitorView::setSelection(int start, int end) {
    const int count = characterCount();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    // An unchanged selection causes no repaint and no signal.
    if (start == m_anchor && end == m_cursor) return;
    m_anchor = start;
    m_cursor = end;
    viewport()->update();
    emit selectionChanged();
}

void MonitorView::selectAll() {
    // Flushing first makes the count include data still waiting for a tick.
    flush();
    setSelection(0, characterCount());
}

void MonitorView::copy() const {
    if (!hasSelection()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
}

QMenu* MonitorView::createStandardContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"));
    copyAction->setObjectName(QStringLiteral("monitorCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    QAction* all = menu->addAction(QStringLiteral("Select All"));
    all->setObjectName(QStringLiteral("monitorSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(characterCount() > 0);
    connect(all, &QAction::triggered, this, [this] { selectAll(); });
    return menu;
}

void MonitorView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(this);
    menu->setObjectName(QStringLiteral("monitorMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool MonitorView::event(QEvent* event) {
    // Copy and Select All belong to the view while it has the focus, ahead
    // of any shortcut of the window that uses the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt send the keys to keyPressEvent instead of firing the
            // window's shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MonitorView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MonitorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Flushing first lets caretAt see the current rows.
    flush();
    const int at = caretAt(event->position().toPoint());
    // Shift extends the selection from the existing anchor instead of starting a new one.
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
}

void MonitorView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) return;
    m_dragPoint = event->position().toPoint();
    setSelection(m_anchor, caretAt(m_dragPoint));
    // Only leaving the viewport vertically starts auto-scrolling; coming back inside stops it.
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (outside && !m_scrollTimer.isActive())
        m_scrollTimer.start();
    else if (!outside)
        m_scrollTimer.stop();
}

void MonitorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_scrollTimer.stop();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A double click selects the word (or hex byte) under the pointer.
    const int at = caretAt(event->position().toPoint());
    const int count = characterCount();
    // Only 64 characters on each side are examined, so a longer word is cut at that window.
    // Example: at 100 the window is 36..164 and the search starts at index 64.
    const QString around = textRange(std::max(0, at - 64), std::min(count, at + 64));
    const int base = std::max(0, at - 64);
    int a = at - base;
    int b = a;
    // Anything but white space belongs to the word, so a hex byte such as "4F" between spaces is
    // selected whole.
    auto wordChar = [](QChar c) { return !c.isSpace(); };
    while (a > 0 && wordChar(around.at(a - 1))) --a;
    while (b < around.size() && wordChar(around.at(b))) ++b;
    setSelection(base + a, base + b);
    // Ends any drag so a following mouse move does not replace the word selection.
    m_dragging = false;
}

void MonitorView::autoScroll() {
    if (!m_dragging) {
        m_scrollTimer.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Each 50 ms tick scrolls one row toward the side where the pointer left.
    if (m_dragPoint.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (m_dragPoint.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    // The point is clamped into the viewport so the selection ends on the edge row that has just
    // scrolled in.
    setSelection(m_anchor, caretAt(QPoint(m_dragPoint.x(), std::clamp(m_dragPoint.y(), 0, viewport()->height() - 1))));
}

}  // namespace kv3
