// The plot's drag and wheel tools: step-snapped horizontal panning, zoom announcements.
#include "display/plot/ccurveplot.h"
#include "display/plot/custommagnifier.h"
#include "display/plot/custompanner.h"

#include <qwt_plot_curve.h>
#include <qwt_point_data.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QtTest>

#include <cmath>

namespace {

// updateAxes first, so bounds set by setAxisScale are read even without a replot.
QPair<double, double> bounds(QwtPlot &plot, int axis)
{
    plot.updateAxes();
    const QwtScaleDiv &div = plot.axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

// Press and release carry the left button as the acting button and a move carries none; the left
// button counts as held for all but the release.
void send(QWidget *canvas, QEvent::Type type, const QPoint &at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// A vertical wheel event at the canvas centre, sent synchronously, so its effect is done when this
// returns.
void wheel(QWidget *canvas, int delta)
{
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QWheelEvent event(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

// A plot with a panner on its canvas and a curve to look at.
class PannerPlot : public QwtPlot
{
public:
    // Auto replot is off, so axis changes show only on an explicit replot; 601 samples cover x
    // from 0 to 600000 in steps of 1000 and the 600 px wide plot shows 100000 to 160000.
    PannerPlot()
    {
        setAutoReplot(false);
        panner = new CustomPanner(canvas());
        QVector<double> x;
        QVector<double> y;
        for (int i = 0; i <= 600; ++i) {
            x << i * 1000.0;
            y << std::sin(i * 0.05);
        }
        auto *curve = new QwtPlotCurve;
        curve->setSamples(x, y);
        curve->attach(this);
        setAxisScale(QwtPlot::xBottom, 100000, 160000);
        setAxisScale(QwtPlot::yLeft, -1.5, 1.5);
        resize(600, 300);
        show();
        replot();
    }
    CustomPanner *panner;
};

} // namespace

class TestPlotTools : public QObject
{
    Q_OBJECT
private slots:
    void dragMovesWholeSteps_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("2 px right") << 2 << 0;
        QTest::newRow("31 px right") << 31 << 0;
        QTest::newRow("31 px left") << -31 << 0;
        QTest::newRow("vertical") << 0 << 40;
        QTest::newRow("diagonal 10 px") << 10 << 25;
    }
    // The whole drag is snapped to steps, away from zero; moves apply what is due at
    // every third pixel, the release only what is left.
    void dragMovesWholeSteps()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        PannerPlot plot;
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QSignalSpy panned(plot.panner, &CustomPanner::panned);
        const QPair<double, double> x0 = bounds(plot, QwtPlot::xBottom);
        const QPair<double, double> y0 = bounds(plot, QwtPlot::yLeft);
        const QwtScaleMap map = plot.canvasMap(QwtPlot::xBottom);
        const QPoint start(300, 150);
        send(plot.canvas(), QEvent::MouseButtonPress, start);
        const double step = plot.panner->stepSize();
        QVERIFY(step > 0);

        // One event per pixel of the longer side, so no move jumps more than one pixel; integer
        // division spreads the shorter side: for dx 10, dy 25, i 5 gives (2, 5).
        const int n = qMax(std::abs(dx), std::abs(dy));
        for (int i = 1; i <= n; ++i) {
            const QPoint at = start + QPoint(dx * i / n, dy * i / n);
            send(plot.canvas(), QEvent::MouseMove, at);
            const int moved = dx * i / n;
            const QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
            // One or two pixels move nothing; at three the lower bound moves one step against the
            // drag direction, down for a drag to the right.
            if (std::abs(moved) < 3) {
                QCOMPARE(x, x0);  // nothing before the third pixel
            } else if (std::abs(moved) == 3) {
                QCOMPARE(x.first, x0.first - std::copysign(step, moved));
            }
            // Every move keeps the visible span.
            QCOMPARE(x.second - x.first, x0.second - x0.first);
        }
        const QPair<double, double> beforeRelease = bounds(plot, QwtPlot::xBottom);
        send(plot.canvas(), QEvent::MouseButtonRelease, start + QPoint(dx, dy));
        const QPair<double, double> x = bounds(plot, QwtPlot::xBottom);

        // The signed change of the lower bound for dx pixels, from the map taken before the press;
        // it is negative for a drag to the right.
        const double shift = map.invTransform(0) - map.invTransform(dx);
        // Rounded away from zero to whole steps: a shift of minus 3100 with a step of 2000 gives
        // ceil(1.55) = 2 steps, that is minus 4000.
        const double expected = dx == 0 ? 0 : std::ceil(std::fabs(shift) / step) * std::copysign(step, shift);
        QVERIFY2(std::fabs((x.first - x0.first) - expected) < 1e-6,
                 qPrintable(QStringLiteral("moved %1, expected %2").arg(x.first - x0.first).arg(expected)));
        // Skipped only for drags of one or two pixels, such as the "2 px right" row, where the
        // moves applied nothing.
        if (std::abs(dx) % 3 == 0 || std::abs(dx) > 3) {
            // Whatever the moves did not apply is applied at release, and nothing more.
            const double atRelease = x.first - beforeRelease.first;
            QVERIFY(std::fabs(atRelease) <= step + 1e-6);
        }
        // The y axis never moves, not even for vertical or diagonal drags.
        QCOMPARE(bounds(plot, QwtPlot::yLeft), y0);
        // panned is emitted exactly when the drag has a horizontal part.
        QCOMPARE(panned.isEmpty(), dx == 0);
        QVERIFY(dx == 0 || (x.first < x0.first) == (dx > 0));
    }

    void stepSize_data()
    {
        QTest::addColumn<int>("ticks");  // 0: none, 1: majors only, 2: majors and minors
        QTest::addColumn<double>("step");
        QTest::newRow("minor ticks every 2000") << 2 << 2000.0;
        QTest::newRow("majors 10000 apart, no minors") << 1 << 2000.0;
        QTest::newRow("no ticks, 60000 wide") << 0 << 1200.0;
    }
    void stepSize()
    {
        QFETCH(int, ticks);
        QFETCH(double, step);
        PannerPlot plot;
        QList<double> ticksOf[QwtScaleDiv::NTickTypes];
        if (ticks >= 1) {
            // Seven majors 10000 apart; the minors run from 102000 to 158000 every 2000.
            for (double t = 100000; t <= 160000; t += 10000)
                ticksOf[QwtScaleDiv::MajorTick] << t;
        }
        if (ticks >= 2) {
            for (double t = 102000; t < 160000; t += 2000)
                ticksOf[QwtScaleDiv::MinorTick] << t;
        }
        plot.setAxisScaleDiv(QwtPlot::xBottom, QwtScaleDiv(100000, 160000, ticksOf));
        plot.replot();
        // A press and release at one point, which moves no axis, comes before the step is read, as
        // in dragMovesWholeSteps where the step is read after the press.
        send(plot.canvas(), QEvent::MouseButtonPress, QPoint(100, 100));
        send(plot.canvas(), QEvent::MouseButtonRelease, QPoint(100, 100));
        QCOMPARE(plot.panner->stepSize(), step);
    }

    // During a drag the canvas shows the plot itself, never a moved picture of it.
    void midDragCanvasIsAFreshReplot()
    {
        PannerPlot plot;
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        send(plot.canvas(), QEvent::MouseButtonPress, QPoint(300, 150));
        for (int x = 301; x <= 320; ++x)
            send(plot.canvas(), QEvent::MouseMove, QPoint(x, 150));
        // Pending paints are handled before the canvas is grabbed mid-drag.
        QCoreApplication::processEvents();
        const QImage during = plot.canvas()->grab().toImage();
        // No visible child widget may cover the canvas while dragging.
        for (QWidget *child : plot.canvas()->findChildren<QWidget *>())
            QVERIFY(!child->isVisible());
        PannerPlot fresh;
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        const QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
        // A second plot set to the same x range and replotted must match the mid-drag picture
        // pixel for pixel.
        fresh.setAxisScale(QwtPlot::xBottom, x.first, x.second);
        fresh.replot();
        QCoreApplication::processEvents();
        QCOMPARE(fresh.canvas()->grab().toImage(), during);
        // Ends the drag that was left open while comparing.
        send(plot.canvas(), QEvent::MouseButtonRelease, QPoint(320, 150));
    }

    void otherButtonsLeaveTheAxes_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("mode");
        QTest::newRow("right, horizontal zoom") << int(Qt::RightButton) << int(CCurvePlot::ZoomHorizontal);
        QTest::newRow("right, zoom on both axes") << int(Qt::RightButton) << int(CCurvePlot::ZoomBoth);
        QTest::newRow("middle, zoom on both axes") << int(Qt::MiddleButton) << int(CCurvePlot::ZoomBoth);
    }
    // One gesture, one action: only the left button pans, and no drag zooms. A
    // diagonal drag with another button leaves both axes and the following alone.
    void otherButtonsLeaveTheAxes()
    {
        QFETCH(int, button);
        QFETCH(int, mode);
        CCurvePlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // The zoom mode is set before the scales.
        plot.setZoomMode(mode);
        plot.setAxisScale(QwtPlot::yLeft, -10, 10);
        plot.replot();
        const QPair<double, double> x0 = bounds(plot, QwtPlot::xBottom);
        const QPair<double, double> y0 = bounds(plot, QwtPlot::yLeft);
        QSignalSpy panned(plot.panner(), &CustomPanner::panned);
        QSignalSpy zoomed(plot.magnifier(), &CustomMagnifier::zoomed);
        const auto b = Qt::MouseButton(button);
        const QPoint from(300, 150);
        // Unlike send, takes the acting and held buttons explicitly.
        auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton which, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), which, held, Qt::NoModifier);
            QApplication::sendEvent(plot.canvas(), &event);
        };
        // A 40 px diagonal drag with the fetched button.
        mouse(QEvent::MouseButtonPress, from, b, b);
        for (int i = 1; i <= 40; ++i)
            mouse(QEvent::MouseMove, from + QPoint(i, i), Qt::NoButton, b);
        mouse(QEvent::MouseButtonRelease, from + QPoint(40, 40), b, Qt::NoButton);
        QCOMPARE(bounds(plot, QwtPlot::xBottom), x0);
        QCOMPARE(bounds(plot, QwtPlot::yLeft), y0);
        QCOMPARE(panned.count(), 0);
        QCOMPARE(zoomed.count(), 0);
        // Such a drag also leaves the plot following time.
        QVERIFY(plot.followsTime());

        // The left button still pans.
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 40; ++i)
            mouse(QEvent::MouseMove, from + QPoint(i, i), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + QPoint(40, 40), Qt::LeftButton, Qt::NoButton);
        // The same diagonal drag with the left button moves x back but not y, and stops the
        // following.
        QVERIFY(bounds(plot, QwtPlot::xBottom).first < x0.first);
        QCOMPARE(bounds(plot, QwtPlot::yLeft), y0);
        QVERIFY(!plot.followsTime());
    }

    // One announcement per wheel step, after the axes have changed; the zoom mode picks
    // the axes.
    void magnifierZoomModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("xScaled");
        QTest::addColumn<bool>("yScaled");
        QTest::newRow("horizontal") << int(CCurvePlot::ZoomHorizontal) << true << false;
        QTest::newRow("vertical") << int(CCurvePlot::ZoomVertical) << false << true;
        QTest::newRow("both") << int(CCurvePlot::ZoomBoth) << true << true;
        // 7 is none of the modes, so the horizontal default applies.
        QTest::newRow("unknown value keeps horizontal") << 7 << true << false;
    }
    void magnifierZoomModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, xScaled);
        QFETCH(bool, yScaled);
        CCurvePlot plot;
        plot.resize(600, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setZoomMode(mode);
        plot.setAxisScale(QwtPlot::xBottom, 0, 60000);
        plot.setAxisScale(QwtPlot::yLeft, -10, 10);
        plot.replot();
        QVector<QPair<double, double>> seen;
        // The slot records the bounds of the axis that should change at the moment zoomed is
        // emitted.
        connect(plot.magnifier(), &CustomMagnifier::zoomed, this,
                [&](double) { seen.append(bounds(plot, xScaled ? QwtPlot::xBottom : QwtPlot::yLeft)); });
        QPair<double, double> x = bounds(plot, QwtPlot::xBottom);
        QPair<double, double> y = bounds(plot, QwtPlot::yLeft);
        for (int i = 0; i < 3; ++i) {
            // Each call must zoom in on the chosen axes and emit zoomed exactly once.
            wheel(plot.canvas(), -120);
            QCOMPARE(seen.size(), i + 1);
            const QPair<double, double> nx = bounds(plot, QwtPlot::xBottom);
            const QPair<double, double> ny = bounds(plot, QwtPlot::yLeft);
            QCOMPARE(nx.second - nx.first < x.second - x.first, xScaled);
            QCOMPARE(ny.second - ny.first < y.second - y.first, yScaled);
            // Equal to the bounds after the wheel event, which shows the emission came after the
            // rescale.
            QCOMPARE(seen.last(), xScaled ? nx : ny);  // announced after the rescale
            x = nx;
            y = ny;
        }
        // Zooming with the wheel stops the plot following time.
        QVERIFY(!plot.followsTime());
    }
};

QTEST_MAIN(TestPlotTools)
#include "tst_plottools.moc"
