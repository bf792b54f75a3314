// The data grid: layout, figures from a real curve series on a real store,
// and what a channel choice or a new channel list does to a row.
#include <QtTest>

#include <QComboBox>
#include <QHeaderView>
#include <QSizeGrip>
#include <QTableWidget>

#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <memory>

namespace {

const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);
// Index 0 is the entry that selects no channel; index 1 is 101, which has a series in the tests,
// and index 2 is 102, which usually has none.
const QStringList kList{QStringLiteral("无"), QStringLiteral("101(VDC)"), QStringLiteral("102(VDC)")};

QComboBox* combo(DataNetwork& grid, int row)
{
    // Column 1 holds the channel combo box as a cell widget; the cast yields null for any other
    // widget.
    return qobject_cast<QComboBox*>(grid.table()->cellWidget(row, 1));
}

// Returns the five figure columns in header order: reading, time, minimum, maximum, average.
QStringList figures(DataNetwork& grid, int row)
{
    QStringList texts;
    for (int column = 2; column < 7; ++column)
        texts << grid.table()->item(row, column)->text();
    return texts;
}

void setFigures(DataNetwork& grid, int row, const QString& text)
{
    // Writes a marker into every figure cell, so a test can tell whether the grid overwrote or
    // left them.
    for (int column = 2; column < 7; ++column)
        grid.table()->item(row, column)->setText(text);
}

QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QStringList repeated(const QString& text)
{
    // Five copies, one for each figure column.
    return QVector<QString>(5, text).toList();
}

QString timeText(qint64 ms)
{
    // Uses the same local time format the grid prints in its time column.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

class TestDataNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    void init();
    void cleanup();

    void layout();
    void figuresOfAChannel_data();
    void figuresOfAChannel();
    void noneEmptiesTheRow();
    void missingSeriesKeepsTheFigures();
    void newListResetsCombosAndKeepsFigures();
    void emptyListChangesNothing();
    void seriesWithoutReadingsGivesEmptyCells();
    void updateAllRowsSkipsRowsAtNone();

private:
    // The fixture supplies the series; missingSeriesKeepsTheFigures counts on this being the only
    // entry in channelCurveSeries.
    QSharedPointer<CurveSeriesData> addSeries(int channel) { return m_live->addSeries(channel); }

    std::unique_ptr<LiveSeriesFixture> m_live;
};

void TestDataNetwork::init()
{
    m_live = std::make_unique<LiveSeriesFixture>(T0 + 3600 * 1000);
    QVERIFY(m_live->isValid());
}

void TestDataNetwork::cleanup()
{
    m_live.reset();
}

void TestDataNetwork::layout()
{
    DataNetwork grid;
    QTableWidget* table = grid.table();
    // Before setChannelList, each combo holds only its first entry. The number column is
    // read-only, while the five figure columns are editable.
    QCOMPARE(table->rowCount(), 20);
    QCOMPARE(table->columnCount(), 7);
    const QStringList headers{" ", "通道", "读数", "时间", "最小值", "最大值", "平均值"};
    for (int column = 0; column < 7; ++column) {
        QCOMPARE(table->horizontalHeaderItem(column)->text(), headers.at(column));
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
    }
    QVERIFY(table->verticalHeader()->isHidden());
    for (int row = 0; row < 20; ++row) {
        QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
        QVERIFY(!(table->item(row, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(items(combo(grid, row)), QStringList{"无"});
        for (int column = 2; column < 7; ++column) {
            QVERIFY(table->item(row, column)->text().isEmpty());
            QVERIFY(table->item(row, column)->flags() & Qt::ItemIsEditable);
        }
    }
    QVERIFY(grid.findChild<QSizeGrip*>());
}

void TestDataNetwork::figuresOfAChannel_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("expected");   // reading, minimum, maximum, average

    // The expected values are reading, minimum, maximum and average; the time is worked out in the
    // test.
    QTest::newRow("one") << QList<double>{1.0} << QStringList{"1.00000", "1.00000", "1.00000", "1.00000"};
    QTest::newRow("minus a half") << QList<double>{-0.5}
                                  << QStringList{"-0.50000", "-0.50000", "-0.50000", "-0.50000"};
    // Last reading 2.0, extremes -0.5 and 2.0, and average (1 - 0.5 + 2) / 3 = 0.83333.
    QTest::newRow("three") << QList<double>{1.0, -0.5, 2.0}
                           << QStringList{"2.00000", "-0.50000", "2.00000", "0.83333"};
    // The last reading 1e-6 prints as 0.00000 at five decimals, the maximum rounds to 0.12346, and
    // the average (0.123456789 + 0.000001) / 2 gives 0.06173.
    QTest::newRow("rounded") << QList<double>{0.123456789, 1e-6}
                             << QStringList{"0.00000", "0.00000", "0.12346", "0.06173"};
}

void TestDataNetwork::figuresOfAChannel()
{
    QFETCH(QList<double>, values);
    QFETCH(QStringList, expected);

    QSharedPointer<CurveSeriesData> series = addSeries(101);
    qint64 t = T0;
    // t is advanced before each append, so the first sample is at T0 + 1000 and t ends at the last
    // sample's time.
    for (double value : values)
        series->appendPoint(double(t += 1000), value);

    DataNetwork grid;
    grid.setChannelList(kList);
    // Two rows may show the same channel; both are filled.
    combo(grid, 3)->setCurrentIndex(1);
    // Choosing a channel fills the row at once, without updateAllRows.
    combo(grid, 7)->setCurrentIndex(1);
    const QStringList row{expected.at(0), timeText(t), expected.at(1), expected.at(2), expected.at(3)};
    QCOMPARE(figures(grid, 3), row);
    QCOMPARE(figures(grid, 7), row);
    // A row whose combo was not touched stays empty.
    QCOMPARE(figures(grid, 4), repeated(QString()));
}

void TestDataNetwork::noneEmptiesTheRow()
{
    addSeries(101)->appendPoint(double(T0), 4.25);
    DataNetwork grid;
    grid.setChannelList(kList);
    combo(grid, 0)->setCurrentIndex(1);
    QCOMPARE(figures(grid, 0).first(), QStringLiteral("4.25000"));
    combo(grid, 0)->setCurrentIndex(0);
    // Going back to index 0 clears all five cells, including the time.
    QCOMPARE(figures(grid, 0), repeated(QString()));
}

void TestDataNetwork::missingSeriesKeepsTheFigures()
{
    addSeries(101)->appendPoint(double(T0), 4.25);
    DataNetwork grid;
    grid.setChannelList(kList);
    combo(grid, 0)->setCurrentIndex(1);
    const QStringList before = figures(grid, 0);
    QCOMPARE(before.first(), QStringLiteral("4.25000"));

    combo(grid, 0)->setCurrentIndex(2);    // 102: no series
    QCOMPARE(figures(grid, 0), before);
    // A registered but null series is treated like a missing one, and the row keeps 101's figures.
    channelCurveSeries.insert(102, QSharedPointer<CurveSeriesData>());    // a null series alike
    grid.updateAllRows();
    QCOMPARE(figures(grid, 0), before);
    QVERIFY(channelCurveSeries.contains(102));
    // A size of 2 shows the lookup for 102 added no entry of its own.
    QCOMPARE(channelCurveSeries.size(), 2);    // looked up, never inserted
}

void TestDataNetwork::newListResetsCombosAndKeepsFigures()
{
    addSeries(101)->appendPoint(double(T0), 7.5);
    DataNetwork grid;
    grid.setChannelList(kList);
    combo(grid, 2)->setCurrentIndex(1);
    const QStringList before = figures(grid, 2);
    QSignalSpy changed(combo(grid, 2), QOverload<int>::of(&QComboBox::currentIndexChanged));

    const QStringList next{QStringLiteral("无"), QStringLiteral("201(ADC)")};
    grid.setChannelList(next);
    // The combos are refilled without emitting currentIndexChanged. If they had emitted it, the
    // drop to index 0 would have emptied row 2 as in noneEmptiesTheRow.
    QCOMPARE(changed.count(), 0);
    for (int row = 0; row < 20; ++row) {
        QCOMPARE(items(combo(grid, row)), next);
        QCOMPARE(combo(grid, row)->currentIndex(), 0);
    }
    QCOMPARE(figures(grid, 2), before);
}

void TestDataNetwork::emptyListChangesNothing()
{
    DataNetwork grid;
    grid.setChannelList(kList);
    combo(grid, 5)->setCurrentIndex(2);
    // An empty list is ignored: the items and the current choice both remain.
    grid.setChannelList({});
    QCOMPARE(items(combo(grid, 5)), kList);
    QCOMPARE(combo(grid, 5)->currentIndex(), 2);
}

// Before the first reading the series reports placeholder extremes; the row
// stays empty instead of printing them.
void TestDataNetwork::seriesWithoutReadingsGivesEmptyCells()
{
    QSharedPointer<CurveSeriesData> series = addSeries(101);
    QCOMPARE(series->sampleCount(), 0);
    DataNetwork grid;
    grid.setChannelList(kList);
    // The marker proves the cells are cleared on selection, rather than left as they were or
    // filled with the series' placeholder extremes.
    setFigures(grid, 1, QStringLiteral("old"));
    combo(grid, 1)->setCurrentIndex(1);
    QCOMPARE(figures(grid, 1), repeated(QString()));

    series->appendPoint(double(T0), -3.0);
    grid.updateAllRows();
    // With one reading, the reading, minimum, maximum and average are all that reading.
    QCOMPARE(figures(grid, 1),
             (QStringList{"-3.00000", timeText(T0), "-3.00000", "-3.00000", "-3.00000"}));
}

void TestDataNetwork::updateAllRowsSkipsRowsAtNone()
{
    QSharedPointer<CurveSeriesData> series = addSeries(101);
    series->appendPoint(double(T0), 1.0);
    DataNetwork grid;
    grid.setChannelList(kList);
    combo(grid, 0)->setCurrentIndex(1);
    combo(grid, 1)->setCurrentIndex(1);
    combo(grid, 1)->setCurrentIndex(0);    // empties it
    // Row 1 is back at index 0 and holds markers, so updateAllRows must leave it untouched.
    setFigures(grid, 1, QStringLiteral("kept"));

    series->appendPoint(double(T0 + 1000), 3.0);
    grid.updateAllRows();
    QCOMPARE(figures(grid, 0),
             (QStringList{"3.00000", timeText(T0 + 1000), "1.00000", "3.00000", "2.00000"}));
    QCOMPARE(figures(grid, 1), repeated(QStringLiteral("kept")));
}

QTEST_MAIN(TestDataNetwork)
#include "tst_datanetwork.moc"
