// Epoch milliseconds of readings' local times: the same as QDateTime's for every
// instant of a year in zones with and without daylight saving (whole and half-hour
// offsets and changes), in time order and in any order, and a scan's worth of readings
// converted in a fraction of QDateTime's time.
#include "display/plot/localtimeconverter.h"

#include <QtTest>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <ctime>

class TestLocalTimeConverter : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void sameAsQDateTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char *zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void sameAsQDateTime()
    {
        QFETCH(QByteArray, zone);
        qputenv("TZ", zone);
        tzset();
        // Local wall-clock times of 2024 (and the edges of the years beside it), a
        // little over seven minutes apart, then the same in a shuffled order.
        QVector<QDateTime> times;
        const QDateTime from(QDate(2023, 12, 31), QTime(20, 0), Qt::LocalTime);
        for (qint64 s = 0; s < 367LL * 86400; s += 433)
            times << QDateTime(from.date().addDays(s / 86400), QTime(20, 0).addSecs(int(s % 86400)).addMSecs(int(s % 1000)),
                               Qt::LocalTime);
        // Every minute of each day with a change of offset, and the hours beside it.
        for (const QDate &day : {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 3, 10), QDate(2024, 11, 3),
                                 QDate(2024, 4, 7), QDate(2024, 10, 6)}) {
            for (int m = 0; m < 24 * 60; ++m)
                times << QDateTime(day, QTime(0, 0).addSecs(m * 60 + 59).addMSecs(999), Qt::LocalTime);
        }
        QVector<QDateTime> shuffled = times;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());

        for (const QVector<QDateTime> *list : {&times, &shuffled}) {
            LocalTimeConverter converter;
            for (const QDateTime &t : *list) {
                const qint64 got = converter.msecsSinceEpoch(t);
                const qint64 want = t.toMSecsSinceEpoch();
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("%1 %2: %3, QDateTime %4")
                                         .arg(QString::fromLatin1(zone), t.toString(Qt::ISODateWithMs))
                                         .arg(got)
                                         .arg(want)));
            }
        }
    }

    void otherSpecsAndInvalid()
    {
        LocalTimeConverter converter;
        const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
        const QDateTime offset(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
        QCOMPARE(converter.msecsSinceEpoch(utc), utc.toMSecsSinceEpoch());
        QCOMPARE(converter.msecsSinceEpoch(offset), offset.toMSecsSinceEpoch());
        QCOMPARE(converter.msecsSinceEpoch(QDateTime()), QDateTime().toMSecsSinceEpoch());
    }

    // 600 readings of one scan, as the graphics page converts them.
    void scanCost()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QVector<QDateTime> scan;
        const QDateTime start(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
        for (int i = 0; i < 600; ++i)
            scan << start.addMSecs(i);
        LocalTimeConverter converter;
        qint64 sum = 0;
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; round < 20; ++round) {
            for (const QDateTime &t : qAsConst(scan))
                sum += converter.msecsSinceEpoch(t);
        }
        const qint64 mine = timer.nsecsElapsed();
        timer.restart();
        for (int round = 0; round < 20; ++round) {
            for (const QDateTime &t : qAsConst(scan))
                sum -= t.toMSecsSinceEpoch();
        }
        const qint64 qt = timer.nsecsElapsed();
        QCOMPARE(sum, qint64(0));
        qInfo() << "a scan of 600 readings:" << mine / 20e3 << "us, by QDateTime" << qt / 20e3 << "us";
        QVERIFY2(mine * 3 < qt, "not clearly cheaper than QDateTime");
    }
};

QTEST_MAIN(TestLocalTimeConverter)
#include "tst_localtimeconverter.moc"
