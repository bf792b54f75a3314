#ifndef CHANNELSETTINGS_H
#define CHANNELSETTINGS_H

#include <QString>

class CDeviceVisa;
class CommFunc;

// One channel's configuration as the instrument reports it. The queries run
// on whichever thread holds the exchange (the reconnect worker too); the
// window then applies the record to the row and its popups in one go.
struct ChannelSettings
{
    int channel = 0;
    int measType = 0;
    int group = 0;

    bool rangeAuto = false;
    double rangeValue = 0.0;
    bool delayAuto = false;
    double delay = 0.0;

    double nplc = 0.0;
    bool inputImpedanceAuto = false;
    double bandwidth = 0.0;
    bool offsetCompensation = false;
    bool refJunctionFixed = false;
    double refJunctionTemperature = 0.0;
    double rtdR0 = 0.0;
    double gaugeFactor = 0.0;
    double gaugeResistance = 0.0;
    double excitationVoltage = 0.0;
    double poissonRatio = 0.0;
    QString temperatureUnit; // as answered: "C", "F", "K" or anything else

    double gain = 0.0;
    double offset = 0.0;
    bool scalingOn = false;
    QString scaledUnit; // quotes removed, "#C"/"#F" as "°C"/"°F"
    QString scaleFunction;
    double reference = 0.0;
    double dbmReference = 0.0;
    double dbReference = 0.0;

    // Which settings the function has, by its settings group.
    bool hasRange() const;
    bool hasTemperatureUnit() const;

    // The queries of one channel's settings under measType, in order.
    static ChannelSettings query(CDeviceVisa *device, int measType, int channel);
};

// The function a channel reports.
struct ChannelFunction
{
    bool answered = false;  // "FUNC?" gave an answer
    bool known = false;     // ...naming a function of the vocabulary
    QString name;           // the answer without quotes
    QString displayName;    // empty when no function combo item fits
    int measType = 0;

    static ChannelFunction query(CDeviceVisa *device, const CommFunc *vocabulary, int channel);
};

#endif // CHANNELSETTINGS_H
