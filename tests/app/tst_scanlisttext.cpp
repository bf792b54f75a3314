// The scan list as text: the list sent and the answers read back.

#include "app/scanlisttext.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using ScanListText::Reply;

// Each test slot with a matching _data slot runs once per row of that table. The format and parse
// checks are tables, and hugeRangeWalksRowsOnly stands alone.
class TestScanListText : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void parse_data();
    void parse();
    void hugeRangeWalksRowsOnly();
};

// The rows show that format sorts and drops duplicates before joining. A run of three or more
// numbers becomes "first:last", while a pair stays comma-separated. For example,
// 201,108,105,101,103,102,107 sorts to 101,102,103,105,107,108,201 and gives
// "101:103,105,107,108,201".
void TestScanListText::format_data()
{
    QTest::addColumn<QVector<int>>("channels");
    QTest::addColumn<QString>("text");
    QTest::newRow("pair") << QVector<int>{101, 102} << "101,102";
    QTest::newRow("run of three") << QVector<int>{101, 102, 103} << "101:103";
    QTest::newRow("gap") << QVector<int>{101, 103} << "101,103";
    QTest::newRow("across slots") << QVector<int>{120, 201} << "120,201";
    QTest::newRow("none") << QVector<int>{} << "";
    QTest::newRow("single") << QVector<int>{305} << "305";
    QTest::newRow("mixed, unordered") << QVector<int>{201, 108, 105, 101, 103, 102, 107}
                                      << "101:103,105,107,108,201";
    QTest::newRow("duplicates") << QVector<int>{101, 101, 102, 103, 103} << "101:103";
}

void TestScanListText::format()
{
    QFETCH(QVector<int>, channels);
    QFETCH(QString, text);
    QCOMPARE(ScanListText::format(channels), text);
}

// The status depends on the answer text. An empty answer, or text without "(@", gives Failed.
// "#13(@)" gives Empty, while "#10(@)" gives List with nothing named. Bad, reversed or
// out-of-range elements name no row but make namesOnlyRows false.
void TestScanListText::parse_data()
{
    // Rows: slot 1 with 101 to 120, slot 3 with 301 to 316; slot 2 has no module.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVector<int>>("named");
    QTest::addColumn<bool>("onlyRows");
    QTest::newRow("empty list") << "#13(@)" << int(Reply::Empty) << QVector<int>{} << true;
    QTest::newRow("range and single") << "#214(@101:103,105)" << int(Reply::List)
                                      << QVector<int>{101, 102, 103, 105} << true;
    QTest::newRow("pair") << "#210(@101,102)" << int(Reply::List) << QVector<int>{101, 102} << true;
    QTest::newRow("failed query") << "" << int(Reply::Failed) << QVector<int>{} << true;
    // Even a valid-looking range is Failed when the "(@" list marker is absent.
    QTest::newRow("no list") << "101:2000000000" << int(Reply::Failed) << QVector<int>{} << true;
    QTest::newRow("bad elements") << "#18(@abc,,105)" << int(Reply::List) << QVector<int>{105} << false;
    QTest::newRow("slot without module") << "#18(@201,301)" << int(Reply::List) << QVector<int>{301} << false;
    QTest::newRow("beyond the module") << "#18(@121,316)" << int(Reply::List) << QVector<int>{316} << false;
    // The range names only the four existing rows 119, 120, 301 and 302. Its numbers 121 to 300
    // are not rows, so namesOnlyRows is false.
    QTest::newRow("range over a gap") << "#18(@119:302)" << int(Reply::List)
                                      << QVector<int>{119, 120, 301, 302} << false;
    QTest::newRow("plain list from the instrument") << "#223(@101,102,103,301)" << int(Reply::List)
                                                    << QVector<int>{101, 102, 103, 301} << true;
    QTest::newRow("other empty list") << "#10(@)" << int(Reply::List) << QVector<int>{} << true;
    QTest::newRow("reversed range") << "#17(@105:101)" << int(Reply::List) << QVector<int>{} << false;
    QTest::newRow("number too big") << "#19(@99999999999)" << int(Reply::List) << QVector<int>{} << false;
}

// The rows are the 36 channels of the fitted modules in ascending order. The expected namedRows
// results follow this order, not the order in the answer.
static QVector<int> rowsOfSlots1And3()
{
    QVector<int> rows;
    for (int c = 101; c <= 120; ++c)
        rows << c;
    for (int c = 301; c <= 316; ++c)
        rows << c;
    return rows;
}

void TestScanListText::parse()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QVector<int>, named);
    QFETCH(bool, onlyRows);
    const Reply reply = ScanListText::parse(answer);
    QCOMPARE(int(reply.status), status);
    const QVector<int> rows = rowsOfSlots1And3();
    QCOMPARE(ScanListText::namedRows(reply, rows), named);
    QCOMPARE(ScanListText::namesOnlyRows(reply, rows), onlyRows);
}

// namedRows and namesOnlyRows must cost by the number of rows, not by a range's span. A span of
// two billion, or the whole int range, still yields exactly the rows.
void TestScanListText::hugeRangeWalksRowsOnly()
{
    const Reply reply = ScanListText::parse(QStringLiteral("#214(@101:2000000000)"));
    QCOMPARE(reply.status, Reply::List);
    const QVector<int> rows = rowsOfSlots1And3();
    QCOMPARE(ScanListText::namedRows(reply, rows), rows);
    QVERIFY(!ScanListText::namesOnlyRows(reply, rows));
    const Reply whole = ScanListText::parse(QStringLiteral("#223(@-2147483648:2147483647)"));
    QCOMPARE(ScanListText::namedRows(whole, rows), rows);
    QVERIFY(!ScanListText::namesOnlyRows(whole, rows));

    // A hundred whole-int ranges: walked by their span that is 4e11 steps, hours;
    // walked by the rows, a few thousand comparisons. Run aside, so that a walk
    // by the span fails at the hang bound instead of holding the test for hours.
    QStringList ranges;
    for (int i = 0; i < 100; ++i)
        ranges << QStringLiteral("-2147483648:2147483647");
    // The text has no "#" header, so the check on 100 elements shows that parse accepts a bare
    // "(@...)" list.
    const Reply many = ScanListText::parse(QStringLiteral("(@%1)").arg(ranges.join(QLatin1Char(','))));
    QCOMPARE(many.elements.size(), 100);
    // The shared_ptr keeps Outcome alive for the detached thread even after the test gives up at
    // the timeout. The atomic done flag publishes named and onlyRows to this thread.
    struct Outcome
    {
        std::atomic<bool> done{false};
        QVector<int> named;
        bool onlyRows = true;
    };
    const auto outcome = std::make_shared<Outcome>();
    // many and rows are captured by value so that the detached thread never refers to this
    // function's locals.
    std::thread([outcome, many, rows] {
        outcome->named = ScanListText::namedRows(many, rows);
        outcome->onlyRows = ScanListText::namesOnlyRows(many, rows);
        outcome->done.store(true);
    }).detach();
    QElapsedTimer timer;
    timer.start();
    // qWaitFor keeps processing events and polls until done is set or 10000 ms pass. It returns
    // false on timeout, which the QVERIFY2 below reports.
    const bool done = QTest::qWaitFor([&outcome] { return outcome->done.load(); }, 10000);
    qInfo("a hundred whole-int ranges over %d rows: %lld ms", int(rows.size()), static_cast<long long>(timer.elapsed()));
    QVERIFY2(done, "a range must cost by the rows, not by its span");
    QCOMPARE(outcome->named, rows);
    QVERIFY(!outcome->onlyRows);
}

// No QApplication is created, since these checks need no event-driven widgets.
QTEST_APPLESS_MAIN(TestScanListText)
#include "tst_scanlisttext.moc"
