#pragma once

#include <QAccessibleWidget>

namespace kv3 {

class MonitorView;

/// What a screen reader sees of a monitor window: a read-only, multi-line
/// text named "Transmit data" or "Receive data", whose text is the
/// window's whole text, read piece by piece without ever building it whole.
class MonitorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MonitorAccessible(MonitorView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    MonitorView* view() const;
    /// The piece of text that holds `offset` for a boundary, found within a
    /// window of text around it.
    QString boundaryAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const;
};

/// Makes QAccessible create MonitorAccessible for every MonitorView. Safe to call more than once.
void InstallMonitorAccessibility();

}  // namespace kv3
