/*
 * Builds a transmit and a receive MonitorFrame over the two histories of one MonitorModel, feeds
 * bytes into the histories, and checks what the views show through visibleRows, the scroll bar and
 * the accessibility text interface. init makes a fresh model and fresh frames for every test and
 * turns the help text on, and cleanup destroys the frames. settle runs after each change and
 * before each check, so the views have caught up with their histories.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include "comms/monitor_history.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/monitors/monitor_view.h"

using namespace kv3;

namespace {

void Feed(MonitorHistory& window, const QByteArray& bytes) {
    // Bytes go in one at a time, as they would arrive; casting through uint8_t keeps bytes above
    // 0x7F from turning negative.
    for (char c : bytes) window.record(static_cast<std::uint8_t>(c));
}

QAccessibleTextInterface* TextOf(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // Null when the widget has no accessible interface or that interface offers no text interface.
    return iface ? iface->textInterface() : nullptr;
}

QString AccessibleText(QWidget* widget) {
    QAccessibleTextInterface* text = TextOf(widget);
    // A readable placeholder makes a missing interface show up in the failure message instead of a
    // crash.
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

}  // namespace

class MonitorFrameTest : public QObject {
    Q_OBJECT

private:
    MonitorModel m_model;
    std::unique_ptr<MonitorFrame> m_tx;
    std::unique_ptr<MonitorFrame> m_rx;

    void settle() {
        // Both views are flushed so any pending update is drawn before a check reads them.
        m_tx->view()->flush();
        m_rx->view()->flush();
    }

private slots:
    void init() {
        m_model = MonitorModel();
        m_tx = std::make_unique<MonitorFrame>(m_model.tx);
        m_rx = std::make_unique<MonitorFrame>(m_model.rx);
        m_tx->resize(453, 122);
        m_rx->resize(453, 124);
        m_tx->show();
        m_rx->show();
        // Waiting until the window is on screen gives the views their real width, which the
        // wrapping checks rely on.
        QVERIFY(QTest::qWaitForWindowExposed(m_rx.get()));
        m_model.SetMonitorHelp();
        settle();
    }
    void cleanup() {
        // KV3_GRAB_DIR=folder keeps a picture of the end of each test for a person to look at.
        const QString dir = qEnvironmentVariable("KV3_GRAB_DIR");
        if (!dir.isEmpty()) {
            const QString name = QString::fromLatin1(QTest::currentTestFunction());
            m_tx->grab().save(dir + QStringLiteral("/tx_%1.png").arg(name));
            m_rx->grab().save(dir + QStringLiteral("/rx_%1.png").arg(name));
        }
        // The frames are destroyed here, so the next init starts with none.
        m_tx.reset();
        m_rx.reset();
    }

    void namesAndRolesLetAScreenReaderFindTheWindows() {
        QCOMPARE(m_tx->view()->objectName(), QStringLiteral("txbox"));
        QCOMPARE(m_rx->view()->objectName(), QStringLiteral("rxbox"));
        QAccessibleInterface* tx = QAccessible::queryAccessibleInterface(m_tx->view());
        QVERIFY(tx);
        QCOMPARE(tx->text(QAccessible::Name), QStringLiteral("Transmit data"));
        QCOMPARE(tx->role(), QAccessible::EditableText);
        QVERIFY(tx->state().readOnly);
        QCOMPARE(QAccessible::queryAccessibleInterface(m_rx->view())->text(QAccessible::Name),
                 QStringLiteral("Receive data"));
        QCOMPARE(m_rx->viewBox()->text(), QStringLiteral("View Receive Data"));
        QVERIFY(m_rx->viewBox()->isChecked());
        QCOMPARE(m_rx->hexOption()->objectName(), QStringLiteral("Option3"));
        QCOMPARE(m_rx->asciiOption()->objectName(), QStringLiteral("Option4"));
        QCOMPARE(m_rx->clearButton()->text(), QStringLiteral("CLEAR"));
        QVERIFY(m_rx->asciiOption()->isChecked());
    }

    void helpTextIsShownUntilTheFirstByte() {
        const QString help = QString::fromLatin1(MonitorHistory::HelpText(MonitorHistory::Kind::Receive));
        // Before any data arrives, the view holds two empty rows and then the help text.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("\n\n") + help);
        const QStringList rows = m_rx->view()->visibleRows();
        QVERIFY(rows.size() >= 3);
        QCOMPARE(rows[0], QString());
        QVERIFY2(help.startsWith(rows[2]), qPrintable(rows.join(QLatin1Char('|'))));
        // The third visible row is only the start of the help, since the help wraps at the view's
        // width.
        QVERIFY(rows[2].size() < help.size());  // wrapped to the window's width

        Feed(m_model.rx, "OK");
        settle();
        // The first byte replaces the help with the data alone.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("OK"));
        QCOMPARE(m_rx->view()->visibleRows(), QStringList{QStringLiteral("OK")});
    }

    void hexAndAsciiRenderTheWholeHistoryAgain() {
        Feed(m_model.rx, QByteArray("AB\r\nC"));
        settle();
        // In ASCII the CR LF pair shows as one line break.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("AB\nC"));

        QTest::mouseClick(m_rx->hexOption(), Qt::LeftButton);
        settle();
        QVERIFY(m_model.rx.hexMode());
        // Hex shows every byte, CR and LF included, as two digits and a space.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("41 42 0D 0A 43 "));

        // Bytes received while the view box is unticked are kept and shown once it is ticked again.
        QTest::mouseClick(m_rx->viewBox(), Qt::LeftButton);
        QVERIFY(!m_model.rx.viewEnabled());
        Feed(m_model.rx, QByteArray("\x01Z", 2));
        settle();
        // While the box is unticked, the view keeps its old text although the history grew.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("41 42 0D 0A 43 "));
        QTest::mouseClick(m_rx->asciiOption(), Qt::LeftButton);
        QTest::mouseClick(m_rx->viewBox(), Qt::LeftButton);
        settle();
        // Ticking the box again renders the whole history in ASCII, where the 0x01 byte shows
        // nothing and Z follows C.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("AB\nCZ"));

        QTest::mouseClick(m_rx->hexOption(), Qt::LeftButton);
        settle();
        // Switching to hex renders all seven bytes, the 0x01 among them.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("41 42 0D 0A 43 01 5A "));
    }

    void hexRowsFitTheWindow() {
        QTest::mouseClick(m_tx->hexOption(), Qt::LeftButton);
        Feed(m_model.tx, QByteArray(200, '\x55'));
        settle();
        const QStringList rows = m_tx->view()->visibleRows();
        QVERIFY(!rows.isEmpty());
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(9);
        font.setBold(true);
        // The first row must fit the viewport when measured in a bold 9-point fixed font.
        QVERIFY(QFontMetrics(font).horizontalAdvance(rows[0].trimmed()) <= m_tx->view()->viewport()->width());
        // Each byte takes three characters, "55 ", so a row of at least eight bytes is a multiple
        // of three and 24 or more long.
        QCOMPARE(rows[0].size() % 3, 0);
        QVERIFY(rows[0].size() / 3 >= 8);
    }

    void clearEmptiesTheWindowAndTheNextByteShowsData() {
        QTest::mouseClick(m_tx->clearButton(), Qt::LeftButton);
        settle();
        // Clear empties both the view and the history, and the next byte shows as data, not as
        // help.
        QCOMPARE(TextOf(m_tx->view())->characterCount(), 0);
        QVERIFY(m_model.tx.history().empty());
        Feed(m_model.tx, "x");
        settle();
        QCOMPARE(AccessibleText(m_tx->view()), QStringLiteral("x"));
    }

    void lineErrorsStandAboveTheData() {
        Feed(m_model.rx, "data");
        m_model.rx.insertLineError("Framing error");
        settle();
        // The error line goes above the data, after an empty first row.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("\nFraming error\ndata"));
        QCOMPARE(m_rx->view()->visibleRows().mid(0, 3),
                 (QStringList{QString(), QStringLiteral("Framing error"), QStringLiteral("data")}));
        // A new rendering drops them, as they are not history.
        QTest::mouseClick(m_rx->hexOption(), Qt::LeftButton);
        settle();
        // The error was never recorded in the history, so the hex rendering shows only the four
        // data bytes.
        QCOMPARE(AccessibleText(m_rx->view()), QStringLiteral("64 61 74 61 "));
    }

    void followsTheTrafficUnlessScrolledUp() {
        MonitorView* view = m_rx->view();
        for (int i = 0; i < 200; ++i) Feed(m_model.rx, QByteArray("line ") + QByteArray::number(i) + "\r\n");
        settle();
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // After 200 lines the view sits at the bottom of its scroll range and shows the newest
        // line.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view->visibleRows().contains(QStringLiteral("line 199")));

        // The user pages up: new lines no longer move the view.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int where = bar->value();
        const QStringList shown = view->visibleRows();
        Feed(m_model.rx, "line 200\r\n");
        settle();
        // While scrolled up, the scroll position and the shown rows stay the same as data arrives.
        QCOMPARE(bar->value(), where);
        QCOMPARE(view->visibleRows(), shown);

        // Back at the end, it follows again.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        Feed(m_model.rx, "line 201\r\n");
        settle();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view->visibleRows().contains(QStringLiteral("line 201")));
    }

    void accessibleTextReadsALargeHistoryInPieces() {
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i) bytes += "row " + QByteArray::number(i) + "\r\n";
        Feed(m_model.rx, bytes);
        settle();
        QAccessibleTextInterface* text = TextOf(m_rx->view());
        const QString whole = QString::fromLatin1(m_model.rx.text());
        // The character count matches the history's rendered text exactly.
        QCOMPARE(text->characterCount(), whole.size());
        const int at = static_cast<int>(whole.indexOf(QStringLiteral("row 12345")));
        // Ranges end before their second offset: at to at + 9 covers the nine characters of "row
        // 12345".
        QCOMPARE(text->text(at, at + 9), QStringLiteral("row 12345"));
        int start = -1;
        int end = -1;
        // Asking at an offset inside the number returns the whole line with its trailing newline,
        // and start reports where that line begins. The next and previous lines come back in the
        // same form.
        QCOMPARE(text->textAtOffset(at + 5, QAccessible::LineBoundary, &start, &end), QStringLiteral("row 12345\n"));
        QCOMPARE(start, at);
        QCOMPARE(text->textAfterOffset(at + 5, QAccessible::LineBoundary, &start, &end), QStringLiteral("row 12346\n"));
        QCOMPARE(text->textBeforeOffset(at + 5, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("row 12344\n"));
        // A word boundary stops at the space, giving just "row".
        QCOMPARE(text->textAtOffset(at + 1, QAccessible::WordBoundary, &start, &end), QStringLiteral("row"));
        QCOMPARE(text->cursorPosition(), text->characterCount());

        // Scrolling to a piece brings it on screen, where its character has a place.
        text->scrollToSubstring(at, at + 9);
        QVERIFY(m_rx->view()->visibleRows().contains(QStringLiteral("row 12345")));
        const QRect r = text->characterRect(at);
        QVERIFY(r.isValid());
        // Mapping the centre of that character's rectangle back to an offset gives the same
        // offset.
        QCOMPARE(text->offsetAtPoint(r.center()), at);
    }
};

QTEST_MAIN(MonitorFrameTest)
#include "monitor_frame_test.moc"
