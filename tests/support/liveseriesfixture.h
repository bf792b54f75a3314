#pragma once

#include "display/plot/curveseriesdata.h"
#include "instrument/sharedstate.h"
#include "store/curvedatadb.h"
#include "support/storetestdir.h"

#include <QSharedPointer>
#include <QString>

// The live path's shared state for a plot test: a store in a fresh directory with
// its clock fixed, and channels' series in the global maps. The maps are emptied
// before the store goes, as their series write into it.
class LiveSeriesFixture
{
public:
    explicit LiveSeriesFixture(qint64 nowMs) : m_dir(nowMs), m_store(m_dir.path()) {}
    ~LiveSeriesFixture()
    {
        channelCurveSeries.clear();
        scanChannelUnits.clear();
    }
    LiveSeriesFixture(const LiveSeriesFixture &) = delete;
    LiveSeriesFixture &operator=(const LiveSeriesFixture &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    CurveDataDB *store() { return &m_store; }

    // A series named as the live path names it ("101(VDC)"), with its unit and in
    // the channel's map.
    QSharedPointer<CurveSeriesData> addSeries(int channel, const QString &unit = QStringLiteral("VDC"))
    {
        scanChannelUnits.insert(channel, unit);
        auto series =
            QSharedPointer<CurveSeriesData>::create(QStringLiteral("%1(%2)").arg(channel).arg(unit), &m_store);
        channelCurveSeries.insert(channel, series);
        return series;
    }

private:
    StoreTestDir m_dir;
    CurveDataDB m_store;
};
