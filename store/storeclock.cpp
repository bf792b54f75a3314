/*
 * Keeps an optional fixed instant in one atomic, with qint64's minimum meaning "use the system
 * clock", so setNowMs with that value behaves as useSystemClock.
 */
#include "store/storeclock.h"

#include <atomic>
#include <limits>

namespace {
constexpr qint64 systemClock = std::numeric_limits<qint64>::min();
std::atomic<qint64> fixedNow{systemClock};
}

qint64 StoreClock::nowMs()
{
    const qint64 fixed = fixedNow.load(std::memory_order_relaxed);
    return fixed == systemClock ? QDateTime::currentMSecsSinceEpoch() : fixed;
}

QDateTime StoreClock::now()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

void StoreClock::setNowMs(qint64 ms)
{
    fixedNow.store(ms, std::memory_order_relaxed);
}

void StoreClock::useSystemClock()
{
    fixedNow.store(systemClock, std::memory_order_relaxed);
}
