// Scans of 600 curves crossing a six-hour block boundary and midnight, on the thread
// that writes (the GUI thread in the program). In a block's last 20 minutes the next
// block's tables (at midnight in the next day's file, with its catalogue) are made a
// few at a time and their inserts prepared, so the first scan of the new block
// creates no table, prepares no statement and opens no connection. Every sample is
// stored once, in the file of its day.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"

#include <QtTest>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {
constexpr int kCurves = 600;
constexpr int kScanEveryS = 10;

const auto at = [](int y, int mo, int d, int h, int mi, int s = 0) { return StoreTestTools::localMs(y, mo, d, h, mi, s); };

// Rows of every shard table the file's catalogue lists.
qint64 rows(const QString &file)
{
    const QStringList tables = StoreTestTools::sqliteLines(file, QStringLiteral("SELECT table_name FROM batch_metadata"));
    qint64 n = 0;
    for (int i = 0; i < tables.size(); i += 400) {  // a compound SELECT takes up to 500 terms
        QStringList counts;
        for (const QString &table : tables.mid(i, 400))
            counts << QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table);
        n += StoreTestTools::sqlite(file, QStringLiteral("SELECT SUM(n) FROM (%1)").arg(counts.join(QStringLiteral(" UNION ALL "))))
                 .toLongLong();
    }
    return n;
}
} // namespace

class TestShardBoundary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }

    void crossing_data()
    {
        QTest::addColumn<qint64>("boundary");
        QTest::addColumn<QString>("nextFile");
        QTest::addColumn<QString>("nextBlock");
        QTest::newRow("12:00, same day") << at(2024, 1, 5, 12, 0) << QStringLiteral("20240105.db")
                                         << QStringLiteral("batch_20240105_120000_20240105_175959");
        QTest::newRow("midnight, next day's file") << at(2024, 1, 6, 0, 0) << QStringLiteral("20240106.db")
                                                   << QStringLiteral("batch_20240106_000000_20240106_055959");
    }
    void crossing()
    {
        QFETCH(qint64, boundary);
        QFETCH(QString, nextFile);
        QFETCH(QString, nextBlock);
        const qint64 from = boundary - 21 * 60 * 1000;  // a minute before the last 20 of the block
        StoreTestDir dir(from);
        QVERIFY(dir.isValid());
        const QString today = dir.filePath(QStringLiteral("20240105.db"));
        const QString next = dir.filePath(nextFile);
        const bool sameDay = next == today;
        CurveDataDB store(dir.path());
        QVector<int> ids;
        for (int c = 0; c < kCurves; ++c)
            ids << store.registerCurve(QStringLiteral("%1(V)").arg(101 + c));
        QVERIFY(!ids.contains(-1));

        // One scan: every curve's sample, then the event loop commits the pass.
        const auto scan = [&](qint64 t) {
            StoreClock::setNowMs(t);
            QElapsedTimer timer;
            timer.start();
            for (int id : qAsConst(ids))
                store.insertData(id, t, id + t / 1000 % 7);
            QCoreApplication::processEvents();
            return timer.elapsed();
        };
        int scans = 0;
        QList<qint64> before;
        for (qint64 t = from; t < boundary; t += kScanEveryS * 1000, ++scans)
            before << scan(t);
        QCOMPARE(StoreTestTools::sqlite(next, QStringLiteral("SELECT COUNT(*) FROM batch_metadata "
                                                            "WHERE table_name LIKE '%%1'").arg(nextBlock)),
                 QString::number(kCurves));
        if (!sameDay) {
            // The next day's file waits with the run's names under the same ids, and no sample.
            QCOMPARE(StoreTestTools::sqlite(next, QStringLiteral("SELECT group_concat(curve_id || name) FROM curve_info")),
                     StoreTestTools::sqlite(today, QStringLiteral("SELECT group_concat(curve_id || name) FROM curve_info")));
            QCOMPARE(rows(next), qint64(0));
        }

        // The first scan of the new block finds everything in place.
        ConnectionPool *pool = ConnectionPool::instance();
        const qint64 tables = store.shardTablesCreated();
        const qint64 prepared = store.statementsPrepared();
        const int connections = pool->connectionCount();
        QList<qint64> after;
        after << scan(boundary);
        ++scans;
        QCOMPARE(store.shardTablesCreated(), tables);
        QCOMPARE(store.statementsPrepared(), prepared);
        QCOMPARE(pool->connectionCount(), connections);
        for (int i = 1; i < 3; ++i, ++scans)
            after << scan(boundary + i * kScanEveryS * 1000);
        QCOMPARE(store.shardTablesCreated(), tables);
        QCOMPARE(store.statementsPrepared(), prepared);
        qInfo() << "scans before the boundary (ms)" << before << "from the boundary on" << after;
        // Only the new block's tables keep their counters (each insert reads them all).
        QCOMPARE(StoreTestTools::sqlite(next, QStringLiteral("SELECT count(*), sum(name LIKE '%%1') FROM sqlite_sequence "
                                                            "WHERE name LIKE 'curve\\_%' ESCAPE '\\' AND name <> 'curve_info'")
                                                  .arg(nextBlock)),
                 QStringLiteral("%1|%1").arg(kCurves));
        // The next day's file is today's now: in WAL, as today's file is.
        QCOMPARE(StoreTestTools::sqlite(next, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));

        // Every sample once, in the file of its day.
        store.closeCurrentDatabase();
        const qint64 afterBoundary = 3 * kCurves;
        if (sameDay) {
            QCOMPARE(rows(today), qint64(scans) * kCurves);
        } else {
            QCOMPARE(rows(today), qint64(scans) * kCurves - afterBoundary);
            QCOMPARE(rows(next), afterBoundary);
        }
    }
};

QTEST_MAIN(TestShardBoundary)
#include "tst_shardboundary.moc"
