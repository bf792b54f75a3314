#include "store/curvedatadb.h"

#include "store/connectionpool.h"
#include "store/curvethinner.h"
#include "store/dbclearworker.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {
std::atomic<CurveDataDB *> storeInstance{nullptr};
QMutex storeInstanceMutex;

void closeStoreAtExit()
{
    // A pass still open when the event loop ended is committed here, before the
    // pool's own clean-up closes the connections.
    if (CurveDataDB *store = storeInstance.load())
        store->prepareForExit();
}

bool isSafeDirectoryName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}
} // namespace

// Holds storeMutex. A store-thread caller that has to wait first commits its own
// open pass: the thread holding the mutex may be waiting for that write lock.
class CurveDataDB::StoreLocker
{
public:
    explicit StoreLocker(CurveDataDB *store)
        : m_store(store)
    {
        if (!store->storeMutex.tryLock()) {
            if (store->onStoreThread())
                store->commitPass();
            store->storeMutex.lock();
        }
        if (!store->m_staleCatalogPath.isEmpty() && store->onStoreThread()) {
            const QString path = store->m_staleCatalogPath;
            store->m_staleCatalogPath.clear();
            store->reloadCatalog(path);
        }
    }
    ~StoreLocker() { m_store->storeMutex.unlock(); }
    StoreLocker(const StoreLocker &) = delete;
    StoreLocker &operator=(const StoreLocker &) = delete;

private:
    CurveDataDB *m_store;
};

CurveDataDB *CurveDataDB::instance(const QString &subDir)
{
    if (CurveDataDB *store = storeInstance.load())
        return store;
    QMutexLocker lock(&storeInstanceMutex);
    if (!storeInstance.load()) {
        // The name comes from the instrument's serial number: it must stay one
        // directory inside the application's own.
        if (!isSafeDirectoryName(subDir)) {
            qCritical() << "数据目录名无效，拒绝创建曲线存储:" << subDir;
            return nullptr;
        }
        const QString name = subDir.isEmpty() ? QStringLiteral("curve_data") : subDir;
        auto *store = new CurveDataDB(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        storeInstance.store(store);
        qAddPostRoutine(closeStoreAtExit);
    }
    return storeInstance.load();
}

CurveDataDB::CurveDataDB(const QString &dataDirectory, QObject *parent)
    : QObject(parent)
    , dataDir(QDir(dataDirectory).absolutePath())
{
    qRegisterMetaType<DBBatchInfo>("DBBatchInfo");
    qRegisterMetaType<DBCurveMetadata>("DBCurveMetadata");
    qRegisterMetaType<QSharedPointer<QSqlDatabase>>("QSharedPointer<QSqlDatabase>");
    if (!QDir(dataDir).exists() && !QDir().mkpath(dataDir))
        qCritical() << "创建数据目录失败:" << dataDir;
    m_checkpointer = std::make_unique<WalCheckpointer>([this](const QString &path) { return getConnection(path); });
    StoreLocker lock(this);
    switchToTodayDatabase();
}

CurveDataDB::~CurveDataDB()
{
    if (clearThread && clearThread->isRunning()) {
        clearThread->quit();
        clearThread->wait(3000);
    }
    closeCurrentDatabase();
    m_checkpointer.reset();  // ends its thread, which closes that thread's connections
    closeAllConnections();
    ConnectionPool::instance()->closeAllConnections();
    if (storeInstance.load() == this)
        storeInstance.store(nullptr);
}

void CurveDataDB::prepareForExit()
{
    closeCurrentDatabase();
    m_checkpointer.reset();
}

bool CurveDataDB::onStoreThread() const
{
    return QThread::currentThread() == thread();
}

QString CurveDataDB::currentFilePath() const
{
    QMutexLocker lock(&storeMutex);
    return currentDbPath;
}

// ---- paths and names ------------------------------------------------------------

QString CurveDataDB::batchName(qint64 timestampMs)
{
    return ShardBlock::of(timestampMs).batchName();
}

QString CurveDataDB::hourKeyFor(qint64 timestampMs)
{
    return hourKey(timestampMs);
}

QString CurveDataDB::dbFilePath(const QString &dayKeyText) const
{
    return dataDir + QLatin1Char('/') + dayKeyText + QStringLiteral(".db");
}

QString CurveDataDB::dbFilePathForTime(qint64 timestampMs) const
{
    const qint64 instant = qMin(timestampMs, StoreClock::nowMs());
    const bool cached = onStoreThread();
    if (cached && instant >= m_dayFrom && instant < m_dayTo)
        return m_dayPath;
    const QDate date = QDateTime::fromMSecsSinceEpoch(instant).date();
    const QString path = dbFilePath(date.toString(QStringLiteral("yyyyMMdd")));
    if (cached) {
        m_dayFrom = localMidnightMs(date);
        m_dayTo = localMidnightMs(date.addDays(1));
        m_dayPath = path;
    }
    return path;
}

QString CurveDataDB::todayDbFilePath() const
{
    return dbFilePath(StoreClock::now().date().toString(QStringLiteral("yyyyMMdd")));
}

ShardBlock CurveDataDB::blockFor(qint64 timestampMs)
{
    if (!onStoreThread())
        return ShardBlock::of(timestampMs);
    if (!m_block.contains(timestampMs))
        m_block = ShardBlock::of(timestampMs);
    return m_block;
}

// ---- connections ----------------------------------------------------------------

QSharedPointer<QSqlDatabase> CurveDataDB::getConnection(const QString &path)
{
    if (clearing.load()) {
        qWarning() << "正在清理数据库，禁止打开新连接：" << path;
        return {};
    }
    return ConnectionPool::instance()->getConnection(path);
}

QSharedPointer<QSqlDatabase> CurveDataDB::handleFor(const QString &path)
{
    if (!onStoreThread())
        return getConnection(path);
    auto it = m_handles.find(path);
    if (it != m_handles.end() && it->db && it->db->isOpen() && !clearing.load())
        return it->db;
    // Handing out a connection means a "SELECT 1" in the pool; the store thread keeps
    // its handles and asks again only once the pool has closed one.
    if (it != m_handles.end()) {
        m_statements.dropConnection(it->connectionName);
        m_handles.erase(it);
    }
    if (m_pass.open && m_pass.path != path)
        commitPass();  // the pool may evict a connection to make room
    auto db = getConnection(path);
    if (db) {
        m_handles.insert(path, Handle{db, db->connectionName()});
        tuneWriterConnection(*db, path);
    }
    return db;
}

void CurveDataDB::tuneWriterConnection(QSqlDatabase &db, const QString &path)
{
    // A scan dirties three pages in each curve's shard table: keep them all cached.
    TrackedSqlQuery q(db);
    if (!q.query.exec(QStringLiteral("PRAGMA cache_size = -65536")))
        qWarning() << "设置缓存失败:" << path << q.query.lastError().text();
    // Today's WAL is checkpointed by the background thread, not inside a scan.
    if (ConnectionPool::dayKeyOfFile(path) == StoreClock::now().date().toString(QStringLiteral("yyyyMMdd"))
        && !q.query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")))
        qWarning() << "设置检查点失败:" << path << q.query.lastError().text();
}

bool CurveDataDB::pingDatabase(QSqlDatabase &db)
{
    if (!db.isOpen())
        return false;
    TrackedSqlQuery q(db);
    return q.query.exec(QStringLiteral("SELECT 1"));
}

// ---- the write pass -------------------------------------------------------------

bool CurveDataDB::beginPass(const QSharedPointer<QSqlDatabase> &db, const QString &path)
{
    if (m_pass.open && m_pass.path == path && m_pass.db == db)
        return true;
    if (m_pass.open)
        commitPass();
    if (!db->transaction()) {
        qWarning() << "开始事务失败:" << db->lastError().text();
        return false;
    }
    m_pass.db = db;
    m_pass.path = path;
    m_pass.open = true;
    if (!m_pass.commitQueued) {
        m_pass.commitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pass.commitQueued = false;
                commitPass();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void CurveDataDB::commitPass()
{
    if (!m_pass.open)
        return;
    WritePass pass = m_pass;
    m_pass = WritePass();
    m_pass.commitQueued = pass.commitQueued;

    QSqlDatabase &db = *pass.db;
    bool ok = db.isOpen();
    for (auto it = pass.extents.cbegin(); ok && it != pass.extents.cend(); ++it)
        ok = StoreFileCatalog::writeExtent(db, it.key(), it.value(), m_statements);
    if (ok && !db.commit()) {
        qWarning() << "提交事务失败:" << db.lastError().text();
        ok = false;
    }
    if (ok) {
        ConnectionPool::instance()->touchConnection(pass.path);
        return;
    }
    rollback(db);
    qWarning() << "写入未能提交，丢失样本数:" << pass.samples << pass.path;
    countFailed(pass.samples);
    m_staleCatalogPath = pass.path;  // shard tables and extents of the pass are gone
}

void CurveDataDB::rollback(QSqlDatabase &db)
{
    // A failed COMMIT (disk full, I/O error) may already have rolled back by itself.
    if (db.isOpen() && !db.rollback() && !db.lastError().text().contains(QLatin1String("no transaction is active")))
        qWarning() << "回滚事务失败:" << db.lastError().text();
}

void CurveDataDB::commitPassBeforeOtherWork()
{
    if (onStoreThread())
        commitPass();
}

// ---- catalogues -----------------------------------------------------------------

bool CurveDataDB::createTables(QSqlDatabase &db)
{
    return StoreFileCatalog::createTables(db);
}

bool CurveDataDB::createShardTable(const DBBatchInfo &info, QSqlDatabase &db, int curveId)
{
    return catalogs[db.databaseName()].createShard(db, info, curveId);
}

bool CurveDataDB::loadFromDatabase(const QString &path)
{
    const auto db = handleFor(path);
    if (!db || !db->isOpen())
        return false;
    StoreFileCatalog &catalog = catalogs[path];
    catalog.load(*db);
    for (auto it = catalog.nameById.cbegin(); it != catalog.nameById.cend(); ++it)
        curveNames.insert(it.key(), it.value());
    ConnectionPool::instance()->touchConnection(path);
    return true;
}

void CurveDataDB::reloadCatalog(const QString &path)
{
    catalogs.remove(path);
    if (!loadFromDatabase(path))
        catalogs.remove(path);
}

void CurveDataDB::registerKnownNames(QSqlDatabase &db, StoreFileCatalog &catalog, const QMap<int, QString> &names,
                                     PreparedStatements &statements)
{
    bool missing = false;
    for (const QString &name : names)
        missing = missing || !catalog.idByName.contains(name);
    if (!missing)
        return;
    // One transaction for all of them: at midnight every known name is new to the file.
    const bool wrapped = db.transaction();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int id = catalog.registerName(db, it.value(), statements);
        if (id < 0)
            qWarning() << "在新数据库中注册曲线失败:" << it.value();
        else if (id != it.key())
            qWarning() << "曲线ID在新数据库中不一致:" << it.value() << it.key() << "->" << id;
    }
    if (wrapped && !db.commit()) {
        qWarning() << "提交事务失败:" << db.lastError().text();
        db.rollback();
        catalog.load(db);
    }
}

StoreFileCatalog *CurveDataDB::catalogFor(const QString &path, QSqlDatabase &db, PreparedStatements &statements)
{
    StoreFileCatalog &catalog = catalogs[path];
    if (catalog.loaded)
        return &catalog;
    if (!catalog.load(db)) {
        // A past day whose file never was the current one: give it the catalogue and
        // the run's names in id order, so the ids match the other day files.
        createTables(db);
        if (!catalog.load(db)) {
            catalogs.remove(path);
            return nullptr;
        }
        registerKnownNames(db, catalog, curveNames, statements);
    }
    for (auto it = catalog.nameById.cbegin(); it != catalog.nameById.cend(); ++it)
        curveNames.insert(it.key(), it.value());
    if (path != currentDbPath) {
        qDebug() << "openForWrite" << "-0000-" << catalog.batches.size();
        for (const DBBatchInfo &info : qAsConst(catalog.batches))
            qDebug() << "openForWrite" << "-0001-" << info.tableName;
    }
    return &catalog;
}

int CurveDataDB::fileIdFor(int curveId, StoreFileCatalog &catalog, QSqlDatabase &db, PreparedStatements &statements)
{
    const QString name = curveNames.value(curveId);
    if (name.isEmpty()) {
        qWarning() << "曲线ID" << curveId << "在内存映射中不存在";
        return -1;
    }
    const auto known = catalog.idByName.constFind(name);
    if (known != catalog.idByName.constEnd())
        return known.value();
    const int id = catalog.registerName(db, name, statements);
    if (id < 0) {
        qWarning() << "在新数据库中注册曲线失败:" << name;
        return -1;
    }
    if (!curveNames.contains(id))
        curveNames.insert(id, name);
    qDebug() << "openForWrite" << "-0002-" << id << " " << name;
    return id;
}

// ---- day switch and registration -----------------------------------------------

void CurveDataDB::switchToTodayDatabase()
{
    const QString today = StoreClock::now().date().toString(QStringLiteral("yyyyMMdd"));
    const auto known = catalogs.constFind(currentDbPath);
    if (today == currentDate && known != catalogs.constEnd() && known->loaded) {
        const auto db = handleFor(currentDbPath);
        if (db && db->isOpen())
            return;
    }
    commitPassBeforeOtherWork();
    const QMap<int, QString> names = curveNames;
    if (!currentDbPath.isEmpty())
        ConnectionPool::instance()->touchConnection(currentDbPath);
    currentDate = today;
    currentDbPath = todayDbFilePath();
    const auto db = handleFor(currentDbPath);
    if (!db || !db->isOpen()) {
        qWarning() << "切换数据库失败，连接无效：" << currentDbPath;
        return;
    }
    PreparedStatements local;
    PreparedStatements &statements = onStoreThread() ? m_statements : local;
    StoreFileCatalog &catalog = catalogs[currentDbPath];
    if (!catalog.loaded) {
        createTables(*db);
        catalog.load(*db);
    }
    registerKnownNames(*db, catalog, names, statements);
    for (auto it = catalog.nameById.cbegin(); it != catalog.nameById.cend(); ++it)
        curveNames.insert(it.key(), it.value());
    ConnectionPool::instance()->touchConnection(currentDbPath);
    if (m_checkpointer)
        m_checkpointer->setPath(currentDbPath);
}

int CurveDataDB::registerCurve(const QString &name)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    switchToTodayDatabase();
    auto db = currentDbPath.isEmpty() ? QSharedPointer<QSqlDatabase>() : handleFor(currentDbPath);
    if (!db || !db->isOpen()) {
        qCritical() << "数据库已关闭，尝试重新打开...";
        db = getConnection(currentDbPath);
        if (!db || !db->isOpen()) {
            qCritical() << "重新打开失败! 错误:" << (db ? db->lastError().text() : QStringLiteral("连接无效"));
            return -1;
        }
    }
    PreparedStatements local;
    PreparedStatements &statements = onStoreThread() ? m_statements : local;
    StoreFileCatalog *catalog = catalogFor(currentDbPath, *db, statements);
    if (!catalog)
        return -1;
    const int id = catalog->registerName(*db, name, statements);
    if (id < 0)
        return -1;
    curveNames.insert(id, name);
    return id;
}

// ---- writing --------------------------------------------------------------------

int CurveDataDB::writePoints(const QString &path, const QSharedPointer<QSqlDatabase> &handle, int curveId,
                             const QPointF *points, int count, bool deferred)
{
    PreparedStatements local;
    PreparedStatements &statements = onStoreThread() ? m_statements : local;
    QSqlDatabase &db = *handle;
    StoreFileCatalog *catalog = catalogFor(path, db, statements);
    if (!catalog) {
        countFailed(count);
        return 0;
    }
    if (deferred && !beginPass(handle, path))
        deferred = false;
    if (!deferred && !db.transaction()) {
        qWarning() << "开始事务失败:" << db.lastError().text();
        countFailed(count);
        return 0;
    }
    const int fileId = fileIdFor(curveId, *catalog, db, statements);
    if (fileId < 0) {
        if (!deferred)
            rollback(db);
        countFailed(count);
        return 0;
    }

    DBCurveMetadata extent = catalog->extents.value(fileId);
    bool widened = false;
    int stored = 0;
    int failed = 0;
    qint64 blockStart = -1;
    QString table;
    QString insertSql;
    for (int i = 0; i < count; ++i) {
        const qint64 t = static_cast<qint64>(points[i].x());
        const double value = points[i].y();
        if (std::isnan(value)) {  // REAL NOT NULL would drop it silently under OR IGNORE
            qWarning() << "无效读数(NaN)未保存:" << curveId << t;
            ++failed;
            continue;
        }
        const ShardBlock block = blockFor(t);
        if (block.start() != blockStart || table.isEmpty()) {
            blockStart = block.start();
            table = QStringLiteral("curve_%1_%2").arg(fileId).arg(block.batchName());
            insertSql = QStringLiteral("INSERT OR IGNORE INTO %1 (curve_id, timestamp, value) VALUES (?, ?, ?)")
                            .arg(table);
        }
        if (!catalog->shardNames.contains(table)
            && !catalog->createShard(db, DBBatchInfo{block.start(), block.end(), table}, fileId)) {
            qWarning() << "创建分片表失败:" << table;
            ++failed;
            continue;
        }
        QString error;
        QSqlQuery *insert = statements.prepared(db, insertSql, &error);
        if (insert) {
            insert->bindValue(0, fileId);
            insert->bindValue(1, t);
            insert->bindValue(2, value);
            if (!insert->exec())
                error = insert->lastError().text();
            else
                error.clear();
        }
        if (!insert || !error.isEmpty()) {
            qWarning() << "批量插入失败:" << table << error;
            ++failed;
            continue;
        }
        if (insert->numRowsAffected() > 0) {  // 0: a sample of this millisecond is already stored
            extent.widen(t, value);
            widened = true;
            ++stored;
        }
    }
    countFailed(failed);
    if (widened)
        catalog->extents.insert(fileId, extent);
    if (deferred) {
        m_pass.samples += stored;
        if (widened)
            m_pass.extents.insert(fileId, extent);
        return stored;
    }

    bool ok = !widened || StoreFileCatalog::writeExtent(db, fileId, extent, statements);
    if (ok && !db.commit()) {
        qWarning() << "提交事务失败:" << db.lastError().text();
        ok = false;
    }
    if (!ok) {
        rollback(db);
        countFailed(stored);
        reloadCatalog(path);
        return 0;
    }
    ConnectionPool::instance()->touchConnection(path);
    return stored;
}

void CurveDataDB::insertData(int curveId, qint64 timestampMs, double value)
{
    StoreLocker lock(this);
    if (clearing.load()) {
        if (!m_warnedDuringClear)
            qWarning() << "正在清理数据库，禁止打开新连接：" << dbFilePathForTime(timestampMs);
        m_warnedDuringClear = true;
        countFailed(1);
        return;
    }
    const QString path = dbFilePathForTime(timestampMs);
    if (path != currentDbPath)
        switchToTodayDatabase();
    const auto handle = handleFor(path);
    if (!handle || !handle->isOpen()) {
        countFailed(1);
        return;
    }
    const QPointF point(static_cast<double>(timestampMs), value);
    writePoints(path, handle, curveId, &point, 1, path == currentDbPath && onStoreThread());
}

void CurveDataDB::insertBatch(int curveId, const QVector<QPointF> &points)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    if (!curveNames.contains(curveId) || points.isEmpty())
        return;
    QMap<QString, QVector<QPointF>> byFile;
    for (const QPointF &p : points)
        byFile[dbFilePathForTime(static_cast<qint64>(p.x()))].append(p);
    if (writesSuspended || clearing.load()) {
        pendingPoints[curveId] += points;
        return;
    }
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it) {
        const bool current = it.key() == currentDbPath;
        const auto handle = current || onStoreThread() ? handleFor(it.key()) : getConnection(it.key());
        if (!handle || !handle->isOpen()) {
            countFailed(it.value().size());
            continue;
        }
        writePoints(it.key(), handle, curveId, it.value().constData(), it.value().size(), false);
    }
}

void CurveDataDB::flushPendingData()
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    if (pendingPoints.isEmpty() || writesSuspended || clearing.load())
        return;
    const QMap<int, QVector<QPointF>> pending = pendingPoints;
    pendingPoints.clear();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!it.value().isEmpty())
            insertBatch(it.key(), it.value());
    }
}

bool CurveDataDB::saveCurveMetadata()
{
    // Extents are written with their samples (at the end of a pass, or in the same
    // transaction for every other write), so saving means ending the pass.
    commitPassBeforeOtherWork();
    switchToTodayDatabase();
    const auto db = currentDbPath.isEmpty() ? QSharedPointer<QSqlDatabase>() : handleFor(currentDbPath);
    return db && db->isOpen();
}

void CurveDataDB::closeCurrentDatabase()
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    if (currentDbPath.isEmpty())
        return;
    flushPendingData();
    saveCurveMetadata();
    ConnectionPool::instance()->touchConnection(currentDbPath);
    currentDbPath.clear();
    currentDate.clear();
}

void CurveDataDB::closeAllConnections()
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    pendingPoints.clear();
    catalogs.clear();
    if (m_checkpointer)
        m_checkpointer->setPath(QString());
    // Statements and handles of this thread go before the pool closes the connections.
    if (onStoreThread()) {
        m_statements.clear();
        m_handles.clear();
    }
    if (!currentDbPath.isEmpty()) {
        ConnectionPool::instance()->removeConnection(currentDbPath);
        currentDbPath.clear();
        currentDate.clear();
    }
    ConnectionPool::instance()->closeAllConnections();
    ConnectionPool::pauseRounds(3, 2 * ConnectionPool::closePauseMs());
}

// ---- catalogue reads and the operations without callers -------------------------

QMap<int, QString> CurveDataDB::curveMap() const
{
    QMutexLocker lock(&storeMutex);
    return curveNames;
}

DBCurveMetadata CurveDataDB::curveMetadata(int curveId) const
{
    QMutexLocker lock(&storeMutex);
    const QString path = currentDbPath.isEmpty() ? todayDbFilePath() : currentDbPath;
    const auto it = catalogs.constFind(path);
    if (it == catalogs.constEnd())
        return DBCurveMetadata();
    return it->extents.value(curveId, DBCurveMetadata());
}

QStringList CurveDataDB::curveNamesFor(const QList<int> &ids) const
{
    QMutexLocker lock(&storeMutex);
    QStringList names;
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
    if (ok)
        *ok = false;
    if (!pingDatabase(db)) {
        qWarning() << "外部数据库连接无效";
        return result;
    }
    TrackedSqlQuery q(db);
    q.query.setForwardOnly(true);
    const bool prepared = q.query.prepare(QStringLiteral(
        "SELECT curve_id, batch_start, batch_end, table_name FROM batch_metadata WHERE curve_id = ? AND "
        "( (batch_start BETWEEN ? AND ?) OR (batch_end BETWEEN ? AND ?) OR (batch_start <= ? AND batch_end >= ?) )"));
    if (prepared) {
        q.query.addBindValue(curveId);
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
    writesSuspended = true;
    return !queryBatchesInFile(curveId, startMs, endMs, currentDbPath).isEmpty();
}

bool CurveDataDB::deleteCurveData(int curveId)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    const auto handle = currentDbPath.isEmpty() ? QSharedPointer<QSqlDatabase>() : handleFor(currentDbPath);
    if (!handle || !handle->isOpen()) {
        qCritical() << "数据库未打开，无法删除曲线数据";
        return false;
    }
    QSqlDatabase &db = *handle;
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
    StoreFileCatalog &catalog = catalogs[currentDbPath];
    const QString prefix = QStringLiteral("curve_%1_").arg(curveId);
    for (const QString &table : qAsConst(tables))
        catalog.shardNames.remove(table);
    catalog.batches.erase(std::remove_if(catalog.batches.begin(), catalog.batches.end(),
                                         [&prefix](const DBBatchInfo &b) { return b.tableName.startsWith(prefix); }),
                          catalog.batches.end());
    if (catalog.extents.contains(curveId))
        catalog.extents.insert(curveId, DBCurveMetadata());
    return true;
}

// ---- clearing -------------------------------------------------------------------

void CurveDataDB::clearDatabase()
{
    commitPassBeforeOtherWork();
    {
        StoreLocker lock(this);
        if (clearing.load() || clearThread)
            return;
        clearing.store(true);
        m_warnedDuringClear = false;
        closeAllConnections();
        currentDbPath.clear();
        currentDate.clear();
        curveNames.clear();
        catalogs.clear();
        pendingPoints.clear();
    }
    QTimer::singleShot(1000, this, &CurveDataDB::startClearThread);
}

void CurveDataDB::startClearThread()
{
    StoreLocker lock(this);
    if (!clearing.load())
        return;
    auto *worker = new DBClearWorker(this, dataDir);
    clearThread = new QThread(this);
    worker->moveToThread(clearThread);
    connect(clearThread, &QThread::started, worker, &DBClearWorker::doClear);
    connect(worker, &DBClearWorker::clearFinished, this, &CurveDataDB::onClearFinished);
    connect(worker, &DBClearWorker::clearFinished, clearThread, &QThread::quit);
    connect(clearThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(clearThread, &QThread::finished, clearThread, &QObject::deleteLater);
    clearThread->start();
}

void CurveDataDB::onClearFinished()
{
    StoreLocker lock(this);
    clearing.store(false);
    clearThread = nullptr;
    pendingPoints.clear();
    curveNames.clear();
    catalogs.clear();
    switchToTodayDatabase();
    emit sigClearFinished();
}

// ---- range reads ----------------------------------------------------------------

QVector<QPointF> CurveDataDB::queryCurveData(int curveId, qint64 startMs, qint64 endMs, int maxPoints)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    if (!curveNames.contains(curveId)) {
        qWarning() << "曲线ID" << curveId << "不存在";
        return {};
    }
    if (endMs < startMs)
        return {};

    // The day files of the range; a date after today is today's file.
    const QString todayKey = StoreClock::now().date().toString(QStringLiteral("yyyyMMdd"));
    const QString firstKey = QDateTime::fromMSecsSinceEpoch(startMs).date().toString(QStringLiteral("yyyyMMdd"));
    const QString lastKey =
        qMin(QDateTime::fromMSecsSinceEpoch(endMs).date().toString(QStringLiteral("yyyyMMdd")), todayKey);
    QStringList keys;
    const QStringList names = QDir(dataDir).entryList({QStringLiteral("*.db")}, QDir::Files);
    for (const QString &name : names) {
        const QString key = name.chopped(3);
        if (isDayKey(key) && key >= qMin(firstKey, todayKey) && key <= lastKey)
            keys << key;
    }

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
            spanFirst = any ? qMin(spanFirst, first) : first;
            spanLast = any ? qMax(spanLast, last) : last;
            any = true;
        }
    }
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
        if (read.query.lastError().isValid())
            qWarning() << "读取分片" << shard.table << "失败:" << read.query.lastError().text();
    }
    return thinner.take();
}
