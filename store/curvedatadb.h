#pragma once

#include "store/dbbatchinfo.h"
#include "store/dbcurvemetadata.h"
#include "store/preparedstatements.h"
#include "store/shardblock.h"
#include "store/storefilecatalog.h"
#include "store/walcheckpointer.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class QThread;

// The process-wide store of named curves: one SQLite file per local day, one shard
// table per curve and six-hour block, and the catalogue tables curve_info,
// batch_metadata and curve_metadata in every file.
//
// Samples written on the store's own thread within one pass of its event loop share
// one transaction, committed by a queued call as soon as control is back in the loop
// (or earlier, whenever the store is asked for anything else): a crash loses at most
// the samples of the pass being stored.
class CurveDataDB : public QObject
{
    Q_OBJECT
public:
    // The one store, on "<application dir>/<subDir>" ("curve_data" when empty). A name
    // that could leave the application's directory is refused (null result).
    static CurveDataDB *instance(const QString &subDir);

    // A store on the given directory; instance() makes the program's one. Tests and
    // benchmarks construct their own on a directory of their choice.
    explicit CurveDataDB(const QString &dataDir, QObject *parent = nullptr);
    ~CurveDataDB() override;

    int registerCurve(const QString &name);
    void insertData(int curveId, qint64 timestampMs, double value);
    void insertBatch(int curveId, const QVector<QPointF> &points);
    void flushPendingData();
    void closeCurrentDatabase();

    // Samples in [startMs, endMs] as (ms, value), ascending; with maxPoints > 0 thinned
    // to at most maxPoints, keeping the first and last sample and each time bucket's
    // smallest and largest one.
    QVector<QPointF> queryCurveData(int curveId, qint64 startMs, qint64 endMs, int maxPoints);
    // *ok tells a failed read from an empty catalogue.
    QVector<DBBatchInfo> queryBatches(int curveId, qint64 startMs, qint64 endMs, QSqlDatabase &db,
                                      bool *ok = nullptr);
    QVector<DBBatchInfo> queryBatchesInFile(int curveId, qint64 startMs, qint64 endMs, const QString &path);
    QMap<int, QString> curveMap() const;
    DBCurveMetadata curveMetadata(int curveId) const;
    QStringList curveNamesFor(const QList<int> &ids) const;
    QSharedPointer<QSqlDatabase> getConnection(const QString &path);
    bool pingDatabase(QSqlDatabase &db);
    bool deleteCurveData(int curveId);
    bool suspendWritesForRange(int curveId, qint64 startMs, qint64 endMs);
    void closeAllConnections();
    // Closes every connection, then deletes the day files on a thread of its own and
    // reopens today's file; ends with sigClearFinished once per clear.
    void clearDatabase();
    bool isClearing() const { return clearing.load(); }

    static QString batchName(qint64 timestampMs);
    static QString hourKeyFor(qint64 timestampMs);
    QString dbFilePath(const QString &dayKeyText) const;
    QString dbFilePathForTime(qint64 timestampMs) const;
    QString todayDbFilePath() const;

    // At process exit, before the pool closes the connections: commits what is pending
    // and ends the background checkpoints, whose connection would otherwise keep the
    // file from returning to the DELETE journal.
    void prepareForExit();

    QString dataDirectory() const { return dataDir; }
    QString currentFilePath() const;
    // Samples handed to the store that are not in its files because a statement, a
    // commit or a connection failed, or the store was clearing (duplicates of a
    // millisecond are not counted).
    qint64 failedWriteCount() const { return m_failedWrites.load(); }
    // Samples not stored because the file already holds one of their curve at that
    // millisecond (the first one stays); logged, but not one line each.
    qint64 duplicateWriteCount() const { return m_duplicateWrites.load(); }
    // Shard tables created and statements prepared on the store's thread so far: the
    // work a scan must not meet at a block boundary or at midnight (it is done ahead).
    qint64 shardTablesCreated() const { return m_shardsCreated.load(); }
    qint64 statementsPrepared() const { return m_statements.preparedCount(); }

signals:
    void sigClearFinished();

private slots:
    void startClearThread();
    void onClearFinished();

private:
    // Holds storeMutex for a scope, by the store's one discipline (see its constructor).
    class StoreLocker
    {
    public:
        explicit StoreLocker(const CurveDataDB *store);
        ~StoreLocker();
        StoreLocker(const StoreLocker &) = delete;
        StoreLocker &operator=(const StoreLocker &) = delete;

    private:
        CurveDataDB *m_store;
    };
    friend class StoreLocker;

    struct WritePass
    {
        QSharedPointer<QSqlDatabase> db;
        QString path;
        QMap<int, DBCurveMetadata> extents;  // rows to write at commit, by id in the file
        qint64 samples = 0;
        bool open = false;
        bool commitQueued = false;
        QSet<int> nextShardIds;     // curves (callers' ids) whose next block starts soon
        qint64 nextBlockStart = 0;
    };

    void switchToTodayDatabase();
    bool loadFromDatabase(const QString &path);
    bool createTables(QSqlDatabase &db);
    bool createShardTable(const DBBatchInfo &info, QSqlDatabase &db, int curveId);
    bool createShard(StoreFileCatalog &catalog, QSqlDatabase &db, const DBBatchInfo &info, int fileId);
    bool saveCurveMetadata();

    bool onStoreThread() const;
    void commitPass();
    void prepareNextShards(const WritePass &pass);
    void committed(const QString &path);  // samples of the file are committed
    void commitPassBeforeOtherWork();
    static void rollback(QSqlDatabase &db);
    bool beginPass(const QSharedPointer<QSqlDatabase> &db, const QString &path);
    QSharedPointer<QSqlDatabase> handleFor(const QString &path);
    void tuneWriterConnection(QSqlDatabase &db, const QString &path);
    StoreFileCatalog *catalogFor(const QString &path, QSqlDatabase &db, PreparedStatements &statements);
    void reloadCatalog(const QString &path);
    void registerKnownNames(QSqlDatabase &db, StoreFileCatalog &catalog, const QMap<int, QString> &names,
                            PreparedStatements &statements);
    int fileIdFor(int curveId, StoreFileCatalog &catalog, QSqlDatabase &db, PreparedStatements &statements);
    int writePoints(const QString &path, const QSharedPointer<QSqlDatabase> &db, int curveId,
                    const QPointF *points, int count, bool deferred);
    ShardBlock blockFor(qint64 timestampMs);
    // Samples that reach no day file: counted, and logged with their reason the
    // first time, then as a running total at 10, 100, 1000 and so on.
    void countFailed(qint64 samples, const QString &reason);
    void dropPending(const QString &reason);
    void countDuplicate(int curveId, qint64 timestampMs, double value);
    void warnNoWriteConnection(const QString &path) const;

    QString dataDir;
    QString currentDbPath;
    QString currentDate;
    QMap<int, QString> curveNames;
    QHash<QString, StoreFileCatalog> catalogs;  // the extents and shard catalogue of each file
    QMap<int, QVector<QPointF>> pendingPoints;
    mutable QMutex storeMutex{QMutex::Recursive};
    bool writesSuspended = false;
    QThread *clearThread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_clearCancelled; // shared with the running clear's worker
    std::atomic<bool> clearing{false};

    // Used on the store's own thread only.
    struct Handle
    {
        QSharedPointer<QSqlDatabase> db;
        QString connectionName;
    };
    QHash<QString, Handle> m_handles;
    PreparedStatements m_statements;
    WritePass m_pass;
    QString m_staleCatalogPath;
    QString m_aheadFailedPath;  // a next day's file that could not be made ahead
    ShardBlock m_block;
    mutable qint64 m_dayFrom = 0;
    mutable qint64 m_dayTo = 0;
    mutable QString m_dayPath;

    std::unique_ptr<WalCheckpointer> m_checkpointer;
    bool m_warnedDuringClear = false;
    std::atomic<qint64> m_failedWrites{0};
    std::atomic<qint64> m_duplicateWrites{0};
    std::atomic<qint64> m_shardsCreated{0};
};

Q_DECLARE_METATYPE(QSharedPointer<QSqlDatabase>)
