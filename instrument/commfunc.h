#ifndef COMMFUNC_H
#define COMMFUNC_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "instrument/meastype.h"

// Last channel index (channel count - 1) of module types -1 to 16, indexed
// by type + 1; type -1 is a model text without digits.
inline constexpr int moduleLastChannelIndex[18] = {
    -1, 19, 21, 15, 19, 31, 1, 3, 3, 39, 3, 11, 23, 23, 0, 7, 7, 7
};

// The measurement vocabulary and the module facts: fixed lookups shared by
// the channel tree, the channel settings and the read-back.
class CommFunc : public QObject
{
public:
    static CommFunc *instance();

    // Per-function facts; a value outside 0 to 33 gets the DC voltage answer
    // unless noted otherwise.
    static bool isFourWire(int measType);
    static int defaultUnitIndex(int measType);
    static QString scpiFunctionHeader(int measType);
    static double rangeValue(int measType, int rangeIndex);
    static int rangeIndex(int measType, double value);
    static QString unitText(int measType);
    static int settingsGroup(int measType);
    static int mathFunctionIndex(const QString &name);
    static QStringList rangeNames(int measType);
    static QStringList temperatureUnits(int measType);
    static QStringList mathFunctions(int measType);
    static QStringList unitList();

    void initFunctionMap();
    // Display name or reported SCPI function name to MeasType; an unknown
    // name gives DcVoltage, and *known (when given) tells the two apart.
    int functionIndex(const QString &name, bool *known = nullptr) const;

    // Module and channel facts.
    static int moduleTypeFromModel(const QString &model);
    static int lastChannelIndex(int moduleType);
    static QString moduleName(int moduleType);
    static int pairedChannelOffset(quint8 slot);
    static QStringList functionNamesForChannel(int channel);

    static QString tabWidgetStyle();
    static QString tabWidget1Style();
    static QString treeWidgetStyle();
    static QString pushButtonStyle();

private:
    explicit CommFunc(QObject *parent = nullptr);
    Q_DISABLE_COPY(CommFunc)

    static CommFunc *s_instance;
    QMap<QString, int> m_functionMap;
};

#endif // COMMFUNC_H
