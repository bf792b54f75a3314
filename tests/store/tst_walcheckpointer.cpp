// The background checkpoint of today's file runs when the writer has committed, not
// on a timer of its own that drifts against the scans; requests made while one waits
// are served by it; a store's commit asks for one.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "store/walcheckpointer.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"

#include <QtTest>
#include <QFileInfo>
#include <QSemaphore>
#include <QSqlQuery>

#include <atomic>

namespace {
const qint64 day5 = StoreTestTools::localMs(2024, 1, 5, 10, 0);
}

class TestWalCheckpointer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }

    void onRequestOnly()
    {
        StoreTestDir dir(day5);
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("20240105.db"));
        {
            auto db = ConnectionPool::instance()->getConnection(path);
            QVERIFY(db && db->isOpen());
            QSqlQuery q(*db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(x)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        }
        // The first checkpoint can be held inside its connection source.
        QSemaphore entered;
        QSemaphore leave;
        std::atomic<bool> hold{true};
        WalCheckpointer checkpointer([&](const QString &p) {
            if (hold.load()) {
                entered.release();
                leave.acquire();
            }
            return ConnectionPool::instance()->getConnection(p);
        });
        checkpointer.setPath(path);
        // Nothing runs unasked (a slow machine can only hide a checkpoint here).
        QTest::qWait(1500);
        QCOMPARE(checkpointer.checkpointCount(), 0);

        // Requests made while one checkpoint runs are served by one more.
        checkpointer.requestCheckpoint();
        QVERIFY(entered.tryAcquire(1, 30000));
        for (int i = 0; i < 20; ++i)
            checkpointer.requestCheckpoint();
        hold = false;
        leave.release();
        QTRY_COMPARE_WITH_TIMEOUT(checkpointer.checkpointCount(), 2, 30000);
        QTest::qWait(300);
        QCOMPARE(checkpointer.checkpointCount(), 2);

        // No file: a request does nothing.
        const int before = checkpointer.checkpointCount();
        checkpointer.setPath(QString());
        checkpointer.requestCheckpoint();
        QTest::qWait(300);
        QCOMPARE(checkpointer.checkpointCount(), before);
    }

    void storeCommitAsks()
    {
        StoreTestDir dir(day5);
        const QString path = dir.filePath(QStringLiteral("20240105.db"));
        CurveDataDB store(dir.path());
        QVector<int> ids;
        for (int c = 0; c < 50; ++c)
            ids << store.registerCurve(QStringLiteral("%1(V)").arg(101 + c));
        // Registration's own writes are checkpointed by nothing: the file keeps its size.
        const qint64 start = QFileInfo(path).size();
        QTest::qWait(1500);
        QCOMPARE(QFileInfo(path).size(), start);

        for (int id : qAsConst(ids))
            store.insertData(id, day5 + 1000, id);
        QCoreApplication::processEvents();  // the pass commits
        // The checkpoint copies the committed pages into the file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > start, 10000);
    }
};

QTEST_MAIN(TestWalCheckpointer)
#include "tst_walcheckpointer.moc"
