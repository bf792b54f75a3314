/*
 * Finds the sample nearest the cursor in whole screen pixels across the tracked curves, and builds
 * the tracker label from it. seriesOf reaches the CurveSeriesData behind a curve, either directly
 * or through the NonOwningCurveData adapter, so the search can use its time order and readings
 * without the offset. Data of any other kind falls back to QwtPlotCurve::sample. nearestSample
 * serves both nearestCurve, with a wide radius, and trackerTextF, with a 10-pixel one. It compares
 * integer squared pixel distances, walking outward from the cursor's time for ordered series and
 * scanning every sample otherwise.
 */
#include "display/plot/curvetracker.h"

#include "display/plot/curveseriesdata.h"
#include "display/plot/nonowningcurvedata.h"
#include "instrument/sharedstate.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QDateTime>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Null when the curve's data is neither the adapter nor a CurveSeriesData.
const CurveSeriesData *seriesOf(const QwtPlotCurve *curve)
{
    const QwtSeriesData<QPointF> *data = curve->data();
    if (const auto *adapter = dynamic_cast<const NonOwningCurveData *>(data))
        return adapter->series();
    return dynamic_cast<const CurveSeriesData *>(data);
}

// Pixel coordinate truncated to int; false for a value no pixel can hold.
bool toPixel(double value, int *pixel)
{
    // Written as a negation so that NaN, for which both comparisons are false, is rejected too; a
    // value of 2.5e9, for example, also fails.
    if (!(value > INT_MIN + 1.0 && value < INT_MAX - 1.0))
        return false;
    *pixel = static_cast<int>(value);
    return true;
}

// The cursor sits on a whole pixel, which comes back from the scale maps a hair off
// (at 1.7e12 ms a double has about 1e-4 ms to spare): round, so it stays that pixel.
bool cursorPixel(double value, int *pixel)
{
    // For example, 412.9999 rounds to 413, where plain truncation would give 412.
    return toPixel(std::round(value), pixel);
}

} // namespace

CurveTracker::CurveTracker(int xAxis, int yAxis, RubberBand rubberBand, DisplayMode trackerMode, QWidget *canvas)
    : QwtPlotPicker(xAxis, yAxis, rubberBand, trackerMode, canvas)
{
}

void CurveTracker::setCurves(const QList<QwtPlotCurve *> &curves)
{
    m_trackedCurves = curves;
}

QPointF CurveTracker::displaySample(QwtPlotCurve *curve, int index)
{
    if (!curve || index < 0 || static_cast<size_t>(index) >= curve->dataSize())
        return QPointF(0, 0);
    if (const CurveSeriesData *series = seriesOf(curve)) {
        if (static_cast<size_t>(index) < series->size())
            return series->sample(static_cast<size_t>(index));
    }
    return curve->sample(index);
}

QPointF CurveTracker::rawSample(QwtPlotCurve *curve, int index)
{
    if (!curve || index < 0 || static_cast<size_t>(index) >= curve->dataSize())
        return QPointF(0, 0);
    if (const CurveSeriesData *series = seriesOf(curve)) {
        if (static_cast<size_t>(index) < series->size())
            return QPointF(series->sample(static_cast<size_t>(index)).x(), series->rawValue(index));
    }
    return curve->sample(index);
}

QwtPlotCurve *CurveTracker::nearestSample(const QPointF &pos, double *distance, int *index, double within) const
{
    *distance = 1000000;
    *index = -1;
    const QwtPlot *p = plot();
    if (!p)
        return nullptr;
    const QwtScaleMap xMap = p->canvasMap(xAxis());
    const QwtScaleMap yMap = p->canvasMap(yAxis());
    int cx = 0;
    int cy = 0;
    if (!cursorPixel(xMap.transform(pos.x()), &cx) || !cursorPixel(yMap.transform(pos.y()), &cy))
        return nullptr;

    QwtPlotCurve *best = nullptr;
    // Only samples strictly nearer than within count: for within 10 the limit is 100, so a sample
    // at dx 6, dy 8 (squared 100) is not taken.
    qint64 bestSquared = static_cast<qint64>(within * within);
    for (QwtPlotCurve *curve : m_trackedCurves) {
        // A curve on another plot is skipped because its pixels would come from a different canvas
        // map.
        if (!curve || !curve->isVisible() || curve->plot() != p)
            continue;
        const CurveSeriesData *series = seriesOf(curve);
        const size_t n = curve->dataSize();
        // Squared distance of sample i, or -1 when it has no pixel; sets *dxSquared.
        auto squaredDistance = [&](size_t i, qint64 *dxSquared) -> qint64 {
            // series->sample includes the offset, so distances are measured to the point as drawn.
            const QPointF s = series && i < series->size() ? series->sample(i) : curve->sample(i);
            int px = 0;
            int py = 0;
            if (!toPixel(xMap.transform(s.x()), &px)) {
                *dxSquared = std::numeric_limits<qint64>::max();
                return -1;
            }
            const qint64 dx = px - cx;
            *dxSquared = dx * dx;
            // When dx alone is no nearer than the best, the y pixel is not needed; dxSquared still
            // tells the walk whether to go on.
            if (*dxSquared >= bestSquared || !toPixel(yMap.transform(s.y()), &py))
                return -1;
            const qint64 dy = py - cy;
            return *dxSquared + dy * dy;
        };
        auto consider = [&](size_t i, qint64 squared) {
            // Strictly nearer wins; within a curve the earlier sample on a tie, as a scan
            // from the first sample would find.
            if (squared < 0)
                return;
            if (squared < bestSquared || (best == curve && squared == bestSquared && int(i) < *index)) {
                bestSquared = squared;
                best = curve;
                *index = static_cast<int>(i);
            }
        };
        // Only used when the curve draws exactly the series' points and their x values never
        // decrease, so that the binary search below holds.
        if (series && series->displayInTimeOrder() && n == series->size() && n > 0) {
            // In time order: start at the cursor's time and walk outwards while a sample
            // could still be nearer on x alone.
            size_t low = 0;
            size_t high = n;
            while (low < high) {
                const size_t mid = low + (high - low) / 2;
                // low ends as the first sample at or after the cursor's time, or n when there is
                // none.
                if (series->sample(mid).x() < pos.x())
                    low = mid + 1;
                else
                    high = mid;
            }
            for (size_t i = low; i < n; ++i) {
                qint64 dxSquared = 0;
                consider(i, squaredDistance(i, &dxSquared));
                // The walk uses >, not >=, so a sample whose dx ties the best is still considered
                // under the tie rule.
                if (dxSquared > bestSquared)
                    break;
            }
            // i-- > 0 runs from low - 1 down to 0 without wrapping the unsigned index.
            for (size_t i = low; i-- > 0;) {
                qint64 dxSquared = 0;
                consider(i, squaredDistance(i, &dxSquared));
                if (dxSquared > bestSquared)
                    break;
            }
            continue;
        }
        // Unordered or foreign data: every sample is tried.
        for (size_t i = 0; i < n; ++i) {
            qint64 dxSquared = 0;
            consider(i, squaredDistance(i, &dxSquared));
        }
    }
    if (best)
        *distance = std::sqrt(static_cast<double>(bestSquared));
    return best;
}

QwtPlotItem *CurveTracker::nearestCurve(const QPointF &pos, double *distance) const
{
    int index = -1;
    // A radius of 1000000 pixels lets almost any sample on the canvas qualify.
    return nearestSample(pos, distance, &index, 1000000);
}

QwtText CurveTracker::trackerTextF(const QPointF &pos) const
{
    double distance = 0;
    int index = -1;
    // Only a sample closer than 10 pixels is shown, so none farther is looked for.
    QwtPlotCurve *curve = nearestSample(pos, &distance, &index, 10);
    if (!curve || distance >= 10)
        return QwtText();

    const QString title = curve->title().text();
    const QColor color = curve->pen().color();
    // The sample the cursor is over, as read.
    const QPointF sample = rawSample(curve, index);
    // Times at or beyond 9.0e18, and NaN, are shown as epoch 0 instead of overflowing the cast.
    const qint64 ms = std::fabs(sample.x()) < 9.0e18 ? static_cast<qint64>(sample.x()) : 0;
    const QString time = QDateTime::fromMSecsSinceEpoch(ms)
                             .toString(QStringLiteral(" yyyy:MM:dd HH:mm:ss "));
    // The title is read as a channel number; a non-numeric title gives 0, and a channel with no
    // entry gets an empty unit.
    const auto unit = scanChannelUnits.constFind(title.toInt());
    QwtText text(QStringLiteral("\n%1\n%2\n%3 %4\n")
                     .arg(title, time, QString::number(sample.y(), 'f', 5),
                          unit == scanChannelUnits.constEnd() ? QString() : unit.value()));
    QFont font = text.font();
    font.setPointSize(10);
    text.setFont(font);
    text.setColor(color);
    text.setBackgroundBrush(QBrush(Qt::black));
    text.setBorderPen(QPen(QBrush(Qt::gray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    text.setBorderRadius(3);
    return text;
}
