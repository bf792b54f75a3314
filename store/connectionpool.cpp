/*
 * Keeps one SQLite connection per file and thread, in a map keyed by path and thread, inside a
 * lazily created process-wide instance deleted by a post routine. getConnection reuses a validated
 * entry, replaces a broken one, evicts the least recently used beyond 30 per thread and opens new
 * ones with a journal mode chosen from the file's day key. Every close runs closeSequence on the
 * owning thread; other threads' entries wait in retired until their owner's next getConnection, a
 * queued call to its PoolThreadHook, or its end. openPaths counts open connections per file across
 * threads for the last-connection checkpoint, waitUntilClosed and isFileOpen.
 */
#include "store/connectionpool.h"

#include "store/querymanager.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>
#include <QThreadStorage>
#include <QUuid>

#include <atomic>

namespace {
constexpr int maxConnectionsPerThread = 30;
// Expiry is only checked on each cleanup tick, so a connection idle just under 12 hours at one
// tick is closed at the next, up to about 16 hours after its last use.
constexpr qint64 idleLimitMs = 43200000;  // 12 hours
constexpr int cleanupIntervalMs = 14400000;  // 4 hours

// Atomic because the static setter and getter are called from any thread without a lock.
std::atomic<int> pauseMs{50};
ConnectionPool *poolInstance = nullptr;
// Guards poolInstance only; ConnectionPool's own state is guarded by poolMutex.
QMutex poolInstanceMutex;
} // namespace

// Lives in one thread and is deleted by QThreadStorage when that thread ends, in
// that thread: the moment to close the connections it opened. Other threads post
// close requests to it.
class PoolThreadHook : public QObject
{
public:
    ~PoolThreadHook() override
    {
        QMutexLocker lock(&poolInstanceMutex);
        if (poolInstance) {
            // Released before closing, since the close sequence processes events and a queued call
            // to instance() would otherwise wait on this non-recursive mutex held by the same
            // thread.
            lock.unlock();
            poolInstance->closeThreadConnections();
        }
    }
};

namespace {
// Each thread's hook is deleted by QThreadStorage when that thread finishes, which triggers its
// destructor above.
QThreadStorage<PoolThreadHook *> threadHooks;

// Moves the entries that thread owns from container to out.
template<typename Container>
void takeOwnedBy(Container &container, QThread *thread, QList<PooledConnection> &out)
{
    // erase returns the following element, so the iterator advances only when nothing was taken.
    for (auto it = container.begin(); it != container.end();) {
        if (it->owner == thread) {
            out << *it;
            it = container.erase(it);
        } else {
            ++it;
        }
    }
}

void deletePoolAtExit()
{
    // The pointer is read under the lock but deleted outside it, because ~ConnectionPool locks
    // poolInstanceMutex itself and the mutex is not recursive.
    ConnectionPool *pool = nullptr;
    {
        QMutexLocker lock(&poolInstanceMutex);
        pool = poolInstance;
    }
    delete pool;
}
} // namespace

ConnectionPool *ConnectionPool::instance()
{
    QMutexLocker lock(&poolInstanceMutex);
    if (!poolInstance) {
        QueryManager::instance();  // the registry must outlive the pool's exit clean-up
        poolInstance = new ConnectionPool();
        qAddPostRoutine(deletePoolAtExit);
    }
    return poolInstance;
}

// The timer belongs to the thread that first calls instance(), so cleanExpiredConnections closes
// directly only that thread's entries and retires the rest.
ConnectionPool::ConnectionPool()
{
    cleanupTimer.setInterval(cleanupIntervalMs);
    connect(&cleanupTimer, &QTimer::timeout, this, &ConnectionPool::cleanExpiredConnections);
    cleanupTimer.start();
}

ConnectionPool::~ConnectionPool()
{
    closeAllConnections();
    QMutexLocker lock(&poolInstanceMutex);
    poolInstance = nullptr;
}

void ConnectionPool::setClosePauseMs(int ms)
{
    // Negative values are clamped to 0, and 0 makes pauseRounds return at once, removing every
    // pause of the close sequence.
    pauseMs.store(qMax(0, ms));
}

int ConnectionPool::closePauseMs()
{
    return pauseMs.load();
}

// Each round lets pending events run for up to ms and then sleeps ms; with 10 rounds at 50 ms that
// is at least 500 ms of sleep.
void ConnectionPool::pauseRounds(int rounds, int ms)
{
    if (ms <= 0)
        return;
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        QThread::msleep(static_cast<unsigned long>(ms));
    }
}

// The hook is created in the calling thread, so queued calls posted to it run there; the hooks map
// lets retireLocked find it from another thread.
void ConnectionPool::ensureThreadHook()
{
    if (threadHooks.hasLocalData())
        return;
    auto *hook = new PoolThreadHook;
    threadHooks.setLocalData(hook);
    QMutexLocker lock(&poolMutex);
    hooks.insert(QThread::currentThread(), hook);
}

int ConnectionPool::countOfThreadLocked(QThread *thread) const
{
    int count = 0;
    for (const PooledConnection &entry : connections)
        count += entry.owner == thread ? 1 : 0;
    return count;
}

// Linear scan over every entry of every thread; end() means the thread owns none.
QMap<ConnectionPool::Key, PooledConnection>::iterator ConnectionPool::oldestOfThreadLocked(QThread *thread)
{
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->owner == thread && (oldest == connections.end() || it->lastUsedMs < oldest->lastUsedMs))
            oldest = it;  // strict <: among equal times the first in path order stays chosen
    }
    return oldest;
}

QSharedPointer<QSqlDatabase> ConnectionPool::getConnection(const QString &path)
{
    // Retired entries of this thread are closed first, on the only thread allowed to use them.
    closeRetiredOfCurrentThread();
    ensureThreadHook();
    QThread *const self = QThread::currentThread();
    QList<PooledConnection> toClose;
    QSharedPointer<QSqlDatabase> result;
    {
        QMutexLocker lock(&poolMutex);
        auto it = connections.find(Key{path, self});
        if (it != connections.end()) {
            // Validation runs a SELECT 1 while poolMutex is held, so other threads wait for it.
            if (validateConnection(it->db.data())) {
                it->lastUsedMs = StoreClock::nowMs();
                return it->db;
            }
            qDebug() << "连接无效，重新创建：" << path;
            toClose << *it;
            connections.erase(it);
        }
        // With 30 entries already open and a new path asked for, the oldest is removed (29) and
        // the new one inserted (30), so the cap holds.
        if (countOfThreadLocked(self) >= maxConnectionsPerThread) {
            auto oldest = oldestOfThreadLocked(self);
            if (oldest != connections.end()) {
                toClose << *oldest;
                connections.erase(oldest);
            }
        }
        // A failed open leaves result null and inserts nothing, so the caller receives a null
        // pointer.
        QSqlDatabase db = createConnection(path);
        if (db.isOpen()) {
            result = QSharedPointer<QSqlDatabase>::create(db);
            connections.insert(Key{path, self}, PooledConnection{result, StoreClock::nowMs(), self, path});
            ++openPaths[path];
        }
    }
    // Closing happens after poolMutex is released, because closeSequence takes closeMutex before
    // poolMutex and processes events that may reenter the pool.
    for (PooledConnection &entry : toClose)
        closeSequence(entry);
    return result;
}

void ConnectionPool::touchConnection(const QString &path)
{
    QMutexLocker lock(&poolMutex);
    auto it = connections.find(Key{path, QThread::currentThread()});
    if (it != connections.end())
        it->lastUsedMs = StoreClock::nowMs();
}

// Only the calling thread's entry for the path is affected; a missing entry is a no-op.
void ConnectionPool::removeConnection(const QString &path)
{
    PooledConnection entry;
    {
        QMutexLocker lock(&poolMutex);
        auto it = connections.find(Key{path, QThread::currentThread()});
        if (it == connections.end())
            return;
        entry = *it;
        connections.erase(it);
    }
    closeSequence(entry);
}

void ConnectionPool::removeOldestConnection()
{
    PooledConnection entry;
    {
        QMutexLocker lock(&poolMutex);
        auto oldest = oldestOfThreadLocked(QThread::currentThread());
        if (oldest == connections.end())
            return;
        entry = *oldest;
        connections.erase(oldest);
    }
    closeSequence(entry);
}

// Entries of other threads cannot be closed here; they are retired and their owners are asked to
// close them.
void ConnectionPool::closeAllConnections()
{
    QThread *const self = QThread::currentThread();
    QStringList paths;
    {
        QMutexLocker lock(&poolMutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->owner == self) {
                paths << it->path;
                ++it;
            } else {
                retireLocked(*it);
                it = connections.erase(it);
            }
        }
    }
    // Each path is closed by removeConnection, which finds nothing when an event processed
    // meanwhile already closed it.
    for (const QString &path : qAsConst(paths)) {
        removeConnection(path);
        QThread::msleep(static_cast<unsigned long>(closePauseMs()));
    }
    // Events processed by the close sequences may have opened new ones.
    forever {
        PooledConnection entry;
        {
            QMutexLocker lock(&poolMutex);
            auto it = connections.begin();
            while (it != connections.end() && it->owner != self)
                ++it;
            if (it == connections.end())
                break;
            entry = *it;
            connections.erase(it);
        }
        closeSequence(entry);
    }
    closeRetiredOfCurrentThread();
}

// Must be called with poolMutex held. Without a hook for the owner the entry stays in retired
// until that thread next calls getConnection or ends; the queued lambda runs in the owner's
// thread, where the close is allowed.
void ConnectionPool::retireLocked(const PooledConnection &entry)
{
    retired << entry;
    if (PoolThreadHook *hook = hooks.value(entry.owner)) {
        QMetaObject::invokeMethod(
            hook, [] { ConnectionPool::instance()->closeRetiredOfCurrentThread(); }, Qt::QueuedConnection);
    }
}

void ConnectionPool::closeRetiredOfCurrentThread()
{
    QThread *const self = QThread::currentThread();
    QList<PooledConnection> mine;
    {
        QMutexLocker lock(&poolMutex);
        // The cheap empty check avoids walking the list on every getConnection.
        if (retired.isEmpty())
            return;
        takeOwnedBy(retired, self, mine);
    }
    for (PooledConnection &entry : mine)
        closeSequence(entry);
}

void ConnectionPool::closeThreadConnections()
{
    QThread *const self = QThread::currentThread();
    QList<PooledConnection> mine;
    {
        QMutexLocker lock(&poolMutex);
        // The hook is dropped first so no further queued call is posted to an object being
        // destroyed.
        hooks.remove(self);
        takeOwnedBy(connections, self, mine);
        takeOwnedBy(retired, self, mine);
    }
    for (PooledConnection &entry : mine)
        closeSequence(entry);
}

void ConnectionPool::noteClosedLocked(const QString &path)
{
    auto it = openPaths.find(path);
    // The count is removed at zero so isFileOpen and openConnectionCount see the file as closed;
    // wakeAll lets every waitUntilClosed recheck.
    if (it != openPaths.end() && --it.value() <= 0)
        openPaths.erase(it);
    closedCondition.wakeAll();
}

// Order: finish the tracked queries, pause 10 rounds, close under closeMutex (checkpoint and
// DELETE journal only when last), update openPaths, pause 5 rounds, then remove the named Qt
// connection. At 50 ms this sleeps at least 750 ms per connection.
void ConnectionPool::closeSequence(PooledConnection &entry)
{
    const QString name = entry.db ? entry.db->connectionName() : QString();
    QueryManager::instance()->finishQueries(name);
    pauseRounds(10, closePauseMs());
    {
        // A file leaves WAL only once no other connection has it open (the writer, the
        // checkpoint thread, an export): only its last connection checkpoints and
        // switches the journal, the others just close.
        QMutexLocker closing(&closeMutex);
        if (entry.db && entry.db->isOpen()) {
            bool last = false;
            {
                QMutexLocker lock(&poolMutex);
                // A count of 1 means this entry is the only one still counted for the file.
                last = openPaths.value(entry.path) <= 1;
            }
            if (last) {
                TrackedSqlQuery q(*entry.db);
                if (!q.query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                    qWarning() << "关闭前检查点失败:" << entry.path << q.query.lastError().text();
                if (!q.query.exec(QStringLiteral("PRAGMA journal_mode = DELETE")))
                    qWarning() << "关闭前恢复DELETE日志失败:" << entry.path << q.query.lastError().text();
            }
            entry.db->close();
        }
        // The shared handle is released before removeDatabase, which expects no QSqlDatabase copy
        // of the connection to remain.
        entry.db.reset();
        QMutexLocker lock(&poolMutex);
        noteClosedLocked(entry.path);
    }
    pauseRounds(5, closePauseMs());
    // name is empty when entry.db was null, so this branch is skipped.
    if (QSqlDatabase::contains(name)) {
        {
            // Scoped so this local handle is destroyed before removeDatabase.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        if (closePauseMs() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2 * closePauseMs());
        QSqlDatabase::removeDatabase(name);
    } else {
        qDebug() << "连接名已不存在:" << name;
    }
}

void ConnectionPool::cleanExpiredConnections()
{
    QThread *const self = QThread::currentThread();
    QList<PooledConnection> mine;
    int count = 0;
    {
        QMutexLocker lock(&poolMutex);
        const qint64 now = StoreClock::nowMs();
        for (auto it = connections.begin(); it != connections.end();) {
            // Strict limit: an entry idle exactly 12 hours is kept, one idle 12 hours and 1 ms is
            // expired.
            if (now - it->lastUsedMs <= idleLimitMs) {
                ++it;
                continue;
            }
            const PooledConnection entry = *it;
            it = connections.erase(it);
            ++count;
            // Other threads' entries are only retired here, since only their owner may close them.
            if (entry.owner != self)
                retireLocked(entry);
            else
                mine.append(entry);
        }
    }
    // The checkpoint can wait out the busy timeout behind another connection's
    // lock; every other thread's getConnection must not wait with it.
    for (PooledConnection &entry : mine) {
        const QString name = entry.db->connectionName();
        qDebug() << "准备移除超时连接：" << entry.path << "连接名：" << name;
        QueryManager::instance()->finishQueries(name);
        // This path always checkpoints and skips closeMutex and the pauses of closeSequence.
        if (entry.db->isOpen()) {
            // A checkpoint lets SQLite remove its own -wal/-shm files when it closes.
            {
                TrackedSqlQuery q(*entry.db);
                if (!q.query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                    qWarning() << "超时连接检查点失败:" << entry.path << q.query.lastError().text();
            }
            entry.db->close();
        }
        qDebug() << "已关闭连接并清理 WAL：" << name;
        entry.db.reset();
        {
            QMutexLocker lock(&poolMutex);
            noteClosedLocked(entry.path);
        }
        QSqlDatabase::removeDatabase(name);
        qDebug() << "已从连接池移除连接：" << entry.path;
    }
    qDebug() << "连接池清理超时连接数：" << count;
}

QSqlDatabase ConnectionPool::createConnection(const QString &path)
{
    // An empty path yields an invalid handle, which getConnection treats as a failed open.
    if (path.isEmpty()) {
        qCritical() << "数据库路径不能为空!";
        return QSqlDatabase();
    }
    const QString dirPath = QFileInfo(path).absolutePath();
    if (!QDir(dirPath).exists() && !QDir().mkpath(dirPath)) {
        qCritical() << "创建数据库目录失败:" << dirPath;
        return QSqlDatabase();
    }
    // The name is curve_db_ plus the first 8 hex digits of the path's MD5 and 16 characters of a
    // fresh UUID without dashes, so each connection gets its own name even for the same file.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    const QString unique = QUuid::createUuid().toString().remove(QLatin1Char('-')).left(16);
    const QString name = QStringLiteral("curve_db_%1_%2").arg(digest, unique);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::removeDatabase(name);
        qDebug() << "连接名已存在，提前移除：" << name;
    }
    {
        // Scoped so the local handle is released before removeDatabase on failure.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            qCritical() << "打开数据库失败:" << path << "错误:" << db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return QSqlDatabase();
        }
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // A later day's file is one the store makes ahead of midnight: it is today's file
    // from then on.
    const QString today = StoreClock::now().date().toString(QStringLiteral("yyyyMMdd"));
    const QString key = dayKeyFromPath(path);
    // Day keys are eight-digit strings, so string order matches date order; a file with no day key
    // takes the older-file branch.
    if (!key.isEmpty() && key >= today) {
        // If WAL cannot be set, the file falls back to DELETE journaling with FULL synchronous
        // writes.
        if (executePragma(db, QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("WAL"))) {
            executePragma(db, QStringLiteral("PRAGMA synchronous = NORMAL"), QStringLiteral("NORMAL"));
        } else {
            executePragma(db, QStringLiteral("PRAGMA journal_mode = DELETE"), QStringLiteral("DELETE"));
            executePragma(db, QStringLiteral("PRAGMA synchronous = FULL"), QStringLiteral("FULL"));
        }
    } else {
        if (executePragma(db, QStringLiteral("PRAGMA journal_mode = DELETE"), QStringLiteral("DELETE"))) {
            // The expected "0" is compared with the first column the checkpoint returns.
            executePragma(db, QStringLiteral("PRAGMA wal_checkpoint(FULL)"), QStringLiteral("0"));
        } else {
            // Late samples still reach older files: they must survive a power loss.
            executePragma(db, QStringLiteral("PRAGMA synchronous = NORMAL"), QStringLiteral("NORMAL"));
        }
    }
    executePragma(db, QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("1"));
    return db;
}

// Returns true when the statement succeeds and either nothing is expected, no row comes back, or
// the first column matches case-insensitively; for example journal_mode = WAL answers "wal", which
// matches "WAL".
bool ConnectionPool::executePragma(QSqlDatabase db, const QString &sql, const QString &expected)
{
    TrackedSqlQuery q(db);
    if (!q.query.exec(sql)) {
        qWarning() << "执行PRAGMA失败：" << sql << " 错误：" << q.query.lastError().text();
        return false;
    }
    if (expected.isEmpty() || !q.query.next())
        return true;
    const QString actual = q.query.value(0).toString().toLower();
    const QString wanted = expected.toLower();
    if (actual == wanted)
        return true;
    qWarning() << "PRAGMA结果不匹配：" << sql << " 预期：" << wanted << " 实际：" << actual;
    return false;
}

bool ConnectionPool::validateConnection(QSqlDatabase *db)
{
    if (!db || !db->isOpen())
        return false;
    TrackedSqlQuery q(*db);
    if (!q.query.exec(QStringLiteral("SELECT 1"))) {
        qDebug() << "连接验证失败：" << db->connectionName() << "错误：" << q.query.lastError().text();
        return false;
    }
    // Any missing row or other value counts as a broken connection.
    return q.query.next() && q.query.value(0).toInt() == 1;
}

QString ConnectionPool::dayKeyFromPath(const QString &path) const
{
    // completeBaseName drops only the last suffix, so the whole name before it must be a day key.
    const QString base = QFileInfo(path).completeBaseName();
    return isDayKey(base) ? base : QString();
}

QString ConnectionPool::hourKeyFromPath(const QString &path) const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d{10}")));
    const QString base = QFileInfo(path).completeBaseName();
    // Only a base name of exactly ten digits is an hour key; anything else gives an empty string.
    return base.size() == 10 && pattern.match(base).hasMatch() ? base : QString();
}

QString ConnectionPool::dayKeyOfFile(const QString &path)
{
    return instance()->dayKeyFromPath(path);
}

QString ConnectionPool::hourKeyOfFile(const QString &path)
{
    return instance()->hourKeyFromPath(path);
}

int ConnectionPool::connectionCount() const
{
    QMutexLocker lock(&poolMutex);
    return countOfThreadLocked(QThread::currentThread());
}

int ConnectionPool::openConnectionCountLocked(const QString &dir) const
{
    // The trailing slash keeps dir "/data/a" from matching files under "/data/ab"; files in nested
    // folders still count.
    const QString prefix = QDir::cleanPath(dir) + QLatin1Char('/');
    int count = 0;
    for (auto it = openPaths.cbegin(); it != openPaths.cend(); ++it) {
        if (QDir::cleanPath(it.key()).startsWith(prefix))
            count += it.value();
    }
    return count;
}

int ConnectionPool::openConnectionCount(const QString &dir) const
{
    QMutexLocker lock(&poolMutex);
    return openConnectionCountLocked(dir);
}

bool ConnectionPool::waitUntilClosed(const QString &dir, int timeoutMs)
{
    // A negative timeout gives a deadline that never expires, so the wait lasts until every file
    // in dir is closed.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&poolMutex);
    while (openConnectionCountLocked(dir) > 0) {
        // wait releases poolMutex while blocked; on timeout the count is checked once more before
        // giving up.
        if (!closedCondition.wait(&poolMutex, deadline))
            return openConnectionCountLocked(dir) == 0;
    }
    return true;
}

bool ConnectionPool::isFileOpen(const QString &path) const
{
    // Both sides are cleaned so spellings like "a/./b" and "a/b" compare equal.
    const QString wanted = QDir::cleanPath(path);
    QMutexLocker lock(&poolMutex);
    for (auto it = openPaths.cbegin(); it != openPaths.cend(); ++it) {
        if (QDir::cleanPath(it.key()) == wanted)
            return true;
    }
    return false;
}
