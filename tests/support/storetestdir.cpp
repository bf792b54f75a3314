/*
 * Holds the store clock at a fixed instant for the object's lifetime, then returns it to the
 * system clock.
 */
#include "support/storetestdir.h"

#include "store/storeclock.h"

StoreTestDir::StoreTestDir(qint64 nowMs)
{
    StoreClock::setNowMs(nowMs);
}

StoreTestDir::~StoreTestDir()
{
    StoreClock::useSystemClock();
}
