#include "instrument/sharedstate.h"

#include "instrument/cdevicevisa.h"

// The unit the program talks to when no resource is given; the main routine
// replaces it with its first argument. A build may set its own.
#ifndef DL_DEFAULT_INSTRUMENT_RESOURCE
#define DL_DEFAULT_INSTRUMENT_RESOURCE "USB0::0x0000::0x6085::LGX6085E0001::INSTR"
#endif

// Defined in this order: the session (and with it the VISA resource manager)
// comes into being before the main routine runs.
QString instrumentResource = QStringLiteral(DL_DEFAULT_INSTRUMENT_RESOURCE);
QString instrumentIdn;
CDeviceVisa *visaDevice = CDeviceVisa::instance();
QString scanStartTime;
QString scanStopTime;
QMap<int, QString> scanChannelUnits;
QMap<int, QSharedPointer<CurveSeriesData>> channelCurveSeries;
std::atomic<bool> instrumentConnected{false};
std::atomic<bool> acquisitionRunning{false};

SlotTable<bool> slotPresent;
SlotTable<int> slotModuleType;
SlotTable<int> slotLastChannelIndex;
