/*
 * Reads one channel's function and settings from the instrument through SCPI queries, each sent
 * with a five-second timeout and ending in the channel list " (@N)". ChannelFunction::query asks
 * for the function, maps it through the vocabulary to a measType and, when the vocabulary knows
 * it, to a display name from displayNameOf, which may send further transducer queries.
 * ChannelSettings::query takes such a measType, derives its settings group and SCPI header, then
 * asks for range, delay, the group's own settings and the scaling block, in that order. Numeric
 * answers that do not parse are taken as zero instead of stopping the sequence.
 */
#include "app/channelsettings.h"

#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"

#include <QObject>

namespace {

constexpr int kTimeoutMs = 5000;

// An empty answer (a failed query) reads as 0.
double number(const QString &answer)
{
    return answer.toDouble();
}

QString ask(CDeviceVisa *device, const QString &query)
{
    // The answer is returned as the device gives it; callers compare it verbatim or pass it
    // through number().
    return device->sendCommand(query, kTimeoutMs);
}

// "热敏电阻(%1K)" for the three resistances the vocabulary offers.
QString thermistorName(const QString &format, double ohms)
{
    // The comparisons are exact, so only the three listed values match: 2252 gives "2.2", 5000
    // gives "5", 10000 gives "10". Any other value, including 0 from a failed query, gives an
    // empty name.
    if (ohms == 2252.0)
        return format.arg(QStringLiteral("2.2"));
    if (ohms == 5000.0)
        return format.arg(QStringLiteral("5"));
    if (ohms == 10000.0)
        return format.arg(QStringLiteral("10"));
    return QString();
}

QString displayNameOf(CDeviceVisa *device, const QString &name, int channel)
{
    const QString at = QStringLiteral(" (@%1)").arg(channel);
    // Each entry pairs a function answer that needs no further query with its untranslated display
    // text; QT_TRANSLATE_NOOP only marks the text, and QObject::tr translates it at lookup.
    static const struct
    {
        const char *scpi;
        const char *display;
    } plain[] = {
        {"VOLT", QT_TRANSLATE_NOOP("QObject", "直流电压")},
        {"VOLT:AC", QT_TRANSLATE_NOOP("QObject", "交流电压")},
        {"PER", QT_TRANSLATE_NOOP("QObject", "周期")},
        {"FREQ", QT_TRANSLATE_NOOP("QObject", "频率")},
        {"RES", QT_TRANSLATE_NOOP("QObject", "双线ohm")},
        {"FRES", QT_TRANSLATE_NOOP("QObject", "四线ohm")},
        {"CAP", QT_TRANSLATE_NOOP("QObject", "电容")},
        {"DIOD", QT_TRANSLATE_NOOP("QObject", "二极管")},
        {"STR:DIR", QT_TRANSLATE_NOOP("QObject", "直接应变")},
        {"STR:FDIR", QT_TRANSLATE_NOOP("QObject", "4线直接应变")},
        {"STR:QUAR", QT_TRANSLATE_NOOP("QObject", "四分之一(弯曲)")},
        {"STR:HALF:BEND", QT_TRANSLATE_NOOP("QObject", "半桥(弯曲)")},
        {"STR:HALF:POIS", QT_TRANSLATE_NOOP("QObject", "半桥(柏松)")},
        {"STR:FULL:BEND", QT_TRANSLATE_NOOP("QObject", "全桥(弯曲)")},
        {"STR:FULL:POIS", QT_TRANSLATE_NOOP("QObject", "全桥(柏松)")},
        {"STR:FULL:BEND:POIS", QT_TRANSLATE_NOOP("QObject", "全桥(弯曲柏松)")},
        {"CURR", QT_TRANSLATE_NOOP("QObject", "直流电流")},
        {"CURR:AC", QT_TRANSLATE_NOOP("QObject", "交流电流")},
    };
    // The table is searched first, so the TEMP branches below run only for names it does not hold.
    for (const auto &entry : plain) {
        if (name == QLatin1String(entry.scpi))
            return QObject::tr(entry.display);
    }
    if (name == QLatin1String("TEMP:TC")) {
        // The thermocouple letter is asked only when the transducer type answers exactly "TC"; any
        // other answer, empty included, gives the fixed type-B name below.
        if (ask(device, QStringLiteral("TEMP:TRAN:TYPE?") + at) == QLatin1String("TC"))
            return QObject::tr("热电偶(类型%1)").arg(ask(device, QStringLiteral("TEMP:TRAN:TC:TYPE?") + at));
        return QObject::tr("热电偶(类型B)");
    }
    if (name == QLatin1String("TEMP:RTD") || name == QLatin1String("TEMP:FRTD")) {
        ask(device, QStringLiteral("TEMP:TRAN:TYPE?") + at);
        return name == QLatin1String("TEMP:RTD") ? QObject::tr("温度二线制RTD") : QObject::tr("温度四线制RTD");
    }
    if (name == QLatin1String("TEMP:THER")) {
        // A transducer type other than "THER" gives the fixed 5K name without asking for the
        // resistance; a resistance outside the three known values leaves the name empty.
        if (ask(device, QStringLiteral("TEMP:TRAN:TYPE?") + at) == QLatin1String("THER"))
            return thermistorName(QObject::tr("热敏电阻(%1K)"), number(ask(device, QStringLiteral("TEMP:TRAN:THER:TYPE?") + at)));
        return QObject::tr("热敏电阻(5K)");
    }
    if (name == QLatin1String("TEMP:FTH")) {
        // The instrument is asked in this spelling, lower case included.
        if (ask(device, QStringLiteral("TEMP:TRAN:TYPE?") + at) == QLatin1String("THER"))
            return thermistorName(QObject::tr("4线制热敏电阻(%1K)"), number(ask(device, QStringLiteral("TEMP:TRAN:fth:TYPE?") + at)));
        return QObject::tr("4线制热敏电阻(5K)");
    }
    // An empty name tells the caller that no function combo item fits.
    return QString();
}

} // namespace

// Groups 0–3, 8 and 10–12 ask for a range in query(); the others skip both range queries.
bool ChannelSettings::hasRange() const
{
    switch (group) {
    case 0: case 1: case 2: case 3: case 8: case 10: case 11: case 12:
        return true;
    default:
        return false;
    }
}

bool ChannelSettings::hasTemperatureUnit() const
{
    // These are the groups whose switch cases in query() fill temperatureUnit.
    return group == 4 || group == 5 || group == 6;
}

ChannelFunction ChannelFunction::query(CDeviceVisa *device, const CommFunc *vocabulary, int channel)
{
    ChannelFunction function;
    const QString at = QStringLiteral(" (@%1)").arg(channel);
    ask(device, QStringLiteral("ROUT:CHAN:LAB?") + at);
    function.name = ask(device, QStringLiteral("FUNC?") + at).remove(QLatin1Char('"'));
    // An empty answer to "FUNC?" ends the query here, with known false and measType 0.
    function.answered = !function.name.isEmpty();
    if (!function.answered)
        return function;
    // functionIndex sets known through the pointer; displayName is asked only for known functions,
    // so it stays empty otherwise.
    function.measType = vocabulary->functionIndex(function.name, &function.known);
    if (function.known)
        function.displayName = displayNameOf(device, function.name, channel);
    return function;
}

ChannelSettings ChannelSettings::query(CDeviceVisa *device, int measType, int channel)
{
    ChannelSettings s;
    s.channel = channel;
    s.measType = measType;
    s.group = CommFunc::settingsGroup(measType);
    const QString f = CommFunc::scpiFunctionHeader(measType);
    // For a header such as "STR:HALF:BEND", f0 is "STR" and f1 is "HALF"; a header without a colon
    // gives an empty f1.
    const QString f0 = f.section(QLatin1Char(':'), 0, 0);
    const QString f1 = f.section(QLatin1Char(':'), 1, 1);
    const QString at = QStringLiteral(" (@%1)").arg(channel);
    // For a header "VOLT:AC", tail ":BAND?" and channel 101, this sends "VOLT:AC:BAND? (@101)".
    auto askOf = [&](const QString &head, const QString &tail) { return ask(device, head + tail + at); };

    if (s.hasRange()) {
        // Any nonzero answer means automatic; an empty or failed answer reads as 0, so manual, and
        // the range value is then asked as well.
        s.rangeAuto = number(askOf(f, QStringLiteral(":RANG:AUTO?"))) != 0.0;
        if (!s.rangeAuto)
            s.rangeValue = number(askOf(f, QStringLiteral(":RANG?")));
    }
    // As with the range, a value is asked only when automatic delay is off; otherwise delay stays
    // 0.
    s.delayAuto = number(ask(device, QStringLiteral("ROUT:CHAN:DEL:AUTO?") + at)) != 0.0;
    if (!s.delayAuto)
        s.delay = number(ask(device, QStringLiteral("ROUT:CHAN:DEL?") + at));

    const auto askTemperatureUnit = [&] { s.temperatureUnit = ask(device, QStringLiteral("UNIT:TEMP?") + at); };
    switch (s.group) {
    case 0:
        s.nplc = number(askOf(f, QStringLiteral(":NPLC?")));
        s.inputImpedanceAuto = number(ask(device, QStringLiteral("INP:IMP:AUTO?") + at)) != 0.0;
        ask(device, QStringLiteral("VOLT:REF?") + at);
        break;
    case 1:
        s.bandwidth = number(askOf(f, QStringLiteral(":BAND?")));
        break;
    case 2:
        s.bandwidth = number(askOf(f0, QStringLiteral(":RANG:LOW?")));
        break;
    case 3:
        s.nplc = number(askOf(f, QStringLiteral(":NPLC?")));
        s.offsetCompensation = number(askOf(f, QStringLiteral(":OCOM?"))) != 0.0;
        break;
    case 4:
        s.nplc = number(askOf(f0, QStringLiteral(":NPLC?")));
        askTemperatureUnit();
        // Only the exact answer "INT" counts as internal, so an empty or failed answer sets the
        // reference junction to fixed.
        s.refJunctionFixed = askOf(f0, QStringLiteral(":TRAN:%1:RJUN:TYPE?").arg(f1)) != QLatin1String("INT");
        s.refJunctionTemperature = number(askOf(f0, QStringLiteral(":TRAN:%1:RJUN?").arg(f1)));
        break;
    case 5:
        s.nplc = number(askOf(f0, QStringLiteral(":NPLC?")));
        askTemperatureUnit();
        askOf(f0, QStringLiteral(":TRAN:%1:REF?").arg(f1));
        s.rtdR0 = number(askOf(f0, QStringLiteral(":TRAN:%1:RES?").arg(f1)));
        ask(device, QStringLiteral("TEMP:TRAN:RTD:TYPE?") + at);
        break;
    case 6:
        s.nplc = number(askOf(f0, QStringLiteral(":NPLC?")));
        askTemperatureUnit();
        break;
    case 7:
        s.nplc = number(askOf(f0, QStringLiteral(":NPLC?")));
        s.gaugeFactor = number(askOf(f0, QStringLiteral(":GFAC?")));
        s.gaugeResistance = number(askOf(f0, QStringLiteral(":RES?")));
        break;
    case 10:
    case 11:
        s.nplc = number(askOf(f0, QStringLiteral(":NPLC?")));
        s.gaugeFactor = number(askOf(f0, QStringLiteral(":GFAC?")));
        s.excitationVoltage = number(askOf(f0, QStringLiteral(":EXC?")));
        // Groups 10 and 11 share their queries; group 11 adds the Poisson ratio.
        if (s.group == 11)
            s.poissonRatio = number(askOf(f0, QStringLiteral(":POIS?")));
        break;
    case 12:
        s.nplc = number(askOf(f, QStringLiteral(":NPLC?")));
        break;
    // Groups 8 and 9 and any group not listed ask nothing here but still get the range, delay and
    // scaling queries.
    default: // 8 capacitance, 9 diode: nothing of their own
        break;
    }

    const QString scal = QStringLiteral("CALC:SCAL");
    s.gain = number(askOf(scal, QStringLiteral(":GAIN?")));
    s.offset = number(askOf(scal, QStringLiteral(":OFFS?")));
    // Unlike the other flags, only an answer of exactly 1 turns scaling on.
    s.scalingOn = number(askOf(scal, QStringLiteral(":STAT?"))) == 1.0;
    s.scaledUnit = askOf(scal, QStringLiteral(":UNIT?")).remove(QLatin1Char('"'));
    // Both "#C" and "#F" are mapped after the quotes are removed; any other unit is kept as
    // answered.
    if (s.scaledUnit == QLatin1String("#C"))
        s.scaledUnit = QStringLiteral("°C");
    else if (s.scaledUnit == QLatin1String("#F"))
        s.scaledUnit = QStringLiteral("°F");
    s.scaleFunction = askOf(scal, QStringLiteral(":FUNC?"));
    askOf(scal, QStringLiteral(":REF:AUTO?"));
    s.reference = number(askOf(scal, QStringLiteral(":REF?")));
    s.dbmReference = number(askOf(scal, QStringLiteral(":DBM:REF?")));
    s.dbReference = number(askOf(scal, QStringLiteral(":DB:REF?")));
    return s;
}
