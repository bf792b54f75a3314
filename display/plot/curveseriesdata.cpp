/*
 * Keeps one curve's readings in a power-of-two ring that feeds both the statistics and the plot,
 * after each reading has first been written to the store. Each reading gets a sequence number from
 * m_appended, and its ring slot is that number masked by ringMask. loadRange chooses where the
 * display points come from: a run of ring slots, a list of slots that CurveThinner kept, or a
 * vector queried from the store. size, rawAt and forEachSample all switch on that choice.
 * bufferPoint copies the display out before it overwrites a slot the display still uses.
 * setDisplayRect runs after each load, and statistics are recomputed lazily after appends.
 */
#include "display/plot/curveseriesdata.h"

#include "store/curvedatadb.h"
#include "store/curvethinner.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// A time that converts to whole milliseconds without overflow.
bool usableTime(double timeMs)
{
    // isfinite rejects NaN and infinities, and the 9.0e18 bound stays under the qint64 limit of
    // about 9.22e18, so the cast in truncatedMs cannot overflow.
    return std::isfinite(timeMs) && std::fabs(timeMs) < 9.0e18;
}

qint64 truncatedMs(double timeMs)
{
    // Truncates toward zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<qint64>(timeMs);
}

} // namespace

CurveSeriesData::CurveSeriesData(const QString &curveName, const QString &storeDirName)
    : CurveSeriesData(curveName, CurveDataDB::instance(storeDirName))
{
}

CurveSeriesData::CurveSeriesData(const QString &curveName, CurveDataDB *store)
    : m_store(store)
{
    // With a null store m_curveId stays -1, so inert() holds and every append and load returns at
    // once.
    if (m_store)
        m_curveId = m_store->registerCurve(curveName);
    if (m_curveId == -1)
        qWarning() << "曲线注册失败，无法生成有效curve_id";
    m_displayRect = QRectF(0, 0, 0, 0);
}

CurveSeriesData::~CurveSeriesData() = default;

void CurveSeriesData::bufferPoint(const QPointF &point)
{
    // seq is the new reading's sequence number, and its slot is seq & ringMask; for example seq
    // 16385 lands in slot 1.
    const qint64 seq = m_appended;
    // Recording the sequence number of a reading that goes back in time makes bufferInTimeOrder
    // false until firstBufferedSeq has moved past it.
    if (seq > 0 && point.x() < m_ring[static_cast<size_t>((seq - 1) & ringMask)].x())
        m_lastDisorderSeq = seq;
    if (m_ring.size() < static_cast<size_t>(ringCapacity)) {
        // Grow in powers of two so that a full ring holds exactly ringCapacity readings.
        if (m_ring.size() == m_ring.capacity())
            m_ring.reserve(qBound<size_t>(256, m_ring.capacity() * 2, ringCapacity));
        m_ring.push_back(point);
    } else {
        // The slot about to be reused may still be drawn: the display takes its own copy.
        if (m_source != DisplaySource::Owned && m_displayFirstSeq <= seq - ringCapacity)
            ownDisplay();
        // The slot last held sequence seq - 16384, which is older than every reading still in the
        // buffer.
        m_ring[static_cast<size_t>(seq & ringMask)] = point;
    }
    ++m_appended;
    // Any append changes the buffer, so the next statistics read does a full pass.
    m_statsValid = false;
}

void CurveSeriesData::appendPoint(double timeMs, double value)
{
    if (inert())
        return;
    if (!usableTime(timeMs)) {
        qWarning() << "曲线数据时间无效，已丢弃:" << timeMs;
        return;
    }
    // The store gets whole milliseconds, while the buffer keeps the fractional time as given.
    m_store->insertData(m_curveId, truncatedMs(timeMs), value);
    bufferPoint(QPointF(timeMs, value));
}

void CurveSeriesData::appendPoints(const QVector<QPointF> &points)
{
    if (inert() || points.isEmpty())
        return;
    // Bad times are dropped before both the store and the buffer, so the two receive the same
    // readings in the same order.
    QVector<QPointF> usable;
    usable.reserve(points.size());
    for (const QPointF &p : points) {
        if (usableTime(p.x()))
            usable.append(p);
    }
    if (usable.size() != points.size())
        qWarning() << "曲线数据时间无效，已丢弃" << points.size() - usable.size() << "个点";
    if (usable.isEmpty())
        return;
    m_store->insertBatch(m_curveId, usable);
    for (const QPointF &p : qAsConst(usable))
        bufferPoint(p);
}

// Maps display index i to its reading without the offset, and does no range check, so callers must
// test i against size() first.
const QPointF &CurveSeriesData::rawAt(size_t i) const
{
    switch (m_source) {
    case DisplaySource::BufferRange:
        return m_ring[static_cast<size_t>((m_displayFirstSeq + static_cast<qint64>(i)) & ringMask)];
    case DisplaySource::BufferSlots:
        return m_ring[m_displaySlots[static_cast<int>(i)]];
    case DisplaySource::Owned:
        break;
    }
    return m_displayOwned[static_cast<int>(i)];
}

// After this the display no longer refers to the ring, so appends may overwrite any slot; size()
// is unchanged.
void CurveSeriesData::ownDisplay()
{
    const size_t n = size();
    QVector<QPointF> copy;
    copy.reserve(static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
        copy.append(rawAt(i));
    m_displayOwned = std::move(copy);
    m_displaySlots = QVector<quint16>();
    m_displayRangeCount = 0;
    m_source = DisplaySource::Owned;
}

qint64 CurveSeriesData::bufferTime(int i) const
{
    return truncatedMs(bufferAt(i).x());
}

// The first buffered reading at or after ms, and the first after ms; bufferSize() when
// there is none. Only for a buffer in time order.
int CurveSeriesData::firstBufferedFrom(qint64 ms) const
{
    int low = 0;
    int high = bufferSize();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (bufferTime(mid) < ms)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Upper bound to firstBufferedFrom's lower bound: for times 10, 20, 20, 30 and ms 20,
// firstBufferedFrom gives 1 and this gives 3.
int CurveSeriesData::firstBufferedAfter(qint64 ms) const
{
    int low = 0;
    int high = bufferSize();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (bufferTime(mid) <= ms)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The buffered readings in [startMs, endMs] and one neighbour on each side, so that the
// line runs on to the edges of the view; thinned only when they exceed the budget.
void CurveSeriesData::serveBuffer(qint64 startMs, qint64 endMs, int maxPoints)
{
    const int n = bufferSize();
    m_displayOwned = QVector<QPointF>();
    m_displaySlots = QVector<quint16>();
    m_displayRangeCount = 0;

    if (bufferInTimeOrder()) {
        // Times 10, 20, 30, 40, 50 with range [25, 35]: from = 2 - 1 = 1 and to = 3, so 20, 30 and
        // 40 are shown. For an empty range [32, 38], from = 2 and to = 3 give the two readings
        // around it. Both ends are clamped to the buffer.
        const int from = qMax(0, firstBufferedFrom(startMs) - 1);
        const int to = qMin(n - 1, firstBufferedAfter(endMs));
        const int count = to - from + 1;
        // A budget of zero or less means no limit, and the display then points straight at the
        // ring range with no copy.
        if (maxPoints <= 0 || count <= maxPoints) {
            m_source = DisplaySource::BufferRange;
            m_displayFirstSeq = firstBufferedSeq() + from;
            m_displayRangeCount = count;
            return;
        }
        // Each reading is tagged with its buffer position, so takeTags returns the kept readings
        // as positions.
        CurveThinner thinner(maxPoints, bufferTime(from), bufferTime(to), count);
        for (int i = from; i <= to; ++i) {
            const QPointF &p = bufferAt(i);
            thinner.add(truncatedMs(p.x()), p.y(), static_cast<quint32>(i));
        }
        serveBufferPositions(thinner.takeTags());
        return;
    }

    // Out of time order (the instrument's clock went back): the readings in range, and
    // the nearest in time before and after it.
    QVector<quint32> positions;
    // A linear pass; before ends as the latest time below startMs and after as the earliest time
    // above endMs, and on equal times the lower position stays.
    int before = -1;
    int after = -1;
    for (int i = 0; i < n; ++i) {
        const qint64 t = bufferTime(i);
        if (t < startMs) {
            if (before < 0 || t > bufferTime(before))
                before = i;
        } else if (t > endMs) {
            if (after < 0 || t < bufferTime(after))
                after = i;
        } else {
            positions.append(static_cast<quint32>(i));
        }
    }
    for (const int neighbour : {before, after}) {
        if (neighbour >= 0)
            positions.append(static_cast<quint32>(neighbour));
    }
    // Sorting by position puts the points in arrival order, not time order, which setDisplayRect
    // then reports as not in time order.
    std::sort(positions.begin(), positions.end());
    if (maxPoints > 0 && positions.size() > maxPoints) {
        // The positions are not ordered by time, so the thinner's span is taken from the minimum
        // and maximum times.
        qint64 spanFirst = bufferTime(static_cast<int>(positions.constFirst()));
        qint64 spanLast = spanFirst;
        for (const quint32 i : qAsConst(positions)) {
            spanFirst = qMin(spanFirst, bufferTime(static_cast<int>(i)));
            spanLast = qMax(spanLast, bufferTime(static_cast<int>(i)));
        }
        CurveThinner thinner(maxPoints, spanFirst, spanLast, positions.size());
        for (const quint32 i : qAsConst(positions))
            thinner.add(bufferTime(static_cast<int>(i)), bufferAt(static_cast<int>(i)).y(), i);
        positions = thinner.takeTags();
    }
    serveBufferPositions(std::move(positions));
}

// Display points at these buffer positions, in this order.
void CurveSeriesData::serveBufferPositions(QVector<quint32> positions)
{
    // Positions count from the oldest buffered reading. For firstSeq 20000 and positions {5, 9},
    // the slots are 3621 and 3625 and m_displayFirstSeq becomes 20005. A slot is at most ringMask
    // and so fits quint16.
    const qint64 firstSeq = firstBufferedSeq();
    m_displaySlots.resize(positions.size());
    // With no positions, m_displayFirstSeq falls back to firstSeq.
    quint32 oldest = positions.isEmpty() ? 0 : positions.constFirst();
    for (int k = 0; k < positions.size(); ++k) {
        oldest = qMin(oldest, positions[k]);
        m_displaySlots[k] = static_cast<quint16>((firstSeq + positions[k]) & ringMask);
    }
    m_displayFirstSeq = firstSeq + oldest;
    m_source = DisplaySource::BufferSlots;
}

void CurveSeriesData::loadRange(qint64 startMs, qint64 endMs, int maxPoints, double offset)
{
    if (inert())
        return;
    m_store->closeCurrentDatabase();

    bool fromBuffer = false;
    const int n = bufferSize();
    if (n > 0) {
        // Once readings have left the buffer, the store alone knows what lies before it.
        const double lowMargin = m_appended > n ? 0.0 : 10000.0;
        const qint64 low = truncatedMs(bufferAt(0).x() - lowMargin);
        const qint64 high = truncatedMs(bufferAt(n - 1).x() + 10000.0);
        // Only startMs decides. Once readings have left a buffer whose oldest time is 50000, a
        // start of 49999 goes to the store. With nothing dropped yet, a start down to 40000 is
        // still served from the buffer.
        fromBuffer = low <= startMs && startMs <= high;
    }

    if (fromBuffer) {
        serveBuffer(startMs, endMs, maxPoints);
    } else {
        // Thinned to the budget by the store.
        m_displaySlots = QVector<quint16>();
        m_displayRangeCount = 0;
        // The store's points replace the display, and the budget is passed through unchanged.
        m_displayOwned = m_store->queryCurveData(m_curveId, startMs, endMs, maxPoints);
        m_source = DisplaySource::Owned;
    }
    m_offset = offset;
    // This must follow setting m_offset, because forEachSample adds the offset to every y the
    // rectangle is built from.
    setDisplayRect();
}

void CurveSeriesData::setDisplayRect()
{
    const size_t n = size();
    if (n == 0) {
        m_displayRect = QRectF(0, 0, 0, 0);
        m_displayInTimeOrder = true;
        return;
    }
    // Finite values only: one infinite reading would give Qwt an unusable extent.
    double low = DBL_MAX;
    double high = -DBL_MAX;
    bool ordered = true;
    double previousX = -std::numeric_limits<double>::infinity();
    // Because forEachSample yields offset y values, the rectangle's vertical extent includes
    // m_offset.
    forEachSample(0, n - 1, [&](size_t, const QPointF &p) {
        // Equal times still count as ordered; one point earlier than its predecessor clears the
        // flag.
        ordered = ordered && p.x() >= previousX;
        previousX = p.x();
        if (std::isfinite(p.y())) {
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
    });
    m_displayInTimeOrder = ordered;
    // When every y is non-finite, the rectangle gets zero height at 0.
    if (low > high)
        low = high = 0;
    const double left = rawAt(0).x();
    m_displayRect = QRectF(left, low, rawAt(n - 1).x() - left, high - low);
}

QVector<QPointF> CurveSeriesData::loadAllData()
{
    if (inert())
        return {};
    // Reads the store between its recorded minimum and maximum times for this curve, and leaves
    // the display untouched.
    const DBCurveMetadata extent = m_store->curveMetadata(m_curveId);
    if (!extent.hasTime())
        return {};
    return m_store->queryCurveData(m_curveId, extent.minTime, extent.maxTime, 0);
}

void CurveSeriesData::clear()
{
    // Swapping with an empty vector frees the ring's memory, not only its contents. The store and
    // m_curveId are kept.
    std::vector<QPointF>().swap(m_ring);
    m_appended = 0;
    m_lastDisorderSeq = 0;
    m_displayOwned = QVector<QPointF>();
    m_displaySlots = QVector<quint16>();
    m_displayRangeCount = 0;
    m_displayFirstSeq = 0;
    m_source = DisplaySource::Owned;
    m_displayRect = QRectF(0, 0, 0, 0);
    m_displayInTimeOrder = true;
    m_statsValid = false;
}

size_t CurveSeriesData::size() const
{
    switch (m_source) {
    case DisplaySource::BufferRange:
        return static_cast<size_t>(m_displayRangeCount);
    case DisplaySource::BufferSlots:
        return static_cast<size_t>(m_displaySlots.size());
    case DisplaySource::Owned:
        break;
    }
    return static_cast<size_t>(m_displayOwned.size());
}

QPointF CurveSeriesData::sample(size_t i) const
{
    // Out of range gives (0, 0) rather than a read past the end.
    if (i >= size())
        return QPointF(0, 0);
    const QPointF &p = rawAt(i);
    return QPointF(p.x(), p.y() + m_offset);
}

QRectF CurveSeriesData::boundingRect() const
{
    return m_displayRect;
}

double CurveSeriesData::rawValue(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= size())
        return 0;
    return rawAt(static_cast<size_t>(i)).y();
}

const CurveSeriesData::Statistics &CurveSeriesData::statistics() const
{
    if (m_statsValid)
        return m_stats;
    // Only the buffer counts, never the display. With an empty buffer, count and average stay 0,
    // min stays DBL_MAX and max stays -DBL_MAX.
    Statistics s;
    s.max = -DBL_MAX;
    s.min = DBL_MAX;
    const int n = bufferSize();
    if (n > 0) {
        const QPointF &last = bufferAt(n - 1);
        s.count = n;
        s.last = last.y();
        s.lastTime = QDateTime::fromMSecsSinceEpoch(truncatedMs(last.x())).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Oldest first, as a full pass over the buffer adds them; the ring wraps at most once.
        const qint64 start = firstBufferedSeq() & ringMask;
        const qint64 firstPart = qMin<qint64>(n, ringCapacity - start);
        const QPointF *parts[2] = {m_ring.data() + start, m_ring.data()};
        const qint64 lengths[2] = {firstPart, n - firstPart};
        for (int part = 0; part < 2; ++part) {
            const QPointF *p = parts[part];
            for (qint64 i = 0; i < lengths[part]; ++i) {
                const double y = p[i].y();
                s.sum += y;
                if (y > s.max)
                    s.max = y;
                if (y < s.min)
                    s.min = y;
            }
        }
        s.average = s.sum / n;
    }
    // The cache is valid until the next bufferPoint or clear.
    m_stats = std::move(s);
    m_statsValid = true;
    return m_stats;
}

// Each of these reads goes through statistics, so the first read after an append pays for one full
// pass and later reads reuse the cache.
int CurveSeriesData::sampleCount() const
{
    return statistics().count;
}

double CurveSeriesData::lastValue() const
{
    return statistics().last;
}

QString CurveSeriesData::lastTimeText() const
{
    return statistics().lastTime;
}

double CurveSeriesData::minValue() const
{
    return statistics().min;
}

double CurveSeriesData::maxValue() const
{
    return statistics().max;
}

double CurveSeriesData::average() const
{
    return statistics().average;
}
