// The reading format of "R?" replies: records, rejects and warnings.
#include "instrument/readdata.h"

#include <QtTest>

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// Captures the warnings written while it lives.
class WarningCapture
{
public:
    // Clears the list before installing the handler, so each capture starts empty, and keeps the
    // handler it replaces so the destructor can put it back.
    WarningCapture() { g_warnings.clear(); m_previous = qInstallMessageHandler(collectWarnings); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    // Returns the shared list as it stands, so it must be read before the capture is destroyed or
    // replaced.
    QStringList warnings() const { return g_warnings; }

private:
    QtMessageHandler m_previous = nullptr;
};

// Flattens one record to "channel|value|unit|timestamp|alarm"; 15 significant digits let -3.5E-03
// print as -0.0035, and the time format keeps milliseconds, so kGood2 gives exactly kRec2.
QString describe(const MeasurementData &m)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(m.channel)
        .arg(QString::number(m.value, 'g', 15), m.unit,
             m.timestamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
        .arg(m.alarm);
}

// Nine comma-separated fields: value and unit joined by a blank, then year, month, day, hour,
// minute, seconds with an optional fraction, channel and alarm.
const QString kGood1 = QStringLiteral("+1.250E+00 VDC,2024,03,05,14,07,09.250,101,0");
const QString kGood2 = QStringLiteral("-3.5E-03 ADC,2024,03,05,14,07,10.5,102,2");
const QString kGood3 = QStringLiteral("+2.345678E+01 C,2024,12,31,23,59,59.999,1520,1");
const QString kRec1 = QStringLiteral("101|1.25|VDC|2024-03-05 14:07:09.250|0");
// The seconds field "10.5" becomes 500 milliseconds here.
const QString kRec2 = QStringLiteral("102|-0.0035|ADC|2024-03-05 14:07:10.500|2");
const QString kRec3 = QStringLiteral("1520|23.45678|C|2024-12-31 23:59:59.999|1");

// These texts are compared literally and in order against what the parser writes with qWarning.
const QString kInvalidRecord = QStringLiteral("无效的数据记录，跳过解析");
const QString kIncomplete = QStringLiteral("存在不完整的数据记录，已忽略");
const QString kBadDateTime = QStringLiteral("无效的日期时间格式");

// A reading with the given first field and seconds field, otherwise kGood1's.
QString withFields(const QString &first, const QString &date, const QString &seconds)
{
    // The date argument carries five comma-separated fields, so the result always has nine fields.
    return QStringLiteral("%1,%2,%3,101,0").arg(first, date, seconds);
}

} // namespace

class TestParseReadings : public QObject
{
    Q_OBJECT

private slots:
    void parseReadings_data();
    void parseReadings();
    void wrongFieldCount_data();
    void wrongFieldCount();
    void timestampIsLocal();
};

void TestParseReadings::parseReadings_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("warnings");

    // Three readings joined by commas give one flat list of 27 fields with no separator between
    // records.
    const QString three = kGood1 + ',' + kGood2 + ',' + kGood3;
    const QString date = QStringLiteral("2024,03,05,14,07");

    QTest::newRow("empty reply") << QString() << QStringList() << QStringList();
    // The definite-length header is "#3", then a three-digit, zero-padded byte count of the UTF-8
    // payload; the three readings are 44 + 1 + 40 + 1 + 46 = 132 bytes, so the header is "#3132".
    QTest::newRow("definite block, three readings")
        << QStringLiteral("#3%1").arg(three.toUtf8().size(), 3, 10, QLatin1Char('0')) + three
        << QStringList{kRec1, kRec2, kRec3} << QStringList();
    // The "#0" header carries no count, and the rest of the reply is the payload.
    QTest::newRow("indefinite block #0") << "#0" + kGood1 << QStringList{kRec1} << QStringList();
    QTest::newRow("no header") << kGood1 + ',' + kGood2 << QStringList{kRec1, kRec2} << QStringList();
    // Header "#247" is followed by a reading that starts with a digit: those
    // digits belong to the value, not to the header.
    QTest::newRow("unsigned first reading after header")
        << QStringLiteral("#247") + withFields(QStringLiteral("12.5 VDC"), date, QStringLiteral("09"))
        << QStringList{QStringLiteral("101|12.5|VDC|2024-03-05 14:07:09.000|0")} << QStringList();
    QTest::newRow("unsigned first reading, no header")
        << withFields(QStringLiteral("7 OHM"), date, QStringLiteral("09"))
        << QStringList{QStringLiteral("101|7|OHM|2024-03-05 14:07:09.000|0")} << QStringList();
    // Empty parts from leading, doubled and trailing commas are dropped before the fields are
    // grouped in nines.
    QTest::newRow("empty parts dropped") << ",," + kGood1 + ",,," + kGood2 + ","
                                         << QStringList{kRec1, kRec2} << QStringList();
    // 18 fields make two whole records and 2 are left over; the leftover gives only the
    // kIncomplete warning and no record.
    QTest::newRow("20 fields: two readings and a stray pair")
        << kGood1 + ',' + kGood2 + QStringLiteral(",1.0 VDC,2024") << QStringList{kRec1, kRec2}
        << QStringList{kIncomplete};
    // A rejected record writes two warnings, its detail first, and the records after it keep their
    // order.
    QTest::newRow("bad record in the middle is dropped, order kept")
        << kGood1 + ',' + withFields(QStringLiteral("1.0VDC"), date, QStringLiteral("09")) + ',' + kGood3
        << QStringList{kRec1, kRec3}
        << QStringList{QStringLiteral("Invalid voltage format: 1.0VDC"), kInvalidRecord};
    // A trailing blank leaves an empty unit, and the value-and-unit field is rejected as a whole.
    QTest::newRow("only blank at the end of field 0")
        << withFields(QStringLiteral("1.0 "), date, QStringLiteral("09")) << QStringList()
        << QStringList{QStringLiteral("Invalid voltage format: 1.0 "), kInvalidRecord};
    QTest::newRow("no value before the blank")
        << withFields(QStringLiteral(" VDC"), date, QStringLiteral("09")) << QStringList()
        << QStringList{QStringLiteral("Invalid voltage format:  VDC"), kInvalidRecord};
    QTest::newRow("value part is not a number: extra word")
        << withFields(QStringLiteral("1.0 V DC"), date, QStringLiteral("09")) << QStringList()
        << QStringList{QStringLiteral("Invalid voltage format: 1.0 V DC"), kInvalidRecord};
    QTest::newRow("value part is not a number: overload text")
        << withFields(QStringLiteral("OVLD VDC"), date, QStringLiteral("09")) << QStringList()
        << QStringList{QStringLiteral("Invalid voltage format: OVLD VDC"), kInvalidRecord};
    QTest::newRow("seconds without fraction")
        << withFields(QStringLiteral("1 VDC"), date, QStringLiteral("09"))
        << QStringList{QStringLiteral("101|1|VDC|2024-03-05 14:07:09.000|0")} << QStringList();
    QTest::newRow("one-digit fraction")
        << withFields(QStringLiteral("1 VDC"), date, QStringLiteral("09.1"))
        << QStringList{QStringLiteral("101|1|VDC|2024-03-05 14:07:09.100|0")} << QStringList();
    // The fraction is cut to milliseconds, not rounded: .987654 gives 987, not 988.
    QTest::newRow("six-digit fraction")
        << withFields(QStringLiteral("1 VDC"), date, QStringLiteral("09.987654"))
        << QStringList{QStringLiteral("101|1|VDC|2024-03-05 14:07:09.987|0")} << QStringList();
    // 2023 is not a leap year, so 30 February gives no valid date.
    QTest::newRow("date that does not exist")
        << withFields(QStringLiteral("1 VDC"), QStringLiteral("2023,02,30,10,00"), QStringLiteral("00"))
        << QStringList() << QStringList{kBadDateTime, kInvalidRecord};
    QTest::newRow("hour out of range")
        << withFields(QStringLiteral("1 VDC"), QStringLiteral("2024,03,05,24,00"), QStringLiteral("00"))
        << QStringList() << QStringList{kBadDateTime, kInvalidRecord};
    QTest::newRow("minute out of range")
        << withFields(QStringLiteral("1 VDC"), QStringLiteral("2024,03,05,10,60"), QStringLiteral("00"))
        << QStringList() << QStringList{kBadDateTime, kInvalidRecord};
    QTest::newRow("seconds out of range")
        << withFields(QStringLiteral("1 VDC"), date, QStringLiteral("61.5"))
        << QStringList() << QStringList{kBadDateTime, kInvalidRecord};
    QTest::newRow("year not a number")
        << withFields(QStringLiteral("1 VDC"), QStringLiteral("yyyy,03,05,14,07"), QStringLiteral("09"))
        << QStringList() << QStringList{kBadDateTime, kInvalidRecord};
    // Non-numeric channel and alarm fields fall back to 0 and do not reject the record or write a
    // warning.
    QTest::newRow("channel and alarm not numbers count as 0")
        << QStringLiteral("1 VDC,2024,03,05,14,07,09,ch,al")
        << QStringList{QStringLiteral("0|1|VDC|2024-03-05 14:07:09.000|0")} << QStringList();
    // "#X" is not taken as a header, so it stays at the front of the first field and makes it
    // fail.
    QTest::newRow("not a block header")
        << QStringLiteral("#X") + kGood1 << QStringList()
        << QStringList{QStringLiteral("Invalid voltage format: #X+1.250E+00 VDC"), kInvalidRecord};
}

void TestParseReadings::parseReadings()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, records);
    QFETCH(QStringList, warnings);

    QList<MeasurementData> parsed;
    QStringList written;
    {
        // The capture is scoped so the earlier handler is back before QCOMPARE, and the test
        // framework's own messages are not collected.
        WarningCapture capture;
        parsed = ReadData::parseReadings(reply);
        written = capture.warnings();
    }

    QStringList got;
    for (const MeasurementData &m : parsed) {
        // Only valid records are expected back; rejected input must leave no record behind.
        QVERIFY(m.valid);
        got.append(describe(m));
    }
    QCOMPARE(got, records);
    // Warnings are compared as an ordered list, so an extra, missing or reordered warning fails
    // the row.
    QCOMPARE(written, warnings);
}

void TestParseReadings::wrongFieldCount_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("warning");

    // kGood1 split gives exactly the nine fields the parser expects.
    const QStringList nine = kGood1.split(',');
    // The warning text carries both the expected and the actual field count, here 9 and 8.
    QTest::newRow("eight") << QStringList(nine.mid(0, 8)) << QStringLiteral("字段数量不正确，预期9个，实际8个");
    QTest::newRow("ten") << QStringList(nine + QStringList{QStringLiteral("0")})
                         << QStringLiteral("字段数量不正确，预期9个，实际10个");
    QTest::newRow("none") << QStringList() << QStringLiteral("字段数量不正确，预期9个，实际0个");
    // An empty warning column marks a row that must parse and write nothing.
    QTest::newRow("nine") << nine << QString();
}

void TestParseReadings::wrongFieldCount()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, warning);

    MeasurementData m;
    QStringList written;
    {
        WarningCapture capture;
        m = ReadData::parseMeasurement(fields);
        written = capture.warnings();
    }
    // An empty expected warning doubles as the expectation that the record is valid.
    QCOMPARE(m.valid, warning.isEmpty());
    QCOMPARE(written, warning.isEmpty() ? QStringList() : QStringList{warning});
    // Content is checked only for a valid record, since a rejected one carries no data.
    if (m.valid)
        QCOMPARE(describe(m), kRec1);
}

void TestParseReadings::timestampIsLocal()
{
    // parseMeasurement takes fields that are already split, with no header or grouping step.
    const MeasurementData m = ReadData::parseMeasurement(kGood1.split(','));
    QVERIFY(m.valid);
    // The parsed time must be local time, so comparisons with a UTC value would not be equal.
    QCOMPARE(m.timestamp.timeSpec(), Qt::LocalTime);
    QCOMPARE(m.timestamp, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::LocalTime));

    // A default-constructed record must be invalid, with an empty unit, a null timestamp and zero
    // channel and value.
    const MeasurementData fresh;
    QVERIFY(!fresh.valid);
    QVERIFY(fresh.unit.isEmpty());
    QVERIFY(fresh.timestamp.isNull());
    QCOMPARE(fresh.channel, 0);
    QCOMPARE(fresh.value, 0.0);
}

// The suite runs without a GUI application object.
QTEST_GUILESS_MAIN(TestParseReadings)
#include "tst_parsereadings.moc"
