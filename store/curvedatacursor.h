#pragma once

#include <QSet>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class CurveDataDB;
class TrackedSqlQuery;

// Walks every stored sample of one curve inside [startTime, endTime] (both inclusive,
// ms), oldest first, one sample at a time, across the day files and their six-hour
// shard tables. Used on one thread only (the export's); reads through that thread's
// pooled connections and holds one open statement per table being read.
class CurveDataCursor
{
public:
    // A shard table together with the file that holds it: two day files can hold
    // tables of the same name (an instrument clock ahead of the computer's around
    // midnight writes tomorrow's table into today's file).
    struct ShardTable
    {
        QString path;
        QString name;
        qint64 blockStart = 0;
    };

    // Lists the store's day files itself (see listDayFiles).
    CurveDataCursor(int curveId, CurveDataDB *store, qint64 startTime, qint64 endTime);
    // Reads only the day files of dayKeys, a listing from listDayFiles shared by the
    // cursors of one export.
    CurveDataCursor(int curveId, CurveDataDB *store, qint64 startTime, qint64 endTime, const QStringList &dayKeys);
    ~CurveDataCursor();
    CurveDataCursor(const CurveDataCursor &) = delete;
    CurveDataCursor &operator=(const CurveDataCursor &) = delete;

    // The day keys of the store's day files, from one listing of its directory. A day
    // of [startTime, endTime] without a file between the first and the last file is
    // logged, here and only here: once per listing, not per curve.
    static QStringList listDayFiles(const CurveDataDB *store, qint64 startTime, qint64 endTime);
    // The curve's shard tables of every day file that can hold samples of the range,
    // in time order.
    QVector<ShardTable> collectTables();
    // Opens the next block's tables and positions on the first sample in range;
    // false when the tables are used up (or reading failed).
    bool openNextTable();
    // Moves to the next sample; returns whether there is one.
    bool fetchNext();
    // Ends the cursor: statements finished, connections let go, not valid.
    void release();

    int id() const { return curveId; }
    bool isValid() const { return valid; }
    qint64 sampleTime() const { return timestamp; }
    double sampleValue() const { return value; }
    // A file, connection or statement failed: the samples delivered are incomplete.
    // A failed cursor is not valid and stays so.
    bool failed() const { return m_failed; }
    const QVector<ShardTable> &shardTables() const { return tables; }
    // Every file this cursor asked the pool for (its thread's connections to close).
    QSet<QString> filesUsed() const { return m_filesUsed; }

private:
    // One open statement on one table, positioned on its current row.
    struct Source
    {
        ShardTable table;
        std::unique_ptr<TrackedSqlQuery> query;
        qint64 timestamp = 0;
        double value = 0;
    };
    enum class Step { Row, End, Failed };

    Step openSource(Source &source, qint64 from);
    Step advance(Source &source);
    void closeSource(Source &source);
    bool takeEarliest();
    void fail();
    QSharedPointer<QSqlDatabase> connectionFor(const QString &path);

    int curveId;
    CurveDataDB *store;  // not owned
    qint64 startTime;
    qint64 endTime;
    QStringList m_dayKeys;  // the day files to look at
    QVector<ShardTable> tables;
    int tableIndex = 0;
    bool valid = false;
    qint64 timestamp = 0;
    double value = 0;

    // The tables of the current block, usually one; more when several files hold it,
    // merged by time.
    std::vector<Source> m_sources;
    std::size_t m_current = 0;  // the source holding the current sample
    bool m_failed = false;
    QSet<QString> m_filesUsed;
};
