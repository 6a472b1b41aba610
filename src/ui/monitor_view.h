#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

#include <vector>

#include "comms/monitor_history.h"
#include "ui/monitor_rows.h"

namespace kv3 {

/// A monitor window (`txbox`, `rxbox`) over a MonitorWindow of any length:
/// it paints only the rows on screen, as a hex editor does, and repaints on a
/// 20 ms tick after the window changed, never per byte. It follows the end of
/// the traffic unless the user has scrolled up. The help text shows centred,
/// grey and not bold; data bold and left-aligned in a fixed-width font; line
/// errors on top. Screen readers read the window's text through the
/// accessibility text interface (see monitor_accessible.h).
///
/// The view takes the window's `onChanged` for itself while it lives.
class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MonitorView(MonitorWindow& window, QWidget* parent = nullptr);
    ~MonitorView() override;

    const MonitorWindow& window() const { return m_window; }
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct HeaderRow {
        QString text;
        bool help = false;
        int offset = 0;  ///< its first character in the header text
    };

    void changed(MonitorWindow::Change change);
    void tick();
    void relayoutHeader();
    void updateScrollBar();
    void announce(bool reset, int oldCount);
    int rowHeight() const;
    int charWidth() const;
    int rowsOnScreen() const;
    std::size_t totalRows() const { return m_header.size() + m_rows.rowCount(); }
    int headerLength() const { return static_cast<int>(m_headerText.size()); }

    MonitorWindow& m_window;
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
};

}  // namespace kv3
