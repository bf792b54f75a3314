// The export cursor on real day files: ranges inside a block, across midnight and
// into the future, tables of one name in two files, a day of 23 hours, a connection
// closed under it, and the failures that must not pass for "no more samples".
#include "store/connectionpool.h"
#include "store/curvedatacursor.h"
#include "store/curvedatadb.h"
#include "store/exportdayfiles.h"
#include "store/storeclock.h"
#include "support/storetesttools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using Sample = ExportDayFiles::Sample;
using Samples = QVector<Sample>;

qint64 at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return StoreTestTools::localMs(y, mo, d, h, mi, s, ms);
}

Samples readAll(CurveDataCursor &cursor)
{
    Samples out;
    while (cursor.isValid()) {
        out << Sample(cursor.sampleTime(), cursor.sampleValue());
        cursor.fetchNext();
    }
    return out;
}

Samples series(qint64 first, qint64 step, int count, double base = 0)
{
    Samples out;
    for (int i = 0; i < count; ++i)
        out << Sample(first + i * step, base + i);
    return out;
}
} // namespace

class TestCurveDataCursor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        StoreClock::setNowMs(at(2024, 1, 6, 12, 0));
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_files = std::make_unique<ExportDayFiles>(m_tmp->path());
        for (const QString day : {"20240105", "20240106"}) {
            QVERIFY(m_files->addCurve(day, 1, QStringLiteral("101(V)")));
            QVERIFY(m_files->addCurve(day, 12, QStringLiteral("112(V)")));
        }
    }
    void cleanup()
    {
        m_store.reset();
        StoreClock::useSystemClock();
        m_files.reset();
        m_tmp.reset();
    }

    void rangeInsideOneBlock()
    {
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 7, 0), 60000, 11)));
        QVERIFY(m_files->addSamples("20240105", 12, series(at(2024, 1, 5, 7, 0, 30), 60000, 11, 100)));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 7, 2), at(2024, 1, 5, 7, 5));
        QCOMPARE(cursor.shardTables().size(), 1);
        QCOMPARE(cursor.shardTables().first().name, QStringLiteral("curve_1_batch_20240105_060000_20240105_115959"));
        // Both ends are inclusive; curve 12's rows share no table with curve 1.
        QCOMPARE(readAll(cursor), series(at(2024, 1, 5, 7, 2), 60000, 4, 2));
        QVERIFY(!cursor.failed());
        QVERIFY(!cursor.fetchNext());
    }

    // The end lies earlier in its day than the start in its own: both files are read.
    void acrossMidnight()
    {
        const Samples before{{at(2024, 1, 5, 22, 0), 1}, {at(2024, 1, 5, 23, 59, 59, 999), 2}};
        const Samples after{{at(2024, 1, 6, 0, 0), 3}, {at(2024, 1, 6, 1, 0), 4}, {at(2024, 1, 6, 1, 0, 0, 1), 5}};
        QVERIFY(m_files->addSamples("20240105", 1, before));
        QVERIFY(m_files->addSamples("20240106", 1, after));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 22, 0), at(2024, 1, 6, 1, 0));
        QCOMPARE(cursor.shardTables().size(), 2);
        QCOMPARE(readAll(cursor), before + after.mid(0, 2));
    }

    // Samples stamped ahead of the computer's clock are in today's file, in tables
    // named after their own time, tomorrow's included.
    void rangeIntoTheFuture()
    {
        const Samples future{{at(2024, 1, 6, 18, 30), 1}, {at(2024, 1, 7, 0, 30), 2}};
        QVERIFY(m_files->addSamples("20240106", 1, future));
        CurveDataCursor cursor(1, store(), at(2024, 1, 6, 12, 0), at(2024, 1, 7, 1, 0));
        QCOMPARE(readAll(cursor), future);
    }

    // Around midnight with the instrument ahead, yesterday's file holds a table of
    // today's name and today's file the same name: both are read, merged by time.
    void sameTableNameInTwoFiles()
    {
        const Samples early{{at(2024, 1, 6, 0, 0, 1), 1}, {at(2024, 1, 6, 0, 0, 3), 3}};
        const Samples late{{at(2024, 1, 6, 0, 0, 2), 2}, {at(2024, 1, 6, 0, 0, 4), 4}};
        QVERIFY(m_files->addSamples("20240105", 1, early));
        QVERIFY(m_files->addSamples("20240106", 1, late));
        CurveDataCursor cursor(1, store(), at(2024, 1, 6, 0, 0), at(2024, 1, 6, 0, 1));
        QCOMPARE(cursor.shardTables().size(), 2);
        QCOMPARE(cursor.shardTables().at(0).name, cursor.shardTables().at(1).name);
        QCOMPARE(readAll(cursor), (Samples{early[0], late[0], early[1], late[1]}));
        QVERIFY(!cursor.failed());
    }

    // A table whose rows all lie outside the range is passed over at once.
    void tableWithoutRowsInRange()
    {
        QVERIFY(m_files->addSamples("20240105", 1, {{at(2024, 1, 5, 6, 10), 1}, {at(2024, 1, 5, 12, 10), 2}}));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 6, 20), at(2024, 1, 5, 12, 30));
        QCOMPARE(cursor.shardTables().size(), 2);
        QCOMPARE(readAll(cursor), (Samples{{at(2024, 1, 5, 12, 10), 2}}));
    }

    // 31 March 2024 has 23 hours in Berlin: its blocks start at 00:00, 07:00, 13:00, 19:00.
    void dayOfTwentyThreeHours()
    {
        StoreClock::setNowMs(at(2024, 4, 2, 12, 0));
        QVERIFY(m_files->addCurve("20240331", 1, QStringLiteral("101(V)")));
        const Samples day = series(at(2024, 3, 31, 0, 0), 1800000, 46);
        QVERIFY(m_files->addSamples("20240331", 1, day));
        CurveDataCursor cursor(1, store(), at(2024, 3, 31, 0, 0), at(2024, 3, 31, 23, 59, 59, 999));
        QCOMPARE(cursor.shardTables().size(), 4);
        QCOMPARE(cursor.shardTables().at(1).name, QStringLiteral("curve_1_batch_20240331_070000_20240331_125959"));
        QCOMPARE(readAll(cursor), day);
    }

    // The pool closes the connection under an open statement (eviction, expiry):
    // the cursor carries on after the last sample it delivered.
    void connectionClosedWhileReading()
    {
        const Samples all = series(at(2024, 1, 5, 8, 0), 1000, 2000);
        QVERIFY(m_files->addSamples("20240105", 1, all));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0));
        Samples got;
        for (int i = 0; i < 500 && cursor.isValid(); ++i) {
            got << Sample(cursor.sampleTime(), cursor.sampleValue());
            cursor.fetchNext();
        }
        ConnectionPool::instance()->removeConnection(m_files->path("20240105"));
        got += readAll(cursor);
        QCOMPARE(got, all);
        QVERIFY(!cursor.failed());
    }

    void readFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("delivered");
        QTest::newRow("catalogued table missing") << "drop" << 3;
        QTest::newRow("day file corrupt") << "corrupt" << 0;
        QTest::newRow("day file removed before its tables are read") << "remove" << 3;
    }
    void readFailures()
    {
        QFETCH(QString, how);
        QFETCH(int, delivered);
        StoreClock::setNowMs(at(2024, 1, 8, 12, 0));
        const Samples first = series(at(2024, 1, 5, 20, 0), 1000, 3);
        QVERIFY(m_files->addSamples("20240105", 1, first));
        QVERIFY(m_files->addSamples("20240106", 1, series(at(2024, 1, 6, 1, 0), 1000, 3)));
        const QString second = m_files->path("20240106");
        if (how == "drop") {
            QVERIFY(m_files->exec("20240106",
                                  "DROP TABLE " + ExportDayFiles::tableName(1, at(2024, 1, 6, 1, 0))));
        } else if (how == "corrupt") {
            QFile file(second);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
        }
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 0, 0), at(2024, 1, 6, 23, 0));
        if (how == "remove")
            QVERIFY(QFile::remove(second));
        const Samples got = readAll(cursor);
        QVERIFY(cursor.failed());
        QVERIFY(!cursor.isValid());
        QCOMPARE(got, first.mid(0, delivered));
    }

    // A file that never had a catalogue (created by an open, nothing written) holds
    // nothing; it is no failure.
    void fileWithoutCatalogue()
    {
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1000, 2)));
        QFile empty(m_files->path("20240104"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        CurveDataCursor cursor(1, store(), at(2024, 1, 4, 0, 0), at(2024, 1, 5, 23, 0));
        QCOMPARE(readAll(cursor).size(), 2);
        QVERIFY(!cursor.failed());
    }

    void startAfterEnd()
    {
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1000, 2)));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 10, 0), at(2024, 1, 5, 8, 0));
        QVERIFY(!cursor.isValid());
        QVERIFY(!cursor.failed());
        QVERIFY(cursor.shardTables().isEmpty());
    }

    void releaseEndsTheCursor()
    {
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1000, 5)));
        CurveDataCursor cursor(1, store(), at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0));
        QVERIFY(cursor.isValid());
        cursor.release();
        QVERIFY(!cursor.isValid());
        QVERIFY(!cursor.fetchNext());
    }

private:
    CurveDataDB *store()
    {
        if (!m_store)
            m_store = std::make_unique<CurveDataDB>(m_tmp->path());
        return m_store.get();
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<ExportDayFiles> m_files;
    std::unique_ptr<CurveDataDB> m_store;
};

QTEST_GUILESS_MAIN(TestCurveDataCursor)
#include "tst_curvedatacursor.moc"
