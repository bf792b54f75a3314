// Time keys, block and table names of the day files (run with TZ=Europe/Berlin).
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "support/storetesttools.h"

#include <QtTest>

class TestStoreKeys : public QObject
{
    Q_OBJECT
private slots:
    // Restores the system clock after a test has pinned it with setNowMs.
    void cleanup() { StoreClock::useSystemClock(); }

    void batchNames_data()
    {
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<QString>("name");
        const auto at = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
            return StoreTestTools::localMs(y, mo, d, h, mi, s, ms);
        };
        // Blocks are six hours long, and a name carries the block's local start and its last whole
        // second.
        QTest::newRow("last ms of block 0") << at(2024, 1, 5, 5, 59, 59, 999) << "batch_20240105_000000_20240105_055959";
        QTest::newRow("first ms of block 1") << at(2024, 1, 5, 6, 0, 0, 0) << "batch_20240105_060000_20240105_115959";
        QTest::newRow("midnight") << at(2024, 1, 5, 0, 0, 0, 0) << "batch_20240105_000000_20240105_055959";
        // The last millisecond of 4 January belongs to that day's 18:00 block.
        QTest::newRow("before midnight") << at(2024, 1, 4, 23, 59, 59, 999) << "batch_20240104_180000_20240104_235959";
        QTest::newRow("07:30") << at(2024, 1, 5, 7, 30) << "batch_20240105_060000_20240105_115959";
        // 23-hour day: six elapsed hours after midnight is 07:00 summer time.
        QTest::newRow("spring day block 0") << at(2024, 3, 31, 6, 30) << "batch_20240331_000000_20240331_065959";
        QTest::newRow("spring day block 1") << at(2024, 3, 31, 8, 0) << "batch_20240331_070000_20240331_125959";
        // The last block of the 23-hour day starts at 19:00, so its end of 00:59:59 falls on the
        // next date.
        QTest::newRow("spring day last block") << at(2024, 3, 31, 23, 30) << "batch_20240331_190000_20240401_005959";
        // 25-hour day: a fifth block starts at 23:00.
        QTest::newRow("autumn day block 2") << at(2024, 10, 27, 12, 0) << "batch_20241027_110000_20241027_165959";
        // The end, 04:59:59 on 28 October, is six elapsed hours after 23:00 on the 25-hour day.
        QTest::newRow("autumn day block 4") << at(2024, 10, 27, 23, 30) << "batch_20241027_230000_20241028_045959";
    }
    void batchNames()
    {
        QFETCH(qint64, instant);
        QFETCH(QString, name);
        QCOMPARE(CurveDataDB::batchName(instant), name);
        const qint64 start = shardStartTime(instant);
        QVERIFY(start <= instant);
        // An instant lies within its block: at most 21599999 ms, six hours less 1 ms, after the
        // start.
        QVERIFY(instant <= start + 21599999);
    }

    void blockEndIsBeforeNextBlock()
    {
        const qint64 start0 = shardStartTime(StoreTestTools::localMs(2024, 1, 5, 3, 0));
        const qint64 start1 = shardStartTime(StoreTestTools::localMs(2024, 1, 5, 9, 0));
        // Blocks are contiguous: one block's last millisecond plus 1 is the next block's start.
        QCOMPARE(start0 + 21599999 + 1, start1);
        // Midnight is itself the start of block 0.
        QCOMPARE(shardStartTime(StoreTestTools::localMs(2024, 1, 5, 0, 0)), StoreTestTools::localMs(2024, 1, 5, 0, 0));
    }

    void dayKeyOfFutureIsToday()
    {
        StoreClock::setNowMs(StoreTestTools::localMs(2024, 1, 5, 23, 59, 59));
        // With the clock at 23:59:59 on 5 January, an instant 30 s into the 6th is keyed to the
        // 5th; past dates and today keep their own day.
        QCOMPARE(dayKey(StoreTestTools::localMs(2024, 1, 6, 0, 0, 30)), QStringLiteral("20240105"));
        QCOMPARE(dayKey(StoreTestTools::localMs(2024, 1, 3, 12, 0)), QStringLiteral("20240103"));
        QCOMPARE(dayKey(StoreTestTools::localMs(2024, 1, 5, 0, 0)), QStringLiteral("20240105"));
    }

    void otherKeys()
    {
        const qint64 t = StoreTestTools::localMs(2024, 1, 5, 7, 30, 15);
        // The key formats shown are yyyyMMddHH, yyyyMMddHHmm and yyyyMMdd_HHmmss, and the static
        // hourKeyFor matches the free hourKey.
        QCOMPARE(hourKey(t), QStringLiteral("2024010507"));
        QCOMPARE(CurveDataDB::hourKeyFor(t), QStringLiteral("2024010507"));
        QCOMPARE(minuteKey(t), QStringLiteral("202401050730"));
        QCOMPARE(batchTimeText(t), QStringLiteral("20240105_073015"));
    }

    void fileKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("hour");
        // Only an eight-digit stem gives a day key and only a ten-digit stem gives an hour key;
        // any other stem, or a suffix other than a final .db, gives empty strings for both.
        QTest::newRow("day file") << "/data/20240105.db" << "20240105" << "";
        QTest::newRow("hour file") << "/data/2024010507.db" << "" << "2024010507";
        QTest::newRow("seven digits") << "/data/2024010.db" << "" << "";
        QTest::newRow("letters") << "/data/abcdefgh.db" << "" << "";
        QTest::newRow("two suffixes") << "/data/20240105.db.bak" << "" << "";
    }
    void fileKeys()
    {
        QFETCH(QString, path);
        QFETCH(QString, day);
        QFETCH(QString, hour);
        QCOMPARE(ConnectionPool::dayKeyOfFile(path), day);
        QCOMPARE(ConnectionPool::hourKeyOfFile(path), hour);
    }

    void shardTableNamePattern_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("curve 1") << "curve_1_batch_20240105_060000_20240105_115959" << true;
        QTest::newRow("curve 12") << "curve_12_batch_20240105_060000_20240105_115959" << true;
        // The whole name must match: a trailing quote, a trailing newline, a statement or the
        // catalogue name are all refused.
        QTest::newRow("quote") << "curve_1_batch_20240105_060000_20240105_115959\"" << false;
        QTest::newRow("statement") << "curve_1; DROP TABLE curve_info; --" << false;
        QTest::newRow("catalogue") << "curve_info" << false;
        QTest::newRow("trailing newline") << "curve_1_batch_20240105_060000_20240105_115959\n" << false;
    }
    void shardTableNamePattern()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isShardTableName(name), valid);
    }
};

QTEST_GUILESS_MAIN(TestStoreKeys)
#include "tst_storekeys.moc"
