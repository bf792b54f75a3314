#ifndef MEASTYPE_H
#define MEASTYPE_H

#include <QMap>
#include <QString>

// Measurement functions of a channel; the value indexes every per-function
// table, and callers pass it around as a plain int (combo indexes, read-back).
enum MeasType : int {
    DcVoltage = 0,
    AcVoltage = 1,
    Period = 2,
    Frequency = 3,
    Resistance2W = 4,
    Resistance4W = 5,
    ThermocoupleB = 6,
    ThermocoupleE = 7,
    ThermocoupleJ = 8,
    ThermocoupleK = 9,
    ThermocoupleN = 10,
    ThermocoupleR = 11,
    ThermocoupleS = 12,
    ThermocoupleT = 13,
    Rtd2W = 14,
    Rtd4W = 15,
    Thermistor2252 = 16,
    Thermistor5k = 17,
    Thermistor10k = 18,
    Thermistor4W2252 = 19,
    Thermistor4W5k = 20,
    Thermistor4W10k = 21,
    Capacitance = 22,
    Diode = 23,
    StrainDirect = 24,
    StrainDirect4W = 25,
    StrainQuarterBridge = 26,
    StrainHalfBridgeBending = 27,
    StrainHalfBridgePoisson = 28,
    StrainFullBridgeBending = 29,
    StrainFullBridgePoisson = 30,
    StrainFullBridgeBendingPoisson = 31,
    DcCurrent = 32,
    AcCurrent = 33
};

constexpr int MeasTypeCount = 34;

// How a function is selected on a channel: "FUNC" with `function`, then for
// thermocouples and thermistors `typeCommand` (%1 typeParameter, %2 channel).
struct MeasTypeCommand
{
    QString function;
    QString typeCommand;
    QString typeParameter;
};

// Keys 0 to 33 without gaps.
extern const QMap<int, MeasTypeCommand> measTypeCommands;

#endif // MEASTYPE_H
