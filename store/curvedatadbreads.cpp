/*
 * Reads the store's day files. It serves the in-memory catalogue (curve names and per-file
 * extents), the batch_metadata rows that locate a curve's shard tables, and range reads that
 * gather every matching shard across the day files into one CurveThinner. Every method takes the
 * store lock, and the ones that read or change sample data first call commitPassBeforeOtherWork.
 * queryBatches is the shared step behind queryBatchesInFile, suspendWritesForRange and
 * queryCurveData. It tells a file with no catalogue (an empty result that is still ok) apart from
 * a failed query.
 */
#include "store/curvedatadb.h"

#include "store/connectionpool.h"
#include "store/curvethinner.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

// ---- catalogue reads and the operations without callers -------------------------

QMap<int, QString> CurveDataDB::curveMap() const
{
    StoreLocker lock(this);
    return curveNames;
}

DBCurveMetadata CurveDataDB::curveMetadata(int curveId) const
{
    StoreLocker lock(this);
    // With no current file this falls back to today's path. A path with no catalogue gives an
    // empty DBCurveMetadata, whose hasTime and hasValue are false.
    const QString path = currentDbPath.isEmpty() ? todayDbFilePath() : currentDbPath;
    const auto it = catalogs.constFind(path);
    if (it == catalogs.constEnd())
        return DBCurveMetadata();
    return it->extents.value(curveId, DBCurveMetadata());
}

QStringList CurveDataDB::curveNamesFor(const QList<int> &ids) const
{
    StoreLocker lock(this);
    QStringList names;
    // Names come out in curveNames' ascending id order, not in the order of ids. Unknown ids are
    // skipped, and an id repeated in ids still yields its name once.
    for (auto it = curveNames.cbegin(); it != curveNames.cend(); ++it) {
        if (ids.contains(it.key()))
            names << it.value();
    }
    return names;
}

QVector<DBBatchInfo> CurveDataDB::queryBatches(int curveId, qint64 startMs, qint64 endMs, QSqlDatabase &db,
                                              bool *ok)
{
    StoreLocker lock(this);
    QVector<DBBatchInfo> result;
    // ok stays false on every early return except the missing-catalogue case below.
    if (ok)
        *ok = false;
    if (!pingDatabase(db)) {
        qWarning() << "外部数据库连接无效";
        return result;
    }
    TrackedSqlQuery q(db);
    q.query.setForwardOnly(true);
    // The three tests select every batch that overlaps [startMs, endMs]: one that starts inside
    // it, ends inside it, or covers it whole. For a range of 100..200, a batch of 50..300 matches
    // only through the third test.
    const bool prepared = q.query.prepare(QStringLiteral(
        "SELECT curve_id, batch_start, batch_end, table_name FROM batch_metadata WHERE curve_id = ? AND "
        "( (batch_start BETWEEN ? AND ?) OR (batch_end BETWEEN ? AND ?) OR (batch_start <= ? AND batch_end >= ?) )"));
    if (prepared) {
        q.query.addBindValue(curveId);
        // Binds curveId first, then the start and end pair three times, which fills the six
        // placeholders in the order they appear.
        for (int i = 0; i < 3; ++i) {
            q.query.addBindValue(startMs);
            q.query.addBindValue(endMs);
        }
    }
    if (!prepared || !q.query.exec()) {
        // A file without a catalogue was never written by the store: it holds no samples.
        if (ok && q.query.lastError().databaseText().contains(QLatin1String("no such table")))
            *ok = true;
        else
            qWarning() << "查询分片元数据失败:" << q.query.lastError().text();
        return result;
    }
    if (ok)
        *ok = true;
    // Rows whose table belongs to another curve are dropped, and no name that fails
    // isShardTableName is returned. Callers splice these names into SQL text.
    const QString prefix = QStringLiteral("curve_%1_").arg(curveId);
    while (q.query.next()) {
        const QString table = q.query.value(3).toString();
        if (!table.startsWith(prefix))
            continue;
        if (!isShardTableName(table)) {
            qWarning() << "忽略不合规的分片表名:" << table;
            continue;
        }
        result.append(DBBatchInfo{q.query.value(1).toLongLong(), q.query.value(2).toLongLong(), table});
    }
    return result;
}

QVector<DBBatchInfo> CurveDataDB::queryBatchesInFile(int curveId, qint64 startMs, qint64 endMs, const QString &path)
{
    StoreLocker lock(this);
    // A missing file gives an empty list without touching the pool. Otherwise the connection is
    // touched whether or not the query worked.
    if (!QFileInfo::exists(path))
        return {};
    QVector<DBBatchInfo> result;
    const auto db = handleFor(path);
    if (db && db->isOpen() && pingDatabase(*db))
        result = queryBatches(curveId, startMs, endMs, *db);
    else
        qWarning() << "数据库连接无效:" << path;
    ConnectionPool::instance()->touchConnection(path);
    return result;
}

bool CurveDataDB::suspendWritesForRange(int curveId, qint64 startMs, qint64 endMs)
{
    StoreLocker lock(this);
    if (!curveNames.contains(curveId))
        return false;
    // writesSuspended is set even when nothing matches. The result only says whether the current
    // file holds a batch overlapping the range, and an empty current path gives false.
    writesSuspended = true;
    return !queryBatchesInFile(curveId, startMs, endMs, currentDbPath).isEmpty();
}

bool CurveDataDB::deleteCurveData(int curveId)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    // No current file is treated the same as a closed connection.
    const auto handle = currentDbPath.isEmpty() ? QSharedPointer<QSqlDatabase>() : handleFor(currentDbPath);
    if (!handle || !handle->isOpen()) {
        qCritical() << "数据库未打开，无法删除曲线数据";
        return false;
    }
    QSqlDatabase &db = *handle;
    // The drops, the metadata delete and the extent reset share one transaction, so any failure
    // rolls all of them back.
    if (!db.transaction()) {
        qWarning() << "开始事务失败:" << db.lastError().text();
        return false;
    }
    TrackedSqlQuery q(db);
    const auto fail = [&db](const char *what, const QString &error) {
        qWarning() << what << error;
        db.rollback();
        return false;
    };
    q.query.prepare(QStringLiteral("SELECT table_name FROM batch_metadata WHERE curve_id = ?"));
    q.query.addBindValue(curveId);
    if (!q.query.exec())
        return fail("查询曲线分片失败:", q.query.lastError().text());
    // The names are collected first because the same query object then runs each DROP, which would
    // end the SELECT.
    QStringList tables;
    while (q.query.next())
        tables << q.query.value(0).toString();
    for (const QString &table : qAsConst(tables)) {
        if (!isShardTableName(table)) {
            qWarning() << "忽略不合规的分片表名:" << table;
            continue;
        }
        if (!q.query.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table))) {
            qWarning() << "删除分片表" << table << "失败:" << q.query.lastError().text();
            db.rollback();
            return false;
        }
    }
    q.query.prepare(QStringLiteral("DELETE FROM batch_metadata WHERE curve_id = ?"));
    q.query.addBindValue(curveId);
    if (!q.query.exec())
        return fail("删除分片元数据失败:", q.query.lastError().text());
    // An UPDATE that matches no row still succeeds. The INSERT OR IGNORE of a blank row runs only
    // when the UPDATE statement itself fails.
    q.query.prepare(QStringLiteral("UPDATE curve_metadata SET min_time = NULL, max_time = NULL, min_value = NULL, "
                                   "max_value = NULL WHERE curve_id = ?"));
    q.query.addBindValue(curveId);
    if (!q.query.exec()) {
        q.query.prepare(QStringLiteral("INSERT OR IGNORE INTO curve_metadata (curve_id, min_time, max_time, "
                                       "min_value, max_value) VALUES (?, NULL, NULL, NULL, NULL)"));
        q.query.addBindValue(curveId);
        if (!q.query.exec())
            return fail("重置曲线元数据失败:", q.query.lastError().text());
    }
    if (!db.commit())
        return fail("提交事务失败:", db.lastError().text());
    // The catalogue is changed only after the commit, so a rollback leaves it matching the file.
    // operator[] creates an entry for the path if it had none.
    StoreFileCatalog &catalog = catalogs[currentDbPath];
    const QString prefix = QStringLiteral("curve_%1_").arg(curveId);
    for (const QString &table : qAsConst(tables))
        catalog.shardNames.remove(table);
    catalog.batches.erase(std::remove_if(catalog.batches.begin(), catalog.batches.end(),
                                         [&prefix](const DBBatchInfo &b) { return b.tableName.startsWith(prefix); }),
                          catalog.batches.end());
    // The extent is reset only for a curve that already had one; no new entry is added.
    if (catalog.extents.contains(curveId))
        catalog.extents.insert(curveId, DBCurveMetadata());
    return true;
}

// ---- range reads ----------------------------------------------------------------

QVector<QPointF> CurveDataDB::queryCurveData(int curveId, qint64 startMs, qint64 endMs, int maxPoints)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    // An unknown curve or a reversed range returns an empty result before any file is opened.
    if (!curveNames.contains(curveId)) {
        qWarning() << "曲线ID" << curveId << "不存在";
        return {};
    }
    if (endMs < startMs)
        return {};

    // The day files of the range; a date after today is today's file.
    const QString todayKey = StoreClock::now().date().toString(QStringLiteral("yyyyMMdd"));
    // Keys are yyyyMMdd strings, so string order is date order. The lower bound is min(firstKey,
    // todayKey): when both ends of the range lie after today, both bounds become todayKey and only
    // today's file is read.
    const QString firstKey = QDateTime::fromMSecsSinceEpoch(startMs).date().toString(QStringLiteral("yyyyMMdd"));
    const QString lastKey =
        qMin(QDateTime::fromMSecsSinceEpoch(endMs).date().toString(QStringLiteral("yyyyMMdd")), todayKey);
    QStringList keys;
    const QStringList present = dayFileKeys(dataDir);
    for (const QString &key : present) {
        if (key >= qMin(firstKey, todayKey) && key <= lastKey)
            keys << key;
    }
    // Day files that are absent are only logged; nothing else depends on them.
    for (const QString &key : absentDayKeys(present, startMs, endMs))
        qDebug() << "数据库文件不存在:" << dbFilePath(key);

    struct Shard
    {
        QSharedPointer<QSqlDatabase> db;
        QString table;
    };
    QVector<Shard> shards;
    for (const QString &key : qAsConst(keys)) {
        const QString path = dbFilePath(key);
        const auto db = handleFor(path);
        if (!db || !db->isOpen()) {
            qWarning() << "无法打开数据库:" << path;
            continue;
        }
        const QVector<DBBatchInfo> batches = queryBatches(curveId, startMs, endMs, *db);
        if (batches.isEmpty())
            qDebug() << "在数据库" << path << "中未找到匹配的分片";
        for (const DBBatchInfo &batch : batches) {
            // Each catalogued table is checked in sqlite_master before use, and a row that names a
            // missing table is skipped. Quotes are doubled because the name is spliced into the
            // literal.
            TrackedSqlQuery check(*db);
            if (!check.query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='%1'")
                                      .arg(QString(batch.tableName).replace(QLatin1Char('\''), QStringLiteral("''"))))) {
                qWarning() << "检查表存在性失败:" << batch.tableName << "错误:" << check.query.lastError().text();
                continue;
            }
            if (!check.query.next()) {
                qWarning() << "分片表不存在:" << batch.tableName;
                continue;
            }
            shards.append(Shard{db, batch.tableName});
        }
        ConnectionPool::instance()->touchConnection(path);
    }

    // Thinning is done once over the whole read, so its buckets need the time span of
    // the samples first (two index look-ups per table).
    qint64 spanFirst = startMs;
    qint64 spanLast = endMs;
    // With maxPoints <= 0 the span stays the requested range, because the thinner then keeps every
    // sample anyway. It also stays the requested range when no shard returns a sample.
    if (maxPoints > 0) {
        bool any = false;
        for (const Shard &shard : qAsConst(shards)) {
            TrackedSqlQuery span(*shard.db);
            span.query.prepare(QStringLiteral("SELECT MIN(timestamp), MAX(timestamp) FROM \"%1\" WHERE curve_id = ? "
                                              "AND timestamp BETWEEN ? AND ?")
                                   .arg(shard.table));
            span.query.addBindValue(curveId);
            span.query.addBindValue(startMs);
            span.query.addBindValue(endMs);
            if (!span.query.exec() || !span.query.next() || span.query.isNull(0))
                continue;
            const qint64 first = span.query.value(0).toLongLong();
            const qint64 last = span.query.value(1).toLongLong();
            // The first shard that has samples replaces the requested bounds, and every later one
            // can only widen them.
            spanFirst = any ? qMin(spanFirst, first) : first;
            spanLast = any ? qMax(spanLast, last) : last;
            any = true;
        }
    }
    // Shards are added one after another, possibly out of time order across files; the thinner
    // accepts any order and returns samples sorted.
    CurveThinner thinner(maxPoints, spanFirst, spanLast);
    for (const Shard &shard : qAsConst(shards)) {
        TrackedSqlQuery read(*shard.db);
        read.query.setForwardOnly(true);
        if (!read.query.prepare(QStringLiteral("SELECT timestamp, value FROM \"%1\" WHERE curve_id = ? AND timestamp "
                                               "BETWEEN ? AND ? ORDER BY timestamp ASC")
                                    .arg(shard.table))) {
            qWarning() << "SQL准备失败:" << read.query.lastError().text();
            continue;
        }
        read.query.addBindValue(curveId);
        read.query.addBindValue(startMs);
        read.query.addBindValue(endMs);
        if (!read.query.exec()) {
            qWarning() << "读取分片" << shard.table << "失败:" << read.query.lastError().text();
            continue;
        }
        while (read.query.next())
            thinner.add(read.query.value(0).toLongLong(), read.query.value(1).toDouble());
        // An error met while stepping through the rows is only logged, and the samples already
        // read stay in the result.
        if (read.query.lastError().isValid())
            qWarning() << "读取分片" << shard.table << "失败:" << read.query.lastError().text();
    }
    return thinner.take();
}
