#include "app/instrumentsync.h"

#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"

#include <QDateTime>
#include <QString>

namespace {
constexpr int kTimeoutMs = 5000;
}

void syncInstrumentClock()
{
    if (!instrumentConnected)
        return;
    // One reading of the clock for both lines, so a set made around midnight
    // never pairs one day's date with the next day's time.
    const QDateTime now = QDateTime::currentDateTime();
    visaDevice->sendCommand(QStringLiteral("SYST:DATE %1").arg(now.toString(QStringLiteral("yyyy,MM,dd"))),
                            kTimeoutMs);
    visaDevice->sendCommand(QStringLiteral("SYST:TIME %1").arg(now.toString(QStringLiteral("hh,mm,ss.zzz"))),
                            kTimeoutMs);
}

void queryStoredStates()
{
    visaDevice->sendCommand(QStringLiteral("SYST:PERS:MOD:DEF?"), kTimeoutMs);
    visaDevice->sendCommand(QStringLiteral("SYST:PERS:MOD?"), kTimeoutMs);
    for (int i = 1; i <= 5; ++i) {
        visaDevice->sendCommand(QStringLiteral("MEM:STAT:NAME? %1").arg(i), kTimeoutMs);
        visaDevice->sendCommand(QStringLiteral("MEM:STAT:VAL? %1").arg(i), kTimeoutMs);
    }
}
