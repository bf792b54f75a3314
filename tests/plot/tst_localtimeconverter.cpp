// Epoch milliseconds of readings' local times. Every expected instant is the true one,
// taken the unambiguous way (epoch to local time); its local text is what the
// instrument would send. In the hour a zone repeats, the text alone does not tell the
// instant: a channel's readings keep their order, and its first one is placed by the
// computer's clock.
#include "display/plot/localtimeconverter.h"
#include "store/storeclock.h"

#include <QtTest>
#include <QRandomGenerator>
#include <QTimeZone>

#include <ctime>

namespace {

QTimeZone zoneData;  // the zone of TZ in Qt's own zone data

void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
    zoneData = QTimeZone(zone);
}

qint64 utcMs(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
}

// What the instrument sends for an instant: its local date and time, no offset. Worked
// out through Qt's own zone data, so that the C library is not told which instant it was.
QDateTime localText(qint64 ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zoneData);
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

// QDateTime's == compares instants; the instrument's text is only a date and a time.
bool sameText(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date() && a.time() == b.time();
}

// The local time of ms also shows half an hour or an hour away.
bool repeated(qint64 ms)
{
    const QDateTime text = localText(ms);
    for (qint64 shift : {-3600000LL, -1800000LL, 1800000LL, 3600000LL}) {
        if (sameText(localText(ms + shift), text))
            return true;
    }
    return false;
}

QString mismatch(qint64 got, qint64 want)
{
    return QStringLiteral("%1: got %2 (%3 h off)")
        .arg(QDateTime::fromMSecsSinceEpoch(want, Qt::UTC).toString(Qt::ISODateWithMs))
        .arg(got)
        .arg(double(got - want) / 3600000.0);
}

} // namespace

class TestLocalTimeConverter : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { StoreClock::useSystemClock(); }
    void cleanupTestCase() { useZone("Europe/Berlin"); }

    void instantNearAReference_data();
    void instantNearAReference();
    void readingsOfARun_data();
    void readingsOfARun();
    void firstReadingByTheClock();
    void otherSpecsAndInvalid();
};

void TestLocalTimeConverter::instantNearAReference_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("changes");
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin") << true;
    QTest::newRow("America/St_Johns") << QByteArray("America/St_Johns") << true;
    QTest::newRow("Australia/Lord_Howe") << QByteArray("Australia/Lord_Howe") << true;
    QTest::newRow("Asia/Kolkata") << QByteArray("Asia/Kolkata") << false;
    QTest::newRow("UTC") << QByteArray("UTC") << false;
}

// Instants over 2024 (and the edges of the years beside it), a little over seven
// minutes apart, and every minute of each day that has a change of offset in one of
// the zones; each local time given with a reference up to seven minutes off its instant.
void TestLocalTimeConverter::instantNearAReference()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, changes);
    useZone(zone);
    QVector<qint64> instants;
    const qint64 from = utcMs(2023, 12, 31, 12, 0);
    for (qint64 s = 0; s < 367LL * 86400; s += 433)
        instants << from + s * 1000 + s % 1000;
    bool repeats = false;
    for (const QDate &day : {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 3, 10), QDate(2024, 11, 3),
                             QDate(2024, 4, 7), QDate(2024, 10, 6)}) {
        const qint64 start = QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - 14 * 3600000LL;
        for (qint64 m = 0; m < 40 * 60; ++m) {
            instants << start + m * 60000 + 59999;
            repeats = repeats || repeated(instants.constLast());
        }
    }
    // The zones with summer time have their repeated hours in the list.
    QCOMPARE(repeats, changes);
    QVector<qint64> shuffled = instants;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());

    for (const QVector<qint64> *list : {&instants, &shuffled}) {
        LocalTimeConverter converter;
        for (qint64 t : *list) {
            const qint64 near = t + QRandomGenerator::global()->bounded(-420000, 420001);
            const qint64 got = converter.msecsSinceEpoch(localText(t), near);
            if (got != t)
                QFAIL(qPrintable(QString::fromLatin1(zone) + QLatin1Char(' ') + mismatch(got, t)));
        }
    }
}

void TestLocalTimeConverter::readingsOfARun_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("repeats");
    // Through both passes of the repeated hour, from before it to after it.
    QTest::newRow("Europe/Berlin autumn") << QByteArray("Europe/Berlin") << utcMs(2026, 10, 24, 23, 55) << 135 << true;
    QTest::newRow("America/New_York autumn")
        << QByteArray("America/New_York") << utcMs(2026, 11, 1, 4, 55) << 135 << true;
    QTest::newRow("America/St_Johns autumn")
        << QByteArray("America/St_Johns") << utcMs(2026, 11, 1, 3, 25) << 135 << true;
    QTest::newRow("Australia/Sydney autumn") << QByteArray("Australia/Sydney") << utcMs(2026, 4, 4, 14, 55) << 135 << true;
    // Half an hour repeated.
    QTest::newRow("Australia/Lord_Howe autumn")
        << QByteArray("Australia/Lord_Howe") << utcMs(2026, 4, 4, 14, 20) << 80 << true;
    // A run that starts in the second pass.
    QTest::newRow("Europe/Berlin second pass") << QByteArray("Europe/Berlin") << utcMs(2026, 10, 25, 1, 5) << 30 << true;
    QTest::newRow("Europe/Berlin spring") << QByteArray("Europe/Berlin") << utcMs(2026, 3, 29, 0, 50) << 20 << false;
    QTest::newRow("Asia/Shanghai midnight") << QByteArray("Asia/Shanghai") << utcMs(2026, 6, 30, 15, 55) << 10 << false;
    QTest::newRow("Europe/Berlin midnight") << QByteArray("Europe/Berlin") << utcMs(2026, 10, 24, 21, 55) << 10 << false;
}

// A run's readings, a second apart on three channels and a fourth that joins two
// thirds of the way, each placed at its true instant; the computer's clock runs a
// second and a half ahead of the instrument.
void TestLocalTimeConverter::readingsOfARun()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, start);
    QFETCH(int, minutes);
    QFETCH(bool, repeats);
    useZone(zone);
    LocalTimeConverter converter;
    const int seconds = minutes * 60;
    int repeatedReadings = 0;
    for (int s = 0; s < seconds; ++s) {
        for (int channel : {101, 102, 103, 104}) {
            if (channel == 104 && s < seconds * 2 / 3)
                continue;
            const qint64 t = start + s * 1000LL + (channel - 101) * 7;
            StoreClock::setNowMs(t + 1500);
            const qint64 got = converter.readingMsecs(channel, localText(t));
            if (got != t)
                QFAIL(qPrintable(QStringLiteral("%1 channel %2 ").arg(QString::fromLatin1(zone)).arg(channel)
                                 + mismatch(got, t)));
            repeatedReadings += channel == 101 && repeated(t);
        }
    }
    QCOMPARE(repeatedReadings > 0, repeats);
}

void TestLocalTimeConverter::firstReadingByTheClock()
{
    useZone("Europe/Berlin");
    // 02:30 of 2026-10-25 is 00:30 UTC (summer time) and 01:30 UTC (winter time).
    const qint64 summer = utcMs(2026, 10, 25, 0, 30);
    const qint64 winter = utcMs(2026, 10, 25, 1, 30);
    const QDateTime text = localText(summer);
    QVERIFY(sameText(localText(winter), text));

    LocalTimeConverter converter;
    StoreClock::setNowMs(summer + 2000);
    QCOMPARE(converter.readingMsecs(101, text), summer);
    StoreClock::setNowMs(winter + 2000);
    QCOMPARE(converter.readingMsecs(102, text), winter);
    // Then each channel keeps its order, whatever the clock says: of the two instants
    // the first not before the channel's last reading ...
    QCOMPARE(converter.readingMsecs(101, localText(summer + 1000)), summer + 1000);
    QCOMPARE(converter.readingMsecs(101, localText(summer - 1000)), winter - 1000);
    // ... or, when both lie before it, the later one.
    QCOMPARE(converter.readingMsecs(102, localText(winter - 1200000)), winter - 1200000);
    // A new run: the clock places the first reading again.
    converter.forgetReadings();
    StoreClock::setNowMs(summer + 2000);
    QCOMPARE(converter.readingMsecs(101, text), summer);
}

void TestLocalTimeConverter::otherSpecsAndInvalid()
{
    LocalTimeConverter converter;
    const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    const QDateTime offset(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    QCOMPARE(converter.msecsSinceEpoch(utc, 0), utc.toMSecsSinceEpoch());
    QCOMPARE(converter.msecsSinceEpoch(offset, 0), offset.toMSecsSinceEpoch());
    QCOMPARE(converter.readingMsecs(101, QDateTime()), QDateTime().toMSecsSinceEpoch());
    // The hour skipped in spring has no instant: QDateTime calls it invalid.
    useZone("Europe/Berlin");
    const QDateTime skipped(QDate(2026, 3, 29), QTime(2, 30), Qt::LocalTime);
    QVERIFY(!skipped.isValid());
    QCOMPARE(converter.readingMsecs(101, skipped), skipped.toMSecsSinceEpoch());
    // Invalid times leave the channel's order alone.
    const qint64 after = utcMs(2026, 10, 25, 1, 30);
    StoreClock::setNowMs(after);
    QCOMPARE(converter.readingMsecs(101, localText(after)), after);
}

QTEST_MAIN(TestLocalTimeConverter)
#include "tst_localtimeconverter.moc"
