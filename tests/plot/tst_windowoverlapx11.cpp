// Windows of the graphics page lying over one another on a real X server (Xvfb,
// xcb platform) under the program's style sheet: the upper window's pixels on
// screen must not depend on the window below it, neither while the lower grid
// takes new figures nor while the upper window is being resized over it with
// the mouse.

#include <QtTest>

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QTableWidget>

#include "display/plot/barchartwidget.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/sidebar.h"
#include "store/connectionpool.h"
#include "support/e2eshots.h"
#include "support/liveseriesfixture.h"
#include "support/programstylesheet.h"
#include "support/storetesttools.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"

#include <memory>

namespace {

const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);
const QList<int> kChannels{101, 102, 103};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    if (a == b)
        return 0;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

class TestWindowOverlapX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowOverlapX11(const XvfbDisplay* x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void upperWindowHidesLiveGrid_data();
    void upperWindowHidesLiveGrid();
    void resizedOverLiveGrid();

private:
    bool xdotool(const QStringList& args);
    QMdiSubWindow* open(bool graph);
    QMdiArea* area() const { return m_page->findChild<QMdiArea*>(); }
    DataNetwork* lowerGrid();
    void nextFigures();
    QRect overlapOnPage(QMdiSubWindow* upper) const;
    QImage grabPage(const QRect& rect) const;

    const XvfbDisplay* m_x;
    std::unique_ptr<LiveSeriesFixture> m_live;
    std::unique_ptr<GraphicSettingWidget> m_page;
    QMdiSubWindow* m_lower = nullptr;
    qint64 m_time = T0;
    int m_sweep = 0;
};

bool TestWindowOverlapX11::xdotool(const QStringList& args)
{
    return m_x->runClient(QStringLiteral("xdotool"), args) == 0;
}

// The side bar's buttons, in the order the page creates them: grid, graph.
QMdiSubWindow* TestWindowOverlapX11::open(bool graph)
{
    const auto buttons = m_page->findChild<SideBar*>()->contentWidget()->findChildren<QPushButton*>(
        QString(), Qt::FindDirectChildrenOnly);
    if (buttons.size() != 2)
        return nullptr;
    const int before = area()->subWindowList().size();
    buttons.at(graph ? 1 : 0)->click();
    const auto windows = area()->subWindowList(QMdiArea::CreationOrder);
    if (windows.size() != before + 1)
        return nullptr;
    QMdiSubWindow* window = windows.last();
    const bool right = graph ? window->findChild<BarChartWidget*>() != nullptr
                             : window->findChild<DataNetwork*>() != nullptr;
    return right ? window : nullptr;
}

DataNetwork* TestWindowOverlapX11::lowerGrid()
{
    return m_lower->findChild<DataNetwork*>();
}

// New readings reach the lower grid alone, as its refresh after a batch does;
// the upper window is left as it is, so whatever changes on it came from below.
void TestWindowOverlapX11::nextFigures()
{
    ++m_sweep;
    m_time += 1000;
    for (int channel : kChannels) {
        const double value = channel / 10.0 + m_sweep * 1.37 * (channel % 3 + 1);
        channelCurveSeries.value(channel)->appendPoint(double(m_time), value);
    }
    lowerGrid()->updateAllRows();
}

QRect TestWindowOverlapX11::overlapOnPage(QMdiSubWindow* upper) const
{
    const QRect a(upper->mapTo(m_page.get(), QPoint(0, 0)), upper->size());
    const QRect b(m_lower->mapTo(m_page.get(), QPoint(0, 0)), m_lower->size());
    // Away from the rounded corners and borders of both windows.
    return a.intersected(b).adjusted(6, 6, -6, -6);
}

// The pixels on the X server once the page has settled: the same twice in a
// row, so that a late repaint of the upper window itself (a replot after a
// resize) is not taken for something showing through.
QImage TestWindowOverlapX11::grabPage(const QRect& rect) const
{
    QImage last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::qWait(150);
        const QImage now =
            m_page->screen()->grabWindow(m_page->winId(), rect.x(), rect.y(), rect.width(), rect.height()).toImage();
        if (!last.isNull() && differingPixels(now, last) == 0)
            return now;
        last = now;
    }
    return last;
}

void TestWindowOverlapX11::initTestCase()
{
    QVERIFY(applyProgramStyleSheet());
    ConnectionPool::setClosePauseMs(1);
}

void TestWindowOverlapX11::init()
{
    m_live = std::make_unique<LiveSeriesFixture>(T0 + 3600 * 1000);
    QVERIFY(m_live->isValid());
    for (int channel : kChannels)
        m_live->addSeries(channel);
    m_page = std::make_unique<GraphicSettingWidget>();
    m_page->setWindowTitle(QStringLiteral("overlapping windows"));
    m_page->setGeometry(0, 0, 1100, 640);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // The plot's tracker follows the pointer: keep it off the page.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")}));

    m_lower = open(false);
    QVERIFY(m_lower);
    m_lower->setGeometry(10, 10, 520, 330);
    for (int row = 0; row < kChannels.size(); ++row)
        qobject_cast<QComboBox*>(lowerGrid()->table()->cellWidget(row, 1))->setCurrentIndex(row + 1);
    nextFigures();
    QVERIFY(!lowerGrid()->table()->item(0, 2)->text().isEmpty());
}

void TestWindowOverlapX11::cleanup()
{
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    m_page.reset();
    m_live.reset();
    m_lower = nullptr;
}

void TestWindowOverlapX11::upperWindowHidesLiveGrid_data()
{
    QTest::addColumn<bool>("graph");
    QTest::addColumn<QRect>("geometry");

    // The graph's plot over the grid's figures; its channel table over them.
    QTest::newRow("plot over grid") << true << QRect(200, 60, 600, 420);
    QTest::newRow("graph's table over grid") << true << QRect(150, -150, 600, 420);
    QTest::newRow("grid over grid") << false << QRect(250, 120, 520, 330);
}

void TestWindowOverlapX11::upperWindowHidesLiveGrid()
{
    QFETCH(bool, graph);
    QFETCH(QRect, geometry);

    QMdiSubWindow* upper = open(graph);
    QVERIFY(upper);
    upper->setGeometry(geometry);
    area()->setActiveSubWindow(upper);
    QTRY_COMPARE(area()->activeSubWindow(), upper);
    QVERIFY(area()->subWindowList(QMdiArea::StackingOrder).last() == upper);
    const QRect overlap = overlapOnPage(upper);
    QVERIFY(overlap.width() > 100 && overlap.height() > 100);

    const QImage before = grabPage(overlap);
    nextFigures();
    const QImage after = grabPage(overlap);
    m_lower->hide();
    const QImage alone = grabPage(overlap);

    const QString tag = QString::fromLatin1(QTest::currentDataTag())
                            .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
    before.save(e2eShotPath(QStringLiteral("overlap-%1-before.png").arg(tag)));
    after.save(e2eShotPath(QStringLiteral("overlap-%1-after.png").arg(tag)));
    QCOMPARE(differingPixels(before, after), 0);
    QCOMPARE(differingPixels(before, alone), 0);
}

// The user drags the graph window's size grip over the grid in
// steps; at every step the grid below takes new figures, and the graph's
// part over it stays as it was.
void TestWindowOverlapX11::resizedOverLiveGrid()
{
    QMdiSubWindow* upper = open(true);
    QVERIFY(upper);
    upper->setGeometry(300, 40, 480, 360);
    area()->setActiveSubWindow(upper);
    QTRY_COMPARE(area()->activeSubWindow(), upper);
    QCOMPARE(upper->size(), QSize(480, 360));

    // The grip in the content's bottom-right corner.
    auto* grip = upper->findChild<QSizeGrip*>();
    QVERIFY(grip);
    const QPoint corner = grip->mapToGlobal(grip->rect().center());
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(corner.x()), QString::number(corner.y())}));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    const QSize start = upper->size();
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = corner + QPoint(40, 45) * step;
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        QTRY_COMPARE(upper->size(), start + QSize(40, 45) * step);
        // Left of the pointer: its cursor and the tracker's cross stay out of the picture.
        QRect overlap = overlapOnPage(upper);
        overlap.setRight(qMin(overlap.right(), upper->mapTo(m_page.get(), QPoint(upper->width() - 60, 0)).x()));
        QVERIFY(overlap.width() > 50 && overlap.height() > 50);
        const QImage before = grabPage(overlap);
        nextFigures();
        const QImage after = grabPage(overlap);
        after.save(e2eShotPath(QStringLiteral("overlap-resize-step%1.png").arg(step)));
        const int changed = differingPixels(before, after);
        QVERIFY2(changed == 0, qPrintable(QStringLiteral("step %1: %2 pixels changed").arg(step).arg(changed)));
    }
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
}

int main(int argc, char* argv[])
{
    return runTestOnXvfb<TestWindowOverlapX11>(argc, argv);
}

#include "tst_windowoverlapx11.moc"
