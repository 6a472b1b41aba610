#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "comms/monitor_history.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/monitors/monitor_view.h"

using namespace kv3;

namespace {

void Feed(MonitorHistory& window, const QByteArray& bytes) {
    for (char c : bytes) window.record(static_cast<std::uint8_t>(c));
}

QByteArray Printable(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += static_cast<char>('!' + i % 90);
    return out;
}

}  // namespace

class MonitorSelectionTest : public QObject {
    Q_OBJECT

private:
    MonitorModel m_model;
    std::unique_ptr<MonitorFrame> m_frame;

    MonitorView* view() const { return m_frame->view(); }
    MonitorHistory& window() { return m_model.tx; }

    /// The view with `text` as its only content, ASCII or HEX.
    void show(const QByteArray& bytes, bool hex, int width = 600) {
        window().setHexMode(hex);
        window().clear();
        Feed(window(), bytes);
        m_frame->resize(width, 300);
        view()->flush();
        QCoreApplication::processEvents();
        view()->flush();
    }
    /// The centre of a character, in viewport coordinates.
    QPoint at(int offset) const { return view()->characterRect(offset).center(); }
    QPoint rightOf(int offset) const {
        const QRect r = view()->characterRect(offset);
        return {r.right() + 1, r.center().y()};
    }
    void key(int k, Qt::KeyboardModifiers modifiers) { QTest::keyClick(view(), static_cast<Qt::Key>(k), modifiers); }

private slots:
    void init() {
        m_model = MonitorModel();
        m_frame = std::make_unique<MonitorFrame>(m_model.tx);
        m_frame->resize(600, 300);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() { m_frame.reset(); }

    // Rows wrap at the view's width, HEX rows on whole bytes: what is painted
    // never runs past the right edge, and there is no sideways scrolling.
    void longRowsWrapInsideTheView_data() {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("width");
        for (int width : {240, 453, 640, 853, 1013, 1240}) {
            QTest::addRow("HEX %d", width) << true << width;
            QTest::addRow("ASCII %d", width) << false << width;
        }
    }
    void longRowsWrapInsideTheView() {
        QFETCH(bool, hex);
        QFETCH(int, width);
        show(Printable(4000), hex, width);
        const QFontMetricsF fm(view()->dataFont());
        const qreal room = view()->viewport()->width() - 2 * 4;
        const QStringList rows = view()->visibleRows();
        QVERIFY(rows.size() > 2);
        qreal widest = 0;
        for (const QString& row : rows) {
            const qreal painted = fm.horizontalAdvance(row.trimmed());
            QVERIFY2(painted <= room + 0.5,
                     qPrintable(QStringLiteral("%1 px in %2: %3").arg(painted).arg(room).arg(row)));
            widest = std::max(widest, painted);
            if (hex) QVERIFY2(row.trimmed().size() % 3 == 2, qPrintable(row));  // whole bytes: "41 42 43"
        }
        // Wrapping uses the room there is (at most one byte or character short,
        // HEX rows in eights when eight fit).
        const qreal slack = hex ? (room >= 24 * fm.horizontalAdvance(QLatin1Char('M')) ? 24 : 3) : 1;
        QVERIFY2(widest > room - (slack + 1) * fm.horizontalAdvance(QLatin1Char('M')),
                 qPrintable(QStringLiteral("widest %1 of %2").arg(widest).arg(room)));
        QVERIFY(!view()->horizontalScrollBar()->isVisible());
    }

    // A drag selects from the press to the release; Ctrl+C copies it.
    void dragSelectsAndCtrlCCopies_data() {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII") << false << QStringLiteral("world");
        QTest::newRow("HEX") << true << QStringLiteral("77 6F 72 6C 64");
    }
    void dragSelectsAndCtrlCCopies() {
        QFETCH(bool, hex);
        QFETCH(QString, expected);
        show("Hello world\r\nSecond line\r\n", hex);
        const QString all = view()->textRange(0, view()->characterCount());
        const int from = static_cast<int>(all.indexOf(expected));
        QVERIFY(from >= 0);
        const int to = from + static_cast<int>(expected.size());
        QWidget* vp = view()->viewport();
        // As the window system delivers them: the press also gives the view the focus.
        QTest::mousePress(vp, Qt::LeftButton, {}, view()->characterRect(from).topLeft() + QPoint(1, 2));
        QTest::mouseMove(vp, at(from + 2));
        QTest::mouseMove(vp, rightOf(to - 1) - QPoint(1, 0));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, rightOf(to - 1) - QPoint(1, 0));
        QCOMPARE(view()->selectedText(), expected);
        QVERIFY(view()->hasFocus());
        key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // Shift+click moves the selection's free end; the press point stays.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, rightOf(from - 2));
        QCOMPARE(view()->selectionStart(), from - 1);
        QCOMPARE(view()->selectionEnd(), from);
    }

    // Ctrl+A selects the whole text, line breaks and all, and Ctrl+C copies it.
    void ctrlASelectsEverything() {
        show("first line\r\nsecond line\r\nthird", false);
        key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view()->selectionStart(), 0);
        QCOMPARE(view()->selectionEnd(), view()->characterCount());
        key(Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("first line\nsecond line\nthird")), qPrintable(copied));
    }

    // The context menu: Copy only with a selection, Select All always.
    void contextMenuCopiesAndSelectsAll() {
        show("Hello world", false);
        auto menuAt = [this] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at(0), view()->viewport()->mapToGlobal(at(0)));
            QApplication::sendEvent(view()->viewport(), &event);
            QMenu* menu = view()->findChild<QMenu*>(QStringLiteral("monitorMenu"));
            return menu;
        };
        QMenu* menu = menuAt();
        QVERIFY(menu);
        QAction* copy = menu->findChild<QAction*>(QStringLiteral("monitorCopy"));
        QAction* all = menu->findChild<QAction*>(QStringLiteral("monitorSelectAll"));
        QVERIFY(copy && all);
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        QCOMPARE(all->text(), QStringLiteral("Select All"));
        QVERIFY(!copy->isEnabled());
        QVERIFY(all->isEnabled());
        all->trigger();
        menu->close();
        delete menu;
        menu = menuAt();
        copy = menu->findChild<QAction*>(QStringLiteral("monitorCopy"));
        QVERIFY(copy->isEnabled());
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), view()->textRange(0, view()->characterCount()));
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("Hello world")));
        delete menu;
    }

    // A screen reader sees the selection, and can make one.
    void theSelectionIsAccessible() {
        show("Hello world", false);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view());
        QVERIFY(iface && iface->textInterface());
        QAccessibleTextInterface* text = iface->textInterface();
        QCOMPARE(text->selectionCount(), 0);
        const int count = view()->characterCount();
        view()->setSelection(count - 5, count);
        QCOMPARE(text->selectionCount(), 1);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(text->text(start, end), QStringLiteral("world"));
        text->setSelection(0, count - 11, count - 6);
        QCOMPARE(view()->selectedText(), QStringLiteral("Hello"));
        text->removeSelection(0);
        QVERIFY(!view()->hasSelection());
    }

    // A double click takes the word, or in HEX the byte, under the pointer.
    void doubleClickSelectsAWord() {
        show("Hello world", true);
        const QString all = view()->textRange(0, view()->characterCount());
        const int byte = static_cast<int>(all.indexOf(QStringLiteral("77")));
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at(byte));
        QCOMPARE(view()->selectedText(), QStringLiteral("77"));
    }

    // A rebuilt window (CLEAR, a mode switch) ends the selection: its offsets
    // would name other characters.
    void aRebuiltWindowEndsTheSelection() {
        show("Hello world", false);
        view()->selectAll();
        QVERIFY(view()->hasSelection());
        window().setHexMode(true);
        view()->flush();
        QVERIFY(!view()->hasSelection());
        view()->selectAll();
        m_frame->findChild<QPushButton*>(QStringLiteral("Txclr"))->click();
        QVERIFY(!view()->hasSelection());
        // Traffic that only adds keeps it.
        Feed(window(), "abc");
        view()->flush();
        view()->setSelection(0, 2);
        Feed(window(), "def");
        view()->flush();
        QCOMPARE(view()->selectionEnd(), 2);
    }
};

QTEST_MAIN(MonitorSelectionTest)
#include "monitor_selection_test.moc"
