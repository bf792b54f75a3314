#include "display/plot/curveseriesdata.h"

#include "store/curvedatadb.h"
#include "store/curvethinner.h"

#include <QDateTime>
#include <QDebug>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// A time that converts to whole milliseconds without overflow.
bool usableTime(double timeMs)
{
    return std::isfinite(timeMs) && std::fabs(timeMs) < 9.0e18;
}

qint64 truncatedMs(double timeMs)
{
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
    if (m_store)
        m_curveId = m_store->registerCurve(curveName);
    if (m_curveId == -1)
        qWarning() << "曲线注册失败，无法生成有效curve_id";
    m_displayRect = QRectF(0, 0, 0, 0);
}

CurveSeriesData::~CurveSeriesData() = default;

void CurveSeriesData::bufferPoint(const QPointF &point)
{
    const qint64 seq = m_appended;
    if (m_ring.size() < static_cast<size_t>(ringCapacity)) {
        // Grow in powers of two so that a full ring holds exactly ringCapacity readings.
        if (m_ring.size() == m_ring.capacity())
            m_ring.reserve(qBound<size_t>(256, m_ring.capacity() * 2, ringCapacity));
        m_ring.push_back(point);
    } else {
        // The slot about to be reused may still be drawn: the display takes its own copy.
        if (m_source != DisplaySource::Owned && m_displayFirstSeq <= seq - ringCapacity)
            ownDisplay();
        m_ring[static_cast<size_t>(seq & ringMask)] = point;
    }
    ++m_appended;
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
    m_store->insertData(m_curveId, truncatedMs(timeMs), value);
    bufferPoint(QPointF(timeMs, value));
}

void CurveSeriesData::appendPoints(const QVector<QPointF> &points)
{
    if (inert() || points.isEmpty())
        return;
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

void CurveSeriesData::serveBuffer(int maxPoints)
{
    const int n = bufferSize();
    const qint64 first = firstBufferedSeq();
    m_displayOwned = QVector<QPointF>();
    m_displaySlots = QVector<quint16>();
    m_displayRangeCount = 0;
    if (maxPoints <= 0 || n <= maxPoints) {
        m_source = DisplaySource::BufferRange;
        m_displayFirstSeq = first;
        m_displayRangeCount = n;
        return;
    }

    // Thinned by the store's rule, so that both sources keep the same points. A buffer
    // in time order is thinned in place, to positions in it; otherwise by the store's
    // own thinner, to a copy.
    if (thinAscendingBuffer(maxPoints, &m_displaySlots)) {
        m_displayFirstSeq = first;  // the first reading is always kept
        m_source = DisplaySource::BufferSlots;
        return;
    }
    qint64 spanFirst = truncatedMs(bufferAt(0).x());
    qint64 spanLast = spanFirst;
    for (int i = 1; i < n; ++i) {
        spanFirst = qMin(spanFirst, truncatedMs(bufferAt(i).x()));
        spanLast = qMax(spanLast, truncatedMs(bufferAt(i).x()));
    }
    CurveThinner thinner(maxPoints, spanFirst, spanLast);
    for (int i = 0; i < n; ++i)
        thinner.add(truncatedMs(bufferAt(i).x()), bufferAt(i).y());
    m_displayOwned = thinner.take();
    m_source = DisplaySource::Owned;
}

// CurveThinner's rule over a buffer in time order, as positions in it: the first and
// the last sample, and each equal-time bucket's smallest and largest one (the earliest
// of equals), in time order, no time twice. False when the buffer is not in time order.
bool CurveSeriesData::thinAscendingBuffer(int maxPoints, QVector<quint16> *positions) const
{
    const int n = bufferSize();
    const qint64 firstSeq = firstBufferedSeq();
    const qint64 firstTime = truncatedMs(bufferAt(0).x());
    const qint64 lastTime = truncatedMs(bufferAt(n - 1).x());
    positions->resize(qMax(1, maxPoints));
    quint16 *out = positions->data();
    int kept = 0;
    const auto keep = [&](int i) { out[kept++] = static_cast<quint16>((firstSeq + i) & ringMask); };
    keep(0);

    struct Bucket
    {
        int low = -1;
        int high = -1;
        double lowValue = 0;
        double highValue = 0;
    };
    const int count = maxPoints == 1 ? 0 : qMax(0, (maxPoints - 2) / 2);
    std::vector<Bucket> buckets(static_cast<size_t>(count));
    const double spanLength = qMax(1.0, static_cast<double>(lastTime) - static_cast<double>(firstTime) + 1.0);
    // The buffer is at most two runs of the ring.
    const qint64 start = firstSeq & ringMask;
    const int firstRun = static_cast<int>(qMin<qint64>(n, ringCapacity - start));
    const QPointF *firstPart = m_ring.data() + start;
    const QPointF *secondPart = m_ring.data();
    qint64 previous = firstTime;
    int last = 0;
    int bucket = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF &p = i < firstRun ? firstPart[i] : secondPart[i - firstRun];
        const qint64 t = truncatedMs(p.x());
        if (t < previous) {
            positions->clear();
            return false;
        }
        if (t > previous || i == 0) {
            if (t > previous)
                last = i;
            const double position = (static_cast<double>(t) - static_cast<double>(firstTime)) / spanLength;
            bucket = qBound(0, static_cast<int>(position * count), count - 1);
        }
        previous = t;
        if (count == 0)
            continue;
        Bucket &b = buckets[static_cast<size_t>(bucket)];
        const double y = p.y();
        if (b.low < 0) {
            b = Bucket{i, i, y, y};
            continue;
        }
        if (y < b.lowValue) {
            b.low = i;
            b.lowValue = y;
        }
        if (y > b.highValue) {
            b.high = i;
            b.highValue = y;
        }
    }
    if (maxPoints != 1) {
        qint64 keptTime = firstTime;
        for (const Bucket &b : buckets) {
            if (b.low < 0)
                continue;
            // In time order; on one millisecond the smallest first.
            const bool lowFirst = truncatedMs(bufferAt(b.low).x()) <= truncatedMs(bufferAt(b.high).x());
            const int pair[2] = {lowFirst ? b.low : b.high, lowFirst ? b.high : b.low};
            for (int i : pair) {
                const qint64 t = truncatedMs(bufferAt(i).x());
                if (t == firstTime || t == lastTime || t == keptTime)
                    continue;
                keep(i);
                keptTime = t;
            }
        }
        if (lastTime != firstTime)
            keep(last);
    }
    positions->resize(kept);
    return true;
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
        fromBuffer = low <= startMs && startMs <= high;
    }

    if (fromBuffer) {
        serveBuffer(maxPoints);
    } else {
        QVector<QPointF> points = m_store->queryCurveData(m_curveId, startMs, endMs, maxPoints);
        if (maxPoints > 0 && points.size() > maxPoints && !points.isEmpty()) {
            CurveThinner thinner(maxPoints, static_cast<qint64>(points.constFirst().x()),
                                 static_cast<qint64>(points.constLast().x()));
            for (const QPointF &p : qAsConst(points))
                thinner.add(static_cast<qint64>(p.x()), p.y());
            points = thinner.take();
        }
        m_displaySlots = QVector<quint16>();
        m_displayRangeCount = 0;
        m_displayOwned = std::move(points);
        m_source = DisplaySource::Owned;
    }
    m_offset = offset;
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
    forEachSample(0, n - 1, [&](size_t, const QPointF &p) {
        ordered = ordered && p.x() >= previousX;
        previousX = p.x();
        if (std::isfinite(p.y())) {
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
    });
    m_displayInTimeOrder = ordered;
    if (low > high)
        low = high = 0;
    const double left = rawAt(0).x();
    m_displayRect = QRectF(left, low, rawAt(n - 1).x() - left, high - low);
}

QVector<QPointF> CurveSeriesData::loadAllData()
{
    if (inert())
        return {};
    const DBCurveMetadata extent = m_store->curveMetadata(m_curveId);
    if (!extent.hasTime())
        return {};
    return m_store->queryCurveData(m_curveId, extent.minTime, extent.maxTime, 0);
}

void CurveSeriesData::clear()
{
    std::vector<QPointF>().swap(m_ring);
    m_appended = 0;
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
    m_stats = std::move(s);
    m_statsValid = true;
    return m_stats;
}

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
