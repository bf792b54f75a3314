/*
 * Answers a plot curve's questions for size, samples and bounds from a CurveSeriesData. Each call
 * checks whether a weakly watched series has been released, and the curve reads as empty when
 * there is no series.
 */
#include "display/plot/nonowningcurvedata.h"

#include "display/plot/curveseriesdata.h"

NonOwningCurveData::NonOwningCurveData(CurveSeriesData *series)
    : m_series(series)
{
    // A series outside any shared pointer is trusted to outlive the curve.
    if (series) {
        // A null result means no shared pointer holds the series, so it is not watched.
        m_watch = series->sharedFromThis();
        m_watched = !m_watch.isNull();
    }
}

NonOwningCurveData::~NonOwningCurveData() = default;

CurveSeriesData *NonOwningCurveData::series() const
{
    if (m_watched && m_watch.isNull())
        return nullptr;
    return m_series;
}

size_t NonOwningCurveData::size() const
{
    const CurveSeriesData *s = series();
    return s ? s->size() : 0;
}

QPointF NonOwningCurveData::sample(size_t i) const
{
    const CurveSeriesData *s = series();
    return s ? s->sample(i) : QPointF(0, 0);
}

QRectF NonOwningCurveData::boundingRect() const
{
    const CurveSeriesData *s = series();
    return s ? s->boundingRect() : QRectF(0, 0, 0, 0);
}
