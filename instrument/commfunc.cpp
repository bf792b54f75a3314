/*
 * Describes each measurement function in one kFacts row, indexed by MeasType: its display name,
 * SCPI header, unit, default unit, settings group, range list, and four-wire, temperature and
 * decibel flags. Most static lookups read that row and fall back when the type is out of range.
 * Range indexes are turned into values and back with decade arithmetic that lines up with the
 * names rangeNames lists. The single instance keeps a map from display names and
 * instrument-reported names to MeasType, built once in its constructor. Channel and module queries
 * combine these tables with the shared slotPresent, slotModuleType and moduleLastChannelIndex.
 */
#include "instrument/commfunc.h"

#include <QRegularExpression>

#include "instrument/sharedstate.h"
#include "resources/qss/stylesheets.h"

namespace {

// Selects which list of range names and values a function uses; NoRanges functions get neither a
// name list nor a range value.
enum RangeList { NoRanges, VoltageRanges, ResistanceRanges, CapacitanceRanges, CurrentRanges };

struct FunctionFacts
{
    // Translation source under context QObject; displayName() translates it, and the translated
    // text keys the function map.
    const char *displayName;
    const char *header;
    const char *unit;
    // Index into unitList(): for example 2 is Vdc, 7 is Adc and 14 is e.
    int defaultUnit;
    // Handed out as is by settingsGroup(); related rows share a value, such as 4 for all eight
    // thermocouples.
    int settingsGroup;
    RangeList ranges;
    bool fourWire;
    // Marks the rows that temperatureUnits() offers C, F and K for.
    bool temperature;
    // Set only for DC voltage and DC current, the only functions that get DBM and DB from
    // mathFunctions().
    bool decibels;
};

// Indexed by MeasType. Capacitance has no farad among the scaling units, so
// its scaled unit starts at "无" rather than a temperature unit.
const FunctionFacts kFacts[MeasTypeCount] = {
    {QT_TRANSLATE_NOOP("QObject", "直流电压"), "VOLT:DC", "Vdc", 2, 0, VoltageRanges, false, false, true},
    {QT_TRANSLATE_NOOP("QObject", "交流电压"), "VOLT:AC", "Vac", 3, 1, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "周期"), "PER:VOLT", "s", 6, 2, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "频率"), "FREQ:VOLT", "Hz", 5, 2, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "双线ohm"), "RES", "Ohm", 4, 3, ResistanceRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "四线ohm"), "FRES", "Ohm", 4, 3, ResistanceRanges, true, false, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型B)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型E)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型J)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型K)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型N)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型R)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型S)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热电偶(类型T)"), "TEMP:TC", "°C", 1, 4, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "温度二线制RTD"), "TEMP:RTD", "°C", 1, 5, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "温度四线制RTD"), "TEMP:FRTD", "°C", 1, 5, NoRanges, true, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热敏电阻(2.2K)"), "TEMP:THER", "°C", 1, 6, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热敏电阻(5K)"), "TEMP:THER", "°C", 1, 6, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "热敏电阻(10K)"), "TEMP:THER", "°C", 1, 6, NoRanges, false, true, false},
    {QT_TRANSLATE_NOOP("QObject", "4线制热敏电阻(2.2K)"), "TEMP:FTH", "°C", 1, 6, NoRanges, true, true, false},
    {QT_TRANSLATE_NOOP("QObject", "4线制热敏电阻(5K)"), "TEMP:FTH", "°C", 1, 6, NoRanges, true, true, false},
    {QT_TRANSLATE_NOOP("QObject", "4线制热敏电阻(10K)"), "TEMP:FTH", "°C", 1, 6, NoRanges, true, true, false},
    {QT_TRANSLATE_NOOP("QObject", "电容"), "CAP", "F", 0, 8, CapacitanceRanges, false, false, false},
    // No command uses a diode header; its function name keeps it harmless.
    {QT_TRANSLATE_NOOP("QObject", "二极管"), "DIOD", "Vdc", 2, 9, NoRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "直接应变"), "STR:VOLT", "e", 14, 7, NoRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "4线直接应变"), "STR:VOLT", "e", 14, 7, NoRanges, true, false, false},
    {QT_TRANSLATE_NOOP("QObject", "四分之一(弯曲)"), "STR:VOLT", "e", 14, 10, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "半桥(弯曲)"), "STR:VOLT", "e", 14, 10, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "半桥(柏松)"), "STR:VOLT", "e", 14, 11, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "全桥(弯曲)"), "STR:VOLT", "e", 14, 10, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "全桥(柏松)"), "STR:VOLT", "e", 14, 11, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "全桥(弯曲柏松)"), "STR:VOLT", "e", 14, 11, VoltageRanges, false, false, false},
    {QT_TRANSLATE_NOOP("QObject", "直流电流"), "CURR:DC", "Adc", 7, 12, CurrentRanges, false, false, true},
    {QT_TRANSLATE_NOOP("QObject", "交流电流"), "CURR:AC", "Aac", 8, 1, CurrentRanges, false, false, false},
};

// The names the instrument reports for "FUNC?"; a family name maps to one of
// its members and the read-back asks the transducer type for the rest.
const struct { const char *name; int measType; } kReportedFunctions[] = {
    {QT_TRANSLATE_NOOP("QObject", "VOLT"), DcVoltage},
    {QT_TRANSLATE_NOOP("QObject", "VOLT:AC"), AcVoltage},
    {QT_TRANSLATE_NOOP("QObject", "PER"), Period},
    {QT_TRANSLATE_NOOP("QObject", "FREQ"), Frequency},
    {QT_TRANSLATE_NOOP("QObject", "RES"), Resistance2W},
    {QT_TRANSLATE_NOOP("QObject", "FRES"), Resistance4W},
    {QT_TRANSLATE_NOOP("QObject", "TEMP:TC"), ThermocoupleB},
    {QT_TRANSLATE_NOOP("QObject", "TEMP:RTD"), Rtd2W},
    {QT_TRANSLATE_NOOP("QObject", "TEMP:FRTD"), Rtd4W},
    {QT_TRANSLATE_NOOP("QObject", "TEMP:THER"), Thermistor10k},
    {QT_TRANSLATE_NOOP("QObject", "TEMP:FTH"), Thermistor4W10k},
    {QT_TRANSLATE_NOOP("QObject", "CAP"), Capacitance},
    {QT_TRANSLATE_NOOP("QObject", "DIOD"), Diode},
    {QT_TRANSLATE_NOOP("QObject", "STR:DIR"), StrainDirect},
    {QT_TRANSLATE_NOOP("QObject", "STR:FDIR"), StrainDirect4W},
    {QT_TRANSLATE_NOOP("QObject", "STR:QUAR"), StrainQuarterBridge},
    {QT_TRANSLATE_NOOP("QObject", "STR:HALF:BEND"), StrainHalfBridgeBending},
    {QT_TRANSLATE_NOOP("QObject", "STR:HALF:POIS"), StrainHalfBridgePoisson},
    {QT_TRANSLATE_NOOP("QObject", "STR:FULL:BEND"), StrainFullBridgeBending},
    {QT_TRANSLATE_NOOP("QObject", "STR:FULL:POIS"), StrainFullBridgePoisson},
    {QT_TRANSLATE_NOOP("QObject", "STR:FULL:BEND:POIS"), StrainFullBridgeBendingPoisson},
    {QT_TRANSLATE_NOOP("QObject", "CURR"), DcCurrent},
    {QT_TRANSLATE_NOOP("QObject", "CURR:AC"), AcCurrent},
};

// Lookups below check this before indexing kFacts, except displayName, whose callers pass only
// table indexes.
bool isMeasType(int measType)
{
    return measType >= 0 && measType < MeasTypeCount;
}

const FunctionFacts &facts(int measType)
{
    // An out-of-range type reads the DC voltage row, so scpiFunctionHeader(-1) gives VOLT:DC and
    // unitText(-1) gives Vdc.
    return kFacts[isMeasType(measType) ? measType : DcVoltage];
}

RangeList rangeListOf(int measType)
{
    return isMeasType(measType) ? kFacts[measType].ranges : NoRanges;
}

// Decimal exponent of a list's index 1.
int firstRangeExponent(RangeList list)
{
    // Index 1 is the first named range after 自动: 100 mV, 100 ohm, 1 nF and 1 μA, that is 10^-1,
    // 10^2, 10^-9 and 10^-6.
    switch (list) {
    case VoltageRanges: return -1;
    case ResistanceRanges: return 2;
    case CapacitanceRanges: return -9;
    case CurrentRanges: return -6;
    case NoRanges: break;
    }
    return 0;
}

// Exact decimal literals rather than repeated products, so range values are
// the nearest doubles to the decimals they stand for.
double powerOfTen(int exponent)
{
    static const double powers[] = {
        1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
        1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10
    };
    // The exponent must lie in -10..10. rangeValue reaches 10 only for resistance index 9 (2 + 9 -
    // 1) and -10 only for capacitance index 0 (-9 + 0 - 1), while rangeIndex asks for -1..8.
    return powers[exponent + 10];
}

constexpr int kMaxRangeIndex = 9;
// Voltage index 5 names +/-300V, not the decade 10^3 the formula would give (-1 + 5 - 1), so both
// conversions special-case it.
constexpr int kHighVoltageIndex = 5;
constexpr double kHighVoltageRange = 300.0;

QString displayName(int measType)
{
    return QObject::tr(kFacts[measType].displayName);
}

// Display names of the functions first..last, in MeasType order.
void appendNames(QStringList &names, int first, int last)
{
    // Inclusive of last. This relies on MeasType following kFacts row order, so a range of enum
    // values is a run of adjacent rows.
    for (int f = first; f <= last; ++f)
        names << displayName(f);
}

// Function offer of channel n on a module of the given type.
QStringList offeredFunctions(int moduleType, int n)
{
    // n is the channel number within its slot (channel % 100). Any n outside a case's banks yields
    // an empty list, as do types 11 and 12, while unlisted types get the translated 无.
    QStringList names;
    switch (moduleType) {
    case -1:
        // No module model at all: a plain placeholder.
        return {QStringLiteral("无")};
    case 0:
        // Channels 1–10 get every function from DC voltage through the thermocouples, plus the
        // bridge strains; channels 11–20 get the same but without four-wire resistance.
        if (n >= 1 && n <= 10) {
            appendNames(names, DcVoltage, ThermocoupleT);
            appendNames(names, StrainQuarterBridge, StrainFullBridgeBendingPoisson);
        } else if (n >= 11 && n <= 20) {
            appendNames(names, DcVoltage, Resistance2W);
            appendNames(names, ThermocoupleB, ThermocoupleT);
            appendNames(names, StrainQuarterBridge, StrainFullBridgeBendingPoisson);
        }
        return names;
    case 1:
    case 2: {
        // The first bank carries the four-wire functions, the second is
        // their sense half; type 1 ends with two current channels.
        const int bank = moduleType == 1 ? 10 : 8;
        if (n >= 1 && n <= bank) {
            // The first bank offers every function in table order except the two currents.
            appendNames(names, DcVoltage, StrainFullBridgeBendingPoisson);
        } else if (n > bank && n <= 2 * bank) {
            // The sense-half bank drops the four-wire variants: four-wire resistance, four-wire
            // RTD, the four-wire thermistors and four-wire direct strain.
            appendNames(names, DcVoltage, Resistance2W);
            appendNames(names, ThermocoupleB, Rtd2W);
            appendNames(names, Thermistor2252, Thermistor10k);
            appendNames(names, Capacitance, StrainDirect);
            appendNames(names, StrainQuarterBridge, StrainFullBridgeBendingPoisson);
        } else if (moduleType == 1 && (n == 21 || n == 22)) {
            appendNames(names, DcCurrent, AcCurrent);
        }
        return names;
    }
    case 8:
        appendNames(names, DcVoltage, Resistance2W);
        // A one-row range: only the two-wire RTD.
        appendNames(names, Rtd2W, Rtd2W);
        appendNames(names, Thermistor2252, Thermistor10k);
        appendNames(names, Capacitance, StrainDirect);
        appendNames(names, StrainQuarterBridge, StrainFullBridgeBendingPoisson);
        return names;
    case 14:
        appendNames(names, DcCurrent, AcCurrent);
        return names;
    case 15:
    case 16:
        appendNames(names, DcVoltage, AcVoltage);
        return names;
    case 11:
    case 12:
        return names;
    default:
        return {QObject::tr("无")};
    }
}

bool isSlot(int slot)
{
    return slot >= 1 && slot <= SLOT_COUNT;
}

} // namespace

CommFunc *CommFunc::s_instance = nullptr;

CommFunc::CommFunc(QObject *parent)
    : QObject(parent)
{
    initFunctionMap();
}

// s_instance is assigned inside the same one-time initializer, so it is set exactly once, before
// instance() first returns.
CommFunc *CommFunc::instance()
{
    // A function-local static keeps the first creation race-free.
    static CommFunc *const created = (s_instance = new CommFunc);
    return created;
}

bool CommFunc::isFourWire(int measType)
{
    return isMeasType(measType) && kFacts[measType].fourWire;
}

int CommFunc::defaultUnitIndex(int measType)
{
    // Invalid types get 0, the 无 entry of unitList().
    return isMeasType(measType) ? kFacts[measType].defaultUnit : 0;
}

QString CommFunc::scpiFunctionHeader(int measType)
{
    return QString::fromLatin1(facts(measType).header);
}

double CommFunc::rangeValue(int measType, int rangeIndex)
{
    // Example: resistance index 3 gives 10^(2 + 3 - 1) = 1e4, the 10K entry of rangeNames. Indexes
    // outside 0..9 and functions without ranges give 0.
    const RangeList list = rangeListOf(measType);
    if (list == NoRanges || rangeIndex < 0 || rangeIndex > kMaxRangeIndex)
        return 0.0;
    if (list == VoltageRanges && rangeIndex == kHighVoltageIndex)
        return kHighVoltageRange;
    return powerOfTen(firstRangeExponent(list) + rangeIndex - 1);
}

int CommFunc::rangeIndex(int measType, double value)
{
    const RangeList list = rangeListOf(measType);
    if (list == NoRanges)
        return -1;
    if (list == VoltageRanges && value == kHighVoltageRange)
        return kHighVoltageIndex;

    // Example: 1e-7 F for capacitance gives a quotient of 1e-7 / 1e-9 = 100, which matches 10^(3 -
    // 1) at i = 3, the 100nF entry. qFuzzyCompare compares relatively, so rounding from the
    // division still matches.
    const double quotient = value / powerOfTen(firstRangeExponent(list));
    // Only indexes that name an entry of the list: the caller selects the
    // result in a combo filled with rangeNames.
    const int lastIndex = qMin(kMaxRangeIndex, int(rangeNames(measType).size()) - 1);
    for (int i = 0; i <= lastIndex; ++i) {
        if (qFuzzyCompare(quotient, powerOfTen(i - 1)))
            return i;
    }
    // A value that is no listed decade, such as 5e-3 V, gives -1.
    return -1;
}

QString CommFunc::unitText(int measType)
{
    return QString::fromUtf8(facts(measType).unit);
}

int CommFunc::settingsGroup(int measType)
{
    return isMeasType(measType) ? kFacts[measType].settingsGroup : 0;
}

// The tests run in order, so the exact DB is caught before the general D test: PCT gives 1, DB 2,
// DBM 3, and SCAL or anything else 0.
int CommFunc::mathFunctionIndex(const QString &name)
{
    if (name.startsWith(QLatin1Char('P')))
        return 1;
    if (name == QLatin1String("DB"))
        return 2;
    if (name.startsWith(QLatin1Char('D')))
        return 3;
    return 0;
}

// Whenever a function has ranges, 自动 sits at index 0, so a combo index equals the rangeIndex
// value; functions without ranges get an empty list, without 自动.
QStringList CommFunc::rangeNames(int measType)
{
    QStringList names;
    switch (rangeListOf(measType)) {
    case NoRanges:
        return names;
    case VoltageRanges:
        names = QStringList{QStringLiteral("+/-100mV"), QStringLiteral("+/-1V"), QStringLiteral("+/-10V"),
                            QStringLiteral("+/-100V"), QStringLiteral("+/-300V")};
        break;
    case ResistanceRanges:
        names = QStringList{QStringLiteral("100"), QStringLiteral("1K"), QStringLiteral("10K"),
                            QStringLiteral("100K"), QStringLiteral("1M"), QStringLiteral("10M"),
                            QStringLiteral("100M"), QStringLiteral("1G")};
        break;
    case CapacitanceRanges:
        names = QStringList{QStringLiteral("1nF"), QStringLiteral("10nF"), QStringLiteral("100nF"),
                            QStringLiteral("1μF"), QStringLiteral("10μF"), QStringLiteral("100μF")};
        break;
    case CurrentRanges:
        names = QStringList{QStringLiteral("1μA"), QStringLiteral("10μA"), QStringLiteral("100μA"),
                            QStringLiteral("1mA"), QStringLiteral("10mA"), QStringLiteral("100mA"),
                            QStringLiteral("1A")};
        break;
    }
    names.prepend(QObject::tr("自动"));
    return names;
}

QStringList CommFunc::temperatureUnits(int measType)
{
    if (isMeasType(measType) && kFacts[measType].temperature)
        return {QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("K")};
    return {};
}

QStringList CommFunc::mathFunctions(int measType)
{
    QStringList names{QStringLiteral("SCAL"), QStringLiteral("PCT")};
    if (isMeasType(measType) && kFacts[measType].decibels)
        names << QStringLiteral("DBM") << QStringLiteral("DB");
    return names;
}

QStringList CommFunc::unitList()
{
    // Order matters: the defaultUnit column of kFacts indexes this list.
    return {QObject::tr("无"), QStringLiteral("°C"), QStringLiteral("Vdc"), QStringLiteral("Vac"),
            QStringLiteral("Ohm"), QStringLiteral("Hz"), QStringLiteral("s"), QStringLiteral("Adc"),
            QStringLiteral("Aac"), QStringLiteral("°F"), QStringLiteral("K"), QStringLiteral("dB"),
            QStringLiteral("dBm"), QStringLiteral("W"), QStringLiteral("e")};
}

void CommFunc::initFunctionMap()
{
    // Built only once; a second call leaves the map as it is.
    if (!m_functionMap.isEmpty())
        return;
    for (int f = 0; f < MeasTypeCount; ++f)
        m_functionMap.insert(displayName(f), f);
    // Both kinds of name key the same map, so functionIndex accepts either a combo's display text
    // or the instrument's FUNC? reply.
    for (const auto &reported : kReportedFunctions)
        m_functionMap.insert(QObject::tr(reported.name), reported.measType);
}

int CommFunc::functionIndex(const QString &name, bool *known) const
{
    const auto it = m_functionMap.constFind(name);
    const bool found = it != m_functionMap.constEnd();
    if (known)
        *known = found;
    // Unknown names fall back to DcVoltage, so only known tells a real DC voltage from a miss;
    // known may be null.
    return found ? it.value() : int(DcVoltage);
}

int CommFunc::moduleTypeFromModel(const QString &model)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch match = digits.match(model);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // toInt fails for a digit run too long for int, and such a model then reads as -1, like one
    // with no digits.
    const int number = match.captured(0).toInt(&ok, 10);
    if (!ok)
        return -1;
    // The "LGX60" prefix ends in a digit, so "LGX6012" reads as 6012.
    return number % 1000;
}

int CommFunc::lastChannelIndex(int moduleType)
{
    // Valid types run from -1 to 16 and are shifted by one, so type -1 reads entry 0 of
    // moduleLastChannelIndex; any other type gives 0.
    if (moduleType < -1 || moduleType > 16)
        return 0;
    return moduleLastChannelIndex[moduleType + 1];
}

QString CommFunc::moduleName(int moduleType)
{
    // An unknown type reads as one channel.
    const int channels = lastChannelIndex(moduleType) + 1;
    // Both numbers are padded to two digits: type 8 with a last channel index of 19 would give
    // LGX6008:20-Channel Armature Multiplexer.
    return QStringLiteral("LGX60%1:%2-Channel Armature Multiplexer")
        .arg(moduleType, 2, 10, QLatin1Char('0'))
        .arg(channels, 2, 10, QLatin1Char('0'));
}

int CommFunc::pairedChannelOffset(quint8 slot)
{
    // An invalid slot, or one without a module present, gives 0.
    if (!isSlot(slot) || !slotPresent[slot])
        return 0;
    const int moduleType = slotModuleType[slot];
    if (moduleType < -1 || moduleType > 16)
        return 1;
    // Half the channels; type 1's last two are current channels, unpaired.
    const int offset = lastChannelIndex(moduleType) / 2;
    // Integer halving: a last index of 15 gives 15/2 + 1 = 8, while for type 1 a last index of 21
    // gives 21/2 = 10, with no +1. Types outside -1..16 give 1.
    return moduleType == 1 ? offset : offset + 1;
}

QStringList CommFunc::functionNamesForChannel(int channel)
{
    // Channel numbers carry the slot in the hundreds: 312 is channel 12 of slot 3. Module presence
    // is not checked here; the slot's recorded type alone decides the list.
    const int slot = channel / 100;
    if (!isSlot(slot))
        return {QObject::tr("无")};
    return offeredFunctions(slotModuleType[slot], channel % 100);
}

// This getter and the three after it each hand back the matching StyleSheets text unchanged.
QString CommFunc::tabWidgetStyle()
{
    return StyleSheets::tabWidget();
}

QString CommFunc::tabWidget1Style()
{
    return StyleSheets::tabWidget1();
}

QString CommFunc::treeWidgetStyle()
{
    return StyleSheets::treeWidget();
}

QString CommFunc::pushButtonStyle()
{
    return StyleSheets::pushButton();
}
