#include "store/curvedatadb.h"

#include "store/connectionpool.h"
#include "store/dbclearworker.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
std::atomic<CurveDataDB *> storeInstance{nullptr};
constexpr int kExitClosePauseMs = 5;
// The next block's tables are made in the last 20 minutes of a block, 8 to 40 of
// them a pass, more only while a pass has spent under 8 ms on them: a scan every
// 10 s still has all of 600 curves' before the boundary.
constexpr qint64 kShardsAheadMs = 20 * 60 * 1000;
constexpr int kShardsAheadMinPerPass = 8;
constexpr int kShardsAheadMaxPerPass = 40;
constexpr qint64 kShardsAheadBudgetMs = 8;
constexpr int kInsertsAheadPerPass = 150;

// A lasting fault repeats thousands of times: its count is logged when it reaches a
// power of ten, not once per sample. True when one lies in (before, after].
bool reachesPowerOfTen(qint64 before, qint64 after)
{
    for (qint64 step = 10; step <= after; step *= 10) {
        if (step > before)
            return true;
        if (step > std::numeric_limits<qint64>::max() / 10)
            break;
    }
    return false;
}

QString shardTableName(int fileId, const ShardBlock &block)
{
    return QStringLiteral("curve_%1_%2").arg(fileId).arg(block.batchName());
}

QString shardInsertSql(const QString &table)
{
    return QStringLiteral("INSERT OR IGNORE INTO %1 (curve_id, timestamp, value) VALUES (?, ?, ?)").arg(table);
}
QMutex storeInstanceMutex;

void closeStoreAtExit()
{
    // A pass still open when the event loop ended is committed here, before the
    // pool's own clean-up closes the connections.
    if (CurveDataDB *store = storeInstance.load()) {
        // Nothing else uses the files any more: the close sequences' pauses would
        // only hold back the end the parent is waiting for.
        ConnectionPool::setClosePauseMs(qMin(ConnectionPool::closePauseMs(), kExitClosePauseMs));
        store->prepareForExit();
    }
}

bool isSafeDirectoryName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}
} // namespace

CurveDataDB::StoreLocker::StoreLocker(const CurveDataDB *constStore)
    : m_store(const_cast<CurveDataDB *>(constStore))
{
    // A store-thread caller that has to wait first commits its own open pass: the
    // thread holding the mutex may be waiting for that write lock.
    CurveDataDB *store = m_store;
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

CurveDataDB::StoreLocker::~StoreLocker()
{
    m_store->storeMutex.unlock();
}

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
    // A clear still running is told to stop waiting for other threads and then
    // waited for: its thread must not be destroyed while it runs.
    if (clearThread) {
        if (m_clearCancelled)
            m_clearCancelled->store(true);
        clearThread->quit();
        clearThread->wait();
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
    StoreLocker lock(this);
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
    // Today's WAL (and that of the next day's file, made ahead) is checkpointed by the
    // background thread, not inside a scan.
    const bool wal = q.query.exec(QStringLiteral("PRAGMA journal_mode")) && q.query.next()
        && q.query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (wal && !q.query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")))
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
    if (ok)
        prepareNextShards(pass);
    for (auto it = pass.extents.cbegin(); ok && it != pass.extents.cend(); ++it)
        ok = StoreFileCatalog::writeExtent(db, it.key(), it.value(), m_statements);
    if (ok && !db.commit()) {
        qWarning() << "提交事务失败:" << db.lastError().text();
        ok = false;
    }
    if (ok) {
        committed(pass.path);
        return;
    }
    rollback(db);
    countFailed(pass.samples, QStringLiteral("写入未能提交: ") + pass.path);
    m_staleCatalogPath = pass.path;  // shard tables and extents of the pass are gone
}

// Creating every curve's table of a new block in its first scan holds that scan for
// hundreds of milliseconds (more as the day's schema grows), and a new day adds its
// file, catalogue and names. In a block's last minutes each pass does a part of that
// instead: the next day's file and catalogue, a few of the next block's tables, and
// once they all exist (a new table voids every prepared statement) their inserts.
void CurveDataDB::prepareNextShards(const WritePass &pass)
{
    if (pass.nextShardIds.isEmpty())
        return;
    const ShardBlock next = ShardBlock::of(pass.nextBlockStart);
    const QString path =
        dbFilePath(QDateTime::fromMSecsSinceEpoch(next.start()).date().toString(QStringLiteral("yyyyMMdd")));
    const bool sameFile = path == pass.path;
    if (!sameFile && path == m_aheadFailedPath)
        return;  // left to the day's own first scan
    QElapsedTimer spent;
    spent.start();
    const auto handle = sameFile ? pass.db : handleFor(path);
    StoreFileCatalog *catalog = handle && handle->isOpen() ? catalogFor(path, *handle, m_statements) : nullptr;
    if (!catalog) {
        if (!sameFile) {
            qWarning() << "预建次日数据库失败:" << path;
            m_aheadFailedPath = path;
        }
        return;
    }
    QSqlDatabase &db = *handle;
    // Today's tables are made inside the pass's transaction; the next day's file has
    // no pass yet, so its part of this pass gets a transaction of its own.
    const bool wrapped = !sameFile && db.transaction();
    QVector<int> fileIds;
    int created = 0;
    bool complete = true;
    for (const int curveId : pass.nextShardIds) {
        if (created >= kShardsAheadMaxPerPass
            || (created >= kShardsAheadMinPerPass && spent.elapsed() >= kShardsAheadBudgetMs)) {
            complete = false;
            break;
        }
        const int fileId = fileIdFor(curveId, *catalog, db, m_statements);
        if (fileId < 0) {
            complete = false;
            break;
        }
        fileIds << fileId;
        const QString table = shardTableName(fileId, next);
        if (catalog->shardNames.contains(table))
            continue;
        if (!createShard(*catalog, db, DBBatchInfo{next.start(), next.end(), table}, fileId)) {
            qWarning() << "预建分片表失败:" << table;
            complete = false;
            break;
        }
        ++created;
    }
    if (wrapped && !db.commit()) {
        qWarning() << "提交事务失败:" << db.lastError().text();
        rollback(db);
        reloadCatalog(path);
        return;
    }
    if (!complete || created > 0)
        return;
    QString error;
    if (!sameFile && !StoreFileCatalog::prepareWrites(db, m_statements, &error)) {
        qWarning() << "预备插入语句失败:" << error;
        return;
    }
    int prepared = 0;
    for (const int fileId : qAsConst(fileIds)) {
        if (prepared >= kInsertsAheadPerPass)
            return;
        const QString sql = shardInsertSql(shardTableName(fileId, next));
        if (m_statements.contains(db, sql))
            continue;
        if (!m_statements.prepared(db, sql, &error)) {
            qWarning() << "预备插入语句失败:" << error;
            return;
        }
        ++prepared;
    }
}

void CurveDataDB::committed(const QString &path)
{
    ConnectionPool::instance()->touchConnection(path);
    if (m_checkpointer)
        m_checkpointer->requestCheckpoint();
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
    return createShard(catalogs[db.databaseName()], db, info, curveId);
}

bool CurveDataDB::createShard(StoreFileCatalog &catalog, QSqlDatabase &db, const DBBatchInfo &info, int fileId)
{
    if (!catalog.createShard(db, info, fileId))
        return false;
    m_shardsCreated.fetch_add(1);
    return true;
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
        QString error;
        const int id = catalog.registerName(db, it.value(), statements, &error);
        if (id < 0)
            qWarning() << "在新数据库中注册曲线失败:" << error;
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
    QString error;
    const int id = catalog.registerName(db, name, statements, &error);
    if (id < 0) {
        qWarning() << "在新数据库中注册曲线失败:" << error;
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
        countFailed(count, QStringLiteral("数据文件没有可用的曲线目录: ") + path);
        return 0;
    }
    if (deferred && !beginPass(handle, path))
        deferred = false;
    if (!deferred && !db.transaction()) {
        qWarning() << "开始事务失败:" << db.lastError().text();
        countFailed(count, QStringLiteral("开始事务失败: ") + db.lastError().text());
        return 0;
    }
    const int fileId = fileIdFor(curveId, *catalog, db, statements);
    if (fileId < 0) {
        if (!deferred)
            rollback(db);
        countFailed(count, QStringLiteral("曲线 %1 未能在数据文件中注册: %2").arg(curveId).arg(path));
        return 0;
    }

    DBCurveMetadata extent = catalog->extents.value(fileId);
    bool widened = false;
    int stored = 0;
    int failed = 0;
    QString failure; // the first one's reason
    qint64 blockStart = -1;
    QString table;
    QString insertSql;
    for (int i = 0; i < count; ++i) {
        const qint64 t = static_cast<qint64>(points[i].x());
        const double value = points[i].y();
        if (std::isnan(value)) {  // REAL NOT NULL would drop it silently under OR IGNORE
            qWarning() << "无效读数(NaN)未保存:" << curveId << t;
            if (failed++ == 0)
                failure = QStringLiteral("无效读数(NaN)");
            continue;
        }
        const ShardBlock block = blockFor(t);
        if (block.start() != blockStart || table.isEmpty()) {
            blockStart = block.start();
            table = shardTableName(fileId, block);
            insertSql = shardInsertSql(table);
            if (block.start() > catalog->countersBlock)
                catalog->keepCountersOf(db, block, statements);
        }
        if (!catalog->shardNames.contains(table)
            && !createShard(*catalog, db, DBBatchInfo{block.start(), block.end(), table}, fileId)) {
            qWarning() << "创建分片表失败:" << table;
            if (failed++ == 0)
                failure = QStringLiteral("创建分片表失败: ") + table;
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
            if (failed++ == 0)
                failure = QStringLiteral("批量插入失败: ") + error;
            continue;
        }
        if (insert->numRowsAffected() > 0) {
            extent.widen(t, value);
            widened = true;
            ++stored;
        } else {
            countDuplicate(curveId, t, value);  // the unique key kept the sample already stored
        }
        if (deferred && block.nextStart() > t && block.nextStart() - t <= kShardsAheadMs) {
            m_pass.nextShardIds.insert(curveId);
            m_pass.nextBlockStart = block.nextStart();
        }
    }
    countFailed(failed, failure);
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
        countFailed(stored, QStringLiteral("写入未能提交: ") + path);
        reloadCatalog(path);
        return 0;
    }
    committed(path);
    return stored;
}

void CurveDataDB::countDuplicate(int curveId, qint64 timestampMs, double value)
{
    const qint64 count = m_duplicateWrites.fetch_add(1) + 1;
    if (count == 1) {
        QDateTime at = QDateTime::fromMSecsSinceEpoch(timestampMs);
        at.setOffsetFromUtc(at.offsetFromUtc());  // with its offset: a repeated hour shows which pass
        qWarning() << "读数与已保存的读数时刻相同，未保存: 曲线" << curveNames.value(curveId) << "时间"
                   << at.toString(Qt::ISODateWithMs) << "值" << value;
        return;
    }
    // A clock that repeats an hour repeats thousands of readings: the count at each
    // power of ten, not a line each.
    if (reachesPowerOfTen(count - 1, count))
        qWarning() << "时刻重复而未保存的读数累计:" << count;
}

void CurveDataDB::countFailed(qint64 samples, const QString &reason)
{
    if (samples <= 0)
        return;
    const qint64 before = m_failedWrites.fetch_add(samples);
    const qint64 total = before + samples;
    if (before == 0)
        qWarning().noquote() << "读数未写入数据文件:" << reason << QStringLiteral("(%1 个)").arg(samples);
    else if (reachesPowerOfTen(before, total))
        qWarning() << "未写入数据文件的读数累计:" << total;
}

void CurveDataDB::dropPending(const QString &reason)
{
    qint64 samples = 0;
    for (const QVector<QPointF> &points : qAsConst(pendingPoints))
        samples += points.size();
    pendingPoints.clear();
    countFailed(samples, reason);
}

void CurveDataDB::warnNoWriteConnection(const QString &path) const
{
    if (path == currentDbPath)
        qWarning() << "目标数据库连接无效";
    else
        qWarning() << "切换数据库失败:" << path;
}

void CurveDataDB::insertData(int curveId, qint64 timestampMs, double value)
{
    StoreLocker lock(this);
    if (clearing.load()) {
        if (!m_warnedDuringClear)
            qWarning() << "正在清理数据库，禁止打开新连接：" << dbFilePathForTime(timestampMs);
        m_warnedDuringClear = true;
        countFailed(1, QStringLiteral("正在清理数据库"));
        return;
    }
    const QString path = dbFilePathForTime(timestampMs);
    if (path != currentDbPath)
        switchToTodayDatabase();
    const auto handle = handleFor(path);
    if (!handle || !handle->isOpen()) {
        warnNoWriteConnection(path);
        countFailed(1, QStringLiteral("数据文件无法打开: ") + path);
        return;
    }
    const QPointF point(static_cast<double>(timestampMs), value);
    writePoints(path, handle, curveId, &point, 1, path == currentDbPath && onStoreThread());
}

void CurveDataDB::insertBatch(int curveId, const QVector<QPointF> &points)
{
    commitPassBeforeOtherWork();
    StoreLocker lock(this);
    if (points.isEmpty())
        return;
    if (!curveNames.contains(curveId)) {
        // a clear forgets every curve; otherwise the id never was registered
        countFailed(points.size(), clearing.load() ? QStringLiteral("正在清理数据库")
                                                   : QStringLiteral("曲线ID %1 未注册").arg(curveId));
        return;
    }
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
            warnNoWriteConnection(it.key());
            countFailed(it.value().size(), QStringLiteral("数据文件无法打开: ") + it.key());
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
    dropPending(QStringLiteral("关闭数据库时仍在等待写入"));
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
