#ifndef SHAREDSTATE_H
#define SHAREDSTATE_H

// Program-wide state about the instrument and the current run.
// Apart from the two atomic flags, everything here is written on the GUI
// thread only; workers hand new values to the GUI thread.

#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "instrument/slottable.h"

#include <atomic>

class CDeviceVisa;
class CurveSeriesData;

extern QString instrumentResource;
// "*IDN?" reply as received: maker, model, serial number, firmware, separated by ','
// (a maker's name may hold blanks)
extern QString instrumentIdn;
extern CDeviceVisa *visaDevice;
// "yyyy MM dd hh mm ss", local time
extern QString scanStartTime;
extern QString scanStopTime;
// channel number (slot * 100 + n) -> unit shown for it
extern QMap<int, QString> scanChannelUnits;
extern QMap<int, QSharedPointer<CurveSeriesData>> channelCurveSeries;
extern std::atomic<bool> instrumentConnected;
extern std::atomic<bool> acquisitionRunning;

// Per-slot tables, indexed by slot number 1 to SLOT_COUNT.
extern SlotTable<bool> slotPresent;
extern SlotTable<int> slotModuleType;
extern SlotTable<int> slotLastChannelIndex;

#endif
