#include "display/plot/localtimeconverter.h"

#include "store/storeclock.h"

#include <algorithm>

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kSlotMs = 30 * 60 * 1000;
// Wider than any change of offset, so that the instants of a slot's local times lie
// between the two probes.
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

// Wall-clock ms minus epoch ms at an instant: one local time per instant, no guess.
qint64 offsetAtInstant(qint64 epochMs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

} // namespace

qint64 LocalTimeConverter::readingMsecs(int channel, const QDateTime &time)
{
    const auto last = m_lastMs.find(channel);
    const qint64 ms = last == m_lastMs.end() ? resolve(time, StoreClock::nowMs(), Pick::Nearest)
                                             : resolve(time, last.value(), Pick::NotBefore);
    if (time.isValid()) {
        if (last == m_lastMs.end())
            m_lastMs.insert(channel, ms);
        else
            last.value() = ms;
    }
    return ms;
}

qint64 LocalTimeConverter::msecsSinceEpoch(const QDateTime &time, qint64 nearMs)
{
    return resolve(time, nearMs, Pick::Nearest);
}

qint64 LocalTimeConverter::resolve(const QDateTime &time, qint64 referenceMs, Pick pick)
{
    if (!time.isValid() || time.timeSpec() != Qt::LocalTime)
        return time.toMSecsSinceEpoch();
    const qint64 wall = wallMs(time.date(), time.time());
    const qint64 slot = floorDiv(wall, kSlotMs);
    if (!m_hasSlot || slot != m_slot)
        settle(slot);
    if (m_offsetBefore == m_offsetAfter)
        return wall - m_offsetBefore;

    const qint64 early = wall - m_offsetBefore;
    const qint64 late = wall - m_offsetAfter;
    const bool earlyHolds = early < m_changeMs;
    const bool lateHolds = late >= m_changeMs;
    if (earlyHolds && lateHolds) {
        // The repeated hour: two instants show this local time.
        const qint64 first = std::min(early, late);
        const qint64 second = std::max(early, late);
        if (pick == Pick::NotBefore)
            return first >= referenceMs ? first : second;
        return referenceMs - first <= second - referenceMs ? first : second;
    }
    if (lateHolds)
        return late;
    // Before the change, or in the hour skipped in spring (as QDateTime places it).
    return early;
}

void LocalTimeConverter::settle(qint64 slot)
{
    m_slot = slot;
    m_hasSlot = true;
    const qint64 first = slot * kSlotMs;
    // Roughly the instant of the slot's start, then probes well before and after it.
    qint64 guess = offsetAtInstant(first);
    guess = offsetAtInstant(first - guess);
    qint64 before = first - guess - kMarginMs;
    qint64 after = first + kSlotMs - guess + kMarginMs;
    m_offsetBefore = offsetAtInstant(before);
    m_offsetAfter = offsetAtInstant(after);
    if (m_offsetBefore == m_offsetAfter)
        return;
    // The first instant with the new offset.
    while (after - before > 1) {
        const qint64 middle = before + (after - before) / 2;
        if (offsetAtInstant(middle) == m_offsetBefore)
            before = middle;
        else
            after = middle;
    }
    m_changeMs = after;
}
