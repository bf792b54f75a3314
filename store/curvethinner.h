#pragma once

#include <QPointF>
#include <QVector>

#include <cmath>
#include <vector>

// Thins a curve's samples to a point budget in one pass: the span is cut into buckets
// of equal time and each bucket keeps its smallest and its largest finite sample, so a
// spike never vanishes, plus the very first and last samples. A bucket without a finite
// sample keeps its earliest one. Samples may arrive in any order (tables and files are
// read one after the other); memory stays within the budget. Samples that fit the
// budget are returned whole.
//
// The one thinning rule of the program: the store's range reads and the live buffer
// both thin through it. A tag travels with each sample, so that a caller that holds the
// samples itself can take back which ones were kept instead of copies of them.
class CurveThinner
{
public:
    // maxPoints <= 0 keeps every sample. [spanFirstMs, spanLastMs] must hold every
    // sample that will be added. A caller that knows it will add more than maxPoints
    // samples says so with expectedCount, and the buckets are used from the first on.
    CurveThinner(int maxPoints, qint64 spanFirstMs, qint64 spanLastMs, int expectedCount = 0);

    inline void add(qint64 timestampMs, double value, quint32 tag = 0);
    // The kept samples, ascending by time.
    QVector<QPointF> take();
    // The tags of the kept samples, in the order take() would return them.
    QVector<quint32> takeTags();

private:
    struct Sample
    {
        qint64 time = 0;
        double value = 0;
        quint32 tag = 0;
        void set(qint64 t, double v, quint32 g)
        {
            time = t;
            value = v;
            tag = g;
        }
    };
    struct Bucket
    {
        Sample low;
        Sample high;
        bool used = false;
        bool finite = false;  // low and high are finite samples
    };
    inline void addToBucket(qint64 time, double value, quint32 tag);
    void switchToBuckets();
    void addRaw(qint64 time, double value, quint32 tag);
    template<typename Out>
    void collect(Out out);

    int m_maxPoints;
    qint64 m_spanFirst;
    double m_spanLength;
    double m_bucketsPerMs = 0;
    std::vector<Sample> m_raw;
    std::vector<Bucket> m_buckets;
    bool m_bucketed = false;
    bool m_any = false;
    Sample m_first;
    Sample m_last;
};

// Inline: the live buffer thins up to 15000 readings per curve at every refresh. Fields
// are set one by one: a whole sample built and copied costs a stalled load per sample.
void CurveThinner::add(qint64 timestampMs, double value, quint32 tag)
{
    if (!m_any || timestampMs < m_first.time)
        m_first.set(timestampMs, value, tag);
    if (!m_any || timestampMs > m_last.time)
        m_last.set(timestampMs, value, tag);
    m_any = true;
    if (m_bucketed)
        addToBucket(timestampMs, value, tag);
    else
        addRaw(timestampMs, value, tag);
}

void CurveThinner::addToBucket(qint64 time, double value, quint32 tag)
{
    if (m_buckets.empty())
        return;
    const double position = (static_cast<double>(time) - static_cast<double>(m_spanFirst)) * m_bucketsPerMs;
    const int count = static_cast<int>(m_buckets.size());
    const int index = qBound(0, static_cast<int>(position), count - 1);
    Bucket &b = m_buckets[static_cast<size_t>(index)];
    const bool finite = std::isfinite(value);
    if (!b.used || (finite && !b.finite)) {
        b.low.set(time, value, tag);
        b.high.set(time, value, tag);
        b.used = true;
        b.finite = finite;
        return;
    }
    if (!finite) {
        // Only stands for the bucket while no finite sample does: the earliest.
        if (!b.finite && time < b.low.time) {
            b.low.set(time, value, tag);
            b.high.set(time, value, tag);
        }
        return;
    }
    if (value < b.low.value || (value == b.low.value && time < b.low.time))
        b.low.set(time, value, tag);
    if (value > b.high.value || (value == b.high.value && time < b.high.time))
        b.high.set(time, value, tag);
}
