// The CSV export thread on real day files: the exact bytes of a small export, field
// quoting for any separator, parts of 1,000,000 rows, cancelling, and the outcomes
// that must leave no file behind. Every export is also read back by Python's csv
// module against the samples Python reads from the day files itself.
#include "store/connectionpool.h"
#include "store/csvexportfromdbthread.h"
#include "store/curvedatadb.h"
#include "store/exportdayfiles.h"
#include "store/storeclock.h"
#include "support/storefulldisk.h"
#include "support/storetesttools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {
using Sample = ExportDayFiles::Sample;
using Samples = QVector<Sample>;

// Milliseconds since the epoch for a local date and time, as the store uses them.
qint64 at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return StoreTestTools::localMs(y, mo, d, h, mi, s, ms);
}

// count samples spaced step ms apart from first; their values are i * 0.5 - 7, so -7, -6.5, -6,
// and so on.
Samples series(qint64 first, qint64 step, int count)
{
    Samples out;
    for (int i = 0; i < count; ++i)
        out << Sample(first + i * step, i * 0.5 - 7);
    return out;
}

// Filled by the finished handler. finished counts how often exportFinished fired, and
// exportingAtFinish starts true, so it reads false only if the handler ran and saw the export
// already over.
struct Outcome
{
    ExportResult result = ExportSuccess;
    QStringList files;
    int finished = 0;
    bool exportingAtFinish = true;
};

// The expected bytes in exactBytes show address, model, number, start and end as the five header
// lines in that order; instrumentVer appears in no line of that output.
const QMap<QString, QString> header{{"address", "TCPIP0::192.168.0.5::inst0::INSTR"},
                                    {"instrumentModel", "LGX6085E"},
                                    {"instrumentNum", "SN123"},
                                    {"startTime", "2024-01-05 07:00:00"},
                                    {"endTime", "2024-01-05 07:30:07"},
                                    {"instrumentVer", "1.0"}};

// True only if the program ends normally with exit code 0 within 10 s.
bool runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

class TestCsvExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init()
    {
        // The store clock is fixed at 12:00 on the day after the samples' day; part names carry
        // this time as yyyyMMddhhmmss.
        StoreClock::setNowMs(at(2024, 1, 6, 12, 0));
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_dataDir = m_tmp->filePath("data");
        m_outDir = m_tmp->filePath("out");
        QVERIFY(QDir().mkpath(m_dataDir));
        // Curves 1 and 2 are named in both day files; the store is built later from m_dataDir by
        // store().
        m_files = std::make_unique<ExportDayFiles>(m_dataDir);
        // Today's file names the curves the store will know.
        for (const QString day : {"20240105", "20240106"}) {
            QVERIFY(m_files->addCurve(day, 1, QStringLiteral("101(V)")));
            QVERIFY(m_files->addCurve(day, 2, QStringLiteral("102(A)")));
        }
    }
    void cleanup()
    {
        m_store.reset();
        StoreClock::useSystemClock();
        m_files.reset();
        m_tmp.reset();
    }

    // Header, trailing separator of the column line, time of the first curve, 'E'
    // numbers (an exact half rounded away from zero as Qt does), CR LF, curves of
    // unequal length, an unknown id left out, and the range's last second whole.
    void exactBytes()
    {
        // 515718121532132.25 has the digits 5157181215321322 followed by an exact 5, a true half;
        // Qt rounds it away from zero to ...323, and the check confirms that before the value is
        // used.
        const double tie = 515718121532132.25;
        QCOMPARE(QString::number(tie, 'E', 15), QStringLiteral("5.157181215321323E+14"));
        // Curve 1's three samples give the time column: 07:30:00.500 is written as 07:30:00 and
        // 07:30:01.250 as 07:30:01. Row i pairs the i-th sample of each curve.
        QVERIFY(m_files->addSamples("20240105", 1,
                                    {{at(2024, 1, 5, 7, 30), 1}, {at(2024, 1, 5, 7, 30, 0, 500), -0.5},
                                     {at(2024, 1, 5, 7, 30, 1, 250), 1e-300}}));
        // Curve 2 starts at 07:29:59, inside the range, yet its first value sits in row 1 with
        // curve 1's time. Its 07:30:07.999 sample is kept because the end second counts whole, and
        // 07:30:08 falls outside.
        QVERIFY(m_files->addSamples("20240105", 2,
                                    {{at(2024, 1, 5, 7, 29, 59), 123456.789}, {at(2024, 1, 5, 7, 30, 5), 0},
                                     {at(2024, 1, 5, 7, 30, 6), 2.5e-5}, {at(2024, 1, 5, 7, 30, 7, 999), tie},
                                     {at(2024, 1, 5, 7, 30, 8), 99}}));
        const qint64 start = at(2024, 1, 5, 7, 0);
        const qint64 end = at(2024, 1, 5, 7, 30, 7);
        // Id 99 is unknown and left out. The columns come out as 101(V) then 102(A), not in the
        // order 2, 1 of the id list.
        const Outcome out = exportTo("out.csv", {2, 1, 99}, ",", start, end);
        QCOMPARE(out.result, ExportSuccess);
        QCOMPARE(out.finished, 1);
        QVERIFY(!out.exportingAtFinish);
        // Part name: the base name, the clock time and the part number 1, with the .csv suffix
        // kept.
        const QString part = QDir(m_outDir).filePath("out_20240106120000_1.csv");
        QCOMPARE(out.files, QStringList{part});
        QCOMPARE(QDir(m_outDir).entryList(QDir::Files), QStringList{"out_20240106120000_1.csv"});

        // UTF-8 BOM, five header lines, then the column line, which ends with the separator. Row 4
        // has no time and no curve 1 value because curve 1 has only three samples.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("地址,TCPIP0::192.168.0.5::inst0::INSTR\r\n"
                             "型号,LGX6085E\r\n"
                             "序列号：,SN123\r\n"
                             "开始时间,2024-01-05 07:00:00\r\n"
                             "结束时间,2024-01-05 07:30:07\r\n"
                             "编号,时间,101(V),102(A),\r\n"
                             "1,2024-01-05 07:30:00,1.000000000000000E+00,1.234567890000000E+05\r\n"
                             "2,2024-01-05 07:30:00,-5.000000000000000E-01,0.000000000000000E+00\r\n"
                             "3,2024-01-05 07:30:01,1.000000000000000E-300,2.500000000000000E-05\r\n"
                             "4,,,5.157181215321323E+14\r\n")
                  .toUtf8();
        QCOMPARE(readFile(part), expected);
        // The checker takes an inclusive end in ms, hence end + 999. Only the "OK rows=4 " prefix
        // is compared, not the parts count after it.
        QCOMPARE(check(out.files, {1, 2}, {"101(V)", "102(A)"}, header, ",", start, end + 999).left(10),
                 QStringLiteral("OK rows=4 "));
    }

    // Every value as QString::number(v, 'E', 15) writes it: random bit patterns,
    // infinities, and exact halves at the 16th digit, which Qt rounds away from zero.
    void numbersAsQtWritesThem()
    {
        // A fixed seed gives the same values on every run.
        QRandomGenerator random(20240105);
        QVector<double> values{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                               -0.0, 99999999999999995e-1, 0.1, -1e-5};
        // Random bit patterns are kept only when finite; NaNs are dropped, and infinities come
        // from the fixed list only.
        while (values.size() < 3000) {
            const quint64 bits = random.generate64();
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            if (std::isfinite(v))
                values << v;
            // odd / 2^k with odd * 5^k of 17 digits: an exact half at the 16th digit
            const int k = 1 + static_cast<int>(random.bounded(24));
            const double odd = static_cast<double>((random.generate64() >> 11) | 1);
            const double tie = std::ldexp(odd, -k);
            const long double digits = static_cast<long double>(odd) * std::pow(5.0L, k);
            if (digits >= 1e16L && digits < 1e17L)
                values << (values.size() % 2 ? tie : -tie);
        }
        Samples samples;
        for (int i = 0; i < values.size(); ++i)
            samples << Sample(at(2024, 1, 5, 10, 0) + i * 10, values.at(i));
        QVERIFY(m_files->addSamples("20240105", 1, samples));
        const qint64 start = at(2024, 1, 5, 0, 0);
        const qint64 end = at(2024, 1, 5, 23, 59, 59);
        const Outcome out = exportTo("n.csv", {1}, ";", start, end);
        QCOMPARE(out.result, ExportSuccess);
        const QList<QByteArray> lines = readFile(out.files.value(0)).split('\n');
        // Six header lines, one line per value, and one empty piece after the last line feed.
        QCOMPARE(lines.size(), 6 + values.size() + 1);
        for (int i = 0; i < values.size(); ++i) {
            // Field 2 comes after the row number and the time; trimmed drops the CR left by
            // splitting on the line feed.
            const QByteArray field = lines.at(6 + i).split(';').value(2).trimmed();
            QCOMPARE(QString::fromLatin1(field), QString::number(values.at(i), 'E', 15));
        }
        QCOMPARE(check(out.files, {1}, {"101(V)"}, header, ";", start, end + 999),
                 QStringLiteral("OK rows=%1 parts=1").arg(values.size()));
    }

    // Any separator: a field holding it, a double quote or a line break is quoted,
    // data fields included when the separator can occur in numbers or times.
    void separatorsAndQuoting_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("comma") << ",";
        QTest::newRow("semicolon") << ";";
        QTest::newRow("tab") << "\t";
        QTest::newRow("minus, in dates and numbers") << "-";
        QTest::newRow("space, in times") << " ";
        QTest::newRow("colon, in times") << ":";
    }
    void separatorsAndQuoting()
    {
        QFETCH(QString, separator);
        const QString tricky = QStringLiteral("a,b;c\t\"q\" -:x");
        // Curve 1's name holds each separator in the data set plus a double quote; curve 2's name
        // holds CR LF through char(13, 10).
        QVERIFY(m_files->exec("20240106", "UPDATE curve_info SET name = 'n,1;\"\t -:' WHERE curve_id = 1"));
        QVERIFY(m_files->exec("20240106", "UPDATE curve_info SET name = 'line' || char(13, 10) || 'two' "
                                          "WHERE curve_id = 2"));
        // Curve 1 has 40 samples and curve 2 has 30, so the export has 40 rows, the longer curve's
        // count.
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1500, 40)));
        QVERIFY(m_files->addSamples("20240105", 2, series(at(2024, 1, 5, 9, 0, 0, 100), 999, 30)));
        QMap<QString, QString> values = header;
        values["address"] = tricky;
        // A header value with a line break must be quoted like any other field.
        values["endTime"] = QStringLiteral("two\nlines");
        const qint64 start = at(2024, 1, 5, 0, 0);
        const qint64 end = at(2024, 1, 5, 23, 59, 59);
        const Outcome out = exportTo("q.txt", {1, 2}, separator, start, end, values);
        QCOMPARE(out.result, ExportSuccess);
        // The checker receives the raw names and header values and compares them after parsing the
        // quoted fields back.
        QCOMPARE(check(out.files, {1, 2}, {"n,1;\"\t -:", "line\r\ntwo"}, values, separator, start, end + 999)
                     .left(11),
                 QStringLiteral("OK rows=40 "));
    }

    // A separator of several characters is used whole, also at the column line's end.
    void longSeparator()
    {
        // Curve 2 has no sample, so its field in row 1 is empty; data lines carry no trailing
        // separator, unlike the column line.
        QVERIFY(m_files->addSamples("20240105", 1, {{at(2024, 1, 5, 9, 0), 2}}));
        const Outcome out = exportTo("long.csv", {1, 2}, "<->", at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0));
        QCOMPARE(out.result, ExportSuccess);
        const QList<QByteArray> lines = readFile(out.files.value(0)).split('\n');
        QCOMPARE(lines.value(5), QStringLiteral("编号<->时间<->101(V)<->102(A)<->\r").toUtf8());
        QCOMPARE(lines.value(6), QByteArray("1<->2024-01-05 09:00:00<->2.000000000000000E+00<->\r"));
    }

    // Parts of 1,000,000 rows, numbered on across parts; exactly 1,000,000 rows give
    // a second part with the six header lines only. The range ends with whole
    // seconds: through 02:46:40.999 (1,000,001 samples) or 02:46:39.999 (1,000,000).
    void partsOfOneMillionRows()
    {
        // Curve 1's 1,000,001 samples are 10 ms apart, so the last one is at +10,000,000 ms. An
        // end of +9,999,000 with its second counted whole reaches +9,999,999, which keeps exactly
        // 1,000,000 samples.
        const qint64 first = at(2024, 1, 5, 0, 0);
        QVERIFY(m_files->addSeries("20240105", 1, first, 10, 1000001));
        // Ten samples of curve 2, 20 ms apart and offset by 5 ms, so it fills only the first rows.
        QVERIFY(m_files->addSamples("20240105", 2, series(first + 5, 20, 10)));
        for (const int rows : {1000001, 1000000}) {
            const qint64 end = first + (rows == 1000000 ? 9999000 : 10000000);
            QElapsedTimer timer;
            timer.start();
            const Outcome out = exportTo(QStringLiteral("big%1.csv").arg(rows), {1, 2}, ",", first, end);
            qInfo("export of %d rows: %lld ms", rows, static_cast<long long>(timer.elapsed()));
            QCOMPARE(out.result, ExportSuccess);
            QCOMPARE(out.files.size(), 2);
            QVERIFY(out.files.at(0).endsWith("_1.csv"));
            QVERIFY(out.files.at(1).endsWith("_2.csv"));
            const QByteArray one = readFile(out.files.at(0));
            const QByteArray two = readFile(out.files.at(1));
            // The first part holds six header lines and exactly 1,000,000 rows.
            QCOMPARE(one.count("\r\n"), 6 + 1000000);
            QVERIFY(one.endsWith("\r\n"));
            // Finds the start of the last line by searching for the CR LF before the final one;
            // that row is number 1,000,000.
            QVERIFY(one.mid(one.lastIndexOf("\r\n", one.size() - 3) + 2).startsWith("1000000,"));
            // Each part begins with its own BOM.
            QVERIFY(two.startsWith("\xEF\xBB\xBF"));
            // With exactly 1,000,000 rows, the second part still exists and holds only the six
            // header lines.
            QCOMPARE(two.count("\r\n"), 6 + rows - 1000000);
            if (rows == 1000001) {
                // Numbering continues across parts, so the second part starts at 1000001.
                QVERIFY(two.split('\n').value(6).startsWith("1000001,"));
                QCOMPARE(check(out.files, {1, 2}, {"101(V)", "102(A)"}, header, ",", first, end + 999),
                         QStringLiteral("OK rows=%1 parts=2").arg(rows));
            }
        }
    }

    void cancelling()
    {
        // 20,000 samples 100 ms apart give enough rows that the run is still going when it is
        // stopped.
        QVERIFY(m_files->addSeries("20240105", 1, at(2024, 1, 5, 8, 0), 100, 20000));
        CsvExportFromDBThread thread(store(), {1}, m_outDir + "/c.csv", ",", header, at(2024, 1, 5, 0, 0),
                                     at(2024, 1, 5, 23, 0));
        QList<qlonglong> progress;
        bool exportingDuringRun = false;
        // Direct connection: runs on the export thread. total is -1 throughout, and stopExport at
        // 199 leaves 99 and 199 as the only progress values.
        connect(
            &thread, &CsvExportFromDBThread::exportProgress, &thread,
            [&](qlonglong processed, qlonglong total) {
                QCOMPARE(total, -1);
                progress << processed;
                exportingDuringRun = thread.isExporting();
                if (processed == 199)
                    thread.stopExport();
            },
            Qt::DirectConnection);
        Outcome out;
        connectFinished(thread, out);
        thread.startExport();
        // A second start while running logs this warning and starts nothing, so exportFinished
        // fires once.
        QTest::ignoreMessage(QtWarningMsg, "[导出线程] 已在运行中，无需重复启动");
        thread.startExport();
        QVERIFY(thread.wait(30000));
        QCOMPARE(out.result, ExportCancelled);
        QCOMPARE(out.finished, 1);
        QVERIFY(out.files.isEmpty());
        QCOMPARE(progress, (QList<qlonglong>{99, 199}));
        QVERIFY(exportingDuringRun);
        QVERIFY(!thread.isExporting());
        // A cancelled run leaves no part file behind.
        QVERIFY(QDir(m_outDir).entryList(QDir::Files).isEmpty());
    }

    // Root writes through permissions: a path below a plain file, and a read-only mount.
    void unwritableDirectory_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("below a plain file") << "file";
        QTest::newRow("read-only file system") << "readonly";
    }
    void unwritableDirectory()
    {
        QFETCH(QString, how);
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1000, 10)));
        QString base;
        QString mounted;
        // With a plain file where a directory is needed, creating the path fails whatever the
        // permissions.
        if (how == "file") {
            QFile plain(m_tmp->filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.close();
            base = plain.fileName() + "/sub/out.csv";
        } else {
            mounted = m_tmp->filePath("ro");
            QVERIFY(QDir().mkpath(mounted));
            // A read-only tmpfs needs mount rights; without them the row is skipped.
            if (!runProcess("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", mounted})) {
                mounted.clear();
                QSKIP("mounting a read-only tmpfs is not permitted here");
            }
            base = mounted + "/out.csv";
        }
        // Lazily unmounts after the test, whether it passes or fails.
        const auto unmount = qScopeGuard([&mounted] {
            if (!mounted.isEmpty())
                runProcess("umount", {"-l", mounted});
        });
        const Outcome out = exportTo(base, {1}, ",", at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0));
        QCOMPARE(out.result, ExportFileError);
        QVERIFY(out.files.isEmpty());
        // The output directory either was never created or is left empty.
        QVERIFY(!QFileInfo::exists(QFileInfo(base).path()) || QDir(QFileInfo(base).path()).isEmpty());
    }

    // The disk fills up during the rows: a write error, and the part is removed.
    void fullDisk()
    {
        QVERIFY(m_files->addSeries("20240105", 1, at(2024, 1, 5, 8, 0), 100, 20000));
        QVERIFY(m_files->addSeries("20240105", 2, at(2024, 1, 5, 8, 0), 50, 20000));
        QVERIFY(QDir().mkpath(m_outDir));
        // StoreFullDisk makes the output directory fill up; its method is logged for diagnosis
        // only.
        StoreFullDisk disk(m_outDir, 64);
        QVERIFY(disk.isActive());
        qInfo("full disk by %s", qPrintable(disk.method()));
        const Outcome out = exportTo("full.csv", {1, 2}, ",", at(2024, 1, 5, 0, 0), at(2024, 1, 5, 23, 0));
        QCOMPARE(out.result, ExportWriteError);
        QVERIFY(out.files.isEmpty());
        QVERIFY(QDir(m_outDir).entryList(QDir::Files).isEmpty());
    }

    // A statement that fails or a file that cannot be read is no "end of data".
    void readFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("catalogued table missing (after part 1 is open)") << "drop";
        QTest::newRow("day file corrupt") << "corrupt";
    }
    void readFailures()
    {
        QFETCH(QString, how);
        // The clock moves on so that the curve file of the later day is today's, while the samples
        // lie in the two earlier days.
        StoreClock::setNowMs(at(2024, 1, 8, 12, 0));
        QVERIFY(m_files->addCurve("20240108", 1, QStringLiteral("101(V)")));
        // The earlier day's 5,000 rows come first, so part 1 is already open when the later day's
        // table is read.
        QVERIFY(m_files->addSeries("20240105", 1, at(2024, 1, 5, 20, 0), 100, 5000));
        QVERIFY(m_files->addSamples("20240106", 1, series(at(2024, 1, 6, 1, 0), 1000, 10)));
        if (how == "drop") {
            // The table stays listed in the metadata but is gone, so the read fails rather than
            // finding no rows.
            QVERIFY(m_files->exec("20240106",
                                  "DROP TABLE " + ExportDayFiles::tableName(1, at(2024, 1, 6, 1, 0))));
        } else {
            // Overwrites the first 4,096 bytes, including the SQLite file header, so the file
            // cannot be read as a database.
            QFile file(m_files->path("20240106"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
        }
        const Outcome out = exportTo("db.csv", {1}, ",", at(2024, 1, 5, 0, 0), at(2024, 1, 6, 23, 0));
        QCOMPARE(out.result, ExportDbError);
        QVERIFY(out.files.isEmpty());
        QVERIFY(QDir(m_outDir).entryList(QDir::Files).isEmpty());
    }

    void nothingToExport_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<ExportResult>("result");
        // Midnight of the sample day; day + 86399999 is its last millisecond.
        const qint64 day = at(2024, 1, 5, 0, 0);
        // Without a store the result is a database error; every other row gives ExportNoData.
        QTest::newRow("no store") << false << QList<int>{1} << day << day + 86399999 << ExportDbError;
        QTest::newRow("no curve chosen") << true << QList<int>{} << day << day + 86399999 << ExportNoData;
        QTest::newRow("unknown curves only") << true << QList<int>{7, 8} << day << day + 86399999 << ExportNoData;
        QTest::newRow("no sample in range") << true << QList<int>{1, 2} << day - 86400000 << day - 1
                                            << ExportNoData;
        QTest::newRow("start after end") << true << QList<int>{1, 2} << day + 86399999 << day << ExportNoData;
    }
    void nothingToExport()
    {
        QFETCH(bool, withStore);
        QFETCH(QList<int>, ids);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(ExportResult, result);
        QVERIFY(m_files->addSamples("20240105", 1, series(at(2024, 1, 5, 9, 0), 1000, 10)));
        CsvExportFromDBThread thread(withStore ? store() : nullptr, ids, m_outDir + "/n.csv", ",", header, start,
                                     end);
        Outcome out;
        connectFinished(thread, out);
        thread.startExport();
        QVERIFY(thread.wait(30000));
        QCOMPARE(out.result, result);
        QVERIFY(out.files.isEmpty());
        // When nothing is exported, the output directory is never created.
        QVERIFY(!QFileInfo::exists(m_outDir));
    }

    // The dialog exports the whole store: a range of all time. The day files are listed
    // once and a day without a file between them is logged once, not per curve and
    // not for the years before the first file; a table made ahead and never written
    // is no warning.
    void wholeStoreLogsAMissingDayOnce()
    {
        // The first day file also names curves 1 and 2; every day file gets curve 3 and five
        // samples per curve at noon, so each curve has 15 samples and the export has 15 rows.
        QVERIFY(m_files->addCurve("20240103", 1, QStringLiteral("101(V)")));
        QVERIFY(m_files->addCurve("20240103", 2, QStringLiteral("102(A)")));
        for (const QString day : {"20240103", "20240105", "20240106"}) {
            QVERIFY(m_files->addCurve(day, 3, QStringLiteral("103(V)")));
            // Splits the day key into year, month and day.
            const qint64 noon = at(day.mid(0, 4).toInt(), day.mid(4, 2).toInt(), day.mid(6, 2).toInt(), 12, 0);
            for (int id = 1; id <= 3; ++id)
                QVERIFY(m_files->addSamples(day, id, series(noon, 1000, 5)));
        }
        // Tables made ahead of a block the run never reached are empty.
        const qint64 evening = at(2024, 1, 6, 18, 0);
        for (int id = 1; id <= 3; ++id) {
            const QString table = ExportDayFiles::tableName(id, evening);
            QVERIFY(m_files->exec("20240106", QStringLiteral("CREATE TABLE \"%1\"(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                             "curve_id INTEGER NOT NULL, timestamp INTEGER NOT NULL, "
                                                             "value REAL NOT NULL, UNIQUE(curve_id, timestamp))")
                                                  .arg(table)));
            QVERIFY(m_files->exec("20240106", QStringLiteral("INSERT INTO batch_metadata (curve_id, batch_start, "
                                                             "batch_end, table_name) VALUES (%1, %2, %3, '%4')")
                                                  .arg(id)
                                                  .arg(evening)
                                                  .arg(evening + 21599999)
                                                  .arg(table)));
        }
        // Static, because qInstallMessageHandler takes a plain function, so the lambda cannot
        // capture; the mutex guards against the export thread logging while the test reads.
        static QMutex mutex;
        static QStringList lines;
        static QStringList warnings;
        lines.clear();
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                                                    const QString &text) {
            QMutexLocker lock(&mutex);
            lines << text;
            // Anything above info counts as a warning.
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << text;
        });
        // Puts the previous handler back on leaving, even when a check fails.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        // The full qint64 range, as used for exporting the whole store.
        const Outcome out = exportTo("all.csv", {1, 2, 3}, ",", std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max());
        QCOMPARE(out.result, ExportSuccess);
        QMutexLocker lock(&mutex);
        // Exactly one log line holds the missing-database text, and it names the one absent day
        // file between the existing ones.
        QCOMPARE(lines.filter(QStringLiteral("数据库不存在")),
                 QStringList{QStringLiteral("[获取分片表] 数据库不存在： \"%1\"")
                                 .arg(QDir(m_dataDir).filePath("20240104.db"))});
        // The whole export logs fewer than 60 lines.
        QVERIFY2(lines.size() < 60, qPrintable(QString::number(lines.size())));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(check(out.files, {1, 2, 3}, {"101(V)", "102(A)", "103(V)"}, header, ",",
                       std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()),
                 QStringLiteral("OK rows=15 parts=1"));
    }

    void partNames()
    {
        // Clock time in yyyyMMddhhmmss. A base without a suffix still gets a trailing dot.
        // dayKeyOfFile accepts the eight-digit name and returns empty for seven digits.
        StoreClock::setNowMs(at(2024, 2, 3, 4, 5, 6));
        QCOMPARE(CsvExportFromDBThread::csvPartPath(m_tmp->filePath("x/run.csv"), 3),
                 m_tmp->filePath("x/run_20240203040506_3.csv"));
        QCOMPARE(CsvExportFromDBThread::csvPartPath(m_tmp->filePath("data"), 1),
                 m_tmp->filePath("data_20240203040506_1."));
        QCOMPARE(CsvExportFromDBThread::dayKeyOfFile("/d/20240105.db"), QStringLiteral("20240105"));
        QCOMPARE(CsvExportFromDBThread::dayKeyOfFile("/d/2024010.db"), QString());
    }

private:
    // Built on first use in a test, after init has written the day files; cleanup destroys it
    // before the directory goes.
    CurveDataDB *store()
    {
        if (!m_store)
            m_store = std::make_unique<CurveDataDB>(m_dataDir);
        return m_store.get();
    }

    // Captures by reference, so the thread and out must outlive the export.
    static void connectFinished(CsvExportFromDBThread &thread, Outcome &out)
    {
        // Direct: runs on the export thread; wait() makes what it wrote visible.
        connect(
            &thread, &CsvExportFromDBThread::exportFinished, &thread,
            [&thread, &out](ExportResult result, const QStringList &files) {
                out.result = result;
                out.files = files;
                out.exportingAtFinish = thread.isExporting();
                ++out.finished;
            },
            Qt::DirectConnection);
    }

    Outcome exportTo(const QString &base, const QList<int> &ids, const QString &separator, qint64 start,
                     qint64 end, const QMap<QString, QString> &values = header)
    {
        // Relative names are placed under m_outDir; absolute ones are used as given.
        const QString path = QFileInfo(base).isAbsolute() ? base : QDir(m_outDir).filePath(base);
        CsvExportFromDBThread thread(store(), ids, path, separator, values, start, end);
        Outcome out;
        connectFinished(thread, out);
        thread.startExport();
        // On a timeout after 120 s, a warning is logged and out is returned with whatever it
        // holds.
        if (!thread.wait(120000))
            qWarning("export did not end");
        return out;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // Empty on an open failure, so a missing part shows up as a byte mismatch.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the Python checker named by CSV_CHECK with the data directory, ids, names and header as
    // JSON, the inclusive range, the separator and the part files; it returns the trimmed stdout
    // and stderr, "OK rows=N parts=M" when every row matches.
    QString check(const QStringList &parts, const QList<int> &ids, const QStringList &names,
                  const QMap<QString, QString> &values, const QString &separator, qint64 start, qint64 end) const
    {
        QStringList idTexts;
        for (const int id : ids)
            idTexts << QString::number(id);
        QJsonObject headerJson;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            headerJson.insert(it.key(), it.value());
        QStringList args{qEnvironmentVariable("CSV_CHECK"),
                         "--db-dir",
                         m_dataDir,
                         "--ids",
                         idTexts.join(','),
                         "--names",
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)),
                         "--header",
                         QString::fromUtf8(QJsonDocument(headerJson).toJson(QJsonDocument::Compact)),
                         "--start",
                         QString::number(start),
                         "--end",
                         QString::number(end),
                         "--sep",
                         separator};
        QProcess p;
        p.start("/usr/bin/python3", args + parts);
        // A checker that does not finish within 120 s yields a message that fails any comparison.
        if (!p.waitForFinished(120000))
            return QStringLiteral("python3 did not finish");
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }

    // Destroyed in cleanup after the store and the day files, so nothing is left open in the
    // directory when it is removed.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Writes the day files directly, without going through the store.
    std::unique_ptr<ExportDayFiles> m_files;
    // Created lazily by store(), and null in tests that never export through it.
    std::unique_ptr<CurveDataDB> m_store;
    QString m_dataDir;
    QString m_outDir;
};

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
