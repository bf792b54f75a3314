// A single-sample spike shows on the canvas at every zoom, read from the store or from
// the buffer: thinning and drawing both keep each stretch's extremes.
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_scale_map.h>

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// Start of the stored readings; the buffered ones follow right after the last stored slot.
const qint64 T = StoreTestTools::localMs(2024, 1, 5, 0, 30);
constexpr int storedCount = 1000000;
constexpr qint64 storedStepMs = 40;  // 1,000,000 samples over 11.1 hours
constexpr qint64 bufferStepMs = 100;
// T plus 1,000,000 times 40 ms, that is T plus 40,000,000 ms.
const qint64 bufferStart = T + storedCount * storedStepMs;
// Stored sample number 612345.
const qint64 storedSpike = T + 612345 * storedStepMs;
// Buffered sample number 9876 of the 15000.
const qint64 bufferSpike = bufferStart + 9876 * bufferStepMs;
constexpr double spikeValue = 100;
// A stored spike between two infinite readings, and buffered spikes each after two NaN,
// a bucket's width apart in phase.
const qint64 storedInfSpike = T + 312345 * storedStepMs;
// Buffered samples 7000, 7031 and 7062, 31 samples apart.
const QVector<qint64> bufferNaNSpikes{bufferStart + 7000 * bufferStepMs, bufferStart + 7031 * bufferStepMs,
                                      bufferStart + 7062 * bufferStepMs};

// Stays between 0.1 and 0.9, far below the level of 50 the checks look above.
double baseValue(qint64 ms)
{
    return 0.5 + 0.4 * std::sin(double(ms) * 1e-5);
}

// Curve pixels above the level that no ordinary reading reaches.
int pixelsAbove(const QImage &image, int row, const QColor &color)
{
    // Counts exact matches of the colour in the rows above row; screen rows grow downward, so
    // these are the higher values, and the row is clipped to the image height.
    int found = 0;
    for (int y = 0; y < qMin(row, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x)
            found += QColor(image.pixel(x, y)) == color ? 1 : 0;
    }
    return found;
}
} // namespace

class TestPlotSpikes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ConnectionPool::setClosePauseMs(1);
        // The fixture is given the time one step after the last buffered sample, bufferStart plus
        // 15000 times 100 ms.
        m_live.reset(new LiveSeriesFixture(bufferStart + 15000 * bufferStepMs));
        QVERIFY(m_live->isValid());
        m_series = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101(Vdc)"), m_live->store());
        QVector<QPointF> stored;
        stored.reserve(storedCount);
        const double inf = std::numeric_limits<double>::infinity();
        for (qint64 i = 0; i < storedCount; ++i) {
            const qint64 t = T + i * storedStepMs;
            // Both marked stored times get the value 100; the stored neighbours 40 ms on either
            // side of storedInfSpike are then set to +infinity.
            double v = t == storedSpike || t == storedInfSpike ? spikeValue : baseValue(t);
            if (std::llabs(t - storedInfSpike) == storedStepMs)
                v = inf;
            stored.append(QPointF(double(t), v));
        }
        m_live->store()->insertBatch(m_series->curveId(), stored);
        QVector<QPointF> recent;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (qint64 i = 0; i < 15000; ++i) {
            const qint64 t = bufferStart + i * bufferStepMs;
            double v = t == bufferSpike || bufferNaNSpikes.contains(t) ? spikeValue : baseValue(t);
            // Each sample one or two steps before a NaN spike becomes NaN, so every such spike
            // follows two NaN readings.
            if (bufferNaNSpikes.contains(t + bufferStepMs) || bufferNaNSpikes.contains(t + 2 * bufferStepMs))
                v = nan;
            recent.append(QPointF(double(t), v));
        }
        m_series->appendPoints(recent);
        // All 15000 recent readings must sit in the series' buffer.
        QCOMPARE(m_series->sampleCount(), 15000);
    }
    void cleanupTestCase()
    {
        // The series goes before the fixture that holds its store.
        m_series.reset();
        m_live.reset();
    }

    // Two places times five zooms make ten rows, named like "stored, 1 h".
    void spikeAtEveryZoom_data()
    {
        QTest::addColumn<qint64>("spike");
        QTest::addColumn<qint64>("spanMs");
        using Case = QPair<QString, qint64>;
        const QVector<Case> places = {{QStringLiteral("stored"), storedSpike}, {QStringLiteral("buffered"), bufferSpike}};
        const QVector<Case> zooms = {{QStringLiteral("10 h"), 36000000LL},
                                     {QStringLiteral("1 h"), 3600000LL},
                                     {QStringLiteral("20 min"), 1200000LL},
                                     {QStringLiteral("1 min"), 60000LL},
                                     {QStringLiteral("1 s"), 1000LL}};
        for (const Case &where : places) {
            for (const Case &zoom : zooms) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(where.first, zoom.first)))
                    << where.second << qint64(zoom.second);
            }
        }
    }
    void spikeAtEveryZoom()
    {
        QFETCH(qint64, spike);
        QFETCH(qint64, spanMs);
        CCurvePlot plot;
        const QColor color(200, 0, 0);
        QVERIFY(showSeries(plot, color));
        // Off centre, so that the spike is not on a bucket or column edge by design.
        const double left = double(spike) - spanMs * 0.37;
        plot.setAxisScale(QwtPlot::xBottom, left, left + spanMs);
        // The y range holds the spike at 100 with room above, and 50 as a level ordinary readings
        // never reach.
        plot.setAxisScale(QwtPlot::yLeft, -10, 110);
        plot.updateVisibleData();
        // Even the 10 h view, which covers 900,000 stored samples at 40 ms, must end up with at
        // most 10000 points in the series.
        QVERIFY(m_series->size() > 0 && m_series->size() <= 10000);

        const QImage canvas = plot.canvas()->grab().toImage();
        // Canvas row of the value 50; any curve pixel above it can only belong to a spike.
        const int levelRow = int(plot.canvasMap(QwtPlot::yLeft).transform(50));
        const int spikeColumn = int(plot.canvasMap(QwtPlot::xBottom).transform(double(spike)));
        QVERIFY2(pixelsAbove(canvas, levelRow, color) > 0, "spike missing from the canvas");
        // And at its own place: the column of the spike reaches the top part.
        bool inColumn = false;
        // The spike's column and one on each side, for rounding in the map.
        for (int x = spikeColumn - 1; x <= spikeColumn + 1; ++x) {
            for (int y = 0; y < levelRow && !inColumn; ++y)
                inColumn = QColor(canvas.pixel(x, y)) == color;
        }
        QVERIFY(inColumn);
    }

    void spikesBesideNonFiniteReadings_data()
    {
        QTest::addColumn<QVector<qint64>>("spikes");
        QTest::addColumn<qint64>("spanMs");
        // Row names give the span in minutes: 600, 60 and 20.
        for (const qint64 span : {36000000LL, 3600000LL, 1200000LL}) {
            QTest::newRow(qPrintable(QStringLiteral("stored between infinities, %1 min").arg(span / 60000)))
                << QVector<qint64>{storedInfSpike} << span;
        }
        QTest::newRow("buffered after NaN, 20 min") << bufferNaNSpikes << 1200000LL;
    }
    // A NaN or an infinite reading in a spike's stretch must not stand in for it when the
    // view is thinned, from the store or from the buffer.
    void spikesBesideNonFiniteReadings()
    {
        QFETCH(QVector<qint64>, spikes);
        QFETCH(qint64, spanMs);
        CCurvePlot plot;
        const QColor color(200, 0, 0);
        QVERIFY(showSeries(plot, color));
        // For one spike this is that spike; for the three NaN spikes it centres on the middle one,
        // sample 7031.
        const double left = double(spikes.at(spikes.size() / 2)) - spanMs * 0.37;
        plot.setAxisScale(QwtPlot::xBottom, left, left + spanMs);
        plot.setAxisScale(QwtPlot::yLeft, -10, 110);
        plot.updateVisibleData();
        // More than 9000 points proves the view was thinned close to the 10000 limit rather than
        // left sparse.
        QVERIFY(m_series->size() > 9000 && m_series->size() <= 10000);  // thinned

        const QImage canvas = plot.canvas()->grab().toImage();
        const int levelRow = int(plot.canvasMap(QwtPlot::yLeft).transform(50));
        for (const qint64 spike : spikes) {
            const int spikeColumn = int(plot.canvasMap(QwtPlot::xBottom).transform(double(spike)));
            bool inColumn = false;
            for (int x = spikeColumn - 1; x <= spikeColumn + 1; ++x) {
                for (int y = 0; y < levelRow && !inColumn; ++y)
                    inColumn = QColor(canvas.pixel(x, y)) == color;
            }
            QVERIFY2(inColumn, qPrintable(QStringLiteral("spike at column %1 missing").arg(spikeColumn)));
        }
    }

private:
    // The series in one colour on an 800x400 plot on screen.
    bool showSeries(CCurvePlot &plot, const QColor &color)
    {
        // Returns false when the window never shows, so the caller's QVERIFY fails before any
        // curve is added.
        plot.resize(800, 400);
        plot.show();
        if (!QTest::qWaitForWindowExposed(&plot))
            return false;
        plot.addCurve(m_series.data(), color, QStringLiteral("101"));
        return true;
    }

    QScopedPointer<LiveSeriesFixture> m_live;
    // One series shared by every row, filled once in initTestCase.
    QSharedPointer<CurveSeriesData> m_series;
};

QTEST_MAIN(TestPlotSpikes)
#include "tst_plotspikes.moc"
