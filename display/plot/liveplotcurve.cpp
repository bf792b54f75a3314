#include "display/plot/liveplotcurve.h"

#include "display/plot/curveseriesdata.h"
#include "display/plot/nonowningcurvedata.h"

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>

#include <QPainter>

#include <cmath>

namespace {

// The points of one pixel column, in drawing order: first, lowest and highest (in the
// order they came), last.
class ColumnReducer
{
public:
    ColumnReducer(QPolygonF &out)
        : m_out(out)
    {
    }

    void add(long long column, const QPointF &p, int index)
    {
        if (m_count > 0 && column != m_column)
            flush();
        if (m_count == 0) {
            m_column = column;
            m_first = m_low = m_high = m_last = p;
            m_lowIndex = m_highIndex = m_firstIndex = m_lastIndex = index;
        } else {
            m_last = p;
            m_lastIndex = index;
            if (p.y() < m_low.y()) {
                m_low = p;
                m_lowIndex = index;
            }
            if (p.y() > m_high.y()) {
                m_high = p;
                m_highIndex = index;
            }
        }
        ++m_count;
    }

    void flush()
    {
        if (m_count == 0)
            return;
        append(m_first);
        const bool lowFirst = m_lowIndex <= m_highIndex;
        const QPointF &a = lowFirst ? m_low : m_high;
        const QPointF &b = lowFirst ? m_high : m_low;
        const int ai = lowFirst ? m_lowIndex : m_highIndex;
        const int bi = lowFirst ? m_highIndex : m_lowIndex;
        if (ai != m_firstIndex && ai != m_lastIndex)
            append(a);
        if (bi != m_firstIndex && bi != m_lastIndex && bi != ai)
            append(b);
        if (m_lastIndex != m_firstIndex)
            append(m_last);
        m_count = 0;
    }

private:
    // A point on the one before it adds nothing to the picture.
    void append(const QPointF &p)
    {
        if (m_out.isEmpty() || m_out.constLast() != p)
            m_out.append(p);
    }

    QPolygonF &m_out;
    long long m_column = 0;
    int m_count = 0;
    QPointF m_first, m_low, m_high, m_last;
    int m_firstIndex = 0, m_lowIndex = 0, m_highIndex = 0, m_lastIndex = 0;
};

// Half away from zero, as std::round, without a library call per point. Values too far
// out to matter stay as they are; the clipper takes care of them.
inline double roundedPixel(double v)
{
    if (!(std::fabs(v) < 1e15))
        return v;
    return static_cast<double>(static_cast<long long>(v + std::copysign(0.5, v)));
}

// Every column left or right of the canvas is one column: nothing of it shows but the
// line into the canvas.
class LineReducer
{
public:
    LineReducer(const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect, bool round,
                QPolygonF &line)
        : m_xMap(xMap)
        , m_yMap(yMap)
        , m_left(std::floor(canvasRect.left()) - 1)
        , m_right(std::ceil(canvasRect.right()) + 1)
        , m_round(round)
        , m_reducer(line)
    {
    }

    void operator()(size_t i, const QPointF &p)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        double x = m_xMap.transform(p.x());
        double y = m_yMap.transform(p.y());
        double column;
        if (m_round) {
            x = roundedPixel(x);
            y = roundedPixel(y);
            column = qBound(m_left, x, m_right);
        } else {
            column = std::floor(qBound(m_left, x, m_right));
        }
        m_reducer.add(static_cast<long long>(column), QPointF(x, y), static_cast<int>(i));
    }

    void finish() { m_reducer.flush(); }

private:
    const QwtScaleMap &m_xMap;
    const QwtScaleMap &m_yMap;
    double m_left;
    double m_right;
    bool m_round;
    ColumnReducer m_reducer;
};

} // namespace

LivePlotCurve::LivePlotCurve(const QString &title)
    : QwtPlotCurve(title)
{
}

void LivePlotCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                              const QRectF &canvasRect, int from, int to) const
{
    if (from > to)
        return;
    const bool round = QwtPainter::roundingAlignment(painter);
    QPolygonF line;
    line.reserve(qMin(to - from + 1, 4 * static_cast<int>(canvasRect.width() + 4)));
    LineReducer reducer(xMap, yMap, canvasRect, round, line);
    const auto *adapter = dynamic_cast<const NonOwningCurveData *>(data());
    if (const CurveSeriesData *series = adapter ? adapter->series() : nullptr) {
        series->forEachSample(static_cast<size_t>(from), static_cast<size_t>(to),
                              [&reducer](size_t i, const QPointF &p) { reducer(i, p); });
    } else {
        const QwtSeriesData<QPointF> *points = data();
        for (int i = from; i <= to; ++i)
            reducer(static_cast<size_t>(i), points->sample(static_cast<size_t>(i)));
    }
    reducer.finish();

    // Values far outside the axis (an overload reading) would map to coordinates the
    // paint engine cannot handle.
    const double pw = qMax(1.0, painter->pen().widthF());
    line = QwtClipper::clipPolygonF(canvasRect.adjusted(-pw, -pw, pw, pw), line, false);
    // The reduced line is drawn in one call: cutting it into short pieces, as Qwt does
    // against an old raster engine's cost on long polylines, only adds calls here.
    painter->drawPolyline(line);
}
