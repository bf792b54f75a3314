// Connection pool and query registry: journal policy, hand-out, eviction, expiry,
// the close sequence, and one connection per thread.
#include "store/connectionpool.h"
#include "store/querymanager.h"
#include "store/storeclock.h"
#include "store/trackedsqlquery.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"
#include "sqlitehandle.h"

#include <QtTest>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {
// Fixed local moment, 10:00 on the test day, that each test's directory is built around; the day
// file named for this day counts as today's.
const qint64 day5 = StoreTestTools::localMs(2024, 1, 5, 10, 0);

// A busy handler that records that a statement waits, and gives up only after 30 s.
struct BusyWait
{
    // Set on the first call, so another thread can tell that a statement has started waiting on a
    // lock.
    std::atomic<bool> waiting{false};
    // Set only when the deadline has passed and the handler returns 0, which makes SQLite give up
    // with a busy error.
    std::atomic<bool> gaveUp{false};
    // The 30 s countdown starts when the BusyWait is constructed, not when the first wait begins.
    QDeadlineTimer giveUpAt{30000};

    // SQLite busy handler: a nonzero return asks SQLite to retry the locked step, and 0 makes it
    // fail; each retry here sleeps 1 ms first.
    static int handler(void *self, int)
    {
        auto *wait = static_cast<BusyWait *>(self);
        wait->waiting = true;
        if (wait->giveUpAt.hasExpired()) {
            wait->gaveUp = true;
            return 0;
        }
        QThread::msleep(1);
        return 1;
    }
};

QString pragma(QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA %1").arg(name)) || !q.next())
        return QStringLiteral("<failed>");
    return q.value(0).toString();
}
} // namespace

class TestConnectionPool : public QObject
{
    Q_OBJECT
private slots:
    // Shortens the pool's close pause to 1 ms once for the whole class, so the many closes in
    // these tests do not each wait the normal pause.
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    // Each test gets a fresh directory built around day5, so files and pool state from one test
    // never reach the next.
    void init()
    {
        m_tmp.reset(new StoreTestDir(day5));
        QVERIFY(m_tmp->isValid());
    }
    // Every pooled connection is closed before the directory goes away, so no open handle or WAL
    // companion file is left in it when it is removed.
    void cleanup()
    {
        ConnectionPool::instance()->closeAllConnections();
        m_tmp.reset();
    }

    // SQLite synchronous levels: 1 is NORMAL and 2 is FULL. Today's file gets WAL with NORMAL; a
    // past day file or a name that is not a day key gets DELETE with FULL.
    void journalPolicy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<int>("synchronous");
        QTest::newRow("today") << "20240105.db" << "wal" << 1;
        QTest::newRow("yesterday") << "20240104.db" << "delete" << 2;
        QTest::newRow("not a day file") << "notes.db" << "delete" << 2;
    }
    void journalPolicy()
    {
        QFETCH(QString, file);
        QFETCH(QString, journal);
        QFETCH(int, synchronous);
        auto db = ConnectionPool::instance()->getConnection(m_dir.filePath(file));
        QVERIFY(db && db->isOpen());
        QCOMPARE(pragma(*db, QStringLiteral("journal_mode")), journal);
        QCOMPARE(pragma(*db, QStringLiteral("synchronous")).toInt(), synchronous);
        // Foreign keys are switched on for the connection in every row, whatever its journal mode.
        QCOMPARE(pragma(*db, QStringLiteral("foreign_keys")).toInt(), 1);
    }

    // A file that is still in WAL use elsewhere cannot go back to DELETE: it keeps
    // WAL and runs with synchronous NORMAL, never OFF.
    void olderFileInUseKeepsNormalSync()
    {
        // The holder thread runs its own event loop; the object moved to it makes invokeMethod run
        // the lambda on that thread.
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        QThread holder;
        QObject inHolder;
        inHolder.moveToThread(&holder);
        holder.start();
        QSharedPointer<QSqlDatabase> held;
        // Blocking: the main thread goes on only after the holder's connection is open and has
        // written, so the file is in WAL use by another connection.
        QMetaObject::invokeMethod(
            &inHolder,
            [&] {
                held = ConnectionPool::instance()->getConnection(path);
                QSqlQuery(*held).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(x)"));
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(held && held->isOpen());
        StoreClock::setNowMs(day5 + 86400000);  // the next day: the file is no longer today's
        // This thread gets its own connection, opened after the clock has moved, so its journal
        // choice is made while the holder still uses WAL.
        auto db = ConnectionPool::instance()->getConnection(path);
        QVERIFY(db && db->isOpen());
        QCOMPARE(pragma(*db, QStringLiteral("journal_mode")), QStringLiteral("wal"));
        QCOMPARE(pragma(*db, QStringLiteral("synchronous")).toInt(), 1);
        // Drops this test's reference before the holder thread quits and is joined.
        held.reset();
        holder.quit();
        QVERIFY(holder.wait(10000));
    }

    // On one thread, asking twice for the same path gives back the very same QSqlDatabase object
    // and counts one connection.
    void sameHandleTwice()
    {
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        auto a = pool->getConnection(path);
        auto b = pool->getConnection(path);
        QVERIFY(a);
        QCOMPARE(a.data(), b.data());
        QCOMPARE(pool->connectionCount(), 1);
        // Touching or removing a path the pool does not know changes nothing: the count stays 1
        // and the first handle stays open.
        pool->touchConnection(m_dir.filePath(QStringLiteral("unknown.db")));
        pool->removeConnection(m_dir.filePath(QStringLiteral("unknown.db")));
        QCOMPARE(pool->connectionCount(), 1);
        QVERIFY(a->isOpen());
    }

    void eviction_data()
    {
        QTest::addColumn<bool>("equalTimes");
        QTest::newRow("least recently used") << false;
        QTest::newRow("equal times: first path") << true;
    }
    // Fills the pool with 30 files, and the count stays 30 after one more opens, so the 31st file
    // costs one eviction. With distinct times, file i is used at day5 + 1000 - i, so f29 (+971) is
    // the least recently used. With equal times the first path, f00, is closed.
    void eviction()
    {
        QFETCH(bool, equalTimes);
        auto pool = ConnectionPool::instance();
        QVector<QSharedPointer<QSqlDatabase>> handles;
        for (int i = 0; i < 30; ++i) {
            StoreClock::setNowMs(day5 + (equalTimes ? 0 : 1000 - i));  // the last opened is the oldest
            // Two-digit zero padding gives f00 to f29, so the order of names matches the order of
            // opening.
            handles << pool->getConnection(m_dir.filePath(QStringLiteral("f%1.db").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY(handles.last());
        }
        QCOMPARE(pool->connectionCount(), 30);
        // g.db is opened 5000 ms later, newer than every file already in the pool.
        StoreClock::setNowMs(day5 + 5000);
        auto extra = pool->getConnection(m_dir.filePath(QStringLiteral("g.db")));
        QVERIFY(extra && extra->isOpen());
        QCOMPARE(pool->connectionCount(), 30);
        const int evicted = equalTimes ? 0 : 29;
        for (int i = 0; i < 30; ++i)
            QCOMPARE(handles[i]->isOpen(), i != evicted);
    }

    // Creating a table in today's WAL file makes the -wal companion appear before any expiry.
    void idleExpiry()
    {
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        auto db = pool->getConnection(path);
        QVERIFY(QSqlQuery(*db).exec(QStringLiteral("CREATE TABLE t(x)")));
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));

        // Exactly 43,200,000 ms (12 h) after the last use is not yet expired: the connection stays
        // open.
        StoreClock::setNowMs(day5 + 43200000);
        QVERIFY(QMetaObject::invokeMethod(pool, "cleanExpiredConnections"));
        QCOMPARE(pool->connectionCount(), 1);
        QVERIFY(db->isOpen());

        // One millisecond later the same call closes it, so only an idle time above 12 h expires.
        StoreClock::setNowMs(day5 + 43200001);
        QVERIFY(QMetaObject::invokeMethod(pool, "cleanExpiredConnections"));
        QCOMPARE(pool->connectionCount(), 0);
        QVERIFY(!db->isOpen());
        // Checkpointed and closed: SQLite removed its own companion files.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(path + QStringLiteral("-shm")));
        // A separate SQLite read finds the table, still empty, so the close kept the schema that
        // was written.
        QCOMPARE(StoreTestTools::sqlite(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
    }

    // The expiry's checkpoint waits behind another connection's write lock; meanwhile
    // another thread gets its connection without waiting for the pool.
    void expiryCheckpointsOutsideThePoolLock()
    {
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        auto db = pool->getConnection(path);
        QVERIFY(QSqlQuery(*db).exec(QStringLiteral("CREATE TABLE t(x)")));
        QVERIFY(QSqlQuery(*db).exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        // The expiry's checkpoint waits in this busy handler, which tells when it waits
        // and gives up only after a long while (when the pool's lock is still held).
        BusyWait busy;
        // Installs the waiting handler on the SQLite handle beneath the pooled connection;
        // db.reset() then drops this test's reference so expiry is free to close it.
        sqlite3_busy_handler(sqliteHandle(*db), &BusyWait::handler, &busy);
        db.reset();

        // holding turns true once the writer owns the write lock; release tells it to commit and
        // let go.
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        QScopedPointer<QThread> writer(QThread::create([&] {
            // a plain connection of its own, outside the pool, holding the write lock
            const QString name = QStringLiteral("expiry_writer");
            {
                // The scope ends before removeDatabase, because Qt removes a named connection
                // cleanly only once no QSqlDatabase object for it remains.
                QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                own.setDatabaseName(path);
                // BEGIN IMMEDIATE takes the write lock at once, and the uncommitted insert keeps
                // it held while the loop below waits.
                if (own.open() && QSqlQuery(own).exec(QStringLiteral("BEGIN IMMEDIATE"))
                    && QSqlQuery(own).exec(QStringLiteral("INSERT INTO t VALUES (2)"))) {
                    holding = true;
                    // 60 s upper bound, so the writer ends even if release never comes.
                    QDeadlineTimer hang(60000);
                    while (!release.load() && !hang.hasExpired())
                        QThread::msleep(1);
                    QSqlQuery(own).exec(QStringLiteral("COMMIT"));
                }
                own.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        writer->start();
        // Polls until the writer really holds the lock, before expiry can start.
        QTRY_VERIFY(holding.load());

        // Once the checkpoint waits, another thread asks for a connection, then lets the
        // writer go. Had the pool's lock been held, the hand-out would come only after
        // the checkpoint gave up.
        std::atomic<bool> gotWhileWaiting{false};
        // Waits until the checkpoint sits in the busy handler, then asks for a connection to a
        // different file. gotWhileWaiting is true only if that hand-out finished while the
        // checkpoint still waited and had not given up.
        QScopedPointer<QThread> other(QThread::create([&] {
            QDeadlineTimer hang(60000);
            while (!busy.waiting.load() && !hang.hasExpired())
                QThread::msleep(1);
            auto other = pool->getConnection(m_dir.filePath(QStringLiteral("20240104.db")));
            gotWhileWaiting = other && other->isOpen() && busy.waiting.load() && !busy.gaveUp.load();
            // Releasing the writer lets its commit finish, and the waiting checkpoint can then go
            // on.
            release = true;
        }));
        // 43,200,001 ms is just past the 12 h idle limit shown in idleExpiry.
        StoreClock::setNowMs(day5 + 43200001);
        other->start();
        QVERIFY(QMetaObject::invokeMethod(pool, "cleanExpiredConnections"));
        // 90 s is longer than both the 30 s give-up and the writer's 60 s bound, so a timeout here
        // means a real hang.
        QVERIFY(other->wait(90000));
        QVERIFY(writer->wait(90000));

        QVERIFY(busy.waiting.load());  // the checkpoint did wait for the writer
        QVERIFY(gotWhileWaiting.load());
        QVERIFY(!busy.gaveUp.load());
        QCOMPARE(pool->connectionCount(), 0);
        QVERIFY(!pool->isFileOpen(path));
        // Two rows: 1 from the pooled connection and 2 committed by the writer, both in the file
        // once the checkpoint and the close are done.
        QCOMPARE(StoreTestTools::sqlite(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
    }

    void closeSequence()
    {
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        auto db = pool->getConnection(path);
        const QString name = db->connectionName();
        QVERIFY(QSqlQuery(*db).exec(QStringLiteral("CREATE TABLE t(x)")));
        QVERIFY(QSqlQuery(*db).exec(QStringLiteral("INSERT INTO t VALUES (1), (2)")));
        // The tracked query registers under the connection's name and stays open on a row, so a
        // statement is still live when the close begins.
        TrackedSqlQuery open(*db);
        QVERIFY(open.query.exec(QStringLiteral("SELECT x FROM t")));
        QVERIFY(open.query.next());
        QCOMPARE(QueryManager::instance()->liveQueryCount(name), 1);
        db.reset();

        // removeConnection finishes the live query, removes the connection name from Qt,
        // checkpoints away the -wal file and leaves the file in DELETE mode; the sum 1 + 2 = 3
        // shows that the rows survived.
        pool->removeConnection(path);
        QVERIFY(!open.query.isActive());
        QCOMPARE(QueryManager::instance()->liveQueryCount(name), 0);
        QVERIFY(!QSqlDatabase::contains(name));
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QCOMPARE(StoreTestTools::sqlite(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
        QCOMPARE(StoreTestTools::sqlite(path, QStringLiteral("SELECT sum(x) FROM t")), QStringLiteral("3"));
    }

    void failures()
    {
        auto pool = ConnectionPool::instance();
        // An empty path yields an invalid database; a null pointer and a default, unopened
        // database both fail validation.
        QVERIFY(!pool->createConnection(QString()).isValid());
        QVERIFY(!pool->validateConnection(nullptr));
        QSqlDatabase closed;
        QVERIFY(!pool->validateConnection(&closed));
        // A directory where the file should be cannot be opened as a database.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("20240103.db")));
        QVERIFY(!pool->getConnection(m_dir.filePath(QStringLiteral("20240103.db"))));
        QCOMPARE(pool->connectionCount(), 0);
        auto db = pool->getConnection(m_dir.filePath(QStringLiteral("x.db")));
        // A failing statement returns false even with an empty expected value.
        QVERIFY(!pool->executePragma(*db, QStringLiteral("PRAGMA no_such_thing = 1; SELECT bad"), QString()));
        // x.db is not a day file, so its mode is delete. Expecting WAL fails, while expecting
        // DELETE passes although SQLite reports the mode in lower case.
        QVERIFY(!pool->executePragma(*db, QStringLiteral("PRAGMA journal_mode"), QStringLiteral("WAL")));
        QVERIFY(pool->executePragma(*db, QStringLiteral("PRAGMA journal_mode"), QStringLiteral("DELETE")));
    }

    // Every thread gets its own connection to a file, and the pool closes a thread's
    // connections on that thread when it ends.
    void oneConnectionPerThread()
    {
        // The worker's connection is named apart from this thread's. Once the worker ends, its
        // name is gone from Qt and only this thread's connection counts for the directory.
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        auto mine = pool->getConnection(path);
        QString theirs;
        bool theirsOpen = false;
        QScopedPointer<QThread> worker(QThread::create([&] {
            auto db = ConnectionPool::instance()->getConnection(path);
            theirs = db ? db->connectionName() : QString();
            theirsOpen = db && QSqlQuery(*db).exec(QStringLiteral("SELECT 1"));
        }));
        worker->start();
        // Joining the worker before reading theirs and theirsOpen makes the worker's writes
        // visible here.
        QVERIFY(worker->wait(10000));
        QVERIFY(theirsOpen);
        QVERIFY(theirs != mine->connectionName());
        QVERIFY(!QSqlDatabase::contains(theirs));
        QCOMPARE(pool->openConnectionCount(m_dir.path()), 1);
    }

    // Closing everything from one thread asks the others to close their own: the
    // files are free once each owner has done so.
    void closeAllReachesOtherThreads()
    {
        // One connection on the holder thread and one on this thread make 2 for the same file.
        auto pool = ConnectionPool::instance();
        const QString path = m_dir.filePath(QStringLiteral("20240105.db"));
        QThread holder;
        QObject inHolder;
        inHolder.moveToThread(&holder);
        holder.start();
        QMetaObject::invokeMethod(
            &inHolder, [&] { ConnectionPool::instance()->getConnection(path); }, Qt::BlockingQueuedConnection);
        // The returned pointer is discarded; the pool keeps this thread's connection open, as the
        // count of 2 shows.
        pool->getConnection(path);
        QCOMPARE(pool->openConnectionCount(m_dir.path()), 2);
        pool->closeAllConnections();
        // closeAllConnections does not close the holder's connection at once; waitUntilClosed
        // waits up to 10 s until it is closed too, while the holder thread keeps running its event
        // loop.
        QVERIFY(pool->waitUntilClosed(m_dir.path(), 10000));
        QCOMPARE(pool->openConnectionCount(m_dir.path()), 0);
        holder.quit();
        QVERIFY(holder.wait(10000));
    }

private:
    // Replaced in every init, so it always points at the current test's directory.
    QScopedPointer<StoreTestDir> m_tmp;
    // Reads m_tmp through the owning test at each call, so m_dir stays valid after init replaces
    // the directory.
    struct Dir
    {
        const TestConnectionPool *t;
        QString filePath(const QString &name) const { return t->m_tmp->filePath(name); }
        QString path() const { return t->m_tmp->path(); }
    } m_dir{this};
};

// Runs the tests with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestConnectionPool)
#include "tst_connectionpool.moc"
