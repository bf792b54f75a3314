// A graph window on a real X server (Xvfb, xcb platform) under the program's
// style sheet, after a long run: three channels with full buffers, then live
// readings fed through the page's live path, beside a data grid of the same
// channels. Markers and the plot are dragged with xdotool; screenshots of the
// page are kept for a human to look at.
#include "display/plot/barchartwidget.h"
#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"
#include "display/plot/curveoffsetcontroller.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/custompanner.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/programstylesheet.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTableWidget>
#include <QtTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QwtPlotCurve *)

namespace {
const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);
const QList<int> kChannels{101, 102, 103};
constexpr int kLongRun = 15000;  // readings before the live ones: full buffers

QString shotPath(const QString &name)
{
    const QString dir = QDir(QStringLiteral(DL_BUILD_DIR)).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

double wave(int channel, int second)
{
    switch (channel) {
    case 101:
        return 5.0 + 2.0 * std::sin(second / 8.0);
    case 102:
        return 1.5 * std::cos(second / 5.0);
    default:
        return -4.0 + std::sin(second / 3.0);
    }
}

// One batch of the three channels at second s of the run, through the
// acquisition thread's signal as the program receives it.
void sendBatch(int second)
{
    QList<MeasurementData> batch;
    for (const int channel : kChannels) {
        MeasurementData m;
        m.channel = channel;
        m.timestamp = QDateTime::fromMSecsSinceEpoch(T0 + second * 1000LL);
        m.value = wave(channel, second);
        m.unit = QStringLiteral("VDC");
        m.valid = true;
        batch << m;
    }
    emit ReadData::instance()->sigSendMeasure(batch);
}

QPair<double, double> bounds(CCurvePlot *plot, int axis)
{
    plot->updateAxes();
    const QwtScaleDiv &div = plot->axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

// The pointer position of the last mouse move the program has handled.
class PointerWatch : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            last = static_cast<QMouseEvent *>(event)->screenPos().toPoint();
        return false;
    }
    QPoint last;
};
}

class TestGraphWindowX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestGraphWindowX11(const XvfbDisplay *x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dragMarkersAndScreenshot();
    void nearbyLabelsStandApart();
    void rightDragLeavesTheAxes();

private:
    bool xdotool(const QStringList &args) { return m_x->runClient(QStringLiteral("xdotool"), args) == 0; }
    bool pointerTo(QPoint global);
    bool drag(const QString &button, QPoint from, QPoint by, int steps);
    bool handled(QPoint sentinel);
    bool refreshed();
    bool screenshot(const QString &name);

    const XvfbDisplay *m_x;
    PointerWatch m_watch;
    std::unique_ptr<LiveSeriesFixture> m_live;
    std::unique_ptr<GraphicSettingWidget> m_page;
    BarChartWidget *m_graph = nullptr;
    QMap<int, double> m_bases;  // each curve's base value: its series' average when drawn
};

bool TestGraphWindowX11::pointerTo(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// A press, moves of `by` in `steps` and a release of one button, as X events.
bool TestGraphWindowX11::drag(const QString &button, QPoint from, QPoint by, int steps)
{
    if (!pointerTo(from) || !xdotool({QStringLiteral("mousedown"), button}))
        return false;
    for (int step = 1; step <= steps; ++step) {
        if (!pointerTo(from + by * step / steps))
            return false;
    }
    return xdotool({QStringLiteral("mouseup"), button});
}

// The program has handled every X event sent so far: it has seen the pointer
// arrive at a new place near `sentinel`, which X delivers after them.
bool TestGraphWindowX11::handled(QPoint sentinel)
{
    if (sentinel == m_watch.last)
        sentinel += QPoint(1, 0);
    return pointerTo(sentinel) && QTest::qWaitFor([&] { return m_watch.last == sentinel; }, 10000);
}

// The plot has loaded and drawn the last change, and the strip has its y range.
bool TestGraphWindowX11::refreshed()
{
    CCurvePlot *plot = m_graph->plot();
    return QTest::qWaitFor(
        [&] {
            const QPair<double, double> y = bounds(plot, QwtPlot::yLeft);
            CurveOffsetController *strip = m_graph->offsetController();
            return !plot->refreshPending() && strip->yMin() == y.first && strip->yMax() == y.second;
        },
        10000);
}

bool TestGraphWindowX11::screenshot(const QString &name)
{
    // Painted and handed to the X server now, not at the next pass of the event loop.
    m_page->repaint();
    QCoreApplication::processEvents();
    const QString file = shotPath(name);
    QFile::remove(file);
    return m_x->runClient(QStringLiteral("/usr/bin/import"),
                          {QStringLiteral("-window"), QString::number(m_page->winId()), file})
        == 0
        && QImage(file).size() == m_page->size();
}

void TestGraphWindowX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(applyProgramStyleSheet());
    ConnectionPool::setClosePauseMs(1);
    qRegisterMetaType<QwtPlotCurve *>();
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
    qApp->installEventFilter(&m_watch);
}

// The page with a graph window drawing the three channels and a data grid, after a
// long run and 70 s of live readings.
void TestGraphWindowX11::init()
{
    cleanup();  // after an init that failed, cleanup did not run
    m_live = std::make_unique<LiveSeriesFixture>(T0);
    QVERIFY(m_live->isValid());
    for (const int channel : kChannels) {
        QVector<QPointF> before;
        for (int s = -kLongRun; s < 0; ++s)
            before.append(QPointF(double(T0 + s * 1000LL), wave(channel, s)));
        m_live->addSeries(channel)->appendPoints(before);
    }

    m_page = std::make_unique<GraphicSettingWidget>();
    m_page->setWindowTitle(QStringLiteral("graph window"));
    m_page->setGeometry(0, 0, 1200, 860);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    auto *area = m_page->findChild<QMdiArea *>();
    QVERIFY(QMetaObject::invokeMethod(m_page.get(), "recvGraphicBtnSlots"));
    QMdiSubWindow *graphWindow = area->subWindowList(QMdiArea::CreationOrder).constLast();
    graphWindow->setGeometry(0, 0, 780, 820);
    m_graph = graphWindow->findChild<BarChartWidget *>();
    QVERIFY(m_graph);

    for (int row = 0; row < kChannels.size(); ++row) {
        m_bases.insert(kChannels[row], channelCurveSeries.value(kChannels[row])->average());
        qobject_cast<QComboBox *>(m_graph->channelTable()->cellWidget(row, 2))->setCurrentIndex(row + 1);
    }
    for (int s = 0; s <= 69; ++s) {
        sendBatch(s);
        QCoreApplication::processEvents();
    }

    QVERIFY(QMetaObject::invokeMethod(m_page.get(), "recvDataNetworkBtnSlots"));
    QMdiSubWindow *gridWindow = area->subWindowList(QMdiArea::CreationOrder).constLast();
    gridWindow->setGeometry(790, 0, 400, 420);
    auto *grid = gridWindow->findChild<DataNetwork *>();
    for (int row = 0; row < kChannels.size(); ++row)
        qobject_cast<QComboBox *>(grid->table()->cellWidget(row, 1))->setCurrentIndex(row + 1);
    // The y range follows what the refresh before loaded.
    QVERIFY(refreshed());
    sendBatch(70);
    QVERIFY(refreshed());
    // Every reading in view is drawn from the full buffers.
    const QPair<double, double> x = bounds(m_graph->plot(), QwtPlot::xBottom);
    const int first = qMax(0, int(std::ceil((x.first - T0) / 1000)));
    const int last = qMin(70, int(std::floor((x.second - T0) / 1000)));
    QVERIFY2(last - first + 1 >= 61, qPrintable(QStringLiteral("%1 to %2 s in view").arg(first).arg(last)));
    for (const int channel : kChannels) {
        QCOMPARE(channelCurveSeries.value(channel)->sampleCount(), CurveSeriesData::bufferLimit);
        const QwtPlotCurve *curve = m_graph->curveOfChannel(channel);
        for (int s = first; s <= last; ++s) {
            bool drawn = false;
            for (size_t i = 0; i < curve->dataSize() && !drawn; ++i)
                drawn = curve->sample(int(i)) == QPointF(double(T0 + s * 1000LL), wave(channel, s));
            QVERIFY2(drawn, qPrintable(QStringLiteral("%1 at %2 s not drawn").arg(channel).arg(s)));
        }
    }
}

void TestGraphWindowX11::cleanup()
{
    m_graph = nullptr;
    m_page.reset();
    m_live.reset();
}

void TestGraphWindowX11::dragMarkersAndScreenshot()
{
    // Drag 103's marker up by 60 px with a real pointer: the curve goes up by as much,
    // and the marker stays level with it.
    CCurvePlot *plot = m_graph->plot();
    QwtPlotCurve *curve = m_graph->curveOfChannel(103);
    QVERIFY(curve);
    CurveOffsetController *strip = m_graph->offsetController();
    CurveLabel *label = strip->labelFor(curve);
    QVERIFY(label && label->isVisible());
    const double base = m_bases.value(103);
    const double rowBefore = plot->canvasMap(QwtPlot::yLeft).transform(base);
    QVERIFY2(rowBefore > 80, "room above the marker");
    QSignalSpy moved(strip, &CurveOffsetController::offsetChanged);
    const int topBefore = label->y();
    const QPoint from = label->mapToGlobal(label->rect().center());
    QVERIFY(drag(QStringLiteral("1"), from, QPoint(0, -60), 6));
    QVERIFY(handled(from + QPoint(40, -60)));

    QVERIFY(!moved.isEmpty());
    QVERIFY(!label->isDragging());
    const double offset = plot->curveOffset(curve);
    QVERIFY(offset > 0);
    const double rowAfter = plot->canvasMap(QwtPlot::yLeft).transform(base + offset);
    QVERIFY2(std::abs(rowBefore - 60 - rowAfter) <= 1.0, qPrintable(QStringLiteral("%1 -> %2").arg(rowBefore).arg(rowAfter)));
    QCOMPARE(label->y() + CurveLabel::fixedHeight / 2, strip->levelOf(base + offset));
    auto *field = m_graph->channelTable()->cellWidget(2, 5)->findChild<QDoubleSpinBox *>();
    QCOMPARE(field->value(), offset);
    QCOMPARE(plot->curveOffset(m_graph->curveOfChannel(101)), 0.0);

    sendBatch(71);
    QVERIFY(refreshed());
    // The picture shows 103's marker where it was dragged, in the curve's
    // colour, and no longer where it was (left of the canvas: no curve there).
    const QRect now(label->mapTo(m_page.get(), QPoint(0, 0)), label->size());
    const QRect was = now.translated(0, topBefore - label->y());
    auto markerPixels = [&label](const QImage &shot, const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += qAbs(c.red() - label->color().red()) + qAbs(c.green() - label->color().green())
                             + qAbs(c.blue() - label->color().blue()) < 60 ? 1 : 0;
            }
        }
        return n;
    };
    const QString file = shotPath(QStringLiteral("graph-window.png"));
    QImage shot;
    auto markerMoved = [&] {
        QFile::remove(file);
        if (m_x->runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(m_page->winId()), file}) != 0)
            return false;
        shot = QImage(file);
        return shot.size() == m_page->size() && markerPixels(shot, now) > 10 && markerPixels(shot, was) == 0;
    };
    QVERIFY2(QTest::qWaitFor(markerMoved, 20000),
             qPrintable(QStringLiteral("%1 marker pixels where it is, %2 where it was; see graph-window.png")
                            .arg(shot.isNull() ? -1 : markerPixels(shot, now)).arg(shot.isNull() ? -1 : markerPixels(shot, was))));

    // On a wide y range a long drag of 101's marker would go far past what its field
    // holds: it stops there, and field, curve and label agree.
    plot->setAxisScale(QwtPlot::yLeft, -1e5, 1e5);
    plot->replot();
    plot->checkAxisRangeChange();
    QCOMPARE(strip->yMax(), 1e5);
    QwtPlotCurve *first = m_graph->curveOfChannel(101);
    CurveLabel *firstLabel = strip->labelFor(first);
    auto *firstField = m_graph->channelTable()->cellWidget(0, 5)->findChild<QDoubleSpinBox *>();
    const QPoint at = firstLabel->mapToGlobal(firstLabel->rect().center());
    QVERIFY(drag(QStringLiteral("1"), at, QPoint(0, -200), 10));
    QVERIFY(handled(at + QPoint(40, -200)));
    QVERIFY(!firstLabel->isDragging());
    QCOMPARE(firstField->value(), firstField->maximum());
    QCOMPARE(plot->curveOffset(first), firstField->value());
    QCOMPARE(strip->curveOffset(first), firstField->value());
}

// Two curves brought to one level by an offset typed in a row: their markers stand
// apart instead of printing over each other, and the offsets stay as typed.
void TestGraphWindowX11::nearbyLabelsStandApart()
{
    CurveOffsetController *strip = m_graph->offsetController();
    CurveLabel *a = strip->labelFor(m_graph->curveOfChannel(101));
    CurveLabel *b = strip->labelFor(m_graph->curveOfChannel(102));
    auto *field = m_graph->channelTable()->cellWidget(1, 5)->findChild<QDoubleSpinBox *>();
    // 102 drawn a little above 101.
    const double offset = std::round((m_bases[101] - m_bases[102] + 0.1) * 1e5) / 1e5;
    field->setValue(offset);
    QVERIFY(refreshed());
    QCOMPARE(m_graph->plot()->curveOffset(m_graph->curveOfChannel(102)), offset);
    QCOMPARE(strip->curveOffset(m_graph->curveOfChannel(102)), offset);
    QVERIFY(screenshot(QStringLiteral("graph-labels.png")));
    QVERIFY2(std::abs(a->y() - b->y()) >= CurveLabel::fixedHeight,
             qPrintable(QStringLiteral("101 at %1, 102 at %2").arg(a->y()).arg(b->y())));
    // Each moved no further than half a label from its level.
    const int levelA = strip->levelOf(m_bases[101]) - CurveLabel::fixedHeight / 2;
    const int levelB = strip->levelOf(m_bases[102] + offset) - CurveLabel::fixedHeight / 2;
    QVERIFY(std::abs(a->y() - levelA) <= CurveLabel::fixedHeight / 2 + 1);
    QVERIFY(std::abs(b->y() - levelB) <= CurveLabel::fixedHeight / 2 + 1);
    QVERIFY(b->y() < a->y());  // the higher value above
}

// A right-button drag across the canvas, diagonal as a hand makes it, pans nothing
// and zooms nothing: the plot keeps following.
void TestGraphWindowX11::rightDragLeavesTheAxes()
{
    CCurvePlot *plot = m_graph->plot();
    m_graph->onPlotZoomTypeChanged(2);  // the wheel zooms both axes: no drag may
    const QPair<double, double> x0 = bounds(plot, QwtPlot::xBottom);
    const QPair<double, double> y0 = bounds(plot, QwtPlot::yLeft);
    QSignalSpy panned(plot->panner(), &CustomPanner::panned);
    const QPoint centre = plot->canvas()->mapToGlobal(plot->canvas()->rect().center());
    QVERIFY(drag(QStringLiteral("3"), centre, QPoint(40, 40), 8));
    QVERIFY(handled(centre + QPoint(41, 40)));
    QCOMPARE(bounds(plot, QwtPlot::xBottom), x0);
    QCOMPARE(bounds(plot, QwtPlot::yLeft), y0);
    QCOMPARE(panned.count(), 0);
    QVERIFY(plot->followsTime());

    // The left button pans.
    QVERIFY(drag(QStringLiteral("1"), centre, QPoint(40, 40), 8));
    QVERIFY(handled(centre + QPoint(41, 40)));
    QVERIFY(bounds(plot, QwtPlot::xBottom).first < x0.first);
    QCOMPARE(bounds(plot, QwtPlot::yLeft), y0);
    QVERIFY(!plot->followsTime());
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestGraphWindowX11>(argc, argv);
}

#include "tst_graphwindowx11.moc"
