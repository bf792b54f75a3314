#pragma once

#include <QDateTime>

// The store's idea of "now". Tests set a fixed instant to cross midnight or to
// age a pooled connection without waiting; everything else uses the system clock.
class StoreClock
{
public:
    static qint64 nowMs();
    static QDateTime now();
    static void setNowMs(qint64 ms);
    static void useSystemClock();
};
