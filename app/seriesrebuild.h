#ifndef SERIESREBUILD_H
#define SERIESREBUILD_H

#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <functional>

class CurveSeriesData;

using CurveSeriesMap = QMap<int, QSharedPointer<CurveSeriesData>>;

// One series per channel with a unit, ascending, named "<channel>(<unit>)", each
// registered in the store on storeDirName. Channels without a unit get none.
CurveSeriesMap rebuildCurveSeriesMap(const QMap<int, QString> &channelUnits, const QString &storeDirName);

// Body of the worker thread of a run start: builds the map from its own copies and
// hands it over; it touches no widget and no shared map.
void seriesRebuildWorker(const QMap<int, QString> &channelUnits, const QString &storeDirName,
                         const std::function<void(const CurveSeriesMap &)> &handOver);

#endif // SERIESREBUILD_H
