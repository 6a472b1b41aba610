/*
 * Tests for a monitor window that records raw bytes into a history and renders them as text or as
 * hex. The `Watched` helper rebuilds the widget's view from change notifications, so each test can
 * check that incremental updates, `text()` and a full `RenderMonitor()` agree. Further cases cover
 * line-break pairing, help text, line errors, hidden views, activity indicators and draining the
 * receive ring.
 */
#include <QtTest>

#include <random>

#include "comms/monitor_history.h"
#include "engine/session.h"

using namespace kv3;

namespace {

/// Records bytes into a window and collects what a widget would see.
struct Watched {
    // The view starts empty, so after `feed` it holds exactly what the notifications delivered.
    MonitorHistory window{MonitorHistory::Kind::Receive};
    std::string shown;
    Watched() {
        // Appends go at the end and prepends (help, line errors) at the front; any other change is
        // taken as the whole new text.
        window.onChanged = [this](MonitorHistory::Change c, const std::string& t) {
            if (c == MonitorHistory::Change::Appended)
                shown += t;
            else if (c == MonitorHistory::Change::Prepended)
                shown.insert(0, t);
            else
                shown = t;
        };
    }
    void feed(const std::string& bytes) {
        for (char c : bytes) window.record(static_cast<std::uint8_t>(c));
    }
};

// Starts with one empty line, so n newlines give n+1 lines. An empty text still gives one empty
// line, which matches how `lineCount()` is checked below.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace

class MonitorHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // ASCII rendering rules shown by these rows: one CR and one LF, in either order, make a single
    // break. They still pair when other bytes fall between them, as in "A\rB\nC". A repeated CR or
    // LF with no partner gives no break, so "x\n\ny" becomes "xy". Other control bytes are
    // dropped, while 0x7F and high bytes are kept. Hex shows every byte as two upper-case digits
    // and a space.
    void rendering_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("ascii");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("CR LF breaks") << QByteArray("AB\r\nC") << QByteArray("AB\nC") << QByteArray("41 42 0D 0A 43 ");
        QTest::newRow("LF CR breaks") << QByteArray("A\n\rB") << QByteArray("A\nB") << QByteArray("41 0A 0D 42 ");
        QTest::newRow("break closes later")
            << QByteArray("A\rB\nC") << QByteArray("AB\nC") << QByteArray("41 0D 42 0A 43 ");
        QTest::newRow("lone CR at end") << QByteArray("A\r") << QByteArray("A") << QByteArray("41 0D ");
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\n") << QByteArray("0D 0D 0A ");
        QTest::newRow("LF LF") << QByteArray("x\n\ny") << QByteArray("xy") << QByteArray("78 0A 0A 79 ");
        QTest::newRow("controls dropped, high bytes kept")
            << QByteArray("A\x01\x7F\xE9\x1B", 5) << QByteArray("A\x7F\xE9") << QByteArray("41 01 7F E9 1B ");
        QTest::newRow("zero byte") << QByteArray("\x00", 1) << QByteArray() << QByteArray("00 ");
    }
    void rendering() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, ascii);
        QFETCH(QByteArray, hex);
        // Each row is checked in both modes, with the mode preset before any byte arrives.
        for (const bool hexMode : {false, true}) {
            Watched w;
            w.window.presetHexMode(hexMode);
            w.feed(bytes.toStdString());
            const std::string want = (hexMode ? hex : ascii).toStdString();
            QCOMPARE(w.shown, want);
            QCOMPARE(w.window.text(), want);
            // A full re-render must reproduce what the incremental path built.
            w.window.RenderMonitor();
            QCOMPARE(w.window.text(), want);
        }
    }

    void incrementalAndFullRenderAgree() {
        // A fixed seed keeps the random input the same from run to run.
        std::mt19937 rng(7);
        // Mixes both break bytes, a dropped control byte (0x05) and a kept high byte (0xC4).
        const char alphabet[] = {'\r', '\n', 'a', 'b', ' ', '\x05', '\xC4'};
        for (int round = 0; round < 20; ++round) {
            Watched w;
            std::string bytes;
            for (int i = 0; i < 2000; ++i) bytes += alphabet[rng() % sizeof alphabet];
            w.feed(bytes);
            const std::string incremental = w.shown;
            // Re-rendering from history must leave the CR/LF pairing state as the appends left it,
            // or the next byte would break differently.
            const LineBreakState stateAfterAppends = w.window.lineBreakState();
            QCOMPARE(w.window.text(), incremental);
            w.window.RenderMonitor();
            QCOMPARE(w.window.text(), incremental);
            QCOMPARE(w.shown, incremental);
            QCOMPARE(w.window.lineBreakState(), stateAfterAppends);
            // The line windows a widget asks for cut the same text.
            const auto lines = SplitLines(incremental);
            QCOMPARE(w.window.lineCount(), lines.size());
            QCOMPARE(w.window.lines(0, lines.size()), incremental);
            const std::size_t mid = lines.size() / 2;
            QCOMPARE(w.window.lines(mid, 1), lines[mid]);
        }
    }

    void largeHistoryWindowsAreCheap() {
        Watched w;
        std::string bytes;
        for (int i = 0; i < 200000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
        // Notifications are switched off so the test does not build a 200000-line copy in `shown`.
        w.window.onChanged = nullptr;
        w.feed(bytes);
        // 200000 CR LF pairs give 200000 breaks, hence 200001 lines, the last one empty.
        QCOMPARE(w.window.lineCount(), std::size_t(200001));
        QCOMPARE(w.window.lines(123456, 2), std::string("line 123456\nline 123457"));
        QCOMPARE(w.window.lines(200000, 5), std::string());
        w.window.setHexMode(true);
        QCOMPARE(w.window.hexText(0, 2), std::string("6C 69 "));
        // Only two bytes remain from this offset, so asking for ten yields just "0D 0A ".
        QCOMPARE(w.window.hexText(bytes.size() - 2, 10), std::string("0D 0A "));
    }

    void helpTextLeavesAtTheFirstByteAndSurvivesClear() {
        Watched w;
        w.window.SetMonitorHelp();
        QVERIFY(w.window.helpShowing());
        QCOMPARE(w.window.text(), std::string("\n\n") + MonitorHistory::HelpText(MonitorHistory::Kind::Receive));
        QCOMPARE(w.shown, w.window.text());
        // `clear` empties the text but keeps the help state, so the first real byte still swaps
        // the help out rather than appending to it.
        w.window.clear();
        QCOMPARE(w.window.text(), std::string());
        QVERIFY(w.window.helpShowing());  // the next byte still leaves the help state
        w.feed("B");
        QVERIFY(!w.window.helpShowing());
        QCOMPARE(w.window.text(), std::string("B"));
        QCOMPARE(w.shown, std::string("B"));
    }

    void helpTexts() {
        QVERIFY(QByteArray(MonitorHistory::HelpText(MonitorHistory::Kind::Transmit))
                    .startsWith("When this transmit window is enabled all data sent will be displayed."));
        QVERIFY(
            QByteArray(MonitorHistory::HelpText(MonitorHistory::Kind::Receive))
                .endsWith(
                    "unticking the View Receive Data checkbox. Data is not lost and will be shown when the checkbox is ticked."));
    }

    // A CR waiting for its partner survives `clear`, so the LF that arrives after it still makes a
    // break.
    void clearKeepsAPendingLineBreak() {
        Watched w;
        w.feed("A\r");
        w.window.clear();
        QVERIFY(w.window.history().empty());
        w.feed("\nB");
        QCOMPARE(w.shown, std::string("\nB"));
        QCOMPARE(w.window.text(), std::string("\nB"));
    }

    void untickedReceiveKeepsRecordingAndCatchesUpWhenTicked() {
        Session session;
        MonitorModel m;
        m.rx.presetHexMode(true);
        // Recorded while the view is enabled and in hex, so it shows at once as "41 ".
        m.rx.record('A');
        m.rx.setViewEnabled(false);
        session.MonitorRxRing.put(std::string("\r\nB"));
        m.DrainReceiveRing(session);
        QCOMPARE(m.rx.text(), std::string("41 "));
        QCOMPARE(m.rx.history(), std::string("A\r\nB"));
        // Unlike `presetHexMode`, `setHexMode` re-renders from the history, so bytes received
        // while unticked appear here.
        m.rx.setHexMode(false);  // rebuilt from the history, unticked bytes included
        QCOMPARE(m.rx.text(), std::string("A\nB"));
        m.rx.setHexMode(true);
        m.rx.setViewEnabled(true);
        QCOMPARE(m.rx.text(), std::string("41 0D 0A 42 "));
    }

    // A hidden transmit window stores nothing, and a suppressed echo is dropped even while the
    // window is visible.
    void untickedTransmitDropsBytesForGood() {
        MonitorModel m;
        m.echoSent('A', false);
        m.tx.setViewEnabled(false);
        m.echoSent('B', false);
        m.tx.setViewEnabled(true);
        m.echoSent('C', true);  // suppressed echo: file sends and exports
        QCOMPARE(m.tx.history(), std::string("A"));
        QCOMPARE(m.tx.text(), std::string("A"));
    }

    // Transmit and receive keep separate pairing state, so a CR sent and an LF received never form
    // a break.
    void transmittedCrAndReceivedLfMakeNoBreak() {
        Session session;
        MonitorModel m;
        m.echoSent('\r', false);
        session.MonitorRxRing.put('\n');
        m.DrainReceiveRing(session);
        m.echoSent('x', false);
        session.MonitorRxRing.put('y');
        m.DrainReceiveRing(session);
        QCOMPARE(m.tx.text(), std::string("x"));
        QCOMPARE(m.rx.text(), std::string("y"));
    }

    void lineErrorsStandAboveAndVanishOnRender() {
        Watched w;
        w.feed("ab");
        w.window.insertLineError("Framing Error");
        w.window.insertLineError("Parity Error");
        // Each new error goes above the earlier ones as a blank line followed by its text.
        const std::string want = "\nParity Error\n\nFraming Error\nab";
        QCOMPARE(w.window.text(), want);
        QCOMPARE(w.shown, want);
        // Errors are not part of the history, so a full render leaves only the data bytes.
        w.window.RenderMonitor();
        QCOMPARE(w.window.text(), std::string("ab"));
        QCOMPARE(w.window.history(), std::string("ab"));
    }

    void indicatorsGoOutAfterSixTicks() {
        Session session;
        MonitorModel m;
        std::vector<bool> off;
        m.onIndicatorOff = [&](bool tx) { off.push_back(tx); };
        // The sixth drain after lighting turns the indicator off. `onIndicatorOff` fires once with
        // `true` for transmit and is not repeated while the indicator stays off.
        m.TxIndicator.light();
        for (int i = 0; i < 5; ++i) m.DrainReceiveRing(session);
        QVERIFY(m.TxIndicator.lit());
        QVERIFY(off.empty());
        m.DrainReceiveRing(session);
        QVERIFY(!m.TxIndicator.lit());
        QCOMPARE(off, std::vector<bool>{true});
        m.DrainReceiveRing(session);
        QCOMPARE(off.size(), std::size_t(1));
    }

    void drainWrapsWithTheRing() {
        Session session;
        MonitorModel m;
        m.rx.setViewEnabled(false);
        std::string all;
        // Writes three ring sizes of cycling letters, draining every 1000 bytes, so the read
        // position wraps. The history must still match the bytes in the order they were written.
        for (int i = 0; i < 3 * ByteRing::kSize; ++i) {
            const auto b = static_cast<std::uint8_t>('a' + i % 26);
            session.MonitorRxRing.put(b);
            all += static_cast<char>(b);
            if (i % 1000 == 999) m.DrainReceiveRing(session);
        }
        m.DrainReceiveRing(session);
        QCOMPARE(m.rx.history(), all);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(MonitorHistoryTest)
#include "monitor_history_test.moc"
