#include "display/plot/localtimeconverter.h"

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kSlotMs = 30 * 60 * 1000;
constexpr qint64 kMarginMs = 3 * 3600 * 1000;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Local wall-clock time as milliseconds, counted like epoch milliseconds.
qint64 wallMs(const QDate &date, const QTime &time)
{
    return (date.toJulianDay() - kEpochJulianDay) * kMsPerDay + time.msecsSinceStartOfDay();
}

// Wall-clock ms minus epoch ms at a local wall-clock instant, by QDateTime.
qint64 offsetAt(qint64 wall)
{
    const qint64 day = floorDiv(wall, kMsPerDay);
    const QDateTime local(QDate::fromJulianDay(kEpochJulianDay + day),
                          QTime::fromMSecsSinceStartOfDay(static_cast<int>(wall - day * kMsPerDay)), Qt::LocalTime);
    return wall - local.toMSecsSinceEpoch();
}

} // namespace

qint64 LocalTimeConverter::msecsSinceEpoch(const QDateTime &time)
{
    if (!time.isValid() || time.timeSpec() != Qt::LocalTime)
        return time.toMSecsSinceEpoch();
    const qint64 wall = wallMs(time.date(), time.time());
    const qint64 slot = floorDiv(wall, kSlotMs);
    if (!m_hasSlot || slot != m_slot)
        settle(slot);
    return m_steady ? wall - m_offsetMs : time.toMSecsSinceEpoch();
}

void LocalTimeConverter::settle(qint64 slot)
{
    m_slot = slot;
    m_hasSlot = true;
    const qint64 first = slot * kSlotMs;
    const qint64 last = first + kSlotMs - 1;
    m_offsetMs = offsetAt(first);
    m_steady = offsetAt(first - kMarginMs) == m_offsetMs && offsetAt(last) == m_offsetMs
               && offsetAt(last + kMarginMs) == m_offsetMs;
}
