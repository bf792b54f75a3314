// The live plot: follow states, y scaling, coalesced refreshes, zoom cap and the
// program-wide first-window width. Real Qwt, real stores, a fixed clock.
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/curvetracker.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {
// Fixed time the fixture starts at; plots created in a test begin their window here.
const qint64 T = StoreTestTools::localMs(2024, 1, 5, 10, 0);

// updateAxes first, so the bounds include any scale set since the last replot.
QPair<double, double> bounds(CCurvePlot &plot, int axis)
{
    plot.updateAxes();
    const QwtScaleDiv &div = plot.axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

// Milliseconds as doubles, the form the scale bounds compare against; span(T, T + 60000) is a
// one-minute window from T.
QPair<double, double> span(qint64 a, qint64 b)
{
    return {double(a), double(b)};
}

// Counts every replot so the tests can check that bursts of changes collapse into one redraw.
class CountingPlot : public CCurvePlot
{
public:
    using CCurvePlot::CCurvePlot;
    void replot() override
    {
        ++replots;
        CCurvePlot::replot();
    }
    int replots = 0;
};

// Moves arrive one pixel at a time, including the end point, so a drag from 300 to 340 sends 40
// moves between press and release.
void drag(QWidget *canvas, int fromX, int toX, int y)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(fromX, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    const int dir = toX > fromX ? 1 : -1;
    // dir makes the loop run either way; it stops after x reaches toX.
    for (int x = fromX + dir; x != toX + dir; x += dir) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(toX, y), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &release);
}

// Waits until no refresh is due and the axis check finds nothing to refresh for, so
// that replots can be counted from here.
bool settled(CCurvePlot &plot)
{
    // Up to 50 rounds, each waiting at most 5 s for the pending refresh to run.
    for (int round = 0; round < 50; ++round) {
        if (!QTest::qWaitFor([&plot] { return !plot.refreshPending(); }, 5000))
            return false;
        // The axis check may itself schedule a refresh if the axis moved since the last check;
        // only a check that schedules nothing counts as settled.
        plot.checkAxisRangeChange();
        if (!plot.refreshPending())
            return true;
    }
    return false;
}

// Delta is in eighths of a degree, so 120 is one notch; in zoomCappedAtTenHours a positive delta
// zooms out.
void wheel(QWidget *canvas, int delta)
{
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QWheelEvent event(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}
} // namespace

// Slots run in declaration order, which firstWindowWidthAndTicks depends on because the
// first-window width is program-wide.
class TestCCurvePlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        // A new fixture per test at T; plots made afterwards take T as their creation time.
        m_live.reset(new LiveSeriesFixture(T));
        QVERIFY(m_live->isValid());
        // Global run flag cleared so every test starts outside a run; offsetDrawnWithoutReadings
        // sets it and restores it.
        acquisitionRunning = false;
    }
    void cleanup()
    {
        m_live.reset();
    }

    // Runs first: the first plot resized during its first window sets the width that
    // every plot's first window is measured against.
    void firstWindowWidthAndTicks()
    {
        // Still 0 because no plot has been shown yet in this process.
        QCOMPARE(CCurvePlot::initialPlotWidth(), 0);
        CCurvePlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QCOMPARE(CCurvePlot::initialPlotWidth(), 600);
        // Shown at 600 px, the first window is one minute, 60000 ms.
        QCOMPARE(plot.windowLength(), qint64(60000));
        plot.resize(1200, 300);
        QTRY_COMPARE(plot.width(), 1200);
        // Within the first window the length scales with width: 1200 * 60000 / 600 = 120000 ms.
        QCOMPARE(plot.windowLength(), qint64(120000));
        QCOMPARE(bounds(plot, QwtPlot::xBottom), span(T, T + 120000));

        // A reading at T + 120000 ends the first window; from here a resize keeps the length and
        // the stored initial width.
        plot.onNewDataTime(T + 120000);  // the first window has passed
        plot.resize(300, 300);
        QTRY_COMPARE(plot.width(), 300);
        QCOMPARE(plot.windowLength(), qint64(120000));
        QCOMPARE(CCurvePlot::initialPlotWidth(), 600);

        CCurvePlot narrow;
        narrow.resize(450, 300);
        narrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&narrow));
        QCOMPARE(narrow.windowLength(), qint64(45000));  // 450 * 60000 / 600
        narrow.replot();
        // At most five major time ticks, matching axisMaxMajor.
        QVERIFY(narrow.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick).size() <= 5);
        QCOMPARE(narrow.axisMaxMajor(QwtPlot::xBottom), 5);
    }

    void followStates()
    {
        CCurvePlot plot;  // created at T
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // C is when the curves are cleared; t0 is the first reading 7 s after that.
        const qint64 C = T + 500000;
        const qint64 t0 = C + 7000;
        // A step whose x is {0, 0} has no fixed window: the pan step checks direction and length,
        // any other such step must leave the axis as the previous step did.
        struct Step
        {
            const char *what;
            std::function<void()> act;
            QPair<double, double> x;
        };
        // Readings at T + 59999 and T + 60000 leave the window in place; only T + 61000 passes its
        // end and shifts it by 1000 to T + 1000..T + 61000.
        const QVector<Step> steps = {
            {"created", [] {}, span(T, T + 60000)},
            {"reading at T+59999", [&] { plot.onNewDataTime(T + 59999); }, span(T, T + 60000)},
            {"reading at T+60000", [&] { plot.onNewDataTime(T + 60000); }, span(T, T + 60000)},
            {"passed: follows", [&] { plot.onNewDataTime(T + 61000); }, span(T + 1000, T + 61000)},
            {"clearCurves",
             [&] {
                 // With the clock at C, the cleared plot shows the minute ending at C and resets
                 // y.
                 StoreClock::setNowMs(C);
                 plot.clearCurves();
             },
             span(C - 60000, C)},
            {"first reading after clear", [&] { plot.onNewDataTime(t0); }, span(t0, t0 + 60000)},
            {"pan", [&] { drag(plot.canvas(), 300, 340, 100); }, {}},
            {"reading after pan", [&] { plot.onNewDataTime(t0 + 100000); }, {}},
            {"resume",
             [&] {
                 // Resuming puts the window back on the clock: t0 + 140000..t0 + 200000.
                 StoreClock::setNowMs(t0 + 200000);
                 plot.resumeRealTime();
             },
             span(t0 + 140000, t0 + 200000)},
        };
        // Starts at {0, 0}; the first step has a fixed window, so this value is never compared.
        QPair<double, double> before;
        for (const Step &step : steps) {
            step.act();
            const QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
            if (step.x.first == 0 && step.x.second == 0) {
                if (QByteArray(step.what) == "pan") {
                    // Dragging 40 px right keeps the length and stops following.
                    QVERIFY2(x.first < before.first, step.what);  // dragged right: back in time
                    QCOMPARE(x.second - x.first, 60000.0);
                    QVERIFY(!plot.followsTime());
                } else {
                    // The reading after the pan leaves the axis where the pan put it.
                    QCOMPARE(x, before);
                }
            } else {
                QVERIFY2(x == step.x, qPrintable(QStringLiteral("%1: %2..%3").arg(step.what).arg(x.first - T).arg(x.second - T)));
            }
            if (QByteArray(step.what) == "clearCurves")
                QCOMPARE(bounds(plot, QwtPlot::yLeft), qMakePair(-10.0, 10.0));
            before = x;
        }
        // Following is back on after resume.
        QVERIFY(plot.followsTime());
    }

    void yScaling_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QVector<QVector<double>>>("curves");
        QTest::addColumn<QVector<bool>>("hidden");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // A flat curve at 5 gets a margin just under 1 on each side.
        QTest::newRow("constant 5") << QVector<QVector<double>>{{5, 5, 5}} << QVector<bool>{false}
                                    << 5 - 0.9999999999999998 << 5 + 0.9999999999999998;
        // Data from 0 to 8 gets a margin of 1 on each side: -1..9.
        QTest::newRow("0 to 8") << QVector<QVector<double>>{{0, 3, 8}} << QVector<bool>{false} << -1.0 << 9.0;
        // 9.9e37 is left out, so the result matches the 0 to 8 row.
        QTest::newRow("overload reading skipped")
            << QVector<QVector<double>>{{0, 9.9e37, 8}} << QVector<bool>{false} << -1.0 << 9.0;
        // Infinities and NaN are left out; only 0 and 8 count.
        QTest::newRow("non-finite skipped")
            << QVector<QVector<double>>{{inf, 0, nan, 8, -inf}} << QVector<bool>{false} << -1.0 << 9.0;
        // Curves with no points give 0..1.
        QTest::newRow("empty curves") << QVector<QVector<double>>{{}, {}} << QVector<bool>{false, false} << 0.0 << 1.0;
        // A hidden curve loaded once still counts: visible 4 and hidden 0..8 give -1..9.
        QTest::newRow("hidden curve widens") << QVector<QVector<double>>{{4, 4}, {0, 8}} << QVector<bool>{false, true}
                                             << -1.0 << 9.0;
        // With no curves y stays at the -3..3 set in the test.
        QTest::newRow("no curves") << QVector<QVector<double>>{} << QVector<bool>{} << -3.0 << 3.0;
    }
    // y follows the data one refresh behind: a follow step sees what the last refresh loaded.
    void yScaling()
    {
        QFETCH(QVector<QVector<double>>, curves);
        QFETCH(QVector<bool>, hidden);
        QFETCH(double, low);
        QFETCH(double, high);
        CCurvePlot plot;
        // Preset y scale; the no-curves row expects it unchanged.
        plot.setAxisScale(QwtPlot::yLeft, -3, 3);
        QVector<QSharedPointer<CurveSeriesData>> series;
        for (int c = 0; c < curves.size(); ++c) {
            series.append(QSharedPointer<CurveSeriesData>::create(QString::number(101 + c), m_live->store()));
            for (int i = 0; i < curves[c].size(); ++i)
                series.last()->appendPoint(double(T + 1000 + i * 1000LL), curves[c][i]);
            QwtPlotCurve *curve = plot.addCurve(series.last().data(), Qt::red, QString::number(101 + c));
            if (hidden[c]) {
                // Hidden rows are loaded before hiding so their data is there for the y range.
                plot.updateVisibleData();  // load it once, then hide it
                curve->hide();
            }
        }
        plot.onNewDataTime(T + 5000);
        // Only for visible curves: before any load y is still 0..1.
        if (!curves.isEmpty() && !hidden.contains(true))
            QCOMPARE(bounds(plot, QwtPlot::yLeft), qMakePair(0.0, 1.0));  // nothing loaded yet
        plot.updateVisibleData();
        // The second step sees what updateVisibleData loaded.
        plot.onNewDataTime(T + 6000);
        QCOMPARE(bounds(plot, QwtPlot::yLeft), qMakePair(low, high));
    }

    // A burst of changes gives one load per visible curve and one replot.
    void changesCoalesce()
    {
        CountingPlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto a = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        auto b = QSharedPointer<CurveSeriesData>::create(QStringLiteral("102"), m_live->store());
        for (int i = 0; i < 10; ++i) {
            a->appendPoint(double(T + i * 1000LL), i);
            b->appendPoint(double(T + i * 1000LL), -i);
        }
        QwtPlotCurve *ca = plot.addCurve(a.data(), Qt::red, QStringLiteral("101"));
        QwtPlotCurve *cb = plot.addCurve(b.data(), Qt::blue, QStringLiteral("102"));
        // Hidden before the first refresh, so its series is never loaded.
        cb->hide();
        QVERIFY(settled(plot));
        // Counting starts after the setup refreshes have run.
        plot.replots = 0;
        QCOMPARE(a->size(), size_t(10));
        QCOMPARE(b->size(), size_t(0));

        // Fifty changes: odd i are readings, even i set offsets, the last being 48.
        for (int i = 0; i < 50; ++i) {
            if (i % 2)
                plot.onNewDataTime(T + 10000 + i);
            else
                plot.setCurveOffset(ca, i);
        }
        // Nothing redraws synchronously; the burst only marks a refresh as due.
        QCOMPARE(plot.replots, 0);
        QVERIFY(plot.refreshPending());
        // Exactly one replot for the whole burst once the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(plot.replots, 1, 10000);
        // Nothing more is due: no refresh waits, and the axis did not move.
        plot.checkAxisRangeChange();
        QVERIFY(!plot.refreshPending());
        QCOMPARE(plot.replots, 1);
        QCOMPARE(a->offset(), 48.0);
        // The first reading is 0, so with offset 48 it is drawn at 48.
        QCOMPARE(a->sample(0).y(), 48.0);
        QCOMPARE(b->size(), size_t(0));  // hidden: never loaded
    }

    // During a run that gets no readings an offset change still reaches the screen.
    void offsetDrawnWithoutReadings()
    {
        CountingPlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto s = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        s->appendPoint(double(T + 1000), 1.5);
        QwtPlotCurve *curve = plot.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        QVERIFY(settled(plot));
        // Inside a run the offset change must still schedule its own refresh.
        acquisitionRunning = true;
        plot.replots = 0;
        plot.setCurveOffset(curve, 5);
        QCOMPARE(plot.curveOffset(curve), 5.0);
        QVERIFY(plot.refreshPending());  // the offset's own refresh, no reading needed
        QTRY_VERIFY_WITH_TIMEOUT(plot.replots > 0, 10000);
        // Loaded sample 1.5 plus offset 5 gives 6.5.
        QCOMPARE(s->sample(0).y(), 6.5);
        plot.setCurveOffset(nullptr, 3);  // not a curve of this plot: ignored
        // A curve the plot does not have reads as offset 0.
        QCOMPARE(plot.curveOffset(nullptr), 0.0);
        acquisitionRunning = false;
    }

    // The axis check notices an x move of more than 1 ms and refreshes once.
    void axisCheckRefreshesOnXMoves()
    {
        CountingPlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto s = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        s->appendPoint(double(T + 1000), 1);
        plot.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        QVERIFY(settled(plot));
        const QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
        plot.replots = 0;
        // A shift of exactly 1 ms is not more than 1 ms, so no refresh is scheduled.
        plot.setAxisScale(QwtPlot::xBottom, x.first + 1, x.second + 1);
        plot.checkAxisRangeChange();
        QVERIFY(!plot.refreshPending());
        // The timer's own check notices 3 ms, once.
        plot.setAxisScale(QwtPlot::xBottom, x.first + 3, x.second + 3);
        // Exactly one replot, from the periodic check alone within 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(plot.replots, 1, 10000);
        plot.checkAxisRangeChange();
        QVERIFY(!plot.refreshPending());
        // A second check finds the axis unchanged and adds no replot.
        QCOMPARE(plot.replots, 1);
    }

    // Zooming out stops at 10 hours around the old centre; every zoom leaves follow mode.
    void zoomCappedAtTenHours()
    {
        CCurvePlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setAxisScale(QwtPlot::yLeft, -4, 4);
        const double centre = double(T) + 1234;
        // A 9 h window centred on centre.
        plot.setAxisScale(QwtPlot::xBottom, centre - 4.5 * 3600000, centre + 4.5 * 3600000);
        plot.replot();
        wheel(plot.canvas(), 120);  // one step out: 9 h / 0.9 = 10 h, exactly at the cap
        QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
        QVERIFY(!plot.followsTime());
        // Within 1 ms of 10 h, 36000000 ms.
        QVERIFY(std::fabs((x.second - x.first) - 36000000.0) < 1.0);
        wheel(plot.canvas(), 120);
        x = bounds(plot, QwtPlot::xBottom);
        // The next step would give about 11.1 h; the cap holds it at exactly 5 h each side of
        // centre.
        QCOMPARE(x, qMakePair(centre - 18000000, centre + 18000000));
        for (int i = 0; i < 5; ++i)
            wheel(plot.canvas(), 120);
        // Five more steps out leave the capped window unchanged.
        QCOMPARE(bounds(plot, QwtPlot::xBottom), qMakePair(centre - 18000000, centre + 18000000));
        wheel(plot.canvas(), -120);  // in again
        x = bounds(plot, QwtPlot::xBottom);
        // One step in shrinks the window below 95% of the cap.
        QVERIFY(x.second - x.first < 36000000 * 0.95);
        // New readings no longer move the axis.
        plot.onNewDataTime(T + 99999999);
        // The zoom left follow mode, so this reading moves nothing.
        QCOMPARE(bounds(plot, QwtPlot::xBottom), x);
        // The wheel zooms the time axis only.
        QCOMPARE(bounds(plot, QwtPlot::yLeft), qMakePair(-4.0, 4.0));
    }

    // A run of more than four hours at 1 Hz: the buffer is full. Following the newest
    // reading, the plot draws every one of the 61 readings of its minute, and the
    // tracker reaches each of them.
    void fullBufferDrawsTheLiveMinute()
    {
        CCurvePlot plot;  // created at T
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto s = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        QVector<QPointF> readings;
        // 15100 readings one second apart, about 4.2 h, with values varying so that each is
        // distinct.
        for (int i = 0; i < 15100; ++i)
            readings.append(QPointF(double(T + i * 1000LL), std::sin(i * 0.3) + (i % 5)));
        s->appendPoints(readings);
        QwtPlotCurve *curve = plot.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        const qint64 newest = qint64(readings.last().x());
        plot.onNewDataTime(newest);
        // Following puts the window's end on the newest reading.
        QCOMPARE(bounds(plot, QwtPlot::xBottom), span(newest - 60000, newest));
        plot.updateVisibleData();
        plot.onNewDataTime(newest);  // y follows what that refresh loaded
        // The second load uses the y range the first one set.
        plot.updateVisibleData();
        // trackerText is called through the QwtPicker base.
        auto *picker = static_cast<QwtPicker *>(plot.tracker());

        int inView = 0;
        for (const QPointF &reading : qAsConst(readings)) {
            // Readings older than newest - 60000 are out of view; both ends count, giving 61.
            if (reading.x() < newest - 60000)
                continue;
            ++inView;
            bool drawn = false;
            // Exact equality: each drawn sample must be the reading itself, unchanged.
            for (size_t i = 0; i < curve->dataSize() && !drawn; ++i)
                drawn = curve->sample(int(i)) == reading;
            QVERIFY2(drawn, qPrintable(QStringLiteral("reading at %1 s not drawn").arg((reading.x() - T) / 1000)));
            const QPoint at(int(plot.canvasMap(QwtPlot::xBottom).transform(reading.x())),
                            int(plot.canvasMap(QwtPlot::yLeft).transform(reading.y())));
            // The tracker text at the reading's pixel must show its y to five decimals.
            const QString text = picker->trackerText(at).text();
            QVERIFY2(text.contains(QString::number(reading.y(), 'f', 5)), qPrintable(text));
        }
        QCOMPARE(inView, 61);
    }

    // Each plot announces its own y range; more than 1e-6 counts as a change.
    void yRangeAnnouncedPerPlot()
    {
        auto s = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        s->appendPoint(double(T + 1000), 1);
        CCurvePlot first;
        CCurvePlot second;
        first.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        second.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        // One spy per plot; each plot keeps its own last announced range.
        QSignalSpy firstSpy(&first, &CCurvePlot::yAxisRangeChanged);
        QSignalSpy secondSpy(&second, &CCurvePlot::yAxisRangeChanged);
        first.setAxisScale(QwtPlot::yLeft, -2, 2);
        second.setAxisScale(QwtPlot::yLeft, -5, 5);
        first.checkAxisRangeChange();
        second.checkAxisRangeChange();
        // The first check on each plot announces once.
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 1);
        QCOMPARE(firstSpy.last().at(0).toDouble(), -2.0);
        // A change of 1e-7 is below the 1e-6 threshold.
        first.setAxisScale(QwtPlot::yLeft, -2 + 1e-7, 2);  // too small to tell
        first.checkAxisRangeChange();
        QCOMPARE(firstSpy.count(), 1);
        // Second moves from -5..5 to -2..2 and announces, although first already shows that range.
        second.setAxisScale(QwtPlot::yLeft, -2, 2);  // now equal to the first's range
        second.checkAxisRangeChange();
        QCOMPARE(secondSpy.count(), 2);
        // The signal's arguments are low then high.
        QCOMPARE(secondSpy.last().at(1).toDouble(), 2.0);
    }

    void clearCurvesKeepsSeries()
    {
        CCurvePlot plot;
        auto s = QSharedPointer<CurveSeriesData>::create(QStringLiteral("101"), m_live->store());
        s->appendPoint(double(T + 1000), 1);
        // Emitted once by addCurve and once by clearCurves, hence 2.
        QSignalSpy updated(&plot, &CCurvePlot::curvesUpdated);
        QwtPlotCurve *curve = plot.addCurve(s.data(), Qt::red, QStringLiteral("101"));
        QCOMPARE(curve->title().text(), QStringLiteral("101"));
        QCOMPARE(curve->pen().color(), QColor(Qt::red));
        QCOMPARE(plot.curves().size(), 1);
        plot.setCurveOffset(curve, 2);
        plot.clearCurves();
        QCOMPARE(updated.count(), 2);
        QVERIFY(plot.curves().isEmpty());
        // The cleared curve no longer has an offset.
        QCOMPARE(plot.curveOffset(curve), 0.0);
        // Clearing the plot leaves the series' one point in place.
        QCOMPARE(s->sampleCount(), 1);
    }

private:
    // Replaced in init and reset in cleanup.
    QScopedPointer<LiveSeriesFixture> m_live;
};

// Creates the QApplication and runs the slots in declaration order.
QTEST_MAIN(TestCCurvePlot)
#include "tst_ccurveplot.moc"
