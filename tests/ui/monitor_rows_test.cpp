/*
 * Checks MonitorRows, which splits a MonitorHistory into display rows of a set column count. ASCII
 * rows are checked against the plain reference Wrapped, and hex rows against worked numbers. Data
 * fed in random pieces, with sync(false) between them, must index just as a wrap of the whole text
 * does. After a mode switch or a clear, sync(true) rebuilds the index.
 */
#include <QtTest>

#include <random>

#include "ui/monitors/monitor_rows.h"

using namespace kv3;

namespace {

/// The rows a text wraps into at `columns`: each line cut into pieces of
/// `columns` characters; an empty line is one empty row.
std::vector<std::string> Wrapped(const std::string& text, std::size_t columns) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // An empty line, including the one after a trailing newline, still counts as one row:
        // "AB\n" wraps to "AB" and then an empty row.
        if (line.empty()) rows.emplace_back();
        for (std::size_t i = 0; i < line.size(); i += columns) rows.push_back(line.substr(i, columns));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return rows;
}

std::string RandomTraffic(std::mt19937& rng, std::size_t n) {
    // Mostly letters, with CR, LF and control bytes often enough to make every break state.
    static const char kPool[] = "ABCDEFGHIJ \r\n\r\n\x01\x1B\x7F\xE9";
    // sizeof counts the closing NUL, so the last usable index is sizeof - 2.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kPool - 2);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += kPool[pick(rng)];
    return out;
}

void Feed(MonitorHistory& window, const std::string& bytes) {
    for (char c : bytes) window.record(static_cast<std::uint8_t>(c));
}

}  // namespace

class MonitorRowsTest : public QObject {
    Q_OBJECT

private slots:
    void asciiRowsAreTheWrappedLinesOfTheText() {
        std::mt19937 rng(7);
        for (int columns : {1, 3, 8, 40}) {
            MonitorHistory window(MonitorHistory::Kind::Receive);
            MonitorRows rows(window);
            rows.setColumns(columns);
            // Arriving in pieces, as ticks see it, must index as a rebuild does.
            for (int piece = 0; piece < 30; ++piece) {
                // Pieces of 0 to 39 bytes, each followed by an incremental sync.
                Feed(window, RandomTraffic(rng, rng() % 40));
                rows.sync(false);
            }
            const std::string text = window.text();
            const std::vector<std::string> expected = Wrapped(text, static_cast<std::size_t>(columns));
            QCOMPARE(rows.rowCount(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) QCOMPARE(rows.row(i), expected[i]);
            QCOMPARE(rows.charCount(), text.size());
            QCOMPARE(rows.text(0, text.size()), text);
            for (int k = 0; k < 50; ++k) {
                const std::size_t a = rng() % (text.size() + 1);
                const std::size_t b = a + rng() % 30;
                // b may pass the end. substr stops there, so rows.text must stop there too.
                QCOMPARE(rows.text(a, b), text.substr(a, b - a));
                const std::size_t row = rows.rowOfChar(a);
                // A character's row starts at or before it, except for the offset one past the
                // end.
                QVERIFY(rows.charOfRow(row) <= a || a == text.size());
            }
        }
    }

    void rowsFollowARebuildClearAndModeSwitch() {
        MonitorHistory window(MonitorHistory::Kind::Transmit);
        MonitorRows rows(window);
        rows.setColumns(5);
        Feed(window, "Hello world\r\nAB");
        rows.sync(false);
        // At 5 columns "Hello world" wraps to "Hello", " worl" and "d", and the CR LF ends that
        // line before "AB".
        QCOMPARE(rows.rowCount(), std::size_t(4));
        QCOMPARE(rows.row(2), std::string("d"));
        QCOMPARE(rows.row(3), std::string("AB"));

        window.setHexMode(true);
        rows.sync(true);
        QCOMPARE(rows.bytesPerRow(), 2);  // five columns hold two "41 " and a bit
        // 15 bytes at two a row make 8 rows, the last holding one. Hex keeps the CR, so row 6
        // holds the LF and the A.
        QCOMPARE(rows.rowCount(), std::size_t(8));
        QCOMPARE(rows.row(0), std::string("48 65 "));
        QCOMPARE(rows.row(6), std::string("0A 41 "));
        QCOMPARE(rows.row(7), std::string("42 "));
        QCOMPARE(rows.text(3, 8), std::string("65 6C"));

        window.clear();
        rows.sync(true);
        QCOMPARE(rows.rowCount(), std::size_t(0));
        QCOMPARE(rows.charCount(), std::size_t(0));
    }

    void hexRowsHoldEightsWhenThereIsRoom() {
        MonitorHistory window(MonitorHistory::Kind::Receive);
        window.setHexMode(true);
        MonitorRows rows(window);
        rows.setColumns(50);
        // The expected counts match (columns + 1) / 3, cut to a multiple of eight once it reaches
        // eight: 50 gives 17 and then 16, 23 gives 8, and 20 gives 7.
        QCOMPARE(rows.bytesPerRow(), 16);
        rows.setColumns(23);
        QCOMPARE(rows.bytesPerRow(), 8);
        rows.setColumns(20);
        QCOMPARE(rows.bytesPerRow(), 7);
        Feed(window, std::string(20, 'A'));
        rows.sync(false);
        // 20 bytes at seven a row make rows of 7, 7 and 6; character 45 is byte 15, which falls in
        // row 2.
        QCOMPARE(rows.rowCount(), std::size_t(3));
        QCOMPARE(rows.row(2), std::string("41 41 41 41 41 41 "));
        QCOMPARE(rows.rowOfChar(3 * 15), std::size_t(2));
    }

    void aLongHistoryCostsARowIndexNotItsText() {
        MonitorHistory window(MonitorHistory::Kind::Receive);
        window.onChanged = nullptr;
        MonitorRows rows(window);
        rows.setColumns(64);
        std::string line(62, 'x');
        line += "\r\n";
        for (int i = 0; i < 20000; ++i) Feed(window, line);
        rows.sync(false);
        // Each line is 62 x's plus CR LF and fits one 64-column row. The trailing newline adds one
        // empty row, 20001 in all.
        QCOMPARE(rows.rowCount(), std::size_t(20001));
        QCOMPARE(rows.row(12345), std::string(62, 'x'));
        // The CR is not part of the text, so each row spans 63 characters, newline included. Row
        // 12345 starts at 12345 * 63, its newline is at + 62, and + 63 starts the next row.
        QCOMPARE(rows.charOfRow(12345), std::size_t(12345 * 63));
        QCOMPARE(rows.rowOfChar(12345 * 63 + 62), std::size_t(12345));
        QCOMPARE(rows.rowOfChar(12345 * 63 + 63), std::size_t(12346));
    }
};

QTEST_MAIN(MonitorRowsTest)
#include "monitor_rows_test.moc"
