#include <QTest>

#include <vector>

#include "sim/pacing_check.h"

namespace kv3 {

namespace {

struct Chunk {
    int count;
    std::int64_t notBeforeMs;
    std::int64_t atMs;
};

}  // namespace

class PacingCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Chunks as a reader sees them (bounds in ms), and how many findings a
    // 10 ms gap with 3 ms tolerance gives.
    void findings_data() {
        QTest::addColumn<std::vector<Chunk>>("chunks");
        QTest::addColumn<int>("expected");
        QTest::newRow("correct sender, prompt reader")
            << std::vector<Chunk>{{1, 0, 1}, {1, 1, 11}, {1, 11, 21}, {1, 21, 31}} << 0;
        // The reader slept 45 ms: five bytes in one chunk, but 10 ms each fits in the span.
        QTest::newRow("correct sender, late reader") << std::vector<Chunk>{{1, 0, 1}, {5, 1, 52}, {1, 52, 61}} << 0;
        QTest::newRow("burst in one chunk") << std::vector<Chunk>{{4, 0, 1}} << 1;
        QTest::newRow("single bytes 1 ms apart: every later byte")
            << std::vector<Chunk>{{1, 0, 1}, {1, 1, 2}, {1, 2, 3}} << 2;
        // 6 ms gaps: 4 ms short each; one gap stays within the tolerance, two do not.
        QTest::newRow("6 ms sender") << std::vector<Chunk>{{1, 0, 1}, {1, 1, 7}, {1, 7, 13}, {1, 13, 19}} << 1;
        QTest::newRow("a burst, then correct pacing is not blamed again")
            << std::vector<Chunk>{{3, 0, 1}, {1, 1, 11}, {1, 11, 21}, {1, 21, 31}} << 1;
        QTest::newRow("two bursts far apart") << std::vector<Chunk>{{3, 0, 1}, {3, 100, 101}} << 2;
    }
    void findings() {
        QFETCH(std::vector<Chunk>, chunks);
        QFETCH(int, expected);
        PacingCheck check(10'000, 3'000);
        int found = 0;
        for (const Chunk& c : chunks)
            if (check.arrived(c.count, c.notBeforeMs * 1000, c.atMs * 1000)) ++found;
        QCOMPARE(found, expected);
    }

    void findingNamesTheRun() {
        PacingCheck check(10'000, 3'000);
        QVERIFY(!check.arrived(1, 0, 1000));
        const auto f = check.arrived(3, 1000, 2000);
        QVERIFY(f.has_value());
        QCOMPARE(f->firstByte, 0);
        QCOMPARE(f->count, 4);
        QCOMPARE(f->spanUs, 2000);
        QCOMPARE(f->neededUs, 30'000);
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::PacingCheckTest)
#include "pacing_check_test.moc"
