#pragma once

#include <qwt_series_data.h>

#include <QEnableSharedFromThis>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <vector>

class CurveDataDB;

// One channel's curve during a run: every reading goes to the curve store and into a
// buffer of the newest 15000 readings; the plot asks for a time range and gets the
// buffered readings in it (and one on each side) when the range starts near the buffer,
// else the store's, thinned only beyond the budget and so that every spike stays.
// Statistics cover the buffer only.
//
// Readings and the display points are kept apart: the display points taken from the
// buffer are positions in it, so a live channel costs little more than its buffer.
// The statistics are worked out when read, once per change, so an append costs the
// same whatever the buffer holds.
class CurveSeriesData final : public QwtSeriesData<QPointF>, public QEnableSharedFromThis<CurveSeriesData>
{
public:
    static constexpr int bufferLimit = 15000;

    CurveSeriesData(const QString &curveName, const QString &storeDirName);
    // The same on a store of the caller's choice (may be null: the series is then inert).
    CurveSeriesData(const QString &curveName, CurveDataDB *store);
    ~CurveSeriesData() override;

    CurveSeriesData(const CurveSeriesData &) = delete;
    CurveSeriesData &operator=(const CurveSeriesData &) = delete;

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    void appendPoint(double timeMs, double value);
    void appendPoints(const QVector<QPointF> &points);
    void loadRange(qint64 startMs, qint64 endMs, int maxPoints, double offset);
    QVector<QPointF> loadAllData();
    void clear();

    // Calls f(i, point as drawn) for the display points from..to (inclusive, in range):
    // the drawing path, without a virtual call and a range check per point.
    template<typename F>
    void forEachSample(size_t from, size_t to, F f) const;

    // The reading behind display point i, without the display offset; 0 when out of range.
    double rawValue(int i) const;
    double offset() const { return m_offset; }
    // The display points ascend in time (no point earlier than the one before it).
    bool displayInTimeOrder() const { return m_displayInTimeOrder; }

    // -1 when the store refused the curve; such a series ignores appends and loads.
    int curveId() const { return m_curveId; }

    int sampleCount() const;
    double lastValue() const;
    QString lastTimeText() const;
    double minValue() const;
    double maxValue() const;
    double average() const;

private:
    // The ring holds up to ringCapacity readings; the newest bufferLimit of them are the
    // buffer. The older ones stay readable a little longer so that the display points
    // of the last load survive the appends until the next load.
    static constexpr int ringCapacity = 16384;
    static constexpr qint64 ringMask = ringCapacity - 1;

    enum class DisplaySource { Owned, BufferRange, BufferSlots };

    struct Statistics
    {
        int count = 0;
        double last = 0;
        QString lastTime;
        double max = 0;
        double min = 0;
        double average = 0;
        double sum = 0;
    };

    bool inert() const { return m_curveId == -1 || !m_store; }
    int bufferSize() const { return static_cast<int>(qMin<qint64>(m_appended, bufferLimit)); }
    const QPointF &bufferAt(int i) const { return m_ring[static_cast<size_t>((firstBufferedSeq() + i) & ringMask)]; }
    qint64 firstBufferedSeq() const { return m_appended - bufferSize(); }
    void bufferPoint(const QPointF &point);
    const QPointF &rawAt(size_t i) const;
    qint64 bufferTime(int i) const;
    bool bufferInTimeOrder() const { return m_lastDisorderSeq <= firstBufferedSeq(); }
    int firstBufferedFrom(qint64 ms) const;
    int firstBufferedAfter(qint64 ms) const;
    void ownDisplay();
    void serveBuffer(qint64 startMs, qint64 endMs, int maxPoints);
    void serveBufferPositions(QVector<quint32> positions);
    void setDisplayRect();
    const Statistics &statistics() const;

    CurveDataDB *m_store = nullptr;
    int m_curveId = -1;

    std::vector<QPointF> m_ring;
    qint64 m_appended = 0;  // readings buffered so far; the next one gets this sequence number
    qint64 m_lastDisorderSeq = 0;  // the latest reading earlier in time than the one before it

    DisplaySource m_source = DisplaySource::Owned;
    QVector<QPointF> m_displayOwned;   // readings from the store, without offset
    QVector<quint16> m_displaySlots;   // ring slots of a thinned buffer
    qint64 m_displayFirstSeq = 0;      // oldest buffered reading the display refers to
    int m_displayRangeCount = 0;
    double m_offset = 0;
    QRectF m_displayRect;
    bool m_displayInTimeOrder = true;

    mutable Statistics m_stats;
    mutable bool m_statsValid = false;
};

template<typename F>
void CurveSeriesData::forEachSample(size_t from, size_t to, F f) const
{
    to = qMin(to, size() - 1);
    if (size() == 0 || from > to)
        return;
    switch (m_source) {
    case DisplaySource::BufferRange:
        for (size_t i = from; i <= to; ++i) {
            const QPointF &p = m_ring[static_cast<size_t>((m_displayFirstSeq + static_cast<qint64>(i)) & ringMask)];
            f(i, QPointF(p.x(), p.y() + m_offset));
        }
        return;
    case DisplaySource::BufferSlots:
        for (size_t i = from; i <= to; ++i) {
            const QPointF &p = m_ring[m_displaySlots[static_cast<int>(i)]];
            f(i, QPointF(p.x(), p.y() + m_offset));
        }
        return;
    case DisplaySource::Owned:
        for (size_t i = from; i <= to; ++i) {
            const QPointF &p = m_displayOwned[static_cast<int>(i)];
            f(i, QPointF(p.x(), p.y() + m_offset));
        }
        return;
    }
}
