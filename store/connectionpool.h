#pragma once

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QTimer>
#include <QWaitCondition>

class QThread;
class PoolThreadHook;

struct PooledConnection
{
    QSharedPointer<QSqlDatabase> db;
    qint64 lastUsedMs = 0;
    QThread *owner = nullptr;  // a Qt connection is only ever used by the thread that opened it
    QString path;
};

// Owns every SQLite connection of the process: one per file and thread, opened with
// the journal policy of the file (today's file in WAL), checked before each hand-out,
// evicted least-recently-used beyond 30 per thread, expired after 12 idle hours, and
// closed through one careful sequence on the thread that owns it.
class ConnectionPool : public QObject
{
    Q_OBJECT
public:
    static ConnectionPool *instance();
    ~ConnectionPool() override;

    // The calling thread's open connection to the file; null when it cannot be opened.
    QSharedPointer<QSqlDatabase> getConnection(const QString &path);
    void touchConnection(const QString &path);
    void removeConnection(const QString &path);
    void removeOldestConnection();
    // Closes the calling thread's connections now and asks every other thread to
    // close its own (at its next use of the pool, through its event loop, or at its end).
    void closeAllConnections();
    QSqlDatabase createConnection(const QString &path);
    bool executePragma(QSqlDatabase db, const QString &sql, const QString &expected);
    bool validateConnection(QSqlDatabase *db);
    QString dayKeyFromPath(const QString &path) const;
    QString hourKeyFromPath(const QString &path) const;
    static QString dayKeyOfFile(const QString &path);
    static QString hourKeyOfFile(const QString &path);

    int connectionCount() const;  // entries of the calling thread
    // Connections of any thread still open on files inside dir.
    int openConnectionCount(const QString &dir) const;
    bool waitUntilClosed(const QString &dir, int timeoutMs);
    bool isFileOpen(const QString &path) const;

    // Pause of each round of the close sequence (50 ms); tests shorten it.
    static void setClosePauseMs(int ms);
    static int closePauseMs();
    static void pauseRounds(int rounds, int pauseMs);

private slots:
    void cleanExpiredConnections();

private:
    friend class PoolThreadHook;
    struct Key
    {
        QString path;
        QThread *thread;
        bool operator<(const Key &other) const
        {
            return path != other.path ? path < other.path : thread < other.thread;
        }
    };

    ConnectionPool();
    void ensureThreadHook();
    void closeSequence(PooledConnection &entry);  // releases entry.db
    void retireLocked(const PooledConnection &entry);
    void closeRetiredOfCurrentThread();
    void closeThreadConnections();
    void noteClosedLocked(const QString &path);
    QMap<Key, PooledConnection>::iterator oldestOfThreadLocked(QThread *thread);
    int countOfThreadLocked(QThread *thread) const;
    int openConnectionCountLocked(const QString &dir) const;

    QMap<Key, PooledConnection> connections;  // ascending by path
    QList<PooledConnection> retired;          // other threads' entries waiting for their owner
    QHash<QString, int> openPaths;            // open connections per file, every thread
    QHash<QThread *, PoolThreadHook *> hooks;
    mutable QMutex poolMutex;
    // One connection at a time leaves its file (taken before poolMutex, never while
    // holding it), so the last connection of a file sees every other one gone.
    QMutex closeMutex;
    QWaitCondition closedCondition;
    QTimer cleanupTimer;
};
