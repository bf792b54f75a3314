/*
 * Builds one curve series per channel that has a unit, each bound to the given store directory.
 * The worker variant hands the finished map to a callback instead of returning it.
 */
#include "app/seriesrebuild.h"

#include "display/plot/curveseriesdata.h"

CurveSeriesMap rebuildCurveSeriesMap(const QMap<int, QString> &channelUnits, const QString &storeDirName)
{
    CurveSeriesMap series;
    for (auto it = channelUnits.cbegin(); it != channelUnits.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        // Channel 101 with unit "V" gives "101(V)".
        const QString name = QStringLiteral("%1(%2)").arg(it.key()).arg(it.value());
        series.insert(it.key(), QSharedPointer<CurveSeriesData>::create(name, storeDirName));
    }
    return series;
}

void seriesRebuildWorker(const QMap<int, QString> &channelUnits, const QString &storeDirName,
                         const std::function<void(const CurveSeriesMap &)> &handOver)
{
    // The callback runs on the calling thread, right after the map is complete.
    handOver(rebuildCurveSeriesMap(channelUnits, storeDirName));
}
