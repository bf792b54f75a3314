// A scan of 600 curves crossing a six-hour block boundary, on the thread that writes
// (the GUI thread in the program): the next block's tables are made a few at a time
// before the boundary, so no scan has to make all 600; the day's last block leaves the
// next day's file alone; every sample is stored once.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "support/storetestdir.h"
#include "support/storetesttools.h"

#include <QtTest>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {
constexpr int kCurves = 600;
constexpr int kScanEveryS = 10;

const auto at = [](int y, int mo, int d, int h, int mi, int s = 0) { return StoreTestTools::localMs(y, mo, d, h, mi, s); };

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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
        QTest::addColumn<bool>("sameDay");
        QTest::newRow("12:00, same day") << at(2024, 1, 5, 12, 0) << true;
        QTest::newRow("midnight, next day's file") << at(2024, 1, 6, 0, 0) << false;
    }
    void crossing()
    {
        QFETCH(qint64, boundary);
        QFETCH(bool, sameDay);
        const qint64 from = boundary - 21 * 60 * 1000;  // a minute before the last 20 of the block
        StoreTestDir dir(from);
        QVERIFY(dir.isValid());
        const QString today = dir.filePath(QStringLiteral("20240105.db"));
        const QString tomorrow = dir.filePath(QStringLiteral("20240106.db"));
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
            return timer.nsecsElapsed() / 1e6;
        };
        std::vector<double> before;
        int scans = 0;
        for (qint64 t = from; t < boundary; t += kScanEveryS * 1000, ++scans)
            before.push_back(scan(t));
        const QString nextBlock = sameDay ? QStringLiteral("batch_20240105_120000_20240105_175959") : QString();
        if (sameDay) {
            QCOMPARE(StoreTestTools::sqlite(today, QStringLiteral("SELECT COUNT(*) FROM batch_metadata "
                                                                 "WHERE table_name LIKE '%%1'").arg(nextBlock)),
                     QString::number(kCurves));
        } else {
            QVERIFY2(!QFileInfo::exists(tomorrow), "the next day's file was made before its day");
        }
        std::vector<double> after;
        for (int i = 0; i < 3; ++i, ++scans)
            after.push_back(scan(boundary + i * kScanEveryS * 1000));

        // Before, the first scan of a block made its 600 tables: ten times a plain scan.
        before.erase(before.begin());  // the run's first scan makes its first block's tables
        const double plain = median(before);
        qInfo() << "plain scan" << plain << "ms, worst before the boundary"
                << *std::max_element(before.begin(), before.end()) << "ms, scans from the boundary on" << after;
        if (sameDay) {
            QVERIFY2(after.front() < 3 * plain + 20,
                     qPrintable(QStringLiteral("first scan of the block %1 ms, a plain one %2 ms")
                                    .arg(after.front())
                                    .arg(plain)));
        }

        // Every sample once, in the file of its day.
        const auto rows = [&](const QString &file) {
            const QStringList tables =
                StoreTestTools::sqliteLines(file, QStringLiteral("SELECT table_name FROM batch_metadata"));
            qint64 n = 0;
            for (int i = 0; i < tables.size(); i += 400) {  // a compound SELECT takes up to 500 terms
                QStringList counts;
                for (const QString &table : tables.mid(i, 400))
                    counts << QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table);
                n += StoreTestTools::sqlite(
                         file, QStringLiteral("SELECT SUM(n) FROM (%1)").arg(counts.join(QStringLiteral(" UNION ALL "))))
                         .toLongLong();
            }
            return n;
        };
        store.closeCurrentDatabase();
        QCOMPARE(rows(today) + (sameDay ? 0 : rows(tomorrow)), qint64(scans) * kCurves);
    }
};

QTEST_MAIN(TestShardBoundary)
#include "tst_shardboundary.moc"
