/*
 * Keeps the in-memory catalogue of one SQLite day file and the SQL that maintains it. load clears
 * and then fills the name/id maps, the shard table list and the curve extents from the three
 * catalogue tables. registerName and createShard change the file first and then mirror the change
 * in those members. Statements run on every write come from PreparedStatements, which
 * prepareWrites fills in advance; one-off statements use TrackedSqlQuery so the connection's close
 * can finish them. keepCountersOf trims sqlite_sequence and records its block in countersBlock.
 */
#include "store/storefilecatalog.h"

#include "store/preparedstatements.h"
#include "store/shardblock.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char createCurveInfo[] =
    "CREATE TABLE IF NOT EXISTS curve_info ( curve_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL UNIQUE )";
const char createBatchMetadata[] =
    "CREATE TABLE IF NOT EXISTS batch_metadata ( id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "curve_id INTEGER NOT NULL, batch_start INTEGER NOT NULL, batch_end INTEGER NOT NULL, "
    "table_name TEXT NOT NULL, FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id), "
    "UNIQUE(curve_id, table_name) )";
const char createCurveMetadata[] =
    "CREATE TABLE IF NOT EXISTS curve_metadata ( curve_id INTEGER PRIMARY KEY, min_time INTEGER, "
    "max_time INTEGER, min_value REAL, max_value REAL, "
    "FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id) )";

const char writeExtentSql[] =
    "INSERT OR REPLACE INTO curve_metadata (curve_id, min_time, max_time, min_value, max_value) "
    "VALUES (?, ?, ?, ?, ?)";
// '_' is escaped so it matches only itself, not any character; the rows removed are shard tables'
// counters whose names do not match the bound pattern.
const char dropCountersSql[] = "DELETE FROM sqlite_sequence WHERE name LIKE 'curve\\_%\\_batch\\_%' ESCAPE '\\' "
                               "AND name NOT LIKE ? ESCAPE '\\'";

// A null QVariant of the value's type, so the column is stored as NULL instead of the unset
// default.
QVariant orNull(bool set, const QVariant &value)
{
    return set ? value : QVariant(value.type());
}
} // namespace

// All three statements run even after one fails, and IF NOT EXISTS makes repeated calls harmless;
// false if the connection is closed or any statement failed.
bool StoreFileCatalog::createTables(QSqlDatabase &db)
{
    if (!db.isOpen())
        return false;
    TrackedSqlQuery q(db);
    bool ok = true;
    if (!q.query.exec(QLatin1String(createCurveInfo))) {
        qCritical() << "创建curve_info表失败:" << q.query.lastError().text();
        ok = false;
    }
    if (!q.query.exec(QLatin1String(createBatchMetadata))) {
        qCritical() << "创建batch_metadata表失败:" << q.query.lastError().text();
        ok = false;
    }
    if (!q.query.exec(QLatin1String(createCurveMetadata))) {
        qCritical() << "创建curve_metadata表失败:" << q.query.lastError().text();
        ok = false;
    }
    return ok;
}

void StoreFileCatalog::clear()
{
    loaded = false;
    idByName.clear();
    nameById.clear();
    batches.clear();
    shardNames.clear();
    extents.clear();
    // Same sentinel as the member's initializer: no block counts as having its counters kept.
    countersBlock = std::numeric_limits<qint64>::min();
}

bool StoreFileCatalog::load(QSqlDatabase &db)
{
    clear();
    TrackedSqlQuery q(db);
    // A file without curve_info counts as not yet set up: load returns false with everything
    // cleared and loaded still false.
    if (!q.query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='curve_info'"))) {
        qWarning() << "读取数据库目录失败:" << db.databaseName() << q.query.lastError().text();
        return false;
    }
    if (!q.query.next())
        return false;
    // Releases the probe's result before the same query object runs the next statements.
    q.query.finish();

    // Each result set is read once in order, so no rows need to be cached.
    q.query.setForwardOnly(true);
    if (q.query.exec(QStringLiteral("SELECT curve_id, name FROM curve_info"))) {
        while (q.query.next()) {
            const int id = q.query.value(0).toInt();
            const QString name = q.query.value(1).toString();
            nameById.insert(id, name);
            idByName.insert(name, id);
        }
    } else {
        qWarning() << "读取curve_info失败:" << q.query.lastError().text();
    }
    if (q.query.exec(QStringLiteral("SELECT curve_id, batch_start, batch_end, table_name FROM batch_metadata"))) {
        while (q.query.next()) {
            const QString table = q.query.value(3).toString();
            // Only names that pass isShardTableName are ever put into SQL text, so a row with any
            // other name is left out of batches and shardNames.
            if (!isShardTableName(table)) {
                qWarning() << "忽略不合规的分片表名:" << table;
                continue;
            }
            batches.append(DBBatchInfo{q.query.value(1).toLongLong(), q.query.value(2).toLongLong(), table});
            shardNames.insert(table);
        }
    } else {
        qWarning() << "读取batch_metadata失败:" << q.query.lastError().text();
    }
    if (q.query.exec(QStringLiteral(
            "SELECT curve_id, min_time, max_time, min_value, max_value FROM curve_metadata"))) {
        while (q.query.next()) {
            DBCurveMetadata extent;
            // Null columns keep the DBCurveMetadata defaults, which is how writeExtent stores an
            // extent without time or value.
            if (!q.query.isNull(1))
                extent.minTime = q.query.value(1).toLongLong();
            if (!q.query.isNull(2))
                extent.maxTime = q.query.value(2).toLongLong();
            if (!q.query.isNull(3))
                extent.minValue = q.query.value(3).toDouble();
            if (!q.query.isNull(4))
                extent.maxValue = q.query.value(4).toDouble();
            extents.insert(q.query.value(0).toInt(), extent);
        }
    } else {
        qWarning() << "读取curve_metadata失败:" << q.query.lastError().text();
    }
    // A failed read of any of the three tables only warns; load still reports the file as loaded.
    loaded = true;
    return true;
}

int StoreFileCatalog::registerName(QSqlDatabase &db, const QString &name, PreparedStatements &statements,
                                   QString *failure)
{
    // A known name returns without touching the file.
    const auto known = idByName.constFind(name);
    if (known != idByName.constEnd())
        return known.value();

    const QString insertSql = QStringLiteral("INSERT INTO curve_info (name) VALUES (?)");
    QString error;
    QSqlQuery *insert = statements.prepared(db, insertSql, &error);
    bool ok = false;
    if (insert) {
        insert->bindValue(0, name);
        ok = insert->exec();
        if (!ok)
            error = insert->lastError().text();
    }
    int id = -1;
    if (ok) {
        id = insert->lastInsertId().toInt();
    } else if (error.contains(QLatin1String("no such table")) || error.contains(QLatin1String("SQL logic error"))) {
        createTables(db);
        TrackedSqlQuery retry(db);
        retry.query.prepare(insertSql);
        retry.query.addBindValue(name);
        if (!retry.query.exec()) {
            qCritical() << "重新初始化后仍无法注册曲线:" << retry.query.lastError().text();
            if (failure)
                *failure = retry.query.lastError().text();
            return -1;
        }
        id = retry.query.lastInsertId().toInt();
    } else {
        // The file may hold the name already (written by an earlier program run).
        TrackedSqlQuery lookup(db);
        lookup.query.prepare(QStringLiteral("SELECT curve_id FROM curve_info WHERE name = ?"));
        lookup.query.addBindValue(name);
        // If the lookup finds nothing either, the insert's error is what gets reported.
        if (!lookup.query.exec() || !lookup.query.next()) {
            qWarning() << "注册曲线失败:" << name << error;
            if (failure)
                *failure = error;
            return -1;
        }
        id = lookup.query.value(0).toInt();
    }
    // Both maps change only once an id is known, so a failure leaves the cache as it was.
    idByName.insert(name, id);
    nameById.insert(id, name);
    return id;
}

bool StoreFileCatalog::createShard(QSqlDatabase &db, const DBBatchInfo &info, int fileId)
{
    TrackedSqlQuery q(db);
    // Every exit after this point either releases the savepoint or calls undo, which rolls back to
    // it and then releases it, so no savepoint is left open on the connection.
    if (!q.query.exec(QStringLiteral("SAVEPOINT shard"))) {
        qWarning() << "开始事务失败:" << q.query.lastError().text();
        return false;
    }
    const auto undo = [&q] {
        if (!q.query.exec(QStringLiteral("ROLLBACK TO shard")) || !q.query.exec(QStringLiteral("RELEASE shard")))
            qWarning() << "回滚分片事务失败:" << q.query.lastError().text();
    };
    const QString quoted = QLatin1Char('"') + info.tableName + QLatin1Char('"');
    if (!q.query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1( id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "curve_id INTEGER NOT NULL, timestamp INTEGER NOT NULL, value REAL NOT NULL, "
                                     "UNIQUE(curve_id, timestamp), "
                                     "FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id) )")
                          .arg(quoted))) {
        qWarning() << "创建分片表失败:" << info.tableName << "，错误:" << q.query.lastError().text();
        undo();
        return false;
    }
    // A failed index only warns and the savepoint goes on, since the table works without it; the
    // index name is the bare table name between idx_ and _curve_time.
    if (!q.query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_curve_time ON %2(curve_id, timestamp)")
                          .arg(info.tableName, quoted))) {
        qWarning() << "创建分片索引失败:" << info.tableName << q.query.lastError().text();
    }
    // OR IGNORE keeps the first row when the same curve id and table name are recorded again,
    // given UNIQUE(curve_id, table_name).
    if (!q.query.prepare(QStringLiteral("INSERT OR IGNORE INTO batch_metadata (curve_id, batch_start, batch_end, "
                                        "table_name) VALUES (?, ?, ?, ?)"))) {
        qWarning() << "准备分片元数据插入语句失败:" << q.query.lastError().text();
        undo();
        return false;
    }
    q.query.addBindValue(fileId);
    q.query.addBindValue(info.batchStart);
    q.query.addBindValue(info.batchEnd);
    q.query.addBindValue(info.tableName);
    // OR IGNORE does not cover the foreign key: an id unknown to curve_info fails here.
    if (!q.query.exec()) {
        qWarning() << "插入分片元数据失败:" << q.query.lastError().text();
        undo();
        return false;
    }
    if (!q.query.exec(QStringLiteral("RELEASE shard"))) {
        qWarning() << "提交事务失败:" << q.query.lastError().text();
        undo();
        return false;
    }
    // Creating a table that is already known succeeds through IF NOT EXISTS and OR IGNORE; this
    // check keeps batches free of a second entry for it.
    if (!shardNames.contains(info.tableName)) {
        shardNames.insert(info.tableName);
        batches.append(info);
    }
    return true;
}

bool StoreFileCatalog::writeExtent(QSqlDatabase &db, int fileId, const DBCurveMetadata &extent,
                                   PreparedStatements &statements)
{
    QString error;
    // The cached statement is bound by position; INSERT OR REPLACE on the curve_id key overwrites
    // the curve's whole row.
    QSqlQuery *q = statements.prepared(db, QLatin1String(writeExtentSql), &error);
    if (q) {
        q->bindValue(0, fileId);
        q->bindValue(1, orNull(extent.hasTime(), extent.minTime));
        q->bindValue(2, orNull(extent.hasTime(), extent.maxTime));
        q->bindValue(3, orNull(extent.hasValue(), extent.minValue));
        q->bindValue(4, orNull(extent.hasValue(), extent.maxValue));
        if (q->exec())
            return true;
        error = q->lastError().text();
    }
    qWarning() << "保存曲线元数据失败:" << error;
    return false;
}

void StoreFileCatalog::keepCountersOf(QSqlDatabase &db, const ShardBlock &block, PreparedStatements &statements)
{
    countersBlock = block.start();  // once per block, also when it fails: a slower scan is no fault
    QString error;
    QSqlQuery *q = statements.prepared(db, QLatin1String(dropCountersSql), &error);
    if (q) {
        // A copy, since replace() changes the string in place and batchName() is const.
        QString batch = block.batchName();
        // Each '_' of the batch name becomes '\_' and '%\_' goes in front, so NOT LIKE keeps every
        // row named "<anything>_<batch name>": the current block's tables of every curve.
        q->bindValue(0, QStringLiteral("%\\_") + batch.replace(QLatin1Char('_'), QStringLiteral("\\_")));
        if (q->exec())
            return;
        error = q->lastError().text();
    }
    qWarning() << "清理分片表序号失败:" << block.batchName() << error;
}

bool StoreFileCatalog::prepareWrites(QSqlDatabase &db, PreparedStatements &statements, QString *error)
{
    // Stops at the first statement that fails, leaving that statement's error in *error.
    return statements.prepared(db, QLatin1String(writeExtentSql), error) != nullptr
        && statements.prepared(db, QLatin1String(dropCountersSql), error) != nullptr;
}
