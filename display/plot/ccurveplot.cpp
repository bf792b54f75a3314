/*
 * Time-series plot that either follows live data or shows stored history the user has panned or
 * zoomed to. Each curve is a LivePlotCurve reading a CurveSeriesData through NonOwningCurveData,
 * with an offset kept in m_curveOffsets that is passed to loadRange. followTime moves the x axis
 * to each new data time, and a single-shot refresh timer then reloads every visible curve for the
 * visible range plus five seconds at each end. A repeating axis-check timer catches axis changes
 * made elsewhere, schedules the same reload and reports y-axis changes. Panning or zooming
 * switches to user mode until resumeRealTime or clearCurves restores auto scroll and y scaling.
 */
#include "display/plot/ccurveplot.h"

#include "display/plot/curveseriesdata.h"
#include "display/plot/curvetracker.h"
#include "display/plot/custommagnifier.h"
#include "display/plot/custompanner.h"
#include "display/plot/liveplotcurve.h"
#include "display/plot/nonowningcurvedata.h"
#include "store/storeclock.h"

#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_painter.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>

#include <QTimer>

#include <cmath>

namespace {

// Set by the first plot resized while its first window was open; shared by all plots
// so that every graph window shows the same time scale.
int sharedInitialPlotWidth = 0;

// Delay of the single-shot refresh and period of the repeating axis check.
constexpr int refreshDelayMs = 100;
// Data is loaded this far beyond each end of the visible x range.
constexpr qint64 loadMarginMs = 5000;
constexpr int maxPointsPerCurve = 10000;
// Readings equal to this value are left out of y auto-scaling.
constexpr double overloadReading = 9.9e37;
constexpr double maxSpanMs = 36000000;  // 10 hours

qint64 truncatedMs(double ms)
{
    // Only values well inside qint64's range are cast, since converting an out-of-range double is
    // undefined behaviour. NaN, infinity and, for example, 1.5e19 all give 0.
    return std::isfinite(ms) && std::fabs(ms) < 9.0e18 ? static_cast<qint64>(ms) : 0;
}

CurveSeriesData *seriesOf(const QwtPlotCurve *curve)
{
    const auto *adapter = dynamic_cast<const NonOwningCurveData *>(curve->data());
    // Null for a curve whose data is not a NonOwningCurveData; callers then skip that curve.
    return adapter ? adapter->series() : nullptr;
}

} // namespace

CCurvePlot::CCurvePlot(QWidget *parent)
    : QwtPlot(parent)
{
    initPlot();
}

CCurvePlot::~CCurvePlot()
{
    delete m_tracker;
    delete m_magnifier;
    delete m_refreshTimer;
    m_axisCheckTimer->stop();
    delete m_axisCheckTimer;
    for (QwtPlotCurve *curve : qAsConst(m_curves)) {
        curve->detach();
        delete curve;
    }
    m_curves.clear();
    m_grid->detach();
    delete m_grid;
}

int CCurvePlot::initialPlotWidth()
{
    return sharedInitialPlotWidth;
}

void CCurvePlot::initPlot()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *canvas = new QwtPlotCanvas;
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    canvas->setPalette(QPalette(Qt::white));
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, false);
    canvas->setAttribute(Qt::WA_PaintOnScreen, false);
    setCanvas(canvas);
    QwtPainter::setPolylineSplitting(true);
    setAutoReplot(false);

    m_panner = new CustomPanner(canvas);
    m_panner->setSnapToSteps(true);
    connect(m_panner, &CustomPanner::panned, this, &CCurvePlot::onPanned);

    m_magnifier = new CustomMagnifier(canvas);
    // The magnifier acts on the x axis alone until setZoomMode changes it.
    m_magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    connect(m_magnifier, &CustomMagnifier::zoomed, this, &CCurvePlot::onMagnifierZoomed);

    // Backbone, ticks and labels are switched off on every axis. The x axis then gets a new date
    // scale draw, which replaces the one changed here.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        axisWidget(axis)->setMargin(0);
        QwtScaleDraw *draw = axisScaleDraw(axis);
        draw->enableComponent(QwtAbstractScaleDraw::Backbone, false);
        draw->enableComponent(QwtAbstractScaleDraw::Ticks, false);
        draw->enableComponent(QwtAbstractScaleDraw::Labels, false);
    }
    plotLayout()->setAlignCanvasToScales(true);

    m_grid = new QwtPlotGrid;
    m_grid->enableX(true);
    m_grid->enableY(true);
    m_grid->setMajorPen(QColor(100, 100, 100), 1.0, Qt::SolidLine);
    m_grid->attach(this);

    m_dateScaleDraw = new QwtDateScaleDraw(Qt::LocalTime);
    const QString format = QStringLiteral("yyyy/MM/dd\nhh:mm:ss");
    for (QwtDate::IntervalType type : {QwtDate::Millisecond, QwtDate::Second, QwtDate::Minute, QwtDate::Hour})
        m_dateScaleDraw->setDateFormat(type, format);
    setAxisScaleDraw(QwtPlot::xBottom, m_dateScaleDraw);
    setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignHCenter | Qt::AlignBottom);
    auto *engine = new QwtLinearScaleEngine(10);
    engine->setAttribute(QwtScaleEngine::Floating, true);
    setAxisScaleEngine(QwtPlot::xBottom, engine);
    QFont xFont = axisFont(QwtPlot::xBottom);
    xFont.setPointSize(6);
    setAxisFont(QwtPlot::xBottom, xFont);

    m_tracker = new CurveTracker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOn,
                                 canvas);
    m_tracker->setStateMachine(new QwtPickerTrackerMachine);
    m_tracker->setRubberBandPen(QPen(QBrush(Qt::gray), 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    m_tracker->setTrackerPen(QPen(Qt::black));
    m_tracker->setTrackerMode(QwtPicker::AlwaysOn);

    // A direct connection gives the tracker the new curve list before addCurve or clearCurves
    // returns.
    connect(this, &CCurvePlot::curvesUpdated, this, [this] { m_tracker->setCurves(m_curves); }, Qt::DirectConnection);

    // Neither timer has a parent; the destructor deletes both.
    m_refreshTimer = new QTimer;
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &CCurvePlot::updateVisibleData);
    m_axisCheckTimer = new QTimer;
    m_axisCheckTimer->setInterval(refreshDelayMs);
    connect(m_axisCheckTimer, &QTimer::timeout, this, &CCurvePlot::checkAxisRangeChange);
    m_axisCheckTimer->start();

    setMinimumSize(100, 100);
    // Baseline for checkAxisRangeChange, taken before the first followTime sets the window.
    m_lastXAxisRange = xRange();
    // This first call fixes the first window, starting at the current clock time.
    onNewDataTime(StoreClock::nowMs());
}

QPair<double, double> CCurvePlot::xRange() const
{
    // Axis changes reach the scale division at the next replot; take them now.
    const_cast<CCurvePlot *>(this)->updateAxes();
    const QwtScaleDiv &div = axisScaleDiv(QwtPlot::xBottom);
    return {div.lowerBound(), div.upperBound()};
}

QwtPlotCurve *CCurvePlot::addCurve(CurveSeriesData *series, const QColor &color, const QString &title)
{
    auto *curve = new LivePlotCurve(title);
    curve->setPen(color, 1.0, Qt::SolidLine);
    curve->setData(new NonOwningCurveData(series));
    curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->attach(this);
    m_curves.append(curve);
    // New curves start with offset 0. setCurveOffset ignores any curve missing from this map.
    m_curveOffsets.insert(curve, 0.0);
    emit curvesUpdated();
    return curve;
}

void CCurvePlot::clearCurves()
{
    // The pending refresh is stopped so it cannot fire while the curves are being deleted.
    m_refreshTimer->stop();
    m_curveOffsets.clear();
    for (QwtPlotCurve *curve : qAsConst(m_curves)) {
        curve->hide();
        curve->detach();
        delete curve;
    }
    m_curves.clear();
    m_xMovedByUser = false;
    m_yMovedByUser = false;
    m_autoScroll = true;
    m_autoScaleY = true;
    const double now = static_cast<double>(StoreClock::nowMs());
    // Placeholder axes: the last minute up to now, and -10 to 10. The first window is set again by
    // the next followTime, since resetFollowState clears it.
    setAxisScale(QwtPlot::xBottom, now - 60000, now);
    setAxisScale(QwtPlot::yLeft, -10, 10);
    resetFollowState();
    m_lastXAxisRange = xRange();
    emit curvesUpdated();
    replot();
}

void CCurvePlot::setCurveOffset(QwtPlotCurve *curve, double offset)
{
    auto it = m_curveOffsets.find(curve);
    if (it == m_curveOffsets.end())
        return;
    it.value() = offset;
    // Also during a run: readings may not come (a trigger not yet met, a lost instrument).
    m_refreshTimer->start(refreshDelayMs);
}

bool CCurvePlot::refreshPending() const
{
    return m_refreshTimer->isActive();
}

double CCurvePlot::curveOffset(QwtPlotCurve *curve) const
{
    return m_curveOffsets.value(curve, 0.0);
}

void CCurvePlot::onNewDataTime(qint64 ms)
{
    // Ignored while followTime is already running, so a call made from inside it does nothing.
    if (!m_updating)
        followTime(ms);
}

// Example with window length 60000: data at t=1000 fixes the axis at 1000..61000. It stays there
// while times stay below 61000; after that, the axis shows the 60000 ms ending at each new time.
void CCurvePlot::followTime(qint64 ms)
{
    m_updating = true;
    if (m_autoScroll && !m_xMovedByUser) {
        const double t = static_cast<double>(ms);
        if (!m_hasFirstWindow) {
            m_firstWindowStart = ms;
            m_firstWindowEnd = ms + m_windowLength;
            m_hasFirstWindow = true;
            setAxisScale(QwtPlot::xBottom, t, static_cast<double>(m_firstWindowEnd));
        } else if (!m_firstWindowPassed && ms < m_firstWindowEnd) {
            setAxisScale(QwtPlot::xBottom, static_cast<double>(m_firstWindowStart),
                         static_cast<double>(m_firstWindowEnd));
        } else {
            m_firstWindowPassed = true;
            setAxisScale(QwtPlot::xBottom, t - static_cast<double>(m_windowLength), t);
        }
    }
    if (m_autoScaleY && !m_yMovedByUser)
        autoScaleYAxis();
    m_updating = false;
    // Every call schedules a reload of the visible data 100 ms later, restarting the timer if it
    // is running.
    m_refreshTimer->start(refreshDelayMs);
}

void CCurvePlot::resumeRealTime()
{
    m_xMovedByUser = false;
    m_yMovedByUser = false;
    m_autoScroll = true;
    m_autoScaleY = true;
    if (!m_updating)
        followTime(StoreClock::nowMs());
    autoScaleYAxis();
    replot();
}

void CCurvePlot::setZoomMode(int mode)
{
    switch (mode) {
    case ZoomHorizontal:
        m_magnifier->setAxisEnabled(QwtPlot::xBottom, true);
        m_magnifier->setAxisEnabled(QwtPlot::yLeft, false);
        break;
    case ZoomVertical:
        m_magnifier->setAxisEnabled(QwtPlot::xBottom, false);
        m_magnifier->setAxisEnabled(QwtPlot::yLeft, true);
        break;
    case ZoomBoth:
        m_magnifier->setAxisEnabled(QwtPlot::xBottom, true);
        m_magnifier->setAxisEnabled(QwtPlot::yLeft, true);
        break;
    // Any other mode value leaves the magnifier as it was.
    default:
        break;
    }
}

void CCurvePlot::setAutoScroll(bool on)
{
    m_autoScroll = on;
    if (on) {
        m_xMovedByUser = false;
        // Turning auto scroll on reloads at once, unless followTime is running.
        if (!m_updating)
            refreshVisibleData();
    }
}

void CCurvePlot::setAutoScaleY(bool on)
{
    m_autoScaleY = on;
    if (on) {
        m_yMovedByUser = false;
        autoScaleYAxis();
        replot();
    }
}

void CCurvePlot::resetFollowState()
{
    m_hasFirstWindow = false;
    m_firstWindowStart = 0;
    m_windowLength = 60000;
    m_firstWindowEnd = 0;
    m_firstWindowPassed = false;
}

void CCurvePlot::autoScaleYAxis()
{
    // Returns without touching the axis in user mode, when auto scaling is off, or when there are
    // no curves.
    if (m_yMovedByUser || !m_autoScaleY || m_curves.isEmpty())
        return;
    // Hidden curves count too. Overload readings and non-finite values would leave no
    // usable range for the others.
    bool any = false;
    double low = 0;
    double high = 0;
    for (const QwtPlotCurve *curve : qAsConst(m_curves)) {
        const CurveSeriesData *series = seriesOf(curve);
        if (!series)
            continue;
        const size_t n = series->size();
        for (size_t i = 0; i < n; ++i) {
            const double y = series->sample(i).y();
            if (y == overloadReading || !std::isfinite(y))
                continue;
            if (!any) {
                low = high = y;
                any = true;
            } else {
                low = qMin(low, y);
                high = qMax(high, y);
            }
        }
    }
    // With no usable sample, the axis falls back to 0..1.
    if (!any) {
        setAxisScale(QwtPlot::yLeft, 0, 1);
        return;
    }
    const double range = high - low;
    // A flat series, for example every sample 3.0, gets a fixed margin of almost 1 on each side,
    // because the 80% rule would give no margin at all.
    if (qFuzzyCompare(range + 1.0, 1.0)) {
        const double margin = 0.9999999999999998;
        setAxisScale(QwtPlot::yLeft, low - margin, high + margin);
        return;
    }
    // Data fill 80% of the axis. Example: samples 2..6 give range 4 and margin (5 - 4) / 2 = 0.5,
    // so the axis is 1.5..6.5.
    const double margin = (range / 0.8 - range) / 2;
    setAxisScale(QwtPlot::yLeft, low - margin, high + margin);
}

void CCurvePlot::refreshVisibleData()
{
    const QPair<double, double> x = xRange();
    // Example: an axis of 10000.7..70000.2 loads 5000..75000.
    const qint64 start = truncatedMs(x.first) - loadMarginMs;
    const qint64 end = truncatedMs(x.second) + loadMarginMs;
    bool loaded = false;
    for (QwtPlotCurve *curve : qAsConst(m_curves)) {
        // Hidden curves keep their old samples and are not reloaded.
        if (!curve->isVisible())
            continue;
        CurveSeriesData *series = seriesOf(curve);
        if (!series)
            continue;
        series->loadRange(start, end, maxPointsPerCurve, m_curveOffsets.value(curve, 0.0));
        loaded = true;
    }
    if (loaded)
        replot();
}

void CCurvePlot::updateVisibleData()
{
    if (!m_updating)
        refreshVisibleData();
}

void CCurvePlot::checkAxisRangeChange()
{
    // With no curves there is no check, so yAxisRangeChanged is not emitted either.
    if (m_curves.isEmpty())
        return;
    const QPair<double, double> x = xRange();
    // Changes of 1 ms or less on x are ignored. y is compared to within 1e-6 and reported through
    // yAxisRangeChanged.
    if (std::fabs(x.first - m_lastXAxisRange.first) > 1 || std::fabs(x.second - m_lastXAxisRange.second) > 1) {
        m_lastXAxisRange = x;
        m_refreshTimer->start(refreshDelayMs);
    }
    const QwtScaleDiv &yDiv = axisScaleDiv(QwtPlot::yLeft);
    const QPair<double, double> y(yDiv.lowerBound(), yDiv.upperBound());
    if (std::fabs(y.first - m_lastYAxisRange.first) > 1e-6 || std::fabs(y.second - m_lastYAxisRange.second) > 1e-6) {
        m_lastYAxisRange = y;
        emit yAxisRangeChanged(y.first, y.second);
    }
}

void CCurvePlot::enterUserMode()
{
    // Both axes leave auto mode until resumeRealTime, clearCurves or the setters turn it back on.
    m_xMovedByUser = true;
    m_yMovedByUser = true;
    m_autoScroll = false;
    m_autoScaleY = false;
}

void CCurvePlot::onPanned()
{
    enterUserMode();
    m_refreshTimer->start(refreshDelayMs);
}

void CCurvePlot::onMagnifierZoomed(double)
{
    enterUserMode();
    const QPair<double, double> x = xRange();
    // A zoom out wider than maxSpanMs is cut back to maxSpanMs about its centre. m_lastXAxisRange
    // is set to match, so the axis check does not see it as a new change.
    if (x.second - x.first > maxSpanMs) {
        const double centre = (x.first + x.second) / 2;
        m_lastXAxisRange = {centre - maxSpanMs / 2, centre + maxSpanMs / 2};
        setAxisScale(QwtPlot::xBottom, m_lastXAxisRange.first, m_lastXAxisRange.second);
    }
    m_refreshTimer->start(refreshDelayMs);
}

void CCurvePlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    // This applies only during the first window and before the user moved x. The first plot to get
    // here sets the shared width, and each plot's window length then scales with its own width.
    // Example: shared width 600 and this plot 900 wide gives 90000 ms.
    if (m_hasFirstWindow && !m_firstWindowPassed && m_autoScroll && !m_xMovedByUser) {
        if (sharedInitialPlotWidth == 0)
            sharedInitialPlotWidth = width();
        if (sharedInitialPlotWidth > 0) {
            m_windowLength = static_cast<qint64>(width()) * 60000 / sharedInitialPlotWidth;
            m_firstWindowEnd = m_firstWindowStart + m_windowLength;
            setAxisScale(QwtPlot::xBottom, static_cast<double>(m_firstWindowStart),
                         static_cast<double>(m_firstWindowEnd));
            if (!m_updating)
                refreshVisibleData();
        }
    }
    // About one major x tick per 90 pixels, for example 5 ticks for a plot 450 wide.
    setAxisMaxMajor(QwtPlot::xBottom, width() / 90);
    replot();
}

void CCurvePlot::showEvent(QShowEvent *event)
{
    QwtPlot::showEvent(event);
    // Loads the visible range on showing, unless followTime is running.
    if (!m_updating)
        refreshVisibleData();
}
