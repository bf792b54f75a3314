#ifndef MEASUREMENTDATA_H
#define MEASUREMENTDATA_H

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One reading as the instrument reported it; copied by value across threads.
struct MeasurementData
{
    double value = 0.0;
    QString unit;
    QDateTime timestamp;    // local time, with milliseconds
    int channel = 0;        // slot * 100 + n
    int alarm = 0;          // carried along, not evaluated
    bool valid = false;     // true only when every field converted
};

Q_DECLARE_METATYPE(MeasurementData)

#endif // MEASUREMENTDATA_H
