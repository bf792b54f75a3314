#ifndef SIMREADINGMODEL_H
#define SIMREADINGMODEL_H

// The values the simulated instrument generates, kept header-only so that tests
// can compute exactly which readings must arrive. Only + - * / and log10 are
// used, so the simulator and a test built alongside it agree bit for bit.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstdio>

// What a reading of one channel depends on besides its channel and sweep number.
struct SimChannelConfig
{
    QString function = QStringLiteral("VOLT"); // as "FUNC?" reports it, without quotes
    bool autoRange = true;
    double range = 10.0;                       // the fixed range, used when autoRange is false
    QString tempUnit = QStringLiteral("C");    // "C", "F" or "K"
    bool scaling = false;
    QString scaleFunction = QStringLiteral("SCAL"); // "SCAL", "PCT", "DBM" or "DB"
    double gain = 1.0;
    double offset = 0.0;
    double reference = 0.0;                    // percent reference
    double dbmReference = 600.0;               // ohms
    double dbReference = 0.0;
    QString scaleUnit;                         // empty: the function's own unit
};

namespace SimReadingModel {

constexpr double kOverload = 9.9e37;

// Uniform number in [0, 1) from seed, channel and sweep (splitmix64 finaliser).
inline double noise01(quint32 seed, int channel, qint64 sweep)
{
    quint64 x = quint64(seed) * 0x9E3779B97F4A7C15ULL;
    x ^= quint64(quint32(channel)) * 0xBF58476D1CE4E5B9ULL;
    x ^= quint64(sweep) * 0x94D049BB133111EBULL;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return double(x >> 11) * (1.0 / 9007199254740992.0);
}

// Triangle wave in [-1, 1] with a period of 60 sweeps, shifted per channel.
inline double wave(int channel, qint64 sweep)
{
    const qint64 phase = (sweep + 7 * qint64(channel)) % 60;
    return phase < 30 ? double(phase) / 15.0 - 1.0 : 3.0 - double(phase) / 15.0;
}

inline bool isFunction(const QString &function, const char *prefix)
{
    return function.startsWith(QLatin1String(prefix));
}

// The unmeasured value of a channel in the function's base unit.
inline double rawValue(quint32 seed, int channel, qint64 sweep, const SimChannelConfig &c)
{
    const double w = wave(channel, sweep);
    const double n = noise01(seed, channel, sweep) - 0.5;
    const QString &f = c.function;
    if (f == QLatin1String("VOLT") || f == QLatin1String("VOLT:AC")) {
        const double fs = c.autoRange ? 10.0 : c.range;
        return fs * (0.25 + 0.1 * w + 0.002 * n);
    }
    if (f == QLatin1String("FREQ") || f == QLatin1String("PER")) {
        const double hz = 1000.0 * (1.0 + 0.05 * w) + 0.5 * n;
        return f == QLatin1String("FREQ") ? hz : 1.0 / hz;
    }
    if (f == QLatin1String("RES") || f == QLatin1String("FRES")) {
        const double fs = c.autoRange ? 1.0e4 : c.range;
        return fs * (0.47 + 0.05 * w + 0.001 * n);
    }
    if (isFunction(f, "TEMP")) {
        const double celsius = 23.0 + 2.0 * w + 0.1 * n;
        if (c.tempUnit == QLatin1String("F"))
            return celsius * 9.0 / 5.0 + 32.0;
        if (c.tempUnit == QLatin1String("K"))
            return celsius + 273.15;
        return celsius;
    }
    if (f == QLatin1String("CAP")) {
        const double fs = c.autoRange ? 1.0e-6 : c.range;
        return fs * (0.47 + 0.05 * w + 0.001 * n);
    }
    if (f == QLatin1String("DIOD"))
        return 0.62 + 0.01 * w + 0.001 * n;
    if (isFunction(f, "STR"))
        return 1.0e-4 * (1.0 + 0.5 * w) + 1.0e-6 * n;
    if (f == QLatin1String("CURR") || f == QLatin1String("CURR:AC")) {
        const double fs = c.autoRange ? 0.1 : c.range;
        return fs * (0.3 + 0.1 * w + 0.002 * n);
    }
    return 0.0;
}

// The value after scaling, as the instrument stores it.
inline double value(quint32 seed, int channel, qint64 sweep, const SimChannelConfig &c)
{
    const double v = rawValue(seed, channel, sweep, c);
    if (!c.scaling)
        return v;
    if (c.scaleFunction == QLatin1String("PCT"))
        return c.reference == 0.0 ? kOverload : (v - c.reference) / c.reference * 100.0;
    if (c.scaleFunction == QLatin1String("DBM") || c.scaleFunction == QLatin1String("DB")) {
        if (v == 0.0 || c.dbmReference <= 0.0)
            return -kOverload;
        const double dbm = 10.0 * std::log10(v * v / c.dbmReference / 1.0e-3);
        return c.scaleFunction == QLatin1String("DB") ? dbm - c.dbReference : dbm;
    }
    return v * c.gain + c.offset;
}

// The unit text the instrument writes after the number.
inline QString unit(const SimChannelConfig &c)
{
    if (c.scaling) {
        if (c.scaleFunction == QLatin1String("PCT"))
            return QStringLiteral("%");
        if (c.scaleFunction == QLatin1String("DBM"))
            return QStringLiteral("DBM");
        if (c.scaleFunction == QLatin1String("DB"))
            return QStringLiteral("DB");
        if (!c.scaleUnit.isEmpty())
            return c.scaleUnit;
    }
    const QString &f = c.function;
    if (f == QLatin1String("VOLT") || f == QLatin1String("DIOD"))
        return QStringLiteral("VDC");
    if (f == QLatin1String("VOLT:AC"))
        return QStringLiteral("VAC");
    if (f == QLatin1String("FREQ"))
        return QStringLiteral("HZ");
    if (f == QLatin1String("PER"))
        return QStringLiteral("SEC");
    if (f == QLatin1String("RES") || f == QLatin1String("FRES"))
        return QStringLiteral("OHM");
    if (isFunction(f, "TEMP"))
        return c.tempUnit;
    if (f == QLatin1String("CAP"))
        return QStringLiteral("F");
    if (isFunction(f, "STR"))
        return QStringLiteral("STR");
    if (f == QLatin1String("CURR"))
        return QStringLiteral("ADC");
    if (f == QLatin1String("CURR:AC"))
        return QStringLiteral("AAC");
    return QStringLiteral("VDC");
}

// Numbers go out with nine significant digits and an explicit sign.
inline QByteArray formatNumber(double v)
{
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%+.8E", v);
    return QByteArray(buf, n);
}

// The value a client parses from the reading text: what a test compares with.
inline double readingValue(quint32 seed, int channel, qint64 sweep, const SimChannelConfig &c = {})
{
    return formatNumber(value(seed, channel, sweep, c)).toDouble();
}

} // namespace SimReadingModel

#endif // SIMREADINGMODEL_H
