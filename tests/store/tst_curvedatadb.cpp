// The curve store on real SQLite files: registration, samples, extents, the day
// switch, late samples, failures, threads, and what plain SQLite reads back.
#include "store/connectionpool.h"
#include "store/csvexportfromdbthread.h"
#include "store/curvedatacursor.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "support/storefulldisk.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"
#include "sqlitehandle.h"

#include <QtTest>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>

namespace {
const auto at = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return StoreTestTools::localMs(y, mo, d, h, mi, s, ms);
};
const qint64 day5 = at(2024, 1, 5, 10, 0);

QStringList crossThreadWarnings;
QStringList loggedLines; // every message, for the tests of the store's log texts
QMutex loggedMutex;      // messages come from the store's other threads too
QtMessageHandler previousHandler = nullptr;
void recordThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&loggedMutex);
        if (text.contains(QLatin1String("thread")))
            crossThreadWarnings << text;
        loggedLines << text;
    }
    previousHandler(type, context, text);
}

bool logged(const QString &start, const QString &contains)
{
    for (const QString &line : qAsConst(loggedLines)) {
        if (line.startsWith(start) && line.contains(contains))
            return true;
    }
    return false;
}
} // namespace

class TestCurveDataDB : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ConnectionPool::setClosePauseMs(1);
        previousHandler = qInstallMessageHandler(recordThreadWarnings);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        QVERIFY2(crossThreadWarnings.isEmpty(), qPrintable(crossThreadWarnings.join('\n')));
    }
    void init()
    {
        m_tmp.reset(new StoreTestDir(day5));
        QVERIFY(m_tmp->isValid());
    }
    void cleanup()
    {
        m_tmp.reset();
    }

    void registerAndStore()
    {
        const QString file = path(QStringLiteral("20240105.db"));
        {
            CurveDataDB store(m_tmp->path());
            QCOMPARE(store.currentFilePath(), file);
            QCOMPARE(store.registerCurve(QStringLiteral("101(V)")), 1);
            QCOMPARE(store.registerCurve(QStringLiteral("102(V)")), 2);
            {
                // A known name is answered from the catalogue the store keeps: no statement
                // runs on the file (this thread's connection is the store's).
                const auto db = ConnectionPool::instance()->getConnection(file);
                StatementCounter statements(*db);
                QVERIFY(statements.isValid());
                QCOMPARE(store.registerCurve(QStringLiteral("101(V)")), 1);
                QCOMPARE(statements.count(), 0);
                QCOMPARE(store.registerCurve(QStringLiteral("103(V)")), 3);
                QVERIFY(statements.count() > 0);
            }
            store.insertData(1, at(2024, 1, 5, 7, 30), 1.5);
            store.insertData(1, at(2024, 1, 5, 7, 30, 1), 2.5);
            store.insertData(2, at(2024, 1, 5, 7, 30), -1.0);
            QCOMPARE(store.curveMap(), (QMap<int, QString>{{1, "101(V)"}, {2, "102(V)"}, {3, "103(V)"}}));
            QCOMPARE(store.curveNamesFor({2, 7}), QStringList{"102(V)"});
        }
        const QString table = QStringLiteral("curve_1_batch_20240105_060000_20240105_115959");
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT curve_id, timestamp, value FROM " + table + " ORDER BY id"),
                 QStringLiteral("1|%1|1.5\n1|%2|2.5").arg(at(2024, 1, 5, 7, 30)).arg(at(2024, 1, 5, 7, 30, 1)));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT curve_id, batch_start, batch_end, table_name FROM batch_metadata "
                                              "ORDER BY id"),
                 QStringLiteral("1|%1|%2|%3\n2|%1|%2|curve_2_batch_20240105_060000_20240105_115959")
                     .arg(at(2024, 1, 5, 6, 0))
                     .arg(at(2024, 1, 5, 6, 0) + 21599999)
                     .arg(table));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT * FROM curve_metadata ORDER BY curve_id"),
                 QStringLiteral("1|%1|%2|1.5|2.5\n2|%1|%1|-1.0|-1.0")
                     .arg(at(2024, 1, 5, 7, 30))
                     .arg(at(2024, 1, 5, 7, 30, 1)));
        // The file is an ordinary SQLite file with exactly the catalogue and shard schema.
        const QStringList schema = StoreTestTools::sqliteLines(
            file, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND (name LIKE 'curve%' OR name = "
                  "'batch_metadata' OR name = 'idx_" + table + "_curve_time') ORDER BY name");
        QVERIFY(schema.contains("CREATE TABLE curve_info ( curve_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                                "NULL UNIQUE )"));
        QVERIFY(schema.contains("CREATE TABLE curve_metadata ( curve_id INTEGER PRIMARY KEY, min_time INTEGER, "
                                "max_time INTEGER, min_value REAL, max_value REAL, FOREIGN KEY(curve_id) REFERENCES "
                                "curve_info(curve_id) )"));
        QVERIFY(schema.contains("CREATE TABLE \"" + table + "\"( id INTEGER PRIMARY KEY AUTOINCREMENT, curve_id "
                                "INTEGER NOT NULL, timestamp INTEGER NOT NULL, value REAL NOT NULL, UNIQUE(curve_id, "
                                "timestamp), FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id) )"));
        QVERIFY(schema.contains("CREATE INDEX idx_" + table + "_curve_time ON \"" + table + "\"(curve_id, timestamp)"));
        // A clean shutdown leaves a checked file in DELETE journal mode, without companions.
        QCOMPARE(StoreTestTools::sqlite(file, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(StoreTestTools::sqlite(file, "PRAGMA journal_mode"), QStringLiteral("delete"));
        QVERIFY(!QFile::exists(file + "-wal"));
        QVERIFY(!QFile::exists(file + "-shm"));
    }

    // Samples of one event-loop pass share a transaction that commits when control
    // is back in the loop.
    void passCommitsInEventLoop()
    {
        const QString file = path(QStringLiteral("20240105.db"));
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        const QString count = "SELECT count(*) FROM curve_1_batch_20240105_060000_20240105_115959";
        for (int i = 0; i < 10; ++i)
            store.insertData(id, at(2024, 1, 5, 9, 0, i), i);
        QVERIFY(StoreTestTools::sqlite(file, count) != QStringLiteral("10"));
        QCoreApplication::processEvents();
        QCOMPARE(StoreTestTools::sqlite(file, count), QStringLiteral("10"));
        QCOMPARE(store.failedWriteCount(), 0);
    }

    void duplicateMillisecondKeepsFirst()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        const qint64 t = at(2024, 1, 5, 9, 0);
        store.insertData(id, t, 1.0);
        store.insertData(id, t, 2.0);
        store.closeCurrentDatabase();
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT value FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("1.0"));
        QCOMPARE(store.curveMetadata(id).maxValue, 1.0);
        QCOMPARE(store.failedWriteCount(), 0);
        QCOMPARE(store.duplicateWriteCount(), 1);
    }

    // A clock that repeats an hour gives readings whose (curve, time) is already stored:
    // each is counted, the first is logged with its curve and time, and the rest only
    // as a running count, not a line each.
    void collisionsAreCountedAndLogged()
    {
        CurveDataDB store(m_tmp->path());
        const int a = store.registerCurve(QStringLiteral("101(V)"));
        const int b = store.registerCurve(QStringLiteral("102(V)"));
        const qint64 t0 = at(2024, 1, 5, 9, 0);
        QVector<QPointF> firstPass;
        for (int i = 0; i < 60; ++i) {
            store.insertData(a, t0 + i * 1000, i);
            firstPass << QPointF(t0 + i * 1000, i);
        }
        store.insertBatch(b, firstPass);
        QCoreApplication::processEvents();
        loggedLines.clear();

        for (int i = 0; i < 60; ++i)
            store.insertData(a, t0 + i * 1000, 100 + i);  // the pass of the store's thread
        QVector<QPointF> secondPass;
        for (const QPointF &p : qAsConst(firstPass))
            secondPass << QPointF(p.x(), p.y() + 100);
        store.insertBatch(b, secondPass);  // a transaction of its own
        store.insertData(a, t0 + 60 * 1000, 7.0); // a new instant is stored as ever
        store.closeCurrentDatabase();

        QCOMPARE(store.duplicateWriteCount(), 120);
        QCOMPARE(store.failedWriteCount(), 0);
        const QString file = path("20240105.db");
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*), max(value) FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("61|59.0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*), max(value) FROM curve_2_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("60|59.0"));
        const QStringList first = loggedLines.filter(QStringLiteral("读数与已保存的读数时刻相同，未保存"));
        QCOMPARE(first.size(), 1);
        QVERIFY2(first.first().contains(QStringLiteral("101(V)"))
                     && first.first().contains(QStringLiteral("2024-01-05T09:00:00.000+01:00")),
                 qPrintable(first.first()));
        QCOMPARE(loggedLines.filter(QStringLiteral("时刻重复而未保存的读数累计")),
                 (QStringList{QStringLiteral("时刻重复而未保存的读数累计: 10"),
                              QStringLiteral("时刻重复而未保存的读数累计: 100")}));
    }

    void extents_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("row");
        const qint64 t0 = at(2024, 1, 5, 9, 0);
        QTest::newRow("zero then five") << QList<qint64>{t0, t0 + 1} << QList<double>{0, 5} << "20240105.db"
                                        << QStringLiteral("1|%1|%2|0.0|5.0").arg(t0).arg(t0 + 1);
        QTest::newRow("all negative") << QList<qint64>{t0, t0 + 1} << QList<double>{-3, -1} << "20240105.db"
                                      << QStringLiteral("1|%1|%2|-3.0|-1.0").arg(t0).arg(t0 + 1);
        // Time 0 is a real instant too (and its day file was never the current one).
        QTest::newRow("epoch start") << QList<qint64>{1000, 0} << QList<double>{2, 1} << "19700101.db"
                                     << QStringLiteral("1|0|1000|1.0|2.0");
    }
    void extents()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<double>, values);
        QFETCH(QString, file);
        QFETCH(QString, row);
        {
            CurveDataDB store(m_tmp->path());
            QCOMPARE(store.registerCurve(QStringLiteral("a")), 1);
            for (int i = 0; i < times.size(); ++i)
                store.insertData(1, times[i], values[i]);
            QCOMPARE(store.failedWriteCount(), 0);
            if (file == QLatin1String("20240105.db")) {
                const DBCurveMetadata extent = store.curveMetadata(1);
                QCOMPARE(extent.minValue, *std::min_element(values.cbegin(), values.cend()));
                QCOMPARE(extent.maxValue, *std::max_element(values.cbegin(), values.cend()));
            }
        }
        QCOMPARE(StoreTestTools::sqlite(path(file), "SELECT * FROM curve_metadata"), row);
    }

    void futureInstantGoesToTodaysFile()
    {
        StoreClock::setNowMs(at(2024, 1, 5, 23, 59, 59));
        {
            CurveDataDB store(m_tmp->path());
            const int id = store.registerCurve(QStringLiteral("a"));
            store.insertData(id, at(2024, 1, 6, 0, 0, 30), 7.0);
            QCOMPARE(store.dbFilePathForTime(at(2024, 1, 6, 0, 0, 30)), path("20240105.db"));
        }
        QVERIFY(!QFile::exists(path("20240106.db")));
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT value FROM curve_1_batch_20240106_000000_20240106_055959"),
                 QStringLiteral("7.0"));
    }

    // Each insert into an AUTOINCREMENT table reads sqlite_sequence from the top: once
    // a file's samples reach a new block, the counters of its other shard tables go.
    // A late sample for the earlier block's table still gets the next id.
    void countersOfEarlierBlocksGo()
    {
        const QString file = path("20240105.db");
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, at(2024, 1, 5, 9, 0), 1.0);
        store.insertData(id, at(2024, 1, 5, 9, 0, 1), 2.0);
        QCoreApplication::processEvents();
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT name FROM sqlite_sequence ORDER BY name"),
                 QStringLiteral("batch_metadata\ncurve_1_batch_20240105_060000_20240105_115959\ncurve_info"));
        StoreClock::setNowMs(at(2024, 1, 5, 12, 0, 5));
        store.insertData(id, at(2024, 1, 5, 12, 0), 3.0);
        QCoreApplication::processEvents();
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT name FROM sqlite_sequence ORDER BY name"),
                 QStringLiteral("batch_metadata\ncurve_1_batch_20240105_120000_20240105_175959\ncurve_info"));
        store.insertData(id, at(2024, 1, 5, 11, 59, 59), 4.0);
        store.closeCurrentDatabase();
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT id, value FROM curve_1_batch_20240105_060000_20240105_115959 "
                                              "ORDER BY id"),
                 QStringLiteral("1|1.0\n2|2.0\n3|4.0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT id, value FROM curve_1_batch_20240105_120000_20240105_175959"),
                 QStringLiteral("1|3.0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT seq FROM sqlite_sequence WHERE name = 'curve_info'"),
                 QStringLiteral("1"));
        QCOMPARE(store.failedWriteCount(), 0);
    }

    // The next day's file cannot be made ahead of midnight (a directory has its name):
    // that is said once, not at every pass, and today's samples are all stored.
    void nextDayFileThatCannotBeMadeAhead()
    {
        QVERIFY(QDir(m_tmp->path()).mkpath(QStringLiteral("20240106.db")));
        const qint64 from = at(2024, 1, 5, 23, 45);
        StoreClock::setNowMs(from);
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        loggedLines.clear();
        int scans = 0;
        for (qint64 t = from; t < at(2024, 1, 6, 0, 0); t += 10000, ++scans) {
            StoreClock::setNowMs(t);
            store.insertData(id, t, 1.0);
            QCoreApplication::processEvents();
        }
        QCOMPARE(loggedLines.filter(QStringLiteral("预建次日数据库失败")).size(), 1);
        QCOMPARE(store.failedWriteCount(), 0);
        store.closeCurrentDatabase();
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT count(*) FROM curve_1_batch_20240105_180000_20240105_235959"),
                 QString::number(scans));
    }

    // Midnight: the new file gets every known name under the same id, in id order,
    // and a late sample for yesterday still lands in yesterday's file without
    // touching today's extents.
    void daySwitchAndLateSample()
    {
        const qint64 late = at(2024, 1, 5, 23, 59, 59, 900);
        const qint64 early = at(2024, 1, 6, 0, 0, 0, 500);
        StoreClock::setNowMs(at(2024, 1, 5, 23, 59, 59, 950));
        {
            CurveDataDB store(m_tmp->path());
            for (const char *name : {"c", "a", "b"})
                store.registerCurve(QLatin1String(name));
            store.insertData(1, at(2024, 1, 5, 23, 59, 59, 0), 1.0);
            QCoreApplication::processEvents();

            StoreClock::setNowMs(at(2024, 1, 6, 0, 0, 1));
            store.insertData(3, early, 3.0);  // notices the new day
            QCOMPARE(store.currentFilePath(), path("20240106.db"));
            store.insertData(1, early, 1.0);
            store.insertData(1, late, 9.0);  // stamped before midnight, arriving after it
            QCoreApplication::processEvents();
            QCOMPARE(store.curveMetadata(1).maxValue, 1.0);
            QCOMPARE(store.curveMetadata(1).minTime, early);
            QCOMPARE(store.registerCurve(QStringLiteral("b")), 3);
            QCOMPARE(store.failedWriteCount(), 0);
        }
        QCOMPARE(StoreTestTools::sqlite(path("20240106.db"), "SELECT curve_id, name FROM curve_info ORDER BY curve_id"),
                 QStringLiteral("1|c\n2|a\n3|b"));
        QCOMPARE(StoreTestTools::sqlite(path("20240106.db"), "SELECT * FROM curve_metadata ORDER BY curve_id"),
                 QStringLiteral("1|%1|%1|1.0|1.0\n3|%1|%1|3.0|3.0").arg(early));
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT value FROM curve_1_batch_20240105_180000_20240105_235959 ORDER BY "
                                        "timestamp"),
                 QStringLiteral("1.0\n9.0"));
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"), "SELECT max_time, max_value FROM curve_metadata WHERE "
                                                             "curve_id = 1"),
                 QStringLiteral("%1|9.0").arg(late));
        QCOMPARE(StoreTestTools::sqlite(path("20240106.db"), "SELECT value FROM "
                                                             "curve_3_batch_20240106_000000_20240106_055959"),
                 QStringLiteral("3.0"));
    }

    // A past day whose file was never current gets the catalogue and the run's names
    // in id order, so the ids agree with the other day files.
    void pastFileGetsAlignedCatalogue()
    {
        {
            CurveDataDB store(m_tmp->path());
            for (const char *name : {"x", "y", "z"})
                store.registerCurve(QLatin1String(name));
            store.insertData(3, at(2024, 1, 2, 12, 0), 4.0);
        }
        QCOMPARE(StoreTestTools::sqlite(path("20240102.db"), "SELECT curve_id, name FROM curve_info ORDER BY curve_id"),
                 QStringLiteral("1|x\n2|y\n3|z"));
        QCOMPARE(StoreTestTools::sqlite(path("20240102.db"),
                                        "SELECT curve_id, value FROM curve_3_batch_20240102_120000_20240102_175959"),
                 QStringLiteral("3|4.0"));
    }

    void failedSampleIsCounted()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, at(2024, 1, 5, 9, 0), std::nan(""));  // NOT NULL refuses it
        store.insertData(id, at(2024, 1, 5, 9, 1), 1.0);
        store.insertData(42, at(2024, 1, 5, 9, 2), 1.0);  // unknown id
        store.closeCurrentDatabase();
        QCOMPARE(store.failedWriteCount(), 2);
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT value FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("1.0"));
        QCOMPARE(store.curveMetadata(id).minTime, at(2024, 1, 5, 9, 1));
    }

    // A commit that fails (disk full) is rolled back and its samples counted: every
    // sample is either in the file or in the failure count, never both or neither.
    void failedCommitIsCountedAndRolledBack()
    {
        const QString dir = m_tmp->filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(dir));
        StoreFullDisk disk(dir, 160);
        QVERIFY2(disk.isActive(), "neither a tmpfs nor a file-size limit could be set up");
        qint64 attempted = 0;
        QString stored;
        {
            CurveDataDB store(dir);
            const int id = store.registerCurve(QStringLiteral("a"));
            QVERIFY(id > 0);
            for (int pass = 0; pass < 400 && store.failedWriteCount() == 0; ++pass) {
                for (int i = 0; i < 100; ++i, ++attempted)
                    store.insertData(id, at(2024, 1, 5, 7, 0) + attempted, 1.0 + attempted);
                QCoreApplication::processEvents();
            }
            QVERIFY2(store.failedWriteCount() > 0, qPrintable(disk.method()));
            store.closeCurrentDatabase();
            const qint64 failed = store.failedWriteCount();
            auto db = store.getConnection(dir + "/20240105.db");
            QSqlQuery count(*db);
            QVERIFY(count.exec("SELECT count(*) FROM curve_1_batch_20240105_060000_20240105_115959") && count.next());
            stored = count.value(0).toString();
            QVERIFY(stored.toLongLong() > 0);
            QCOMPARE(stored.toLongLong() + failed, attempted);
            QCOMPARE(store.curveMetadata(id).maxTime, at(2024, 1, 5, 7, 0) + stored.toLongLong() - 1);
        }
        qInfo() << "full disk via" << disk.method() << "attempted" << attempted << "stored" << stored;
    }

    // The GUI thread writes while another thread reads and a worker registers: each
    // uses connections of its own, and the registration does not wait for the
    // writer's open pass to time out.
    void threadsUseTheirOwnConnections()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        const QString file = path("20240105.db");
        std::atomic<bool> stop{false};
        std::atomic<int> maxSeen{0};
        QString readerConnection;
        QScopedPointer<QThread> reader(QThread::create([&] {
            auto db = store.getConnection(file);
            readerConnection = db->connectionName();
            while (!stop.load()) {
                QSqlQuery q(*db);
                if (q.exec("SELECT count(*) FROM curve_1_batch_20240105_060000_20240105_115959") && q.next())
                    maxSeen = qMax(maxSeen.load(), q.value(0).toInt());
                QThread::msleep(1);
            }
        }));
        reader->start();
        for (int pass = 0; pass < 50; ++pass) {
            for (int i = 0; i < 20; ++i)
                store.insertData(id, at(2024, 1, 5, 7, 0) + pass * 20 + i, i);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(maxSeen.load(), 1000);

        store.insertData(id, at(2024, 1, 5, 8, 0), 1.0);  // leaves a pass open
        int workerId = 0;
        QScopedPointer<QThread> worker(QThread::create([&] { workerId = store.registerCurve("b"); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 30000);
        // A registration that had waited out the busy timeout behind the pass would have
        // failed ("database is locked") and answered -1.
        QCOMPARE(workerId, 2);

        stop = true;
        QVERIFY(reader->wait(10000));
        QVERIFY(!readerConnection.isEmpty());
        QCOMPARE(store.failedWriteCount(), 0);
        store.closeCurrentDatabase();
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*) FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("1001"));
    }

    // Table names read back from batch_metadata reach SQL only when they have the
    // shard-name form.
    void foreignTableNamesAreNotUsed()
    {
        const QString file = path("20240105.db");
        {
            CurveDataDB store(m_tmp->path());
            store.registerCurve(QStringLiteral("a"));
            store.insertData(1, at(2024, 1, 5, 9, 0), 1.0);
        }
        StoreTestTools::sqlite(file, "INSERT INTO batch_metadata (curve_id, batch_start, batch_end, table_name) "
                                     "VALUES (1, 0, 9000000000000, 'curve_1_x; DROP TABLE curve_info; --')");
        {
            CurveDataDB store(m_tmp->path());
            QCOMPARE(store.queryBatchesInFile(1, 0, at(2024, 1, 6, 0, 0), file).size(), 1);
            QVERIFY(store.deleteCurveData(1));
            store.insertData(1, at(2024, 1, 5, 9, 5), 2.0);
        }
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*) FROM curve_info"), QStringLiteral("1"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT value FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("2.0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT min_time FROM curve_metadata"),
                 QString::number(at(2024, 1, 5, 9, 5)));
    }

    void closeAndReopenKeepsIds()
    {
        CurveDataDB store(m_tmp->path());
        store.registerCurve(QStringLiteral("a"));
        store.registerCurve(QStringLiteral("b"));
        store.insertData(2, at(2024, 1, 5, 9, 0), 1.0);
        store.closeCurrentDatabase();
        QVERIFY(store.currentFilePath().isEmpty());
        store.insertData(2, at(2024, 1, 5, 9, 1), 2.0);
        QCOMPARE(store.currentFilePath(), path("20240105.db"));
        QCOMPARE(store.registerCurve(QStringLiteral("b")), 2);
        QCOMPARE(store.curveMetadata(2).maxValue, 2.0);
    }

    void batchesAcrossBlocksAndParking()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        const int other = store.registerCurve(QStringLiteral("b"));
        store.insertBatch(id, {QPointF(at(2024, 1, 5, 5, 59, 59, 999), 1), QPointF(at(2024, 1, 5, 6, 0), 2),
                               QPointF(at(2024, 1, 4, 12, 0), 3)});
        QCOMPARE(store.queryBatchesInFile(id, at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0), path("20240105.db")).size(),
                 2);
        QCOMPARE(store.queryBatchesInFile(id, at(2024, 1, 4, 0, 0), at(2024, 1, 4, 23, 0), path("20240104.db")).size(),
                 1);
        // Curve 1's tables never answer for curve 12's prefix and the reverse.
        QCOMPARE(store.queryBatchesInFile(other, 0, at(2024, 1, 6, 0, 0), path("20240105.db")).size(), 0);

        QVERIFY(store.suspendWritesForRange(id, at(2024, 1, 5, 0, 0), at(2024, 1, 5, 12, 0)));
        store.insertBatch(id, {QPointF(at(2024, 1, 5, 9, 0), 4)});
        store.flushPendingData();
        QCOMPARE(StoreTestTools::sqlite(path("20240105.db"),
                                        "SELECT count(*) FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("1"));
        QCOMPARE(store.failedWriteCount(), 0);
    }

    // With the store thread's own pass open, another thread holds the store's lock
    // while it waits for that pass's write lock: the store thread's catalogue reads
    // commit the pass and go on instead of waiting out the busy timeout.
    void catalogueReadsDoNotWaitForTheirOwnPass_data()
    {
        QTest::addColumn<QString>("read");
        for (const char *read : {"curveMap", "curveMetadata", "curveNamesFor", "currentFilePath"})
            QTest::newRow(read) << QString::fromLatin1(read);
    }
    void catalogueReadsDoNotWaitForTheirOwnPass()
    {
        QFETCH(QString, read);
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, at(2024, 1, 5, 8, 0), 1.0); // the pass stays open: no event loop below
        std::atomic<int> workerId{0};
        QScopedPointer<QThread> worker(QThread::create([&] { workerId = store.registerCurve(QStringLiteral("b")); }));
        worker->start();
        // The worker opens its connection holding the store's lock, then waits for the
        // pass's write lock. Events are not processed here: they would commit the pass.
        ConnectionPool *pool = ConnectionPool::instance();
        QDeadlineTimer hang(30000);
        while (pool->openConnectionCount(m_tmp->path()) < 2 && !hang.hasExpired())
            QThread::msleep(1);
        QCOMPARE(pool->openConnectionCount(m_tmp->path()), 2);

        if (read == QLatin1String("curveMap"))
            QCOMPARE(store.curveMap().value(id), QStringLiteral("a"));
        else if (read == QLatin1String("curveMetadata"))
            QCOMPARE(store.curveMetadata(id).maxValue, 1.0);
        else if (read == QLatin1String("curveNamesFor"))
            QCOMPARE(store.curveNamesFor({id}), QStringList{QStringLiteral("a")});
        else
            QCOMPARE(store.currentFilePath(), path("20240105.db"));
        QVERIFY(worker->wait(30000));
        // Had the read waited for the store's lock instead of committing its pass, the
        // worker would have waited out the busy timeout and failed (-1).
        QCOMPARE(workerId.load(), 2);
        QCOMPARE(store.failedWriteCount(), 0);
    }

    void logTextsOfFailedWrites()
    {
        const qint64 day4 = at(2024, 1, 4, 10, 0);
        {
            CurveDataDB store(m_tmp->path());
            store.insertData(store.registerCurve(QStringLiteral("a")), day4, 1.0);
            store.closeCurrentDatabase();
        }
        // a day file that refuses new names: the warning carries the database's own error
        StoreTestTools::sqlite(path("20240104.db"), "CREATE TRIGGER refuse BEFORE INSERT ON curve_info "
                                                    "BEGIN SELECT RAISE(ABORT, 'no new names here'); END");
        loggedLines.clear();
        {
            CurveDataDB store(m_tmp->path());
            const int b = store.registerCurve(QStringLiteral("b"));
            QVERIFY(b > 0);
            store.insertData(b, day4 + 1, 2.0);
            QCOMPARE(store.failedWriteCount(), 1);
        }
        QVERIFY(logged(QStringLiteral("在新数据库中注册曲线失败:"), QStringLiteral("no new names here")));
        QVERIFY(!logged(QStringLiteral("在新数据库中注册曲线失败:"), QStringLiteral("\"b\"")));

        // another day's file that cannot be opened
        QVERIFY(QFile::remove(path("20240104.db")));
        QVERIFY(QDir(m_tmp->path()).mkpath(QStringLiteral("20240104.db")));
        loggedLines.clear();
        {
            CurveDataDB store(m_tmp->path());
            store.insertData(store.registerCurve(QStringLiteral("a")), day4, 1.0);
            QCOMPARE(store.failedWriteCount(), 1);
        }
        QVERIFY(logged(QStringLiteral("切换数据库失败:"), path("20240104.db")));

        // today's file that cannot be opened
        QVERIFY(QDir(m_tmp->path()).removeRecursively());
        QVERIFY(QDir().mkpath(path("20240105.db")));
        loggedLines.clear();
        {
            CurveDataDB store(m_tmp->path());
            store.insertData(1, day5, 1.0);
            QCOMPARE(store.failedWriteCount(), 1);
        }
        QVERIFY(logged(QStringLiteral("目标数据库连接无效"), QString()));
    }

    // Every sample that reaches no day file is counted and leaves a warning: the first
    // with its reason, later ones only in the totals.
    void lostSamplesAreLogged_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason"); // what the first warning names; %1 the day file of Jan 4
        QTest::addColumn<int>("samples");
        QTest::newRow("a day file without a curve catalogue")
            << "catalogue" << QStringLiteral("数据文件没有可用的曲线目录: %1") << 1;
        QTest::newRow("a day file that cannot be opened") << "unopenable" << QStringLiteral("数据文件无法打开: %1")
                                                          << 1;
        QTest::newRow("a batch of an unknown curve") << "unknown" << QStringLiteral("曲线ID 42 未注册") << 3;
        QTest::newRow("a value that is no number") << "nan" << QStringLiteral("无效读数(NaN)") << 1;
        QTest::newRow("a sample while the store clears") << "clearing" << QStringLiteral("正在清理数据库") << 1;
    }
    void lostSamplesAreLogged()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        QFETCH(int, samples);
        reason.replace(QStringLiteral("%1"), path("20240104.db"));
        const qint64 day4 = at(2024, 1, 4, 10, 0);
        if (cause == QLatin1String("catalogue")) // a view where the catalogue's table belongs
            StoreTestTools::sqlite(path("20240104.db"), "CREATE VIEW curve_info AS SELECT 1 AS curve_id");
        if (cause == QLatin1String("unopenable"))
            QVERIFY(QDir(m_tmp->path()).mkpath(QStringLiteral("20240104.db")));
        loggedLines.clear();
        {
            CurveDataDB store(m_tmp->path());
            const int id = store.registerCurve(QStringLiteral("a"));
            QVERIFY(id > 0);
            if (cause == QLatin1String("unknown")) {
                store.insertBatch(42, {QPointF(day5, 1), QPointF(day5 + 1, 2), QPointF(day5 + 2, 3)});
            } else if (cause == QLatin1String("nan")) {
                store.insertData(id, day5, std::nan(""));
            } else if (cause == QLatin1String("clearing")) {
                store.clearDatabase();
                store.insertData(id, day5, 1.0);
            } else {
                store.insertData(id, day4, 1.0);
            }
            if (cause != QLatin1String("clearing"))
                store.insertData(id, day5 + 10, 1.0); // stored as ever
            QCOMPARE(store.failedWriteCount(), samples);
        }
        const QStringList first = loggedLines.filter(QStringLiteral("读数未写入数据文件"));
        QCOMPARE(first, QStringList{QStringLiteral("读数未写入数据文件: %1 (%2 个)").arg(reason).arg(samples)});
        QVERIFY(loggedLines.filter(QStringLiteral("未写入数据文件的读数累计")).isEmpty());
    }

    void lostSampleTotals()
    {
        const QString file4 = path("20240104.db");
        StoreTestTools::sqlite(file4, "CREATE VIEW curve_info AS SELECT 1 AS curve_id");
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        QVERIFY(id > 0);
        const qint64 day4 = at(2024, 1, 4, 10, 0);
        qint64 next = day4;
        auto lose = [&](int samples) {
            QVector<QPointF> points;
            for (int i = 0; i < samples; ++i)
                points << QPointF(next++, 1.0);
            if (samples == 1)
                store.insertData(id, qint64(points.first().x()), 1.0);
            else
                store.insertBatch(id, points);
        };
        const QString firstLine = QStringLiteral("读数未写入数据文件: 数据文件没有可用的曲线目录: %1 (1 个)").arg(file4);
        // samples lost at once, and the lines about lost samples that follow
        const QVector<QPair<int, QStringList>> steps = {
            {1, {firstLine}},
            {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}}, {1, {}},
            {1, {QStringLiteral("未写入数据文件的读数累计: 10")}},
            {89, {}},
            {2, {QStringLiteral("未写入数据文件的读数累计: 101")}},
            {900, {QStringLiteral("未写入数据文件的读数累计: 1001")}},
            {5, {}},
        };
        qint64 total = 0;
        for (const auto &step : steps) {
            loggedLines.clear();
            lose(step.first);
            total += step.first;
            QCOMPARE(store.failedWriteCount(), total);
            QCOMPARE(loggedLines.filter(QRegularExpression(QStringLiteral("^(读数未写入数据文件|未写入数据文件的读数累计)"))),
                     step.second);
        }
    }

    void logTextsOfAbsentDayFiles()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, day5, 1.0);
        store.closeCurrentDatabase();
        loggedLines.clear();
        QCOMPARE(store.queryCurveData(id, at(2024, 1, 3, 10, 0), at(2024, 1, 9, 0, 0), 0).size(), 1);
        for (const char *absent : {"20240103.db", "20240104.db"})
            QVERIFY2(logged(QStringLiteral("数据库文件不存在:"), path(absent)), absent);
        QVERIFY(!logged(QStringLiteral("数据库文件不存在:"), path("20240105.db")));
        QVERIFY(!logged(QStringLiteral("数据库文件不存在:"), path("20240106.db"))); // after today

        // The cursor names a day without a file between two day files, once.
        store.insertData(id, at(2024, 1, 3, 10, 0), 2.0);
        store.closeCurrentDatabase();
        loggedLines.clear();
        {
            CurveDataCursor cursor(id, &store, at(2024, 1, 1, 10, 0), at(2024, 1, 5, 11, 0));
            QVERIFY(cursor.isValid());
        }
        QCOMPARE(loggedLines.filter(QStringLiteral("数据库不存在")),
                 QStringList{QStringLiteral("[获取分片表] 数据库不存在： \"%1\"").arg(path("20240104.db"))});
    }

    // Today's file has several connections (the writer's, the checkpoint thread's, an
    // export's), closed in turn when an export ends, when a run starts (the clear) and
    // at exit: only the last one switches the file back to the DELETE journal, so no
    // close fails on the lock of the others. One held from outside still makes the
    // switch fail, and that is logged.
    void closesLeaveTheDeleteJournal()
    {
        const QString file = path("20240105.db");
        ConnectionPool *pool = ConnectionPool::instance();
        loggedLines.clear();
        {
            CurveDataDB store(m_tmp->path());
            store.insertData(store.registerCurve(QStringLiteral("a")), at(2024, 1, 5, 9, 0), 1.0);
            QCoreApplication::processEvents(); // the pass commits and asks for a checkpoint
            QTRY_COMPARE(pool->openConnectionCount(m_tmp->path()), 2);

            CsvExportFromDBThread exporter(&store, {1}, m_tmp->filePath(QStringLiteral("out/run.csv")),
                                           QStringLiteral(","), {}, std::numeric_limits<qint64>::min(),
                                           std::numeric_limits<qint64>::max());
            ExportResult result = ExportDbError;
            connect(&exporter, &CsvExportFromDBThread::exportFinished, &exporter,
                    [&result](ExportResult r) { result = r; }, Qt::DirectConnection);
            exporter.startExport();
            QVERIFY(exporter.wait(60000));
            QCOMPARE(result, ExportSuccess);
            QCOMPARE(pool->openConnectionCount(m_tmp->path()), 2);

            QSignalSpy cleared(&store, &CurveDataDB::sigClearFinished);
            store.clearDatabase();
            QVERIFY(cleared.wait(30000));
            store.insertData(store.registerCurve(QStringLiteral("a")), at(2024, 1, 5, 9, 1), 2.0);
            QCoreApplication::processEvents();
            QTRY_COMPARE(pool->openConnectionCount(m_tmp->path()), 2);
        }
        QCOMPARE(pool->openConnectionCount(m_tmp->path()), 0);
        {
            QMutexLocker lock(&loggedMutex);
            QVERIFY2(loggedLines.filter(QStringLiteral("关闭前")).isEmpty(),
                     qPrintable(loggedLines.filter(QStringLiteral("关闭前")).join('\n')));
        }
        QCOMPARE(StoreTestTools::sqlite(file, "PRAGMA journal_mode"), QStringLiteral("delete"));
        QVERIFY(!QFile::exists(file + "-wal"));
        QVERIFY(!QFile::exists(file + "-shm"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT value FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("2.0"));

        const QString outside = QStringLiteral("outside_the_pool");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), outside);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            {
                CurveDataDB store(m_tmp->path());
                store.insertData(store.registerCurve(QStringLiteral("a")), at(2024, 1, 5, 9, 2), 3.0);
                QCoreApplication::processEvents();
                QSqlQuery read(db);
                QVERIFY(read.exec(QStringLiteral("SELECT count(*) FROM curve_info")) && read.next());
                loggedLines.clear();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(outside);
        QMutexLocker lock(&loggedMutex);
        const QStringList failed = loggedLines.filter(QStringLiteral("关闭前恢复DELETE日志失败"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().contains(QStringLiteral("locked")), qPrintable(failed.first()));
    }

    void deleteCurveData()
    {
        CurveDataDB store(m_tmp->path());
        const int id = store.registerCurve(QStringLiteral("a"));
        store.insertData(id, at(2024, 1, 5, 9, 0), 1.0);
        QVERIFY(store.deleteCurveData(id));
        QVERIFY(!store.curveMetadata(id).hasTime());
        const QString file = path("20240105.db");
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*) FROM batch_metadata"), QStringLiteral("0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'curve_1_%'"),
                 QStringLiteral("0"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT quote(min_time) FROM curve_metadata"), QStringLiteral("NULL"));
        store.insertData(id, at(2024, 1, 5, 9, 1), 2.0);
        store.closeCurrentDatabase();
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT value FROM curve_1_batch_20240105_060000_20240105_115959"),
                 QStringLiteral("2.0"));
    }

    void instanceRefusesUnsafeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "..";
        QTest::newRow("self") << ".";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("backslash") << "a\\b";
    }
    void instanceRefusesUnsafeNames()
    {
        QFETCH(QString, name);
        QVERIFY(!CurveDataDB::instance(name));
    }

    // The program's store is never destroyed: at exit the pending pass is committed and
    // the pool's clean-up leaves the file in the DELETE journal without companions.
    void instanceClosesCleanlyAtExit()
    {
        const QString name = QStringLiteral("tst_curvedatadb_exit_%1_Data").arg(QCoreApplication::applicationPid());
        const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DL_STORE_EXIT_CHILD"), name);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The checkpoint thread's connection went first, without failing on the writer's lock.
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(!errors.contains(QStringLiteral("关闭前")), qPrintable(errors));
        // Within 20 minutes of a block's end the next block's table, and before midnight the
        // next day's file, are made ahead: every file is closed alike, one holds the samples.
        const QStringList files = QDir(dir).entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        QString file;
        for (const QString &name : files) {
            QVERIFY2(name.endsWith(QLatin1String(".db")), qPrintable(name)); // no -wal, -shm or -journal left
            const QString path = QDir(dir).filePath(name);
            QCOMPARE(StoreTestTools::sqlite(path, "PRAGMA journal_mode"), QStringLiteral("delete"));
            if (StoreTestTools::sqlite(path, "SELECT count(*) FROM curve_metadata") != QLatin1String("0")) {
                QVERIFY2(file.isEmpty(), "two files hold the samples");
                file = path;
            }
        }
        QVERIFY(!file.isEmpty());
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT count(*) FROM batch_metadata WHERE batch_start <= "
                                              "(SELECT max_time FROM curve_metadata) AND batch_end >= "
                                              "(SELECT min_time FROM curve_metadata)"),
                 QStringLiteral("1"));
        QCOMPARE(StoreTestTools::sqlite(file, "SELECT max_value FROM curve_metadata"), QStringLiteral("99.0"));
        QDir(dir).removeRecursively();
    }

    void instanceIsOneStore()
    {
        StoreClock::useSystemClock();
        const QString name = QStringLiteral("tst_curvedatadb_%1_Data").arg(QCoreApplication::applicationPid());
        CurveDataDB *store = CurveDataDB::instance(name);
        QVERIFY(store);
        QCOMPARE(store->dataDirectory(), QDir(QCoreApplication::applicationDirPath()).filePath(name));
        QCOMPARE(CurveDataDB::instance(QStringLiteral("other")), store);
        QCOMPARE(CurveDataDB::instance(QStringLiteral("..")), store);
        QDir(store->dataDirectory()).removeRecursively();
    }

private:
    QString path(const QString &name) const { return m_tmp->filePath(name); }
    QString path(const char *name) const { return m_tmp->filePath(QLatin1String(name)); }

    QScopedPointer<StoreTestDir> m_tmp;
};

// As a child process (DL_STORE_EXIT_CHILD set): the program's store commits 50 samples
// (the checkpoint thread opens its connection), writes 50 more, and the process ends
// without giving the event loop a chance to commit them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString childStore = qEnvironmentVariable("DL_STORE_EXIT_CHILD");
    if (!childStore.isEmpty()) {
        ConnectionPool::setClosePauseMs(0);  // no event processing while closing
        CurveDataDB *store = CurveDataDB::instance(childStore);
        const int id = store ? store->registerCurve(QStringLiteral("a")) : -1;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 50 && id > 0; ++i)
            store->insertData(id, now - 1000 + i, i);
        QDeadlineTimer deadline(20000);
        while (id > 0 && ConnectionPool::instance()->openConnectionCount(store->dataDirectory()) < 2
               && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 50; i < 100 && id > 0; ++i)
            store->insertData(id, now - 1000 + i, i);
        return id > 0 && !deadline.hasExpired() ? 0 : 1;
    }
    TestCurveDataDB test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_curvedatadb.moc"
