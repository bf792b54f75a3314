/*
 * Keeps samples raw until there are more than maxPoints of them, then moves them once into the
 * time buckets and from then on keeps only each bucket's extremes, with the first and last samples
 * tracked apart. take and takeTags both read through collect, so they list the same samples in the
 * same order.
 */
#include "store/curvethinner.h"

#include <algorithm>

CurveThinner::CurveThinner(int maxPoints, qint64 spanFirstMs, qint64 spanLastMs, int expectedCount)
    : m_maxPoints(maxPoints)
    , m_spanFirst(spanFirstMs)
    , m_spanLength(static_cast<double>(spanLastMs) - static_cast<double>(spanFirstMs) + 1.0)
{
    if (m_spanLength < 1.0)
        m_spanLength = 1.0;
    if (m_maxPoints > 0 && expectedCount > m_maxPoints)
        switchToBuckets();
}

void CurveThinner::addRaw(qint64 time, double value, quint32 tag)
{
    m_raw.push_back(Sample{time, value, tag});
    if (m_maxPoints > 0 && m_raw.size() > static_cast<size_t>(m_maxPoints))
        switchToBuckets();
}

void CurveThinner::switchToBuckets()
{
    // Two points per bucket, plus the first and the last sample.
    m_buckets.resize(static_cast<size_t>(qMax(0, (m_maxPoints - 2) / 2)));
    // With 4 buckets over 1000 ms this is 0.004, so a sample 600 ms after spanFirst lands in
    // bucket 2.
    m_bucketsPerMs = static_cast<double>(m_buckets.size()) / m_spanLength;
    m_bucketed = true;
    for (const Sample &s : m_raw)
        addToBucket(s.time, s.value, s.tag);
    // Assigning a fresh vector releases the raw storage, which clear() would keep.
    m_raw = std::vector<Sample>();
}

template<typename Out>
void CurveThinner::collect(Out out)
{
    if (!m_bucketed) {
        std::stable_sort(m_raw.begin(), m_raw.end(), [](const Sample &a, const Sample &b) { return a.time < b.time; });
        for (const Sample &s : m_raw)
            out(s);
        m_raw = std::vector<Sample>();
        return;
    }
    if (!m_any)
        return;
    out(m_first);
    // With a budget of one point, only the first sample is returned.
    if (m_maxPoints == 1)
        return;
    qint64 taken = m_first.time;
    for (const Bucket &b : m_buckets) {
        if (!b.used)
            continue;
        // Each bucket's two samples are emitted in time order, and the buckets themselves run in
        // time order, so the output ascends.
        const bool lowFirst = b.low.time <= b.high.time;
        for (const Sample *s : {lowFirst ? &b.low : &b.high, lowFirst ? &b.high : &b.low}) {
            // No time twice, and the ends are added on their own.
            if (s->time == m_first.time || s->time == m_last.time || s->time == taken)
                continue;
            out(*s);
            taken = s->time;
        }
    }
    if (m_last.time != m_first.time)
        out(m_last);
}

QVector<QPointF> CurveThinner::take()
{
    QVector<QPointF> result;
    result.reserve(m_bucketed ? m_maxPoints : static_cast<int>(m_raw.size()));
    collect([&result](const Sample &s) { result.append(QPointF(static_cast<double>(s.time), s.value)); });
    return result;
}

QVector<quint32> CurveThinner::takeTags()
{
    QVector<quint32> result;
    result.reserve(m_bucketed ? m_maxPoints : static_cast<int>(m_raw.size()));
    collect([&result](const Sample &s) { result.append(s.tag); });
    return result;
}
