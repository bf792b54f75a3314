// The curve series: buffer, statistics, range sources and thinning, on a real store.
#include "display/plot/curveseriesdata.h"
#include "display/plot/nonowningcurvedata.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/curvethinner.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
const qint64 T0 = StoreTestTools::localMs(2024, 1, 5, 10, 0);

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QVector<QPointF> display(const CurveSeriesData &s)
{
    QVector<QPointF> out;
    for (size_t i = 0; i < s.size(); ++i)
        out.append(s.sample(i));
    return out;
}

bool hasValue(const QVector<QPointF> &points, double y)
{
    return std::any_of(points.cbegin(), points.cend(), [y](const QPointF &p) { return p.y() == y; });
}
} // namespace

class TestCurveSeriesData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        m_live.reset(new LiveSeriesFixture(T0));
        QVERIFY(m_live->isValid());
    }
    void cleanup()
    {
        m_live.reset();
    }

    void sourceRule_data()
    {
        QTest::addColumn<int>("readings");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("fromBuffer");
        const qint64 first = T0;
        const qint64 last = T0 + 99 * 1000;
        QTest::newRow("9999 ms before the first") << 100 << first - 9999 << last << true;
        QTest::newRow("10000 ms before the first") << 100 << first - 10000 << last << true;
        QTest::newRow("10001 ms before the first") << 100 << first - 10001 << last << false;
        QTest::newRow("10000 ms after the last") << 100 << last + 10000 << last + 20000 << true;
        QTest::newRow("10001 ms after the last") << 100 << last + 10001 << last + 20000 << false;
        QTest::newRow("a slice inside") << 100 << first + 5000 << first + 6000 << true;
        QTest::newRow("a slice between two readings") << 100 << first + 5200 << first + 5800 << true;
        QTest::newRow("empty buffer") << 0 << first - 5000 << last << false;
    }
    // The buffer serves the readings in the range and one neighbour on each side; the
    // store is asked otherwise. A marker stored behind the series' back shows which
    // source answered.
    void sourceRule()
    {
        QFETCH(int, readings);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, fromBuffer);
        CurveSeriesData series(QStringLiteral("101(Vdc)"), m_live->store());
        QVERIFY(series.curveId() >= 0);
        QVector<QPointF> appended;
        for (int i = 0; i < readings; ++i) {
            appended.append(QPointF(double(T0 + i * 1000LL), i));
            series.appendPoint(appended.last().x(), appended.last().y());
        }
        m_live->store()->insertData(series.curveId(), start + 1, 777.0);  // inside every asked range
        m_live->store()->insertData(series.curveId(), end - 1, 778.0);
        QVERIFY(!m_live->store()->currentFilePath().isEmpty());

        series.loadRange(start, end, 10000, 0);
        QVERIFY(m_live->store()->currentFilePath().isEmpty());  // let go of the file every time
        const QVector<QPointF> shown = display(series);
        if (fromBuffer) {
            QVector<QPointF> expected;
            for (int i = 0; i < readings; ++i) {
                const double x = appended[i].x();
                const bool inside = x >= start && x <= end;
                const bool lastBefore = x < start && (i + 1 == readings || appended[i + 1].x() >= start);
                const bool firstAfter = x > end && (i == 0 || appended[i - 1].x() <= end);
                if (inside || lastBefore || firstAfter)
                    expected.append(appended[i]);
            }
            QCOMPARE(shown, expected);
            QVERIFY(!hasValue(shown, 777.0));
        } else {
            QVERIFY(hasValue(shown, 777.0));
            QVERIFY(hasValue(shown, 778.0));
            for (const QPointF &p : shown)
                QVERIFY(p.x() >= start && p.x() <= end);
        }
    }

    // Once the buffer has dropped readings, only the store knows what lies just before it:
    // a range starting there is read from the store, so its left edge is not empty.
    void droppedReadingsComeFromTheStore()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        QVector<QPointF> readings;
        for (int i = 0; i < 15100; ++i)
            readings.append(QPointF(double(T0 + i * 1000LL), i));
        series.appendPoints(readings);
        const qint64 firstBuffered = T0 + 100 * 1000LL;
        series.loadRange(firstBuffered - 5000, firstBuffered + 60000, 10000, 0);
        QCOMPARE(series.sample(0), QPointF(firstBuffered - 5000, 95));  // from the store
        QCOMPARE(series.sample(series.size() - 1), QPointF(firstBuffered + 60000, 160));
        series.loadRange(firstBuffered, firstBuffered + 60000, 10000, 0);
        QCOMPARE(series.sample(0), QPointF(firstBuffered, 100));  // the buffer, from its first reading
        QCOMPARE(series.size(), size_t(62));
        QCOMPARE(series.sample(61), QPointF(firstBuffered + 61000, 161));
    }

    void fullBufferServesTheView_data()
    {
        QTest::addColumn<bool>("clockSetBack");
        QTest::addColumn<qint64>("fromEnd");  // the view ends this long before the newest reading
        QTest::addColumn<qint64>("span");
        QTest::newRow("the live minute") << false << qint64(0) << qint64(60000);
        QTest::newRow("ten seconds an hour back") << false << qint64(3600000) << qint64(10000);
        QTest::newRow("less than a second") << false << qint64(7200200) << qint64(600);
        QTest::newRow("the live minute, the clock set back two hours") << true << qint64(0) << qint64(60000);
    }
    // A long run at 1 Hz: the buffer is full and has dropped readings. Every buffered
    // reading in view is served as read, with the one before and the one after the view,
    // and nothing else: a full buffer is not thinned for a short view.
    void fullBufferServesTheView()
    {
        QFETCH(bool, clockSetBack);
        QFETCH(qint64, fromEnd);
        QFETCH(qint64, span);
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        QVector<QPointF> readings;
        for (int i = 0; i < 15100; ++i) {
            // The instrument's clock goes back two hours after the 10000th reading.
            const qint64 t = T0 + i * 1000LL - (clockSetBack && i >= 10000 ? 7200000LL : 0);
            readings.append(QPointF(double(t), std::sin(i * 0.1) + (i % 7)));
        }
        series.appendPoints(readings);
        const QVector<QPointF> buffered = readings.mid(100);
        const qint64 end = qint64(buffered.last().x()) - fromEnd;
        const qint64 start = end - span;
        series.loadRange(start - 5000, end + 5000, 10000, 0);  // as the plot asks
        const QVector<QPointF> shown = display(series);

        QVector<QPointF> inView;
        double before = -1;   // the latest reading before the range, the earliest after it
        double after = -1;
        for (const QPointF &p : buffered) {
            if (p.x() >= start - 5000 && p.x() <= end + 5000)
                inView.append(p);
            else if (p.x() < start - 5000)
                before = qMax(before, p.x());
            else if (after < 0 || p.x() < after)
                after = p.x();
        }
        QVERIFY(!inView.isEmpty());
        for (const QPointF &p : qAsConst(inView))
            QVERIFY2(shown.contains(p), qPrintable(QStringLiteral("reading at %1 not served").arg(p.x() - T0)));
        const auto has = [&shown](double x) {
            return std::any_of(shown.cbegin(), shown.cend(), [x](const QPointF &p) { return p.x() == x; });
        };
        QVERIFY(has(before));
        QVERIFY(after < 0 || has(after));
        QCOMPARE(shown.size(), inView.size() + 1 + (after < 0 ? 0 : 1));
    }

    // A NaN ahead of a spike in its stretch of the buffer must not hide it when a full
    // buffer is thinned. Three spikes a bucket's width apart in phase, so that one of
    // them shares its stretch with the NaNs before it, whatever the stretches' edges.
    void spikeAfterNaNInTheBuffer()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVector<QPointF> readings;
        const QVector<int> spikes{7000, 7031, 7062};
        for (int i = 0; i < 15000; ++i) {
            double v = 0.25 * std::sin(i * 0.01);
            const int k = spikes.indexOf(i);
            if (k >= 0)
                v = 500 + k;
            else if (spikes.contains(i + 1) || spikes.contains(i + 2))
                v = nan;
            readings.append(QPointF(double(T0 + i * 1000LL), v));
        }
        series.appendPoints(readings);
        series.loadRange(T0, T0 + 15000 * 1000LL, 10000, 0);
        const QVector<QPointF> shown = display(series);
        QVERIFY(shown.size() <= 10000 && shown.size() > 9000);
        for (int k = 0; k < spikes.size(); ++k)
            QVERIFY2(hasValue(shown, 500 + k), qPrintable(QStringLiteral("spike %1 hidden").arg(500 + k)));
    }

    // From the store: an infinite reading beside a spike must not stand in for it.
    void spikeBesideInfinityFromTheStore()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        const double inf = std::numeric_limits<double>::infinity();
        QVector<QPointF> stored;
        const qint64 from = T0 - 100000LL * 1000;
        for (int i = 0; i < 100000; ++i) {
            double v = 0.25 * std::sin(i * 0.01);
            if (i == 43210 || i == 77778)
                v = inf;
            if (i == 43211)
                v = 500;
            if (i == 77777)
                v = -500;
            stored.append(QPointF(double(from + i * 1000LL), v));
        }
        m_live->store()->insertBatch(series.curveId(), stored);
        series.loadRange(from, from + 100000LL * 1000, 10000, 0);
        const QVector<QPointF> shown = display(series);
        QVERIFY(shown.size() <= 10000 && shown.size() > 9000);
        QVERIFY(hasValue(shown, 500));
        QVERIFY(hasValue(shown, -500));
    }

    void bufferKeepsNewest_data()
    {
        QTest::addColumn<int>("readings");
        QTest::newRow("15000") << 15000;
        QTest::newRow("15001") << 15001;
        QTest::newRow("20000") << 20000;
    }
    void bufferKeepsNewest()
    {
        QFETCH(int, readings);
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        for (int i = 0; i < readings; ++i)
            series.appendPoint(double(T0 + i * 10LL), i);
        QCOMPARE(series.sampleCount(), qMin(readings, 15000));
        const qint64 last = T0 + (readings - 1) * 10LL;
        series.loadRange(T0 + qMax(0, readings - 15000) * 10LL, last, 0, 0);  // unthinned, from the buffer
        QCOMPARE(int(series.size()), qMin(readings, 15000));
        QCOMPARE(series.sample(0).y(), double(qMax(0, readings - 15000)));
        QCOMPARE(series.sample(series.size() - 1).y(), double(readings - 1));
        // Every reading reached the store, also those the buffer dropped.
        QCOMPARE(m_live->store()->queryCurveData(series.curveId(), T0, last, 0).size(), readings);
    }

    void statisticsMatchFullPass_data()
    {
        QTest::addColumn<QVector<double>>("values");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("none") << QVector<double>{};
        QTest::newRow("single") << QVector<double>{-2.5};
        QTest::newRow("all negative") << QVector<double>{-3, -1.25, -7, -0.5};
        QTest::newRow("NaN first and inside") << QVector<double>{nan, 4, nan, -2, 9.9e37};
        QTest::newRow("only NaN") << QVector<double>{nan, nan};
        QTest::newRow("infinities") << QVector<double>{-inf, 1, inf};
        QVector<double> across;
        quint32 seed = 12345;
        for (int i = 0; i < 21000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            double v = (double(seed % 200001) - 100000.0) / 977.0;
            if (i % 4999 == 0)
                v = nan;
            if (i % 4001 == 0)
                v = 9.9e37;
            if (i == 20999)
                v = 1e-300;
            across << v;
        }
        QTest::newRow("21000 across the trim") << across;
    }
    // Bit for bit what one pass over the newest 15000 readings gives, oldest first.
    void statisticsMatchFullPass()
    {
        QFETCH(QVector<double>, values);
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        const auto check = [&](int appended) {
            const int first = qMax(0, appended - 15000);
            const int n = appended - first;
            double sum = 0;
            double mx = -DBL_MAX;
            double mn = DBL_MAX;
            for (int i = first; i < appended; ++i) {
                sum += values[i];
                if (values[i] > mx)
                    mx = values[i];
                if (values[i] < mn)
                    mn = values[i];
            }
            QCOMPARE(series.sampleCount(), n);
            QVERIFY(sameBits(series.minValue(), mn));
            QVERIFY(sameBits(series.maxValue(), mx));
            if (n == 0) {
                QCOMPARE(series.average(), 0.0);
                QCOMPARE(series.lastValue(), 0.0);
                QCOMPARE(series.lastTimeText(), QString());
                return;
            }
            QVERIFY(sameBits(series.average(), sum / n));
            QVERIFY(sameBits(series.lastValue(), values[appended - 1]));
            const qint64 lastMs = T0 + (appended - 1) * 100LL + 7;
            QCOMPARE(series.lastTimeText(),
                     QDateTime::fromMSecsSinceEpoch(lastMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        };
        check(0);
        QCOMPARE(series.minValue(), DBL_MAX);
        QCOMPARE(series.maxValue(), -DBL_MAX);
        for (int i = 0; i < values.size(); ++i) {
            series.appendPoint(double(T0 + i * 100LL + 7) + 0.25, values[i]);
            if (i < 20 || i % 1499 == 0 || i == values.size() - 1)
                check(i + 1);
        }
    }

    void inertSeries_data()
    {
        QTest::addColumn<bool>("nullStore");
        QTest::newRow("store refuses the curve") << false;
        QTest::newRow("no store") << true;
    }
    void inertSeries()
    {
        QFETCH(bool, nullStore);
        // A store whose directory cannot exist: a file stands where the directory should be.
        QFile blocker(m_live->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QScopedPointer<CurveDataDB> broken;
        if (!nullStore) {
            broken.reset(new CurveDataDB(m_live->filePath(QStringLiteral("file/sub"))));
        }
        QTest::ignoreMessage(QtWarningMsg, "曲线注册失败，无法生成有效curve_id");
        QScopedPointer<CurveSeriesData> series(
            nullStore ? new CurveSeriesData(QStringLiteral("a"), QStringLiteral("../outside"))
                      : new CurveSeriesData(QStringLiteral("a"), broken.data()));
        QCOMPARE(series->curveId(), -1);
        series->appendPoint(double(T0), 1.0);
        series->appendPoints({QPointF(T0 + 1, 2), QPointF(T0 + 2, 3)});
        series->loadRange(T0 - 1000, T0 + 1000, 10000, 0);
        QCOMPARE(series->sampleCount(), 0);
        QCOMPARE(series->size(), size_t(0));
        QCOMPARE(series->maxValue(), -DBL_MAX);
        QVERIFY(series->loadAllData().isEmpty());
        QCOMPARE(series->boundingRect(), QRectF(0, 0, 0, 0));
    }

    // One single-sample spike up and one down survive thinning from the buffer, from the
    // store, and after the store's own thinning of a long range.
    void spikeSurvivesBothSources()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        // 100000 older samples written to the store only, then a full buffer.
        QVector<QPointF> older;
        const qint64 olderStart = T0 - 200000LL * 10;
        for (int i = 0; i < 100000; ++i)
            older.append(QPointF(olderStart + i * 10LL, i == 43210 ? 5000.0 : (i == 77777 ? -5000.0 : std::sin(i * 1e-3))));
        m_live->store()->insertBatch(series.curveId(), older);
        QVector<QPointF> recent;
        for (int i = 0; i < 15000; ++i)
            recent.append(QPointF(T0 + i * 10LL, i == 12345 ? 900.0 : (i == 2345 ? -900.0 : std::cos(i * 1e-3))));
        series.appendPoints(recent);

        series.loadRange(T0, T0 + 150000, 10000, 0);  // buffer, all of it
        QVector<QPointF> shown = display(series);
        QVERIFY(shown.size() <= 10000);
        QVERIFY(hasValue(shown, 900.0) && hasValue(shown, -900.0));
        QCOMPARE(shown.first(), recent.first());
        QCOMPARE(shown.last(), recent.last());

        series.loadRange(olderStart, olderStart + 100000LL * 10, 10000, 0);  // store
        shown = display(series);
        QVERIFY(shown.size() <= 10000);
        QVERIFY(hasValue(shown, 5000.0) && hasValue(shown, -5000.0));

        series.loadRange(olderStart, T0 + 200000, 2000, 0);  // store, both spans, tight budget
        shown = display(series);
        QVERIFY(shown.size() <= 2000);
        for (double y : {5000.0, -5000.0, 900.0, -900.0})
            QVERIFY2(hasValue(shown, y), qPrintable(QString::number(y)));
        QCOMPARE(shown.last(), recent.last());
    }

    void bufferThinnedAsTheStoreThins_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("budget");
        for (int seed = 1; seed <= 3; ++seed) {
            for (int budget : {1, 3, 101, 10000})
                QTest::newRow(qPrintable(QStringLiteral("seed %1, budget %2").arg(seed).arg(budget))) << seed << budget;
        }
    }
    // Served from the buffer, the points are those the store's thinner keeps from the
    // same readings: runs of equal times and values, NaN, spikes, uneven gaps.
    void bufferThinnedAsTheStoreThins()
    {
        QFETCH(int, seed);
        QFETCH(int, budget);
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        quint32 r = quint32(seed) * 2654435761u;
        auto next = [&r] { return r = r * 1664525u + 1013904223u; };
        QVector<QPointF> readings;
        qint64 t = T0;
        for (int i = 0; i < 15000 + seed * 1000; ++i) {
            t += (next() % 7 == 0) ? 0 : qint64(next() % 50);
            double v = double(next() % 5) - 2.0;
            if (next() % 503 == 0)
                v = std::numeric_limits<double>::quiet_NaN();
            if (next() % 4999 == 0)
                v = (next() % 2) ? 1e9 : -1e9;
            readings.append(QPointF(double(t), v));
        }
        series.appendPoints(readings);
        const QVector<QPointF> buffered = readings.mid(readings.size() - 15000);
        CurveThinner reference(budget, qint64(buffered.first().x()), qint64(buffered.last().x()));
        for (const QPointF &p : buffered)
            reference.add(qint64(p.x()), p.y());
        const QVector<QPointF> expected = reference.take();
        series.loadRange(qint64(buffered.first().x()), qint64(buffered.last().x()), budget, 0);
        const QVector<QPointF> shown = display(series);
        QCOMPARE(shown.size(), expected.size());
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(shown[i].x() == expected[i].x() && sameBits(shown[i].y(), expected[i].y()),
                     qPrintable(QStringLiteral("point %1").arg(i)));
        }
    }

    // The points of the last load stay as loaded while readings keep arriving, even when
    // the buffer has turned over since.
    void displayOutlivesAppends()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        for (int i = 0; i < 15000; ++i)
            series.appendPoint(double(T0 + i * 10LL), i % 7 == 0 ? -i : i);
        for (int budget : {10000, 0}) {
            series.loadRange(T0, T0 + 60000, budget, 2.5);
            const QVector<QPointF> before = display(series);
            const QRectF rect = series.boundingRect();
            for (int i = 0; i < 20000; ++i)
                series.appendPoint(double(T0 + (15000 + i) * 10LL), 1e6 + i);
            QCOMPARE(display(series), before);
            QCOMPARE(series.boundingRect(), rect);
            series.clear();
            QCOMPARE(series.size(), size_t(0));
            for (int i = 0; i < 15000; ++i)
                series.appendPoint(double(T0 + i * 10LL), i % 7 == 0 ? -i : i);
        }
    }

    void displayPointsAndOffset()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        QCOMPARE(series.boundingRect(), QRectF(0, 0, 0, 0));
        QCOMPARE(series.sample(0), QPointF(0, 0));
        const double inf = std::numeric_limits<double>::infinity();
        series.appendPoints({QPointF(T0, 1.5), QPointF(T0 + 1000, -3), QPointF(T0 + 2000, inf), QPointF(T0 + 3000, 4)});
        series.loadRange(T0, T0 + 5000, 10000, 5);
        QCOMPARE(series.size(), size_t(4));
        QCOMPARE(series.sample(0), QPointF(T0, 6.5));
        QCOMPARE(series.rawValue(0), 1.5);
        QCOMPARE(series.rawValue(1), -3.0);
        QCOMPARE(series.rawValue(-1), 0.0);
        QCOMPARE(series.rawValue(4), 0.0);
        QCOMPARE(series.sample(4), QPointF(0, 0));
        QCOMPARE(series.offset(), 5.0);
        // Finite values only: the infinity would leave Qwt nothing to scale to.
        QCOMPARE(series.boundingRect(), QRectF(T0, 2, 3000, 7));
        series.clear();
        QCOMPARE(series.offset(), 5.0);
        QCOMPARE(series.sampleCount(), 0);
        QCOMPARE(series.lastTimeText(), QString());
    }

    // A store read above the budget keeps exactly its last sample; no budget, no thinning.
    void storeReadBudget()
    {
        CurveSeriesData series(QStringLiteral("a"), m_live->store());
        QVector<QPointF> points;
        for (int i = 0; i < 25000; ++i)
            points.append(QPointF(T0 - 3600000LL + i * 100LL, std::sin(i * 0.01)));
        m_live->store()->insertBatch(series.curveId(), points);
        const qint64 end = T0;
        series.loadRange(T0 - 3600000LL, end, 10000, 0);
        QVERIFY(series.size() <= 10000 && series.size() >= 9000);
        QCOMPARE(series.sample(series.size() - 1), points.last());
        QCOMPARE(series.sample(0), points.first());
        series.loadRange(T0 - 3600000LL, end, 0, 0);
        QCOMPARE(series.size(), size_t(25000));
        QCOMPARE(series.loadAllData().size(), 25000);
    }

    // A curve may still hold a series that the run start has let go of: it draws nothing.
    void releasedSeriesLeavesCurveEmpty()
    {
        QwtPlot plot;
        plot.resize(400, 300);
        auto series = QSharedPointer<CurveSeriesData>::create(QStringLiteral("a"), m_live->store());
        for (int i = 0; i < 100; ++i)
            series->appendPoint(double(T0 + i * 100LL), i);
        series->loadRange(T0, T0 + 10000, 10000, 0);
        auto *curve = new QwtPlotCurve(QStringLiteral("101"));
        auto *adapter = new NonOwningCurveData(series.data());
        curve->setData(adapter);
        curve->attach(&plot);
        QCOMPARE(adapter->series(), series.data());
        QCOMPARE(curve->dataSize(), size_t(100));
        plot.replot();
        series.reset();
        QVERIFY(!adapter->series());
        QCOMPARE(curve->dataSize(), size_t(0));
        QCOMPARE(curve->boundingRect(), QRectF(0, 0, 0, 0));
        QCOMPARE(curve->sample(0), QPointF(0, 0));
        plot.replot();
        // It draws nothing: the picture is the plot's without it.
        const QImage drawn = plot.grab().toImage();
        curve->detach();
        plot.replot();
        QCOMPARE(drawn, plot.grab().toImage());
        delete curve;  // the adapter goes with it; the series was already gone

        // Deleting a curve leaves its series alone.
        auto kept = QSharedPointer<CurveSeriesData>::create(QStringLiteral("b"), m_live->store());
        kept->appendPoint(double(T0), 3);
        auto *other = new QwtPlotCurve;
        other->setData(new NonOwningCurveData(kept.data()));
        delete other;
        QCOMPARE(kept->sampleCount(), 1);
    }

private:
    QScopedPointer<LiveSeriesFixture> m_live;
};

QTEST_MAIN(TestCurveSeriesData)
#include "tst_curveseriesdata.moc"
