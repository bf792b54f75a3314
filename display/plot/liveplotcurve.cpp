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
        m_out.append(m_first);
        const bool lowFirst = m_lowIndex <= m_highIndex;
        const QPointF &a = lowFirst ? m_low : m_high;
        const QPointF &b = lowFirst ? m_high : m_low;
        const int ai = lowFirst ? m_lowIndex : m_highIndex;
        const int bi = lowFirst ? m_highIndex : m_lowIndex;
        if (ai != m_firstIndex && ai != m_lastIndex)
            m_out.append(a);
        if (bi != m_firstIndex && bi != m_lastIndex && bi != ai)
            m_out.append(b);
        if (m_lastIndex != m_firstIndex)
            m_out.append(m_last);
        m_count = 0;
    }

private:
    QPolygonF &m_out;
    long long m_column = 0;
    int m_count = 0;
    QPointF m_first, m_low, m_high, m_last;
    int m_firstIndex = 0, m_lowIndex = 0, m_highIndex = 0, m_lastIndex = 0;
};

template <typename Data>
void reduceLine(const Data &data, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                int from, int to, bool round, QPolygonF &line)
{
    // Every column left or right of the canvas is one column: nothing of it shows but
    // the line into the canvas.
    const double left = std::floor(canvasRect.left()) - 1;
    const double right = std::ceil(canvasRect.right()) + 1;
    ColumnReducer reducer(line);
    for (int i = from; i <= to; ++i) {
        const QPointF p = data.sample(static_cast<size_t>(i));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        double x = xMap.transform(p.x());
        double y = yMap.transform(p.y());
        if (round) {
            x = std::round(x);
            y = std::round(y);
        }
        const double column = std::floor(qBound(left, x, right));
        reducer.add(static_cast<long long>(column), QPointF(x, y), i);
    }
    reducer.flush();
}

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
    const auto *adapter = dynamic_cast<const NonOwningCurveData *>(data());
    if (const CurveSeriesData *series = adapter ? adapter->series() : nullptr)
        reduceLine(*series, xMap, yMap, canvasRect, from, to, round, line);
    else
        reduceLine(*data(), xMap, yMap, canvasRect, from, to, round, line);

    // Values far outside the axis (an overload reading) would map to coordinates the
    // paint engine cannot handle.
    const double pw = qMax(1.0, painter->pen().widthF());
    line = QwtClipper::clipPolygonF(canvasRect.adjusted(-pw, -pw, pw, pw), line, false);
    QwtPainter::drawPolyline(painter, line);
}
