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
#include <QSqlQuery>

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
        WalCheckpointer checkpointer([](const QString &p) { return ConnectionPool::instance()->getConnection(p); });
        checkpointer.setPath(path);
        QTest::qWait(1500);
        QCOMPARE(checkpointer.checkpointCount(), 0);

        // Requests while one waits to run are one checkpoint.
        for (int i = 0; i < 20; ++i)
            checkpointer.requestCheckpoint();
        QTRY_VERIFY_WITH_TIMEOUT(checkpointer.checkpointCount() >= 1, 10000);
        QTest::qWait(300);
        QVERIFY2(checkpointer.checkpointCount() <= 2, qPrintable(QString::number(checkpointer.checkpointCount())));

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
