// The graph-window half of the graphics page: the graph button, windows
// numbered with the data grids, channel lists that clear the curves first,
// and batches that make every graph window follow the last-listed reading.
#include "display/plot/barchartwidget.h"
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/sidebar.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_scale_div.h>

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Fixed local start instant: the fixture and every reading time in this file count from it.
const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);

// Builds a valid VDC reading for a channel at an epoch time in milliseconds, as the acquisition
// signal carries it.
MeasurementData measurement(int channel, qint64 ms, double value)
{
    MeasurementData m;
    m.channel = channel;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
    m.value = value;
    m.unit = QStringLiteral("VDC");
    m.valid = true;
    return m;
}

// The tool strip's buttons, top to bottom.
QList<QPushButton *> toolButtons(GraphicSettingWidget &page)
{
    QList<QPushButton *> buttons;
    // Only widgets that cast to QPushButton are kept, so spacers and other widgets in the side
    // bar's layout are skipped and the indexes count buttons alone.
    QLayout *tools = page.findChild<SideBar *>()->contentWidget()->layout();
    for (int i = 0; i < tools->count(); ++i)
        if (auto *button = qobject_cast<QPushButton *>(tools->itemAt(i)->widget()))
            buttons << button;
    return buttons;
}

// Opens a window with the tool button at that place; the window opened.
QMdiSubWindow *open(GraphicSettingWidget &page, int button)
{
    QTest::mouseClick(toolButtons(page).at(button), Qt::LeftButton);
    // Creation order makes the last entry the window just opened, whichever window is active.
    return page.findChild<QMdiArea *>()->subWindowList(QMdiArea::CreationOrder).constLast();
}

// Column 2 of a channel row holds its channel combo; null if that cell has none.
QComboBox *channelCombo(BarChartWidget *graph, int row)
{
    return qobject_cast<QComboBox *>(graph->channelTable()->cellWidget(row, 2));
}

QStringList items(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Updates the axes first, so the bound read reflects the data appended since the last replot.
double xEnd(CCurvePlot *plot)
{
    plot->updateAxes();
    return plot->axisScaleDiv(QwtPlot::xBottom).upperBound();
}
}

class TestGraphPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void graphButtonAndNumbering();
    void channelListsClearCurvesFirst();
    void batchesMoveEveryGraphWindow();

private:
    QSharedPointer<CurveSeriesData> addSeries(int channel) { return m_live->addSeries(channel); }

    // Recreated for each test in init and destroyed in cleanup, so series never carry over from
    // one test to the next.
    std::unique_ptr<LiveSeriesFixture> m_live;
};

void TestGraphPage::initTestCase()
{
    // Sets the pool's close pause to 1 ms, so closing store connections between tests barely
    // waits.
    ConnectionPool::setClosePauseMs(1);
    // Registered so that readings and their lists can travel through queued signal connections.
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
}

void TestGraphPage::init()
{
    m_live = std::make_unique<LiveSeriesFixture>(T0);
    QVERIFY(m_live->isValid());
}

void TestGraphPage::cleanup()
{
    m_live.reset();
}

void TestGraphPage::graphButtonAndNumbering()
{
    // Added before the page exists, so the first graph window already lists 101.
    addSeries(101);
    GraphicSettingWidget page;
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QList<QPushButton *> buttons = toolButtons(page);
    // Exactly two tool buttons: the graph button at 0 and the data-grid button at 1.
    QCOMPARE(buttons.size(), 2);
    QPushButton *graph = buttons.at(0);
    QCOMPARE(graph->size(), QSize(60, 60));
    QCOMPARE(graph->iconSize(), QSize(60, 60));
    QVERIFY(graph->text().isEmpty());
    QCOMPARE(graph->icon().pixmap(60, 60).toImage(), QIcon(QStringLiteral(":/image/graphicsetting.png")).pixmap(60, 60).toImage());
    QCOMPARE(graph->styleSheet(), buttons.at(1)->styleSheet());

    // Graphs and grids share one counter: the third window is numbered 3 though the second was a
    // grid.
    QMdiSubWindow *first = open(page, 0);
    QMdiSubWindow *second = open(page, 1);
    QMdiSubWindow *third = open(page, 0);
    QCOMPARE(first->windowTitle(), QStringLiteral("图形设置1"));
    QCOMPARE(second->windowTitle(), QStringLiteral("数据网格2"));
    QCOMPARE(third->windowTitle(), QStringLiteral("图形设置3"));
    QCOMPARE(first->size(), QSize(480, 220));
    auto *content = first->findChild<BarChartWidget *>();
    QVERIFY(content);
    QVERIFY(second->findChild<DataNetwork *>());
    // A new graph window takes the list of the moment.
    QCOMPARE(items(channelCombo(content, 0)), QStringList({"无", "101(VDC)"}));
}

void TestGraphPage::channelListsClearCurvesFirst()
{
    addSeries(101);
    GraphicSettingWidget page;
    page.show();
    auto *graph = open(page, 0)->findChild<BarChartWidget *>();
    auto *other = open(page, 0)->findChild<BarChartWidget *>();
    // Index 0 is "无", so index 1 picks 101; different rows in the two windows show that every row
    // is reset.
    channelCombo(graph, 0)->setCurrentIndex(1);
    channelCombo(other, 3)->setCurrentIndex(1);
    QCOMPARE(graph->plot()->curves().size(), 1);
    QCOMPARE(other->plot()->curves().size(), 1);

    // After 102 is added, the update must drop the drawn curves and set each combo back to 0 while
    // rebuilding the lists.
    addSeries(102);
    page.updateChannelLists();
    for (BarChartWidget *w : {graph, other}) {
        QVERIFY(w->plot()->curves().isEmpty());
        QVERIFY(!w->curveOfChannel(101));
        QCOMPARE(items(channelCombo(w, 0)), QStringList({"无", "101(VDC)", "102(VDC)"}));
        QCOMPARE(channelCombo(w, 3)->currentIndex(), 0);
    }
    // A pick after the update draws afresh.
    channelCombo(graph, 0)->setCurrentIndex(2);
    QCOMPARE(graph->plot()->curves().size(), 1);
    QVERIFY(graph->curveOfChannel(102));
}

// Every graph window follows the time of the batch's last-listed reading,
// however the batch is ordered; readings are appended whatever windows are
// open.
void TestGraphPage::batchesMoveEveryGraphWindow()
{
    QSharedPointer<CurveSeriesData> series = addSeries(101);
    GraphicSettingWidget page;
    page.show();
    auto *graph = open(page, 0)->findChild<BarChartWidget *>();
    // A grid between the two graphs shows that the grid doesn't stop the later graph window from
    // following.
    open(page, 1);
    auto *other = open(page, 0)->findChild<BarChartWidget *>();
    channelCombo(graph, 0)->setCurrentIndex(1);

    // Past the first minute that a new plot shows, so that the plots follow.
    const qint64 listedLast = T0 + 120000;
    // The 101 readings at +180 s and +120 s are appended and 999, which has no series, is not; the
    // axes end at +120 s, the last-listed time, not at the latest one (+190 s).
    emit ReadData::instance()->sigSendMeasure(
        {measurement(101, T0 + 180000, 2.0), measurement(999, T0 + 190000, 0), measurement(101, listedLast, 1.0)});
    QCOMPARE(series->sampleCount(), 2);
    QCOMPARE(xEnd(graph->plot()), double(listedLast));
    // This window has no channel picked, yet it follows the batch too.
    QCOMPARE(xEnd(other->plot()), double(listedLast));

    // An empty batch has no last reading: axes and sample count stay as they were.
    emit ReadData::instance()->sigSendMeasure({});
    QCOMPARE(xEnd(graph->plot()), double(listedLast));
    QCOMPARE(series->sampleCount(), 2);
}

QTEST_MAIN(TestGraphPage)
#include "tst_graphpage.moc"
