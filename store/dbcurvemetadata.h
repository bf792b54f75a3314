#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <cfloat>
#include <limits>

// Time and value extent of one curve's stored samples (a curve_metadata row).
// The empty value marks "nothing stored yet"; 0 is an ordinary reading.
struct DBCurveMetadata
{
    qint64 minTime = std::numeric_limits<qint64>::max();
    qint64 maxTime = std::numeric_limits<qint64>::min();
    double minValue = DBL_MAX;
    double maxValue = -DBL_MAX;

    bool hasTime() const { return minTime != std::numeric_limits<qint64>::max(); }
    bool hasValue() const { return minValue != DBL_MAX; }

    void widen(qint64 timestampMs, double value)
    {
        if (timestampMs < minTime)
            minTime = timestampMs;
        if (timestampMs > maxTime)
            maxTime = timestampMs;
        if (value < minValue)
            minValue = value;
        if (value > maxValue)
            maxValue = value;
    }
};

Q_DECLARE_METATYPE(DBCurveMetadata)
