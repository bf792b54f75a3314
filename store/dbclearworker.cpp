/*
 * doClear runs on the worker's thread. It waits, in slices of at most 50 ms, until the connection
 * pool reports no connection under dataDir, for up to closeWaitMs. It then deletes the files named
 * by eight digits plus .db-wal, .db-shm or .db, skipping any whose database the pool still has
 * open. clearFinished is emitted on every path, including a missing directory, and that signal is
 * what ends the store's clear.
 */
#include "store/dbclearworker.h"

#include "store/connectionpool.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace {
// Shared by all workers and atomic, so any thread may change it while a worker reads it.
std::atomic<int> closeWaitMs{10000};

// Only the store's own files: day files and their SQLite companions.
QStringList ownFiles(const QDir &dir, const QString &suffix)
{
    // The pattern is anchored, so the whole name must be eight digits followed by the suffix, and
    // escaping keeps the suffix's dot literal.
    const QRegularExpression dayFile(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{8}") + QRegularExpression::escape(suffix)));
    QStringList result;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (dayFile.match(name).hasMatch())
            result << dir.absoluteFilePath(name);
    }
    return result;
}
} // namespace

DBClearWorker::DBClearWorker(CurveDataDB *store, const QString &dataDir,
                             std::shared_ptr<std::atomic<bool>> cancelled)
    : store(store)
    , dataDir(dataDir)
    , cancelled(std::move(cancelled))
{
}

void DBClearWorker::setCloseWaitMs(int ms)
{
    closeWaitMs.store(ms);
}

bool DBClearWorker::isCancelled() const
{
    return cancelled && cancelled->load();
}

void DBClearWorker::doClear()
{
    const QDir dir(dataDir);
    if (!dir.exists()) {
        emit clearFinished();
        return;
    }
    // Files are deleted only once no thread holds a connection to them any more.
    ConnectionPool *pool = ConnectionPool::instance();
    // Waits in short slices, so that a store going away need not wait the whole time.
    const QDeadlineTimer deadline(closeWaitMs.load());
    bool closed = false;
    // Each slice is clamped to 0..50 ms. After the deadline the slice becomes 0, which makes one
    // last immediate check.
    while (!(closed = pool->waitUntilClosed(dataDir, int(qBound<qint64>(0, deadline.remainingTime(), 50))))) {
        if (isCancelled() || deadline.hasExpired())
            break;
    }
    if (!closed && isCancelled())
        qWarning() << "存储正在关闭，清理不再等待连接关闭:" << dataDir;
    else if (!closed)
        qCritical() << "仍有数据库连接未关闭，这些文件不会被删除:" << dataDir;

    QStringList files = ownFiles(dir, QStringLiteral(".db-wal"));
    files += ownFiles(dir, QStringLiteral(".db-shm"));
    files += ownFiles(dir, QStringLiteral(".db"));
    for (const QString &path : qAsConst(files)) {
        // Removing the last four characters ("-wal" or "-shm") gives the .db path under which the
        // pool knows the file.
        const QString database = path.endsWith(QLatin1String(".db")) ? path : path.left(path.size() - 4);
        if (pool->isFileOpen(database)) {
            qCritical() << "数据库仍被打开，未删除:" << path;
            continue;
        }
        bool removed = false;
        // Once the store is going away, each file gets a single try with no sleep.
        const int attempts = isCancelled() ? 1 : 3;
        for (int attempt = 0; attempt < attempts && !removed; ++attempt) {
            // A file that is already gone counts as removed.
            removed = QFile::remove(path) || !QFile::exists(path);
            if (!removed && attempt + 1 < attempts)
                QThread::msleep(500);
        }
        if (!removed)
            qCritical() << "多次重试后仍无法删除文件（可能被其他进程占用）:" << path;
    }
    emit clearFinished();
}
