// Range reads over shard tables and day files, and their thinning.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/curvethinner.h"
#include "store/storeclock.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {
// Converts a local calendar time to epoch milliseconds through the test tools; seconds and
// milliseconds default to 0, so at(2024, 1, 5, 9, 0, 2) is 09:00:02.000.
const auto at = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return StoreTestTools::localMs(y, mo, d, h, mi, s, ms);
};

// Equal x values in a row still count as ascending, and an empty or one-point vector passes.
bool ascending(const QVector<QPointF> &points)
{
    for (int i = 1; i < points.size(); ++i) {
        if (points[i].x() < points[i - 1].x())
            return false;
    }
    return true;
}
} // namespace

class TestCurveReads : public QObject
{
    Q_OBJECT
private slots:
    // Shortens the pool's close pause to 1 ms for every test in the run.
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        // Each test gets its own directory with the store clock fixed at 2024-01-05 20:00, so 5
        // January is today and later dates are in the future.
        m_tmp.reset(new StoreTestDir(at(2024, 1, 5, 20, 0)));
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        // Stores are local to each test and are already destroyed before the directory is dropped
        // here.
        m_tmp.reset();
    }

    void thinnerKeepsBudgetEndsAndSpikes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("budget");
        QTest::newRow("25 to 10") << 25 << 10;
        QTest::newRow("100000 to 10000") << 100000 << 10000;
        QTest::newRow("1001 to 1000") << 1001 << 1000;
        QTest::newRow("1000 to 1000 (not thinned)") << 1000 << 1000;
        QTest::newRow("50 to 2") << 50 << 2;
        QTest::newRow("50 to 1") << 50 << 1;
    }
    void thinnerKeepsBudgetEndsAndSpikes()
    {
        QFETCH(int, count);
        QFETCH(int, budget);
        // The spike is a pair of neighbours: for 25 samples, +1e6 at index 8 and -1e6 at index 9,
        // among sine values that stay within ±1.
        const int spikeAt = count / 3;
        // The time span passed in is exactly that of the samples, 1000 to 1000 + count - 1.
        CurveThinner thinner(budget, 1000, 1000 + count - 1);
        // Feeding the samples newest first checks that take() still returns them sorted by time.
        for (int i = count - 1; i >= 0; --i)  // any order
            thinner.add(1000 + i, i == spikeAt ? 1e6 : (i == spikeAt + 1 ? -1e6 : std::sin(i * 0.01)));
        const QVector<QPointF> points = thinner.take();
        QVERIFY(points.size() <= budget);
        QVERIFY(ascending(points));
        QCOMPARE(points.first().x(), 1000.0);
        // With a budget of 1, only the first sample is checked.
        if (budget > 1)
            QCOMPARE(points.last().x(), 1000.0 + count - 1);
        // A budget of 2 or 3 leaves little or no room beyond the two ends, so the spikes are
        // checked only from 4 points up or when nothing is thinned.
        if (budget >= 4 || count <= budget) {
            auto has = [&](double y) {
                return std::any_of(points.cbegin(), points.cend(), [y](const QPointF &p) { return p.y() == y; });
            };
            QVERIFY(has(1e6));
            QVERIFY(has(-1e6));
        }
        // The "1000 to 1000" row keeps every sample.
        if (count <= budget)
            QCOMPARE(points.size(), count);
    }

    void thinnerExtremesOverFiniteSamples_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<int>("budget");
        QTest::addColumn<QVector<double>>("values");  // sample i at time 100 + i
        QTest::addColumn<QVector<int>>("kept");       // the samples kept, by index
        // Budget 4: one bucket between the two ends; 8: three buckets.
        QTest::newRow("NaN first in the bucket") << 4 << QVector<double>{nan, 500, nan, -400, 3, 2}
                                                 << QVector<int>{0, 1, 3, 5};
        // The bucket holds inf, 500, -inf and -400, so the infinities are passed over and 500
        // (index 2) and -400 (index 4) are kept between the ends.
        QTest::newRow("infinity before and after a spike")
            << 4 << QVector<double>{1, inf, 500, -inf, -400, 2} << QVector<int>{0, 2, 4, 5};
        // Indices 4 to 7 are all NaN; that stretch contributes only index 4, while the finite
        // stretches keep their own extremes.
        QTest::newRow("a bucket of NaN only keeps its earliest")
            << 8 << QVector<double>{1, 5, -5, 0, nan, nan, nan, nan, 2, 3, -1, 7} << QVector<int>{0, 1, 2, 4, 10, 11};
    }
    // Each bucket's extremes are taken over its finite samples; the tags handed in come
    // back for the samples kept, in the same order.
    void thinnerExtremesOverFiniteSamples()
    {
        QFETCH(int, budget);
        QFETCH(QVector<double>, values);
        QFETCH(QVector<int>, kept);
        const int last = values.size() - 1;
        CurveThinner points(budget, 100, 100 + last);
        // The second thinner takes the sample count as an extra argument and is fed each sample's
        // index as its tag, so takeTags() can be compared with take().
        CurveThinner tags(budget, 100, 100 + last, values.size());
        for (int i = 0; i < values.size(); ++i) {
            points.add(100 + i, values[i]);
            tags.add(100 + i, values[i], quint32(i));
        }
        const QVector<QPointF> taken = points.take();
        const QVector<quint32> taggedIndices = tags.takeTags();
        QCOMPARE(taken.size(), kept.size());
        QCOMPARE(taggedIndices.size(), kept.size());
        for (int k = 0; k < kept.size(); ++k) {
            const int i = kept[k];
            QCOMPARE(taken[k].x(), 100.0 + i);
            // NaN never equals itself, so a NaN kept where a NaN was given is accepted separately.
            QVERIFY2(taken[k].y() == values[i] || (std::isnan(taken[k].y()) && std::isnan(values[i])),
                     qPrintable(QStringLiteral("point %1: %2").arg(k).arg(taken[k].y())));
            QCOMPARE(int(taggedIndices[k]), i);
        }
    }

    // One read over three shard tables spreads its points evenly in time instead of
    // spending the budget on the first tables.
    void evenSpreadOverShardTables()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        QVector<QPointF> points;
        const qint64 t0 = at(2024, 1, 5, 0, 0);
        // 18 × 720 samples at 5 s spacing cover 18 hours from midnight, which is three six-hour
        // blocks of 21600000 ms each.
        for (int i = 0; i < 18 * 720; ++i)  // one per 5 s over blocks 0, 1 and 2
            points.append(QPointF(t0 + i * 5000LL, i % 100));
        store.insertBatch(id, points);
        const QVector<QPointF> read = store.queryCurveData(id, t0, t0 + 18 * 3600 * 1000LL, 600);
        QVERIFY(read.size() <= 600);
        // Thinning may return fewer points than the budget; at least 500 of 600 are required.
        QVERIFY(read.size() >= 500);
        QVERIFY(ascending(read));
        int perBlock[3] = {0, 0, 0};
        for (const QPointF &p : read)
            ++perBlock[qBound(0, static_cast<int>((p.x() - t0) / 21600000.0), 2)];
        for (int count : perBlock)
            QVERIFY2(qAbs(count - read.size() / 3) < read.size() / 10, qPrintable(QString::number(count)));
        QCOMPARE(read.first().x(), double(t0));
        // The last sample is at t0 + 12959 × 5000 ms, which is 17:59:55, so both ends of the data
        // survive thinning.
        QCOMPARE(read.last().x(), double(t0 + (18 * 720 - 1) * 5000LL));
    }

    void rangeEdges()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        for (int i = 0; i < 10; ++i)
            store.insertData(id, at(2024, 1, 5, 9, 0, i), i);
        const qint64 start = at(2024, 1, 5, 9, 0, 2);
        const qint64 end = at(2024, 1, 5, 9, 0, 7);
        // A budget of 0 returns every point, and both range ends are inclusive: seconds 2 to 7
        // give 6 points.
        const QVector<QPointF> all = store.queryCurveData(id, start, end, 0);
        QCOMPARE(all.size(), 6);
        QCOMPARE(all.first(), QPointF(start, 2));
        QCOMPARE(all.last(), QPointF(end, 7));
        QCOMPARE(store.queryCurveData(id, start, end, 6).size(), 6);  // exactly the budget: not thinned
        // A range whose end is before its start gives nothing, as does an id that was never
        // registered.
        QVERIFY(store.queryCurveData(id, end, start, 0).isEmpty());
        QVERIFY(store.queryCurveData(99, start, end, 0).isEmpty());
    }

    // 18:00 on one day to 10:00 two days later, with the middle day's file missing,
    // and a future range that only today's file can answer.
    void acrossDayFiles()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        // No sample falls on 4 January, so no file is made for that day.
        store.insertBatch(id, {QPointF(at(2024, 1, 3, 17, 0), 1), QPointF(at(2024, 1, 3, 19, 0), 2),
                               QPointF(at(2024, 1, 5, 9, 0), 3), QPointF(at(2024, 1, 5, 11, 0), 4)});
        QVERIFY(!QFile::exists(m_tmp->filePath("20240104.db")));
        // The read spans three days and picks only the 19:00 and 09:00 samples; the day with no
        // file adds nothing.
        const QVector<QPointF> read = store.queryCurveData(id, at(2024, 1, 3, 18, 0), at(2024, 1, 5, 10, 0), 0);
        QCOMPARE(read, (QVector<QPointF>{QPointF(at(2024, 1, 3, 19, 0), 2), QPointF(at(2024, 1, 5, 9, 0), 3)}));

        store.insertData(id, at(2024, 1, 7, 8, 0), 5);  // instrument clock ahead: today's file
        // The range lies wholly in the future, yet the read still finds the sample that was stored
        // in today's file.
        QCOMPARE(store.queryCurveData(id, at(2024, 1, 7, 0, 0), at(2024, 1, 8, 0, 0), 10000),
                 (QVector<QPointF>{QPointF(at(2024, 1, 7, 8, 0), 5)}));
    }

private:
    QScopedPointer<StoreTestDir> m_tmp;
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestCurveReads)
#include "tst_curvereads.moc"
