#pragma once

#include <QPointF>
#include <QVector>

#include <vector>

// Thins a range read to a point budget in one pass: the span is cut into buckets of
// equal time and each bucket keeps its smallest and its largest sample, so a spike
// never vanishes, plus the very first and last samples. Samples may arrive in any
// order (tables and files are read one after the other); memory stays within the
// budget. A read that fits the budget is returned whole.
class CurveThinner
{
public:
    // maxPoints <= 0 keeps every sample. [spanFirstMs, spanLastMs] must hold every
    // sample that will be added.
    CurveThinner(int maxPoints, qint64 spanFirstMs, qint64 spanLastMs);

    void add(qint64 timestampMs, double value);
    // The kept samples, ascending by time.
    QVector<QPointF> take();

private:
    struct Bucket
    {
        qint64 minTime = 0;
        double minValue = 0;
        qint64 maxTime = 0;
        double maxValue = 0;
        bool used = false;
    };
    void addToBucket(qint64 timestampMs, double value);
    void switchToBuckets();

    int m_maxPoints;
    qint64 m_spanFirst;
    double m_spanLength;
    QVector<QPointF> m_raw;
    std::vector<Bucket> m_buckets;
    bool m_bucketed = false;
    bool m_any = false;
    qint64 m_firstTime = 0;
    double m_firstValue = 0;
    qint64 m_lastTime = 0;
    double m_lastValue = 0;
};
