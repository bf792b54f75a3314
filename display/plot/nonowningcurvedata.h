#pragma once

#include <qwt_series_data.h>

#include <QWeakPointer>

class CurveSeriesData;

// The data object a plot curve owns: it reads a CurveSeriesData it does not own, so
// deleting a curve never frees a series. A series held by a shared pointer is watched
// weakly: once it is released the curve is simply empty.
class NonOwningCurveData : public QwtSeriesData<QPointF>
{
public:
    explicit NonOwningCurveData(CurveSeriesData *series);
    ~NonOwningCurveData() override;

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    // The series behind the curve; null when there is none or it has been released.
    CurveSeriesData *series() const;

private:
    QWeakPointer<CurveSeriesData> m_watch;
    CurveSeriesData *m_series = nullptr;
    bool m_watched = false;
};
