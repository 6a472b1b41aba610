/*
 * Shows a MonitorWindow in a scroll area whose scroll-bar values are row indices. The word-wrapped
 * header rows come first: the messages, then the help text when it is in the window. The
 * fixed-width data rows from MonitorRows follow. Window changes, resizes and font changes only set
 * dirty flags and start a single-shot 20 ms timer. tick then re-indexes the rows, rebuilds the
 * header, fixes the scroll bar and announces the new text to screen readers. Character offsets
 * count the header text first and then the data bytes. The accessor methods turn those offsets
 * into rows and pixels and back again.
 */
#include "ui/monitor_view.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "ui/monitor_accessible.h"

namespace kv3 {

namespace {

// Padding in pixels. Column count and wrap width subtract it on both sides; the row count
// subtracts it once.
constexpr int kMargin = 4;
// The timer is single-shot and only started when idle, so every change within 20 ms shares one
// tick.
constexpr int kTickMs = 20;

/// Bytes 128 to 159 as the Windows code page shows them; the others as Latin-1.
QString DisplayText(const std::string& bytes) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Exactly one QChar per byte, so an offset into the data text equals a byte offset into the
    // rows.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (char c : bytes) {
        // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
        // signed.
        const auto b = static_cast<unsigned char>(c);
        *d++ = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b));
    }
    return out;
}

/// Greedy word wrap; a word wider than the width is cut.
QStringList WrapWords(const QString& text, const QFontMetrics& fm, int width) {
    QStringList rows;
    QString row;
    // Splitting on single spaces keeps runs of spaces: "a  b" gives "a", "", "b", and joining with
    // single spaces restores both spaces while they fit.
    const QStringList words = text.split(QLatin1Char(' '));
    for (const QString& word : words) {
        const QString candidate = row.isEmpty() ? word : row + QLatin1Char(' ') + word;
        // An empty row always takes the next word, so an overlong word starts its own row and the
        // loop below cuts it.
        if (row.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
            row = candidate;
        } else {
            rows << row;
            row = word;
        }
        // fit shrinks from size−1 until the prefix fits or one character is left. Each pass emits
        // at least one character, so the loop ends. A single character wider than the width stays
        // as it is.
        while (row.size() > 1 && fm.horizontalAdvance(row) > width) {
            qsizetype fit = row.size() - 1;
            while (fit > 1 && fm.horizontalAdvance(row.left(fit)) > width) --fit;
            rows << row.left(fit);
            row = row.mid(fit);
        }
    }
    // The last row is always pushed, so an empty line still gives one empty row and blank lines
    // keep their place.
    rows << row;
    return rows;
}

}  // namespace

MonitorView::MonitorView(MonitorWindow& window, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window), m_rows(window) {
    // Lets Qt's accessibility find MonitorAccessible for this view.
    InstallMonitorAccessibility();
    const bool transmit = window.kind() == MonitorWindow::Kind::Transmit;
    setObjectName(transmit ? QStringLiteral("txbox") : QStringLiteral("rxbox"));
    // Named for what it holds: "View Transmit Data" is the tick box that pauses it.
    setAccessibleName(transmit ? QStringLiteral("Transmit data") : QStringLiteral("Receive data"));
    setFocusPolicy(Qt::StrongFocus);
    // With the bar always shown, the viewport width, and with it the column count, does not change
    // as rows come and go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    viewport()->setPalette(p);

    // A fixed-width font makes the width of 'M' the width of every column, which characterRect and
    // offsetAt rely on.
    m_dataFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_dataFont.setPointSize(9);
    m_dataFont.setBold(true);
    m_helpFont = font();
    m_helpFont.setBold(false);

    m_timer.setSingleShot(true);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &MonitorView::tick);
    // Scrolling up turns following off, and scrolling back to the maximum turns it on again.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_follow = value >= verticalScrollBar()->maximum();
    });
    // The destructor clears this hook, so the window never calls into a destroyed view. The string
    // argument is ignored.
    m_window.onChanged = [this](MonitorWindow::Change change, const std::string&) { this->changed(change); };
    // m_reset starts true, so the first tick builds the rows and the header from scratch.
    m_timer.start();
}

MonitorView::~MonitorView() { m_window.onChanged = nullptr; }

// Reset rebuilds everything and Prepended only the header (the messages). Other changes are new
// data that sync picks up. A running timer is not restarted, so a steady stream cannot push the
// tick back forever.
void MonitorView::changed(MonitorWindow::Change change) {
    if (change == MonitorWindow::Change::Reset) {
        m_reset = true;
        m_headerDirty = true;
    } else if (change == MonitorWindow::Change::Prepended) {
        m_headerDirty = true;
    }
    if (!m_timer.isActive()) m_timer.start();
}

void MonitorView::flush() {
    m_timer.stop();
    tick();
}

void MonitorView::tick() {
    // Taken before sync so that announce can tell how much text was added.
    const int oldCount = characterCount();
    const bool reset = m_reset;
    const std::size_t topRow = static_cast<std::size_t>(verticalScrollBar()->value());
    // When the user has scrolled up and the wrapping changes, the first data character of the top
    // row is remembered and its new row restored below. Header rows, a reset and following are
    // excluded.
    const bool keepTop = !m_follow && !reset && m_layoutDirty && topRow >= m_header.size();
    const std::size_t topChar = keepTop ? m_rows.charOfRow(topRow - m_header.size()) : 0;

    if (m_layoutDirty) {
        // For example, a 648 px viewport with an 8 px 'M' gives (648−8)/8 = 80 columns. The result
        // is at least 1.
        const int columns = std::max(1, (viewport()->width() - 2 * kMargin) / charWidth());
        m_rows.setColumns(columns);
    }
    m_rows.sync(reset);
    // The header is rewrapped when the messages change or when the width or font changed.
    if (m_headerDirty || m_layoutDirty) relayoutHeader();
    m_reset = false;
    m_headerDirty = false;
    m_layoutDirty = false;

    // A rebuilt window shows its end, as a text box puts its caret there; the
    // help text is read from its start.
    if (reset) m_follow = !m_window.helpInWindow();
    // The range must include the new rows before any setValue below, or the value would be
    // clamped.
    updateScrollBar();
    // setValue(0) fires valueChanged, which turns m_follow off unless everything fits on one page.
    if (reset && m_window.helpInWindow()) verticalScrollBar()->setValue(0);
    if (keepTop) verticalScrollBar()->setValue(static_cast<int>(m_header.size() + m_rows.rowOfChar(topChar)));
    viewport()->update();
    announce(reset, oldCount);
}

void MonitorView::relayoutHeader() {
    m_headerText = QString::fromLatin1(m_window.messages().data(), static_cast<qsizetype>(m_window.messages().size()));
    // Header characters at or past this offset belong to the help part.
    const qsizetype helpStart = m_headerText.size();
    if (m_window.helpInWindow())
        m_headerText += QStringLiteral("\n\n") + QString::fromLatin1(MonitorWindow::HelpText(m_window.kind()));

    m_header.clear();
    QStringList lines = m_headerText.split(QLatin1Char('\n'));
    // Without the help text the last piece is the start of the data's first line.
    if (!m_window.helpInWindow()) lines.removeLast();
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    const QFontMetrics dataFm(m_dataFont);
    const QFontMetrics helpFm(m_helpFont);
    int offset = 0;
    for (const QString& line : lines) {
        // The help flag picks the font here, and the colour and alignment in paintEvent.
        const bool help = offset >= helpStart && m_window.helpInWindow();
        const QStringList rows = WrapWords(line, help ? helpFm : dataFm, width);
        int within = offset;
        for (const QString& row : rows) {
            m_header.push_back({row, help, within});
            // Plus one for the space dropped at the break: "ab cd" wrapped after "ab" at offset 0
            // gives the rows offsets 0 and 3.
            within += static_cast<int>(row.size()) + 1;
        }
        // Plus one for the '\n' that split removed.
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
    // The last page ends exactly on the last row: 100 rows with 25 on screen gives a maximum of
    // 75. The result is clamped because the bar is int.
    const int maximum = rows > static_cast<std::size_t>(page)
                            ? static_cast<int>(std::min<std::size_t>(rows - static_cast<std::size_t>(page), INT_MAX))
                            : 0;
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, maximum);
    if (follow) bar->setValue(maximum);
    // When all rows fit, the maximum is 0 and the value 0, so the view keeps following.
    m_follow = bar->value() >= maximum;
}

void MonitorView::announce(bool reset, int oldCount) {
    const int count = characterCount();
    m_announcedCount = count;
    if (!QAccessible::isActive()) return;
    if (reset) {
        // The old text is gone once rows are rebuilt, so only its length is given, as spaces, and
        // the whole new text replaces it.
        QAccessibleTextUpdateEvent event(this, 0, QString(oldCount, QLatin1Char(' ')), textRange(0, count));
        QAccessible::updateAccessibility(&event);
    } else if (count > oldCount) {
        QAccessibleTextInsertEvent event(this, oldCount, textRange(oldCount, count));
        QAccessible::updateAccessibility(&event);
    }
}

int MonitorView::rowHeight() const {
    // One height serves both fonts, so row index × height gives every row's y.
    return std::max(QFontMetrics(m_dataFont).lineSpacing(), QFontMetrics(m_helpFont).lineSpacing());
}

// At least 1, so the column divisions never divide by zero.
int MonitorView::charWidth() const { return std::max(1, QFontMetrics(m_dataFont).horizontalAdvance(QLatin1Char('M'))); }

// Only whole rows count: a height of 404 with 16 px rows gives (404−4)/16 = 25.
int MonitorView::rowsOnScreen() const { return std::max(0, (viewport()->height() - kMargin) / rowHeight()); }

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_layoutDirty = true;
    // The column count changes the rows: coalesce a drag's resizes into one re-index.
    if (!m_timer.isActive()) m_timer.start();
    // Runs now with the old rows, so the page step follows the new height at once.
    updateScrollBar();
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The help font follows the widget font, while the data font stays at its fixed 9 points.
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
    // Starts at the scroll value and stops at the viewport bottom or the last row, so the cost
    // depends on the screen, not the history.
    for (int y = kMargin; y < viewport()->height() && index < total; y += rh, ++index) {
        if (index < m_header.size()) {
            const HeaderRow& row = m_header[index];
            if (row.help) {
                painter.setFont(m_helpFont);
                painter.setPen(QColor(64, 64, 64));
                painter.drawText(QRect(kMargin, y, width, rh), Qt::AlignHCenter | Qt::AlignVCenter, row.text);
            } else {
                painter.setFont(m_dataFont);
                painter.setPen(QColor(160, 0, 0));
                painter.drawText(QRect(kMargin, y, width, rh), Qt::AlignLeft | Qt::AlignVCenter, row.text);
            }
            continue;
        }
        painter.setFont(m_dataFont);
        painter.setPen(viewport()->palette().color(QPalette::Text));
        // The baseline centres the data font in a row that the help font may have made taller.
        painter.drawText(kMargin, y + (rh - dataFm.height()) / 2 + dataFm.ascent(),
                         DisplayText(m_rows.row(index - m_header.size())));
    }
}

int MonitorView::characterCount() const {
    // Clamped because accessibility offsets are int.
    const std::size_t total = static_cast<std::size_t>(headerLength()) + m_rows.charCount();
    return static_cast<int>(std::min<std::size_t>(total, INT_MAX));
}

QString MonitorView::textRange(int from, int to) const {
    from = std::max(0, from);
    to = std::min(to, characterCount());
    if (from >= to) return {};
    const int header = headerLength();
    QString out;
    // A range may span both parts. With a 10-character header, 8 to 14 gives header characters
    // 8–9, then data characters 0–3.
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
    int w = charWidth();
    if (offset < header) {
        // Header rows are wrapped words: the row is the character's place.
        while (row + 1 < m_header.size() && m_header[row + 1].offset <= offset) ++row;
        w = viewport()->width() - 2 * kMargin;
    } else {
        const auto dataOffset = static_cast<std::size_t>(offset - header);
        const std::size_t dataRow = m_rows.rowOfChar(dataOffset);
        row = m_header.size() + dataRow;
        // The column is the offset past the row's first character, times the fixed width.
        x += static_cast<int>(dataOffset - m_rows.charOfRow(dataRow)) * w;
    }
    // Computed in long long. A row above the top gives a negative y and an empty rect.
    const long long y = kMargin + (static_cast<long long>(row) - first) * rh;
    if (y < 0 || y >= viewport()->height()) return {};
    return {x, static_cast<int>(y), w, rh};
}

int MonitorView::offsetAt(const QPoint& point) const {
    if (point.y() < kMargin) return -1;
    const std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value()) +
                            static_cast<std::size_t>((point.y() - kMargin) / rowHeight());
    if (row >= totalRows()) return -1;
    // A point on a header row maps to that row's first character.
    if (row < m_header.size()) return m_header[row].offset;
    const std::size_t dataRow = row - m_header.size();
    const std::size_t start = m_rows.charOfRow(dataRow);
    const auto length = static_cast<std::size_t>(DisplayText(m_rows.row(dataRow)).size());
    // The column is clamped to the row's length, so a click past the end lands just after the last
    // character.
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
    // Scrolls as little as possible. With value 50, page 25 and row 80, the value becomes 56; a
    // row already on screen leaves the bar alone.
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

}  // namespace kv3
