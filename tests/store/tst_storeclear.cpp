// Clearing the store: one signal per clear, only the store's own files, and only once
// every thread's connection to them is closed.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/dbclearworker.h"
#include "store/storeclock.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"

#include <QScopeGuard>
#include <QtTest>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <memory>

namespace {
const qint64 day5 = StoreTestTools::localMs(2024, 1, 5, 10, 0);

void touchFile(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}
} // namespace

class TestStoreClear : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        m_tmp.reset(new StoreTestDir(day5));
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        m_tmp.reset();
    }

    void clearTwiceGivesOneSignal()
    {
        const QString today = m_tmp->filePath("20240105.db");
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, day5, 1.0);
        store.insertData(id, StoreTestTools::localMs(2024, 1, 4, 10, 0), 1.0);
        store.closeCurrentDatabase();
        for (const char *name : {"notes.txt", "keep.db", "20240105.csv", "2024010.db-wal"})
            touchFile(m_tmp->filePath(QLatin1String(name)));

        QSignalSpy finished(&store, &CurveDataDB::sigClearFinished);
        store.clearDatabase();
        store.clearDatabase();
        QVERIFY(store.isClearing());
        QCOMPARE(store.registerCurve(QStringLiteral("b")), -1);
        store.insertData(id, day5 + 1, 2.0);
        QCOMPARE(store.failedWriteCount(), 1);
        QVERIFY(store.queryCurveData(id, 0, day5 + 10, 0).isEmpty());

        QVERIFY(finished.wait(30000));
        // A second clear would have started a second after its call and ended by now; a
        // slow machine can only hide it, not fail the check.
        QTest::qWait(1200);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!store.isClearing());
        QVERIFY(!QFile::exists(m_tmp->filePath("20240104.db")));
        QVERIFY(QFile::exists(today));  // reopened, empty
        QCOMPARE(StoreTestTools::sqlite(today, "SELECT count(*) FROM curve_info"), QStringLiteral("0"));
        QVERIFY(store.curveMap().isEmpty());
        for (const char *name : {"notes.txt", "keep.db", "20240105.csv", "2024010.db-wal"})
            QVERIFY2(QFile::exists(m_tmp->filePath(QLatin1String(name))), name);

        QCOMPARE(store.registerCurve(QStringLiteral("b")), 1);

        // A clear started after one has ended is a clear of its own.
        store.clearDatabase();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QVERIFY(!store.isClearing());
        QCOMPARE(store.registerCurve(QStringLiteral("c")), 1);
    }

    // A connection another thread holds to a day file is closed by that thread before
    // the file is deleted.
    void clearWaitsForOtherThreads()
    {
        const QString today = m_tmp->filePath("20240105.db");
        CurveDataDB store(m_tmp->path());
        store.insertData(store.registerCurve(QStringLiteral("a")), day5, 1.0);
        store.closeCurrentDatabase();
        QThread reader;
        QObject inReader;
        inReader.moveToThread(&reader);
        reader.start();
        bool read = false;
        QMetaObject::invokeMethod(
            &inReader,
            [&] {
                auto db = store.getConnection(today);
                QSqlQuery q(*db);
                read = q.exec("SELECT count(*) FROM curve_info") && q.next() && q.value(0).toInt() == 1;
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(read);
        QCOMPARE(ConnectionPool::instance()->openConnectionCount(m_tmp->path()) > 0, true);

        QSignalSpy finished(&store, &CurveDataDB::sigClearFinished);
        store.clearDatabase();
        QVERIFY(finished.wait(15000));
        QCOMPARE(StoreTestTools::sqlite(today, "SELECT count(*) FROM curve_info"), QStringLiteral("0"));
        reader.quit();
        QVERIFY(reader.wait(10000));
    }

    // The store goes away while its clear waits for a connection another thread holds:
    // the clear stops waiting, keeps the held file, and its thread ends before the store.
    void destroyWhileClearWaits()
    {
        const QString today = m_tmp->filePath("20240105.db");
        const QString yesterday = m_tmp->filePath("20240104.db");
        // A clear that waited out this would hold the store's end for two minutes.
        DBClearWorker::setCloseWaitMs(120000);
        const auto defaultWait = qScopeGuard([] { DBClearWorker::setCloseWaitMs(10000); });
        auto store = std::make_unique<CurveDataDB>(m_tmp->path());
        const int id = store->registerCurve(QStringLiteral("a"));
        store->insertData(id, day5, 1.0);
        store->insertData(id, StoreTestTools::localMs(2024, 1, 4, 10, 0), 1.0);
        store->closeCurrentDatabase();

        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::atomic<bool> releasedByItself{false};
        QScopedPointer<QThread> holder(QThread::create([&] {
            // no event loop: the pool cannot ask this thread to close its connection
            auto db = ConnectionPool::instance()->getConnection(today);
            holding = db && db->isOpen();
            // Ends the hold by itself only if the store waits for it (a hang, not a figure).
            QDeadlineTimer hang(60000);
            while (!release.load() && !hang.hasExpired())
                QThread::msleep(10);
            releasedByItself = !release.load();
        }));
        holder->start();
        QTRY_VERIFY(holding.load());

        store->clearDatabase();
        QThread *clearThread = nullptr;
        QTRY_VERIFY((clearThread = store->findChild<QThread *>()) != nullptr);  // started a second later
        QTRY_VERIFY(clearThread->isRunning());
        QVERIFY(store->isClearing());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^存储正在关闭，清理不再等待连接关闭")));
        store.reset();  // waits for the clear's thread, which must stop waiting for the holder
        release = true;
        QVERIFY(holder->wait(90000));

        QVERIFY(!releasedByItself.load());
        QVERIFY(QFile::exists(today));      // held open: never deleted
        QVERIFY(!QFile::exists(yesterday)); // nobody held it
    }

private:
    QScopedPointer<StoreTestDir> m_tmp;
};

QTEST_GUILESS_MAIN(TestStoreClear)
#include "tst_storeclear.moc"
