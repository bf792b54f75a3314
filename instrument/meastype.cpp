/*
 * Builds the table of how each measurement function is selected on a channel: for every MeasType
 * value, the SCPI function header and, for thermocouples and thermistors, the type command with
 * its parameter. The table is built once by buildMeasTypeCommands and published as the constant
 * measTypeCommands.
 */
#include "instrument/meastype.h"

namespace {

QMap<int, MeasTypeCommand> buildMeasTypeCommands()
{
    // The three type-command templates are shared. Every thermocouple letter uses tc, and the
    // 2-wire and 4-wire thermistors differ only in THER against FTH. For example, Thermistor4W5k
    // on channel 101 gives the function TEMP:FTH and the type command TEMP:TRAN:FTH:TYPE
    // +5000,(@101).
    const QString tc = QStringLiteral("TEMP:TRAN:TC:TYPE %1,(@%2)");
    const QString ther = QStringLiteral("TEMP:TRAN:THER:TYPE %1,(@%2)");
    const QString fth = QStringLiteral("TEMP:TRAN:FTH:TYPE %1,(@%2)");
    const QString tcFunc = QStringLiteral("TEMP:TC");
    const QString therFunc = QStringLiteral("TEMP:THER");
    const QString fthFunc = QStringLiteral("TEMP:FTH");

    // An entry with an empty typeCommand and typeParameter marks a function selected by its header
    // alone.
    return {
        {DcVoltage, {QStringLiteral("VOLT"), {}, {}}},
        {AcVoltage, {QStringLiteral("VOLT:AC"), {}, {}}},
        {Period, {QStringLiteral("PER"), {}, {}}},
        {Frequency, {QStringLiteral("FREQ"), {}, {}}},
        {Resistance2W, {QStringLiteral("RES"), {}, {}}},
        {Resistance4W, {QStringLiteral("FRES"), {}, {}}},
        {ThermocoupleB, {tcFunc, tc, QStringLiteral("B")}},
        {ThermocoupleE, {tcFunc, tc, QStringLiteral("E")}},
        {ThermocoupleJ, {tcFunc, tc, QStringLiteral("J")}},
        {ThermocoupleK, {tcFunc, tc, QStringLiteral("K")}},
        {ThermocoupleN, {tcFunc, tc, QStringLiteral("N")}},
        {ThermocoupleR, {tcFunc, tc, QStringLiteral("R")}},
        {ThermocoupleS, {tcFunc, tc, QStringLiteral("S")}},
        {ThermocoupleT, {tcFunc, tc, QStringLiteral("T")}},
        {Rtd2W, {QStringLiteral("TEMP:RTD"), {}, {}}},
        {Rtd4W, {QStringLiteral("TEMP:FRTD"), {}, {}}},
        {Thermistor2252, {therFunc, ther, QStringLiteral("+2252")}},
        {Thermistor5k, {therFunc, ther, QStringLiteral("+5000")}},
        {Thermistor10k, {therFunc, ther, QStringLiteral("+10000")}},
        {Thermistor4W2252, {fthFunc, fth, QStringLiteral("+2252")}},
        {Thermistor4W5k, {fthFunc, fth, QStringLiteral("+5000")}},
        {Thermistor4W10k, {fthFunc, fth, QStringLiteral("+10000")}},
        {Capacitance, {QStringLiteral("CAP"), {}, {}}},
        {Diode, {QStringLiteral("DIOD"), {}, {}}},
        {StrainDirect, {QStringLiteral("STR:DIR"), {}, {}}},
        {StrainDirect4W, {QStringLiteral("STR:FDIR"), {}, {}}},
        {StrainQuarterBridge, {QStringLiteral("STR:QUAR"), {}, {}}},
        {StrainHalfBridgeBending, {QStringLiteral("STR:HALF:BEND"), {}, {}}},
        {StrainHalfBridgePoisson, {QStringLiteral("STR:HALF:POIS"), {}, {}}},
        {StrainFullBridgeBending, {QStringLiteral("STR:FULL:BEND"), {}, {}}},
        {StrainFullBridgePoisson, {QStringLiteral("STR:FULL:POIS"), {}, {}}},
        {StrainFullBridgeBendingPoisson, {QStringLiteral("STR:FULL:BEND:POIS"), {}, {}}},
        {DcCurrent, {QStringLiteral("CURR"), {}, {}}},
        {AcCurrent, {QStringLiteral("CURR:AC"), {}, {}}},
    };
}

} // namespace

// Initialized dynamically before main. Another file's static initializer must not read it, since
// the order of initialization across files is unspecified.
const QMap<int, MeasTypeCommand> measTypeCommands = buildMeasTypeCommands();
