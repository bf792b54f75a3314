#include "store/curvethinner.h"

#include <algorithm>

CurveThinner::CurveThinner(int maxPoints, qint64 spanFirstMs, qint64 spanLastMs)
    : m_maxPoints(maxPoints)
    , m_spanFirst(spanFirstMs)
    , m_spanLength(static_cast<double>(spanLastMs) - static_cast<double>(spanFirstMs) + 1.0)
{
    if (m_spanLength < 1.0)
        m_spanLength = 1.0;
}

void CurveThinner::add(qint64 timestampMs, double value)
{
    if (!m_any || timestampMs < m_firstTime) {
        m_firstTime = timestampMs;
        m_firstValue = value;
    }
    if (!m_any || timestampMs > m_lastTime) {
        m_lastTime = timestampMs;
        m_lastValue = value;
    }
    m_any = true;
    if (m_bucketed) {
        addToBucket(timestampMs, value);
        return;
    }
    m_raw.append(QPointF(static_cast<double>(timestampMs), value));
    if (m_maxPoints > 0 && m_raw.size() > m_maxPoints)
        switchToBuckets();
}

void CurveThinner::switchToBuckets()
{
    // Two points per bucket, plus the first and the last sample.
    m_buckets.resize(static_cast<size_t>(qMax(0, (m_maxPoints - 2) / 2)));
    m_bucketed = true;
    for (const QPointF &p : qAsConst(m_raw))
        addToBucket(static_cast<qint64>(p.x()), p.y());
    m_raw = QVector<QPointF>();
}

void CurveThinner::addToBucket(qint64 timestampMs, double value)
{
    if (m_buckets.empty())
        return;
    const double position = (static_cast<double>(timestampMs) - static_cast<double>(m_spanFirst)) / m_spanLength;
    const int count = static_cast<int>(m_buckets.size());
    const int index = qBound(0, static_cast<int>(position * count), count - 1);
    Bucket &b = m_buckets[static_cast<size_t>(index)];
    if (!b.used) {
        b = Bucket{timestampMs, value, timestampMs, value, true};
        return;
    }
    if (value < b.minValue || (value == b.minValue && timestampMs < b.minTime)) {
        b.minTime = timestampMs;
        b.minValue = value;
    }
    if (value > b.maxValue || (value == b.maxValue && timestampMs < b.maxTime)) {
        b.maxTime = timestampMs;
        b.maxValue = value;
    }
}

QVector<QPointF> CurveThinner::take()
{
    if (!m_bucketed) {
        QVector<QPointF> result = std::move(m_raw);
        std::stable_sort(result.begin(), result.end(),
                         [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
        return result;
    }
    QVector<QPointF> result;
    if (!m_any)
        return result;
    if (m_maxPoints == 1) {
        result.append(QPointF(static_cast<double>(m_firstTime), m_firstValue));
        return result;
    }
    result.reserve(m_maxPoints);
    result.append(QPointF(static_cast<double>(m_firstTime), m_firstValue));
    for (const Bucket &b : m_buckets) {
        if (!b.used)
            continue;
        const bool minFirst = b.minTime <= b.maxTime;
        const qint64 times[2] = {minFirst ? b.minTime : b.maxTime, minFirst ? b.maxTime : b.minTime};
        const double values[2] = {minFirst ? b.minValue : b.maxValue, minFirst ? b.maxValue : b.minValue};
        for (int i = 0; i < 2; ++i) {
            if (times[i] == m_firstTime || times[i] == m_lastTime)
                continue;
            if (static_cast<qint64>(result.constLast().x()) == times[i])
                continue;
            result.append(QPointF(static_cast<double>(times[i]), values[i]));
        }
    }
    if (m_lastTime != m_firstTime)
        result.append(QPointF(static_cast<double>(m_lastTime), m_lastValue));
    return result;
}
