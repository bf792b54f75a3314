// The graphics page: its layout, channel lists, window numbering and
// bookkeeping, the live path of reading batches into real curve series on a
// real store, and end to end from the simulated instrument.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>

#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/custommdisubwindow.h"
#include "display/widgets/sidebar.h"
#include "instrument/cdevicevisa.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/simulatedinstrument.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <memory>

namespace {

// Fixed local-time base for every reading here; init sets the store clock one hour after it, so
// readings at T0 and a few seconds later all lie in the store's past.
const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);
// The debug line the page prints when a closed sub-window leaves its map;
// titlesCountOnAndCloseRemovesEntry expects it through ignoreMessage, which fails the test if it
// never appears.
const char* const kRemoved = "子窗口已销毁，已从map中移除";

using Units = QList<QPair<int, QString>>;

QMdiArea* areaOf(GraphicSettingWidget& page)
{
    return page.findChild<QMdiArea*>();
}

QPushButton* gridButton(GraphicSettingWidget& page)
{
    // value(0) gives nullptr when the side bar holds no push button, so pageLayout's QVERIFY
    // reports it instead of crashing.
    return page.findChild<SideBar*>()->contentWidget()->findChildren<QPushButton*>().value(0);
}

DataNetwork* openGrid(GraphicSettingWidget& page)
{
    // The count is taken before the click so that a click creating no window, or more than one,
    // yields nullptr rather than some older grid.
    const int before = areaOf(page)->subWindowList().size();
    QTest::mouseClick(gridButton(page), Qt::LeftButton);
    const auto windows = areaOf(page)->subWindowList(QMdiArea::CreationOrder);
    if (windows.size() != before + 1)
        return nullptr;
    return windows.last()->findChild<DataNetwork*>();
}

QComboBox* combo(DataNetwork* grid, int row)
{
    // Column 1 of each row holds the channel chooser; qobject_cast returns nullptr if another
    // widget sits there.
    return qobject_cast<QComboBox*>(grid->table()->cellWidget(row, 1));
}

QStringList comboItems(DataNetwork* grid, int row)
{
    QStringList texts;
    for (int i = 0; i < combo(grid, row)->count(); ++i)
        texts << combo(grid, row)->itemText(i);
    return texts;
}

QString reading(DataNetwork* grid, int row)
{
    // Column 2 is the reading cell; the item must exist, because text() is called on it unchecked.
    return grid->table()->item(row, 2)->text();
}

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

// Every stored (ms, value) of a curve, oldest first, from every day file,
// read with sqlite3.
QStringList storedRows(const QString& dir, int curveId)
{
    QStringList rows;
    // The day files are taken in name order. Within a file, batches are ordered by batch_start and
    // rows by timestamp then id, so equal timestamps keep insertion order.
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QString file = QDir(dir).filePath(name);
        const QStringList tables = StoreTestTools::sqliteLines(
            file, QStringLiteral("SELECT table_name FROM batch_metadata WHERE curve_id = %1 ORDER BY batch_start")
                      .arg(curveId));
        for (const QString& table : tables) {
            // An empty line is skipped so no SELECT is built with an empty table name.
            if (!table.isEmpty())
                rows += StoreTestTools::sqliteLines(
                    file, QStringLiteral("SELECT timestamp, value FROM %1 ORDER BY timestamp, id").arg(table));
        }
    }
    return rows;
}

} // namespace

class TestGraphicSettingWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageLayout();
    void channelLists_data();
    void channelLists();
    void updateChannelListsReachesEveryGrid();
    void titlesCountOnAndCloseRemovesEntry();
    void destroyingThePageWithWindowsOpen();
    void activationRepaintsBorders();
    void batches_data();
    void batches();
    void scanFromTheSimulatedInstrument();

private:
    QSharedPointer<CurveSeriesData> addSeries(int channel, const QString& unit = QStringLiteral("VDC"))
    {
        return m_live->addSeries(channel, unit);
    }

    // Rebuilt in init and dropped in cleanup, so each test gets a fresh store and fresh series.
    std::unique_ptr<LiveSeriesFixture> m_live;
};

void TestGraphicSettingWidget::initTestCase()
{
    // A 1 ms close pause keeps the per-test teardown of the store short.
    ConnectionPool::setClosePauseMs(1);
    // Registered so that sigSendMeasure can carry batches queued across threads, as it does from
    // the acquisition thread in scanFromTheSimulatedInstrument.
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
}

void TestGraphicSettingWidget::init()
{
    m_live = std::make_unique<LiveSeriesFixture>(T0 + 3600 * 1000);
    QVERIFY(m_live->isValid());
}

void TestGraphicSettingWidget::cleanup()
{
    m_live.reset();
}

void TestGraphicSettingWidget::pageLayout()
{
    GraphicSettingWidget page;
    QCOMPARE(page.styleSheet(), QStringLiteral("background-color:black;"));
    auto* bar = page.findChild<SideBar*>();
    QVERIFY(bar);
    QVERIFY(!bar->isExpanded());
    // The bar starts collapsed, yet its maximum is already the open width of 80.
    QCOMPARE(bar->maximumWidth(), 80);
    QPushButton* button = gridButton(page);
    QVERIFY(button);
    QCOMPARE(button->size(), QSize(60, 60));
    QCOMPARE(button->iconSize(), QSize(60, 60));
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->text().isEmpty());
    QMdiArea* area = areaOf(page);
    QCOMPARE(area->background().style(), Qt::NoBrush);
    QCOMPARE(area->viewMode(), QMdiArea::SubWindowView);
    QCOMPARE(area->activationOrder(), QMdiArea::ActivationHistoryOrder);
    QVERIFY(area->subWindowList().isEmpty());
}

void TestGraphicSettingWidget::channelLists_data()
{
    QTest::addColumn<Units>("units");    // in insertion order
    QTest::addColumn<QStringList>("expected");

    // The first entry is always present; with no scan units it is the only one.
    QTest::newRow("no scan list") << Units{} << QStringList{"无"};
    QTest::newRow("every unit empty") << Units{{101, ""}, {102, ""}} << QStringList{"无"};
    QTest::newRow("an empty unit is left out") << Units{{101, "VDC"}, {102, ""}, {103, "Ω"}}
                                               << QStringList{"无", "101(VDC)", "103(Ω)"};
    // Only an empty unit drops a channel: a single space is kept and shown as "105( )".
    QTest::newRow("a blank counts") << Units{{105, " "}} << QStringList{"无", "105( )"};
    // Channels are listed by number, not by insertion order: 301, 101, 210 come out as 101, 210,
    // 301.
    QTest::newRow("ascending") << Units{{301, "ADC"}, {101, "VDC"}, {210, "℃"}}
                               << QStringList{"无", "101(VDC)", "210(℃)", "301(ADC)"};
}

void TestGraphicSettingWidget::channelLists()
{
    QFETCH(Units, units);
    QFETCH(QStringList, expected);

    for (const auto& entry : units)
        scanChannelUnits.insert(entry.first, entry.second);
    GraphicSettingWidget page;
    DataNetwork* grid = openGrid(page);
    QVERIFY(grid);
    // Row 0 and row 19 get the same list, so every row of a new grid is filled, not just the
    // first.
    QCOMPARE(comboItems(grid, 0), expected);
    QCOMPARE(comboItems(grid, 19), expected);
    QCOMPARE(combo(grid, 0)->currentIndex(), 0);
}

void TestGraphicSettingWidget::updateChannelListsReachesEveryGrid()
{
    scanChannelUnits.insert(101, QStringLiteral("VDC"));
    GraphicSettingWidget page;
    DataNetwork* first = openGrid(page);
    DataNetwork* second = openGrid(page);
    QVERIFY(first && second);
    // The first grid's row 0 is pointed at 101 before the update, to show that the update resets
    // it.
    combo(first, 0)->setCurrentIndex(1);

    scanChannelUnits.insert(102, QStringLiteral("ADC"));
    page.updateChannelLists();
    const QStringList expected{"无", "101(VDC)", "102(ADC)"};
    QCOMPARE(comboItems(first, 0), expected);
    QCOMPARE(comboItems(second, 7), expected);
    // After the update the selection is back on index 0, even though 101 is still in the list.
    QCOMPARE(combo(first, 0)->currentIndex(), 0);
}

void TestGraphicSettingWidget::titlesCountOnAndCloseRemovesEntry()
{
    QSharedPointer<CurveSeriesData> series = addSeries(101);
    GraphicSettingWidget page;
    page.resize(1000, 700);
    // Shown and exposed so that the sub-windows get real geometry and the size check means
    // something.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(openGrid(page));
    DataNetwork* second = openGrid(page);
    QVERIFY(second);
    QMdiArea* area = areaOf(page);
    auto windows = area->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(windows.at(0)->windowTitle(), QStringLiteral("数据网格1"));
    QCOMPARE(windows.at(1)->windowTitle(), QStringLiteral("数据网格2"));
    // A new grid window opens at 480 x 220.
    QCOMPARE(windows.at(0)->size(), QSize(480, 220));
    QVERIFY(qobject_cast<CustomMdiSubWindow*>(windows.at(0)));

    // Closing a window must print the removal message exactly as kRemoved holds it.
    QTest::ignoreMessage(QtDebugMsg, kRemoved);
    QPointer<QMdiSubWindow> first = windows.at(0);
    first->close();
    // The window may go away only after a later pass of the event loop, so the guard is polled.
    QTRY_VERIFY(first.isNull());

    DataNetwork* third = openGrid(page);
    QVERIFY(third);
    windows = area->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(windows.size(), 2);
    // Numbering keeps counting after a close: the third window is titled with 3 although only two
    // remain.
    QCOMPARE(windows.at(1)->windowTitle(), QStringLiteral("数据网格3"));

    // A later batch refreshes the remaining grids.
    combo(second, 0)->setCurrentIndex(1);
    combo(third, 0)->setCurrentIndex(1);
    // Checked with no wait because the grids are refreshed inside the emit on this thread; the
    // closed window's entry must not be reached by it.
    emit ReadData::instance()->sigSendMeasure({measurement(101, T0, 6.5)});
    // Readings are shown with five decimals: 6.5 becomes "6.50000".
    QCOMPARE(reading(second, 0), QStringLiteral("6.50000"));
    QCOMPARE(reading(third, 0), QStringLiteral("6.50000"));
}

// The windows die with the area after the page's own members; under the
// sanitizers this shows any reaction that still reaches the page's map.
void TestGraphicSettingWidget::destroyingThePageWithWindowsOpen()
{
    addSeries(101);
    auto* page = new GraphicSettingWidget;
    page->show();
    QVERIFY(openGrid(*page));
    QVERIFY(openGrid(*page));
    QPointer<QMdiSubWindow> window = areaOf(*page)->subWindowList().first();
    delete page;
    // Deleting the page takes its open sub-windows with it.
    QVERIFY(window.isNull());
    // The page's connection to the acquisition thread went with it.
    emit ReadData::instance()->sigSendMeasure({measurement(101, T0, 1.0)});
    // No sample is appended after the delete, which shows that the page's handler is disconnected;
    // the series created above stays in channelCurveSeries.
    QCOMPARE(channelCurveSeries.value(101)->sampleCount(), 0);
}

void TestGraphicSettingWidget::activationRepaintsBorders()
{
    GraphicSettingWidget page;
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(openGrid(page));
    QVERIFY(openGrid(page));
    const auto windows = areaOf(page)->subWindowList(QMdiArea::CreationOrder);
    areaOf(page)->setActiveSubWindow(windows.at(0));
    // The pixel at x = 1, half way down the grabbed window, is taken as a sample of its left
    // border.
    const auto border = [](QMdiSubWindow* window) {
        const QImage image = window->grab().toImage();
        return image.pixelColor(1, image.height() / 2);
    };
    // The active window has a blue border and the inactive one a white border; swapping the active
    // window swaps the colours.
    QCOMPARE(border(windows.at(0)), QColor(QStringLiteral("#2BA1D5")));
    QCOMPARE(border(windows.at(1)), QColor(QStringLiteral("#FFFFFF")));
    areaOf(page)->setActiveSubWindow(windows.at(1));
    QCOMPARE(border(windows.at(0)), QColor(QStringLiteral("#FFFFFF")));
    QCOMPARE(border(windows.at(1)), QColor(QStringLiteral("#2BA1D5")));
}

void TestGraphicSettingWidget::batches_data()
{
    QTest::addColumn<QList<MeasurementData>>("batch");
    QTest::addColumn<bool>("gridOpen");
    QTest::addColumn<QStringList>("stored");      // "ms|value" of channel 101, after one earlier reading
    QTest::addColumn<QString>("shown");           // reading cell of the grid row showing 101

    const QString earlier = QStringLiteral("%1|1.0").arg(T0);
    // An empty batch stores nothing and does not refresh the grid, so the marker text stays.
    QTest::newRow("empty batch") << QList<MeasurementData>{} << true << QStringList{earlier}
                                 << QStringLiteral("untouched");
    // A channel with no series is not stored and adds no series, but the batch still refreshes the
    // grid, which then overwrites the marker with 101's value.
    QTest::newRow("channels without a series") << QList<MeasurementData>{measurement(999, T0 + 1000, 5.0)} << true
                                               << QStringList{earlier} << QStringLiteral("1.00000");
    // Both points are stored. The cell shows 3.0, the value appended last, although 2.0 has the
    // later timestamp; the stored rows come back in timestamp order.
    QTest::newRow("out of time order")
        << QList<MeasurementData>{measurement(101, T0 + 2000, 2.0), measurement(101, T0 + 1000, 3.0)} << true
        << QStringList{earlier, QStringLiteral("%1|3.0").arg(T0 + 1000), QStringLiteral("%1|2.0").arg(T0 + 2000)}
        << QStringLiteral("3.00000");
    // With no grid open the reading is still appended and stored; shown is not used.
    QTest::newRow("no window open") << QList<MeasurementData>{measurement(101, T0 + 1000, 4.5)} << false
                                    << QStringList{earlier, QStringLiteral("%1|4.5").arg(T0 + 1000)} << QString();
}

void TestGraphicSettingWidget::batches()
{
    QFETCH(QList<MeasurementData>, batch);
    QFETCH(bool, gridOpen);
    QFETCH(QStringList, stored);
    QFETCH(QString, shown);

    QSharedPointer<CurveSeriesData> series = addSeries(101);
    // The earlier point at T0 gives the grid a value to show as soon as 101 is chosen, and it is
    // the first of the stored rows.
    series->appendPoint(double(T0), 1.0);
    GraphicSettingWidget page;
    DataNetwork* grid = nullptr;
    if (gridOpen) {
        grid = openGrid(page);
        QVERIFY(grid);
        combo(grid, 0)->setCurrentIndex(1);
        QCOMPARE(reading(grid, 0), QStringLiteral("1.00000"));
        // The marker shows whether the batch refreshed the cell: a refresh replaces it.
        grid->table()->item(0, 2)->setText(QStringLiteral("untouched"));
    }

    emit ReadData::instance()->sigSendMeasure(batch);

    QCOMPARE(channelCurveSeries.size(), 1);    // looked up, never inserted
    // Every accepted reading is both appended to the series and stored, so the two counts match.
    QCOMPARE(series->sampleCount(), stored.size());
    if (grid)
        QCOMPARE(reading(grid, 0), shown);
    // Pending data is flushed before the day files are read with sqlite3 directly.
    m_live->store()->flushPendingData();
    QCOMPARE(storedRows(m_live->path(), series->curveId()), stored);
}

// A 3-channel scan fetched by the real acquisition thread, delivered queued
// to the page, stored and shown.
void TestGraphicSettingWidget::scanFromTheSimulatedInstrument()
{
    // The store clock a little ahead of the instrument's readings.
    m_live.reset();
    m_live = std::make_unique<LiveSeriesFixture>(QDateTime::currentMSecsSinceEpoch() + 120000);

    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:8");
    options.channelTimeMs = 0.5;
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The shared VISA device is opened on the simulator's resource; it is closed again after the
    // reader is gone.
    QVERIFY(visaDevice->open(sim.resource()));

    const QVector<int> channels{101, 102, 103};
    const int sweeps = 5;
    for (int channel : channels)
        addSeries(channel);

    GraphicSettingWidget page;
    DataNetwork* grid = openGrid(page);
    QVERIFY(grid);
    combo(grid, 0)->setCurrentIndex(3);    // 103(VDC)
    combo(grid, 1)->setCurrentIndex(1);    // 101(VDC)

    // SCPI setup: scan 101 to 103, timer trigger every 0.05 s for the set number of sweeps,
    // readings carrying alarm, channel, absolute time and unit, then INIT starts the scan.
    for (const QString& line : {QStringLiteral("ROUT:SCAN (@101:103)"), QStringLiteral("TRIG:SOUR TIM"),
                                QStringLiteral("TRIG:TIM 0.05"), QStringLiteral("TRIG:COUN %1").arg(sweeps),
                                QStringLiteral("FORM:READ:ALAR ON"), QStringLiteral("FORM:READ:CHAN ON"),
                                QStringLiteral("FORM:READ:TIME ON"), QStringLiteral("FORM:READ:TIME:TYPE ABS"),
                                QStringLiteral("FORM:READ:UNIT ON"), QStringLiteral("INIT")})
        sim.control(line);

    ReadData* reader = ReadData::instance();
    // Short delays keep the five sweeps within the timeouts used below.
    ReadData::Timing timing;
    timing.startDelayMs = 0;
    timing.passDelayMs = 40;
    timing.fetchRetryDelayMs = 10;
    timing.afterFetchDelayMs = 5;
    timing.afterConditionDelayMs = 5;
    reader->setTiming(timing);
    QSignalSpy stopped(reader, &ReadData::sigStopScan);
    // The running flag is set before the reader starts and is cleared only after the reader has
    // been deleted.
    acquisitionRunning.store(true);
    reader->start();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 20000);
    // The last readings were posted to the page before the end was signalled
    // (the spy counts at once, on the reader's thread): delivered now.
    QCoreApplication::sendPostedEvents();
    delete reader;    // stops and waits
    acquisitionRunning.store(false);
    visaDevice->close();
    // The spy counts the stop as it is sent; the batches before it are still queued
    // to the page.
    for (int channel : channels)
        QTRY_COMPARE_WITH_TIMEOUT(channelCurveSeries.value(channel)->sampleCount(), sweeps, 20000);

    m_live->store()->flushPendingData();
    // Each channel must hold exactly one stored row per sweep, in sweep order, with the
    // simulator's expected value.
    for (int channel : channels) {
        QSharedPointer<CurveSeriesData> series = channelCurveSeries.value(channel);
        QCOMPARE(series->sampleCount(), sweeps);
        const QStringList rows = storedRows(m_live->path(), series->curveId());
        QCOMPARE(rows.size(), sweeps);
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            const double value = rows.at(sweep).section(QLatin1Char('|'), 1).toDouble();
            QCOMPARE(value, SimulatedInstrument::expectedValue(channel, sweep));
        }
    }
    // Each grid row shows the last sweep's value of its channel, formatted like QString::number(v,
    // 'f', 5).
    QCOMPARE(reading(grid, 0), QString::number(SimulatedInstrument::expectedValue(103, sweeps - 1), 'f', 5));
    QCOMPARE(reading(grid, 1), QString::number(SimulatedInstrument::expectedValue(101, sweeps - 1), 'f', 5));
    // Column 4 of row 0 shows the minimum of 103's series in the same format.
    QCOMPARE(grid->table()->item(0, 4)->text(), QString::number(channelCurveSeries.value(103)->minValue(), 'f', 5));
}

QTEST_MAIN(TestGraphicSettingWidget)
#include "tst_graphicsettingwidget.moc"
