#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

class QMenu;

#include <algorithm>
#include <vector>

#include "comms/monitor_history.h"
#include "ui/monitors/monitor_rows.h"

namespace kv3 {

/// A monitor window (`txbox`, `rxbox`) over a MonitorHistory of any length:
/// it paints only the rows on screen, as a hex editor does, and repaints on a
/// 20 ms tick after the window changed, never per byte. It follows the end of
/// the traffic unless the user has scrolled up. The help text shows centred,
/// grey and not bold; data bold and left-aligned in a fixed-width font; line
/// errors on top. Screen readers read the window's text through the
/// accessibility text interface (see monitor_accessible.h).
///
/// Rows wrap at the view's width (HEX rows on whole bytes), so nothing runs
/// past the right edge. Text can be selected with the mouse (Shift+click
/// extends), copied with Ctrl+C and selected whole with Ctrl+A; the context
/// menu offers "Copy" and "Select All". A selection is of characters of the
/// window's text as characterCount() counts them; it ends when the window is
/// rebuilt (a mode switch, CLEAR, old traffic dropped).
///
/// The view takes the window's `onChanged` for itself while it lives.
class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MonitorView(MonitorHistory& window, QWidget* parent = nullptr);
    ~MonitorView() override;

    const MonitorHistory& window() const { return m_window; }
    /// Applies the changes of the window now rather than at the next tick.
    void flush();
    /// True while new traffic scrolls the view to the end.
    bool followingEnd() const { return m_follow; }

    /// The window's text as a text box would hold it: the messages, then the
    /// help text or the data. Offsets are characters of that text.
    int characterCount() const;
    QString textRange(int from, int to) const;
    /// Where a character is painted, in viewport coordinates; empty when off screen.
    QRect characterRect(int offset) const;
    /// The character under a viewport point, -1 when none.
    int offsetAt(const QPoint& point) const;
    /// Scrolls so that the character's row is on screen.
    void scrollToCharacter(int offset);
    /// The texts of the rows on screen, top to bottom.
    QStringList visibleRows() const;
    /// The font the data rows are painted in.
    const QFont& dataFont() const { return m_dataFont; }

    /// The selected characters [start, end); start == end when none.
    int selectionStart() const { return std::min(m_anchor, m_cursor); }
    int selectionEnd() const { return std::max(m_anchor, m_cursor); }
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const { return textRange(selectionStart(), selectionEnd()); }
    void setSelection(int start, int end);
    void selectAll();
    void clearSelection() { setSelection(0, 0); }
    /// Puts the selected text on the clipboard (nothing when none is selected).
    void copy() const;
    /// "Copy" (`monitorCopy`) and "Select All" (`monitorSelectAll`), for a
    /// context menu that may add its own items.
    QMenu* createStandardContextMenu(QWidget* parent);

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct HeaderRow {
        QString text;
        bool help = false;
        int offset = 0;  ///< its first character in the header text
    };

    void changed(MonitorHistory::Change change);
    void tick();
    void relayoutHeader();
    void updateScrollBar();
    void announce(bool reset, int oldCount);
    int rowHeight() const;
    /// The data font's advance: fractional, so that a long row is placed
    /// where it is painted.
    qreal charWidth() const;
    /// The character nearest a viewport point (between characters, for a
    /// selection's end), clamped to the text.
    int caretAt(const QPoint& point) const;
    /// Paints the selected part of a row whose first character is `first`.
    void paintSelection(QPainter& painter, int y, int first, const QString& text, bool centred, const QFont& font);
    void autoScroll();
    int rowsOnScreen() const;
    std::size_t totalRows() const { return m_header.size() + m_rows.rowCount(); }
    int headerLength() const { return static_cast<int>(m_headerText.size()); }

    MonitorHistory& m_window;
    MonitorRows m_rows;
    QTimer m_timer;
    QFont m_dataFont;
    QFont m_helpFont;
    bool m_reset = true;
    bool m_headerDirty = true;
    bool m_layoutDirty = true;
    bool m_follow = true;
    QString m_headerText;
    std::vector<HeaderRow> m_header;
    int m_announcedCount = 0;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_scrollTimer;  ///< scrolls while a drag is held above or below the view
    std::size_t m_shownBegin = 0;
};

}  // namespace kv3
