/*
 * Exposes a MonitorView to screen readers as read-only, multi-line, selectable text. A factory,
 * installed once, wraps each MonitorView. Text, counts, rects and hit tests pass straight to the
 * view's offset methods, so offsets are the view's header-then-data characters. Word, sentence and
 * line lookups read only kReach characters on each side of the offset, so their cost does not grow
 * with the traffic. Before and after lookups come from calling boundaryAt at neighbouring offsets.
 */
#include "ui/monitors/monitor_accessible.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include "ui/monitors/monitor_view.h"

namespace kv3 {

namespace {

/// How far around an offset a word, sentence or line is looked for.
constexpr int kReach = 4096;

// Returns null for any other object, leaving it to Qt's other factories.
QAccessibleInterface* MonitorFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MonitorView*>(object)) return new MonitorAccessible(view);
    return nullptr;
}

}  // namespace

void InstallMonitorAccessibility() {
    // A function-local static runs the installation once per process, however many views are made.
    static const bool installed = [] {
        QAccessible::installFactory(&MonitorFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// An editable-text role, with state() marking it read-only.
MonitorAccessible::MonitorAccessible(MonitorView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

MonitorView* MonitorAccessible::view() const { return static_cast<MonitorView*>(widget()); }

void* MonitorAccessible::interface_cast(QAccessible::InterfaceType type) {
    // This object serves the text interface itself.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MonitorAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

// The one selection is the view's, made with the mouse or the keys.
void MonitorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    // Only selection 0 exists; any other index reports 0 to 0.
    const bool any = selectionIndex == 0 && view()->hasSelection();
    *startOffset = any ? view()->selectionStart() : 0;
    *endOffset = any ? view()->selectionEnd() : 0;
}
int MonitorAccessible::selectionCount() const { return view()->hasSelection() ? 1 : 0; }
void MonitorAccessible::addSelection(int startOffset, int endOffset) { view()->setSelection(startOffset, endOffset); }
void MonitorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) view()->clearSelection();
}
void MonitorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) view()->setSelection(startOffset, endOffset);
}

// The caret stays at the end of the traffic, as the window puts it there.
int MonitorAccessible::cursorPosition() const { return view()->characterCount(); }
// Moving the caret only scrolls the view; cursorPosition still reports the end.
void MonitorAccessible::setCursorPosition(int position) { view()->scrollToCharacter(position); }

QString MonitorAccessible::text(int startOffset, int endOffset) const {
    return view()->textRange(startOffset, endOffset);
}

int MonitorAccessible::characterCount() const { return view()->characterCount(); }

QString MonitorAccessible::boundaryAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    const int count = characterCount();
    *start = *end = -1;
    // Out-of-range offsets give -1 for both ends and no text.
    if (offset < 0 || offset >= count) return {};
    if (type == QAccessible::NoBoundary) {
        *start = 0;
        *end = count;
        return text(0, count);
    }
    if (type == QAccessible::CharBoundary) {
        *start = offset;
        *end = offset + 1;
        return text(offset, offset + 1);
    }
    // With offset 10000 and 12000 characters, the slice runs from 5904 to 12000 and local is 4096.
    // A unit longer than the slice is cut at its edge.
    const int from = std::max(0, offset - kReach);
    const int to = std::min(count, offset + kReach);
    const QString around = text(from, to);
    const int local = offset - from;
    int a = 0;
    int b = static_cast<int>(around.size());
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        a = static_cast<int>(around.lastIndexOf(QLatin1Char('\n'), local - 1)) + 1;
        // On a newline, the line ends just after it. Otherwise it ends after the next newline, or
        // at the slice end when there is none.
        if (around.at(local) == QLatin1Char('\n')) {
            b = local + 1;
        } else {
            const auto nl = around.indexOf(QLatin1Char('\n'), local);
            if (nl >= 0) b = static_cast<int>(nl) + 1;
        }
    } else {
        QTextBoundaryFinder finder(
            type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence : QTextBoundaryFinder::Word, around);
        finder.setPosition(local);
        // The start is the offset itself when it is on a boundary, else the previous boundary. The
        // end is the next boundary, or the slice end.
        if (!finder.isAtBoundary()) finder.toPreviousBoundary();
        a = static_cast<int>(std::max<qsizetype>(0, finder.position()));
        finder.setPosition(local);
        const qsizetype next = finder.toNextBoundary();
        b = next < 0 ? static_cast<int>(around.size()) : static_cast<int>(next);
    }
    *start = from + a;
    *end = from + b;
    return around.mid(a, b - a);
}

QString MonitorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
    return boundaryAt(offset, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    int start = 0;
    int end = 0;
    // Clamping lets an offset at the very end still find the last unit. A start at 0 means nothing
    // comes before.
    boundaryAt(std::min(offset, characterCount() - 1), boundaryType, &start, &end);
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return boundaryAt(start - 1, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    int start = 0;
    int end = 0;
    boundaryAt(offset, boundaryType, &start, &end);
    // An end at the character count means nothing follows.
    if (end < 0 || end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return boundaryAt(end, boundaryType, startOffset, endOffset);
}

QRect MonitorAccessible::characterRect(int offset) const {
    const QRect local = view()->characterRect(offset);
    if (local.isEmpty()) return {};
    // Viewport coordinates go to screen coordinates; a character off screen stays empty.
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int MonitorAccessible::offsetAtPoint(const QPoint& point) const {
    return view()->offsetAt(view()->viewport()->mapFromGlobal(point));
}

void MonitorAccessible::scrollToSubstring(int startIndex, int) { view()->scrollToCharacter(startIndex); }

// There are no attributes: one plain run covers the whole text.
QString MonitorAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

}  // namespace kv3
