// The graphics page on a real X server (Xvfb, xcb platform) under the
// program's style sheet, driven by xdotool: title-bar drags and their limits,
// a press in an inactive window's grid, the side bar, and a screenshot of the
// page for a human to look at.

#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>

#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/customtitlebar.h"
#include "display/widgets/customsidebutton.h"
#include "display/widgets/sidebar.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/programstylesheet.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"

#include <memory>

namespace {

// Same base instant as the other page tests; the store clock is set one hour after it.
const qint64 T0 = StoreTestTools::localMs(2024, 3, 5, 10, 0);

QString shotPath(const QString& name)
{
    // Screenshots go to e2e-shots under the build folder, which is created if missing.
    const QString dir = QDir(QStringLiteral(DL_BUILD_DIR)).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

QComboBox* combo(DataNetwork* grid, int row)
{
    return qobject_cast<QComboBox*>(grid->table()->cellWidget(row, 1));
}

} // namespace

class TestGraphicsPageX11 : public QObject
{
    Q_OBJECT

public:
    // The display is only borrowed: it must outlive the test object.
    explicit TestGraphicsPageX11(const XvfbDisplay* x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dragByTitleBar_data();
    void dragByTitleBar();
    void pressInInactiveGridActivates();
    void sideBarOpensToItsWidth();
    void screenshot();

private:
    bool xdotool(const QStringList& args);
    bool pointerTo(QWidget* widget, const QPoint& pos);
    QMdiSubWindow* openGrid();
    QMdiArea* area() const { return m_page->findChild<QMdiArea*>(); }

    const XvfbDisplay* m_x;
    std::unique_ptr<LiveSeriesFixture> m_live;
    std::unique_ptr<GraphicSettingWidget> m_page;
};

// Success means xdotool exited with status 0 on this display.
bool TestGraphicsPageX11::xdotool(const QStringList& args)
{
    return m_x->runClient(QStringLiteral("xdotool"), args) == 0;
}

bool TestGraphicsPageX11::pointerTo(QWidget* widget, const QPoint& pos)
{
    // xdotool takes screen coordinates, so the widget-local point is mapped to global first.
    const QPoint global = widget->mapToGlobal(pos);
    // X hands the program this motion before anything sent after it.
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

QMdiSubWindow* TestGraphicsPageX11::openGrid()
{
    const int before = area()->subWindowList().size();
    // click() bypasses the pointer; only the drag and press tests go through X.
    m_page->findChild<SideBar*>()->contentWidget()->findChild<QPushButton*>()->click();
    const auto windows = area()->subWindowList(QMdiArea::CreationOrder);
    return windows.size() == before + 1 ? windows.last() : nullptr;
}

void TestGraphicsPageX11::initTestCase()
{
    // The program's style sheet is applied once for all tests, so borders and widths are those the
    // program shows.
    QVERIFY(applyProgramStyleSheet());
    ConnectionPool::setClosePauseMs(1);
}

void TestGraphicsPageX11::init()
{
    // Series for 101 to 103 exist before the page is built, so the grids list them as indexes 1 to
    // 3.
    m_live = std::make_unique<LiveSeriesFixture>(T0 + 3600 * 1000);
    QVERIFY(m_live->isValid());
    for (int channel : {101, 102, 103})
        m_live->addSeries(channel);
    m_page = std::make_unique<GraphicSettingWidget>();
    m_page->setWindowTitle(QStringLiteral("graphics page"));
    // The fixed 1100 x 640 geometry is what the drag limits in dragByTitleBar_data assume.
    m_page->setGeometry(0, 0, 1100, 640);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void TestGraphicsPageX11::cleanup()
{
    // Releases the button in case a test failed during a drag, so the next test does not start
    // with it held.
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    m_page.reset();
    m_live.reset();
}

void TestGraphicsPageX11::dragByTitleBar_data()
{
    QTest::addColumn<QPoint>("moveBy");
    QTest::addColumn<QPoint>("expected");    // the window's top-left; -1 where the area's limit applies

    // The window starts at (300, 150) in an area about 1077 x 640.
    QTest::newRow("free") << QPoint(120, 80) << QPoint(420, 230);
    // Upward moves stop at the area's top edge.
    QTest::newRow("up stops at the top") << QPoint(0, -400) << QPoint(300, -1);
    // The bottom limit keeps 35 px of the window inside the area, likewise the right limit.
    QTest::newRow("down keeps 35 px") << QPoint(0, 600) << QPoint(300, -1);
    QTest::newRow("right keeps 35 px") << QPoint(900, 0) << QPoint(-1, 150);
}

void TestGraphicsPageX11::dragByTitleBar()
{
    QFETCH(QPoint, moveBy);
    QFETCH(QPoint, expected);

    QMdiSubWindow* window = openGrid();
    QVERIFY(window);
    window->move(300, 150);
    QTRY_COMPARE(window->pos(), QPoint(300, 150));
    CustomTitleBar* bar = window->findChild<CustomTitleBar*>();
    // The grip is 60 px into the title bar at half its height.
    const QPoint grip(60, bar->height() / 2);

    QVERIFY(pointerTo(bar, grip));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    const QPoint global = bar->mapToGlobal(grip);
    // The drag is sent as four equal steps, each a quarter of moveBy; coordinates below 0 are
    // clamped, since the move up by 400 from y = 150 would leave the screen.
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = global + moveBy * step / 4;
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(qMax(at.x(), 0)),
                         QString::number(qMax(at.y(), 0))}));
    }
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

    // A -1 is replaced from the area's contents rect: for example, a bottom edge at 639 gives y =
    // 604, and a right edge at 1076 gives x = 1041.
    const QRect limits = area()->contentsRect();
    if (expected.x() == -1)
        expected.setX(limits.right() - 35);
    if (expected.y() == -1)
        expected.setY(moveBy.y() < 0 ? limits.top() : limits.bottom() - 35);
    QTRY_COMPARE(window->pos(), expected);
    // Dragging moves the window without resizing it.
    QCOMPARE(window->size(), QSize(480, 220));
}

// A real click on a grid cell of the inactive window brings it forward.
void TestGraphicsPageX11::pressInInactiveGridActivates()
{
    QMdiSubWindow* first = openGrid();
    QMdiSubWindow* second = openGrid();
    QVERIFY(first && second);
    first->move(10, 10);
    second->move(520, 10);
    // The second window is made active so that the click lands in an inactive window.
    area()->setActiveSubWindow(second);
    QTRY_COMPARE(area()->activeSubWindow(), second);

    QTableWidget* table = first->findChild<DataNetwork*>()->table();
    // The centre of the cell at row 2, column 3 of the first grid, in viewport coordinates, is the
    // target of the click.
    const QRect cell = table->visualItemRect(table->item(2, 3));
    QVERIFY(pointerTo(table->viewport(), cell.center()));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(area()->activeSubWindow(), first);
}

void TestGraphicsPageX11::sideBarOpensToItsWidth()
{
    auto* bar = m_page->findChild<SideBar*>();
    // Collapsed, the bar is 20 px wide.
    QTRY_COMPARE(bar->width(), 20);
    QVERIFY(pointerTo(bar->expandButton(), bar->expandButton()->rect().center()));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // A width seen strictly between 20 and 80 shows the bar widens gradually rather than jumping.
    QTRY_VERIFY(bar->width() > 20 && bar->width() < 80);
    QTRY_COMPARE(bar->width(), 80);
    // The collapse button is pressed 10 px from its left edge, at half its height.
    QVERIFY(pointerTo(bar->collapseButton(), QPoint(10, bar->collapseButton()->height() / 2)));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(bar->width(), 20);
}

// The side bar open, two grids with figures (the second active) and a third
// window shrunk to its tile; the picture is kept in the build folder.
void TestGraphicsPageX11::screenshot()
{
    // Six sweeps one second apart. Odd channels are shifted down by 1.5: sweep 0 gives -0.49 for
    // 101 and 1.02 for 102.
    qint64 t = T0;
    for (int sweep = 0; sweep < 6; ++sweep) {
        QList<MeasurementData> batch;
        for (int channel : {101, 102, 103}) {
            MeasurementData m;
            m.channel = channel;
            m.timestamp = QDateTime::fromMSecsSinceEpoch(t);
            m.value = channel / 100.0 + sweep * 0.25 - (channel % 2) * 1.5;
            batch << m;
        }
        // Sent before any grid opens, so the series already hold history when the grids are built.
        emit ReadData::instance()->sigSendMeasure(batch);
        t += 1000;
    }

    auto* bar = m_page->findChild<SideBar*>();
    bar->expandButton()->click();
    QTRY_COMPARE(bar->width(), 80);

    QMdiSubWindow* first = openGrid();
    QMdiSubWindow* second = openGrid();
    QMdiSubWindow* third = openGrid();
    QVERIFY(first && second && third);
    first->setGeometry(10, 10, 480, 300);
    second->setGeometry(500, 10, 480, 300);
    third->move(20, 330);
    DataNetwork* a = first->findChild<DataNetwork*>();
    DataNetwork* b = second->findChild<DataNetwork*>();
    combo(a, 0)->setCurrentIndex(1);
    combo(a, 1)->setCurrentIndex(2);
    combo(b, 0)->setCurrentIndex(3);
    combo(b, 1)->setCurrentIndex(1);
    emit ReadData::instance()->sigSendMeasure({});
    // Row 0 of the first grid shows 101, the channel at index 1, with its last value to five
    // decimals.
    QCOMPARE(a->table()->item(0, 2)->text(), QString::number(channelCurveSeries.value(101)->lastValue(), 'f', 5));
    // The first button in the title bar shrinks the third window to a 70 x 70 tile.
    third->findChild<CustomTitleBar*>()->findChildren<QPushButton*>().value(0)->click();
    QCOMPARE(third->size(), QSize(70, 70));
    area()->setActiveSubWindow(second);
    QTRY_COMPARE(area()->activeSubWindow(), second);
    // Painted and handed to the X server now, not at the next pass of the event loop.
    m_page->repaint();
    QCoreApplication::processEvents();

    // The active window's border is blue, the other's white: pictures are
    // taken until the screen shows it.
    const QString file = shotPath(QStringLiteral("graphics-page.png"));
    // The x = 1, y = 150 points on each window's left border are mapped into page coordinates to
    // match pixels in the page capture.
    const QPoint activeEdge = second->mapTo(m_page.get(), QPoint(1, 150));
    const QPoint inactiveEdge = first->mapTo(m_page.get(), QPoint(1, 150));
    QImage shot;
    // Each try deletes the old file, captures the page's X window with import, and succeeds only
    // if the image has the page's size and both borders have the expected colours.
    auto bordersShown = [&] {
        QFile::remove(file);
        if (m_x->runClient(QStringLiteral("/usr/bin/import"),
                           {QStringLiteral("-window"), QString::number(m_page->winId()), file})
            != 0)
            return false;
        shot = QImage(file);
        return shot.size() == m_page->size() && shot.pixelColor(activeEdge) == QColor(QStringLiteral("#2BA1D5"))
            && shot.pixelColor(inactiveEdge) == QColor(QStringLiteral("#FFFFFF"));
    };
    // qWaitFor repeats the capture for up to 20 s; on failure the message gives the colours last
    // seen.
    QVERIFY2(QTest::qWaitFor(bordersShown, 20000),
             qPrintable(QStringLiteral("borders %1 and %2; see graphics-page.png")
                            .arg(shot.pixelColor(activeEdge).name(), shot.pixelColor(inactiveEdge).name())));
}

int main(int argc, char* argv[])
{
    return runTestOnXvfb<TestGraphicsPageX11>(argc, argv);
}

#include "tst_graphicspagex11.moc"
