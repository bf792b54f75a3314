// A graph window on a real X server (Xvfb, xcb platform) under the program's
// style sheet: three live curves fed through the page's live path, one offset
// by dragging its marker with xdotool, beside a data grid of the same channels;
// a screenshot of the page is kept for a human to look at.
#include "display/plot/barchartwidget.h"
#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"
#include "display/plot/curveoffsetcontroller.h"
#include "display/plot/curveseriesdata.h"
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

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QtTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QwtPlotCurve *)

namespace {
const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);
const QList<int> kChannels{101, 102, 103};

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
    void dragMarkerAndScreenshot();

private:
    bool xdotool(const QStringList &args) { return m_x->runClient(QStringLiteral("xdotool"), args) == 0; }
    bool pointerTo(QPoint global);

    const XvfbDisplay *m_x;
};

bool TestGraphWindowX11::pointerTo(QPoint global)
{
    const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    QTest::qWait(60);
    return ok;
}

void TestGraphWindowX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(applyProgramStyleSheet());
    ConnectionPool::setClosePauseMs(1);
    qRegisterMetaType<QwtPlotCurve *>();
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
}

void TestGraphWindowX11::dragMarkerAndScreenshot()
{
    LiveSeriesFixture live(T0);
    QVERIFY(live.isValid());
    for (const int channel : kChannels)
        live.addSeries(channel);

    auto page = std::make_unique<GraphicSettingWidget>();
    page->setWindowTitle(QStringLiteral("graph window"));
    page->setGeometry(0, 0, 1200, 860);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto *area = page->findChild<QMdiArea *>();
    QVERIFY(QMetaObject::invokeMethod(page.get(), "recvGraphicBtnSlots"));
    QMdiSubWindow *graphWindow = area->subWindowList(QMdiArea::CreationOrder).constLast();
    graphWindow->setGeometry(0, 0, 780, 820);
    auto *graph = graphWindow->findChild<BarChartWidget *>();
    QVERIFY(graph);

    // A first reading starts each series, then rows 1 to 3 pick the channels.
    sendBatch(0);
    for (int row = 0; row < kChannels.size(); ++row)
        qobject_cast<QComboBox *>(graph->channelTable()->cellWidget(row, 2))->setCurrentIndex(row + 1);
    for (int s = 1; s <= 50; ++s) {
        sendBatch(s);
        QCoreApplication::processEvents();
    }

    QVERIFY(QMetaObject::invokeMethod(page.get(), "recvDataNetworkBtnSlots"));
    QMdiSubWindow *gridWindow = area->subWindowList(QMdiArea::CreationOrder).constLast();
    gridWindow->setGeometry(790, 0, 400, 420);
    auto *grid = gridWindow->findChild<DataNetwork *>();
    for (int row = 0; row < kChannels.size(); ++row)
        qobject_cast<QComboBox *>(grid->table()->cellWidget(row, 1))->setCurrentIndex(row + 1);
    sendBatch(51);
    // The plot's coalesced refresh, now: the markers stand where the data put them.
    graph->plot()->updateVisibleData();
    QCoreApplication::processEvents();

    // Drag 103's marker up by 60 px with a real pointer.
    QwtPlotCurve *curve = graph->curveOfChannel(103);
    QVERIFY(curve);
    CurveLabel *label = graph->offsetController()->labelFor(curve);
    QVERIFY(label && label->isVisible());
    const int topBefore = label->y();
    QSignalSpy moved(graph->offsetController(), &CurveOffsetController::offsetChanged);
    const QPoint from = label->mapToGlobal(label->rect().center());
    QVERIFY(pointerTo(from));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTest::qWait(60);
    for (int step = 1; step <= 6; ++step)
        QVERIFY(pointerTo(from - QPoint(0, 10 * step)));
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY(!label->isDragging());

    QVERIFY(!moved.isEmpty());
    QCOMPARE(label->y(), std::max(0, topBefore - 60));
    const double offset = graph->plot()->curveOffset(curve);
    QVERIFY(offset > 0);
    auto *field = graph->channelTable()->cellWidget(2, 5)->findChild<QDoubleSpinBox *>();
    QVERIFY(qAbs(field->value() - offset) < 1e-5);
    QCOMPARE(graph->plot()->curveOffset(graph->curveOfChannel(101)), 0.0);
    QVERIFY(!label->isDragging());

    // The picture shows 103's marker where it was dragged, in the curve's
    // colour, and no longer where it was (left of the canvas: no curve there).
    sendBatch(52);
    const QRect now(label->mapTo(page.get(), QPoint(0, 0)), label->size());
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
        if (m_x->runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(page->winId()), file}) != 0)
            return false;
        shot = QImage(file);
        return shot.size() == page->size() && markerPixels(shot, now) > 10 && markerPixels(shot, was) == 0;
    };
    QVERIFY2(QTest::qWaitFor(markerMoved, 20000),
             qPrintable(QStringLiteral("%1 marker pixels where it is, %2 where it was; see graph-window.png")
                            .arg(shot.isNull() ? -1 : markerPixels(shot, now)).arg(shot.isNull() ? -1 : markerPixels(shot, was))));

    page.reset();
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestGraphWindowX11>(argc, argv);
}

#include "tst_graphwindowx11.moc"
