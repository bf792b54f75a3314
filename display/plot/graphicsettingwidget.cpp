/*
 * Builds the graphics page and routes every batch of readings to its windows. The tool buttons put
 * a bar chart or a data grid into a new MDI sub-window, and m_windowContents maps each sub-window
 * to its content. Later broadcasts (channel lists, time following, row refreshes) use that map to
 * reach the content by its type. Readings from ReadData get epoch milliseconds from m_readingClock
 * and are appended to the shared channelCurveSeries entries before the windows refresh. A map
 * entry leaves when its window is destroyed.
 */
#include "display/plot/graphicsettingwidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QMdiArea>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/plot/barchartwidget.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/widgets/custommdisubwindow.h"
#include "display/widgets/sidebar.h"
#include "instrument/commfunc.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"

namespace {

// Each path serves both as the tool button's icon and as the icon of the windows that button
// opens.
const QString kGraphIcon = QStringLiteral(":/image/graphicsetting.png");
const QString kDataNetworkIcon = QStringLiteral(":/image/DataNetwork.png");

} // namespace

GraphicSettingWidget::GraphicSettingWidget(QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color:black;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);

    m_sideBar = new SideBar(this);
    m_sideBar->setArrowIcons(false);
    m_sideBar->setExpandedWidth(80);
    m_sideBar->setTitle(QStringLiteral("小工具"));
    auto* tools = new QVBoxLayout(m_sideBar->contentWidget());
    tools->setContentsMargins(10, 10, 10, 10);
    // The grid button is created first, but the graph button is laid out above it.
    QPushButton* dataNetworkButton = addToolButton(kDataNetworkIcon);
    QPushButton* graphButton = addToolButton(kGraphIcon);
    tools->addWidget(graphButton);
    tools->addWidget(dataNetworkButton);
    tools->addStretch();
    layout->addWidget(m_sideBar, 0);

    m_mdiArea = new QMdiArea(this);
    // With no brush, the page's black background shows through the area.
    m_mdiArea->setBackground(QBrush(Qt::NoBrush));
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
    m_mdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &GraphicSettingWidget::onSubWindowActivated);
    layout->addWidget(m_mdiArea, 1);

    connect(graphButton, &QPushButton::clicked, this, &GraphicSettingWidget::recvGraphicBtnSlots);
    connect(dataNetworkButton, &QPushButton::clicked, this, &GraphicSettingWidget::recvDataNetworkBtnSlots);

    // Automatic: the acquisition thread's batches arrive queued on this thread.
    connect(ReadData::instance(), &ReadData::sigSendMeasure, this,
            &GraphicSettingWidget::refreshCurveSeriesDataSlot);
}

// The area and its windows die in the base destructor, after this object's
// members: neither the area's activation signal nor a window's `destroyed`
// may reach this page by then.
GraphicSettingWidget::~GraphicSettingWidget()
{
    disconnect(m_mdiArea, nullptr, this, nullptr);
    // Every key here is still a live window, because the destroyed handler removes keys as windows
    // go.
    for (auto it = m_windowContents.cbegin(); it != m_windowContents.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    m_windowContents.clear();
}

QPushButton* GraphicSettingWidget::addToolButton(const QString& iconPath)
{
    auto* button = new QPushButton(m_sideBar->contentWidget());
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(60, 60));
    button->setStyleSheet(CommFunc::instance()->pushButtonStyle());
    button->setFixedSize(60, 60);
    return button;
}

QStringList GraphicSettingWidget::channelList()
{
    // The list starts with "无", which DataNetwork treats as no channel. Channels with an empty
    // unit are left out; channel 3 with unit "V" becomes "3(V)".
    QStringList list{QStringLiteral("无")};
    for (auto it = scanChannelUnits.cbegin(); it != scanChannelUnits.cend(); ++it) {
        if (!it.value().isEmpty())
            list << QStringLiteral("%1(%2)").arg(QString::number(it.key()), it.value());
    }
    return list;
}

void GraphicSettingWidget::applyChannelList(QWidget* content, const QStringList& list)
{
    // Content of any other type is ignored.
    if (auto* graph = qobject_cast<BarChartWidget*>(content))
        graph->setChannelList(list);
    else if (auto* grid = qobject_cast<DataNetwork*>(content))
        grid->setChannelList(list);
}

void GraphicSettingWidget::updateChannelLists()
{
    // A new run or new channels: their first readings are placed by the clock.
    m_readingClock.forgetReadings();
    const QStringList list = channelList();
    const auto windows = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    // Windows without an entry in the map are skipped.
    for (QMdiSubWindow* window : windows) {
        const auto it = m_windowContents.constFind(window);
        if (it == m_windowContents.cend())
            continue;
        // The curves of the old list go before the new list comes.
        if (auto* graph = qobject_cast<BarChartWidget*>(it.value()))
            graph->clearCurves();
        applyChannelList(it.value(), list);
    }
}

void GraphicSettingWidget::recvGraphicBtnSlots()
{
    openSubWindow(kGraphIcon, QStringLiteral("图形设置"), new BarChartWidget(nullptr));
}

void GraphicSettingWidget::recvDataNetworkBtnSlots()
{
    openSubWindow(kDataNetworkIcon, QStringLiteral("数据网格"), new DataNetwork(nullptr));
}

void GraphicSettingWidget::openSubWindow(const QString& iconPath, const QString& titleWord, QWidget* content)
{
    auto* window = new CustomMdiSubWindow(iconPath, m_mdiArea);
    window->resize(480, 220);
    // One counter serves both window kinds and never goes down, so closed windows' numbers are not
    // reused: 图形设置1, then 数据网格2.
    ++m_subWindowCounter;
    window->setTitle(titleWord + QString::number(m_subWindowCounter));
    // The window's style sheet polishes it in its constructor, and the area
    // takes in a polished child by itself; adding it again would only warn.
    if (!m_mdiArea->subWindowList().contains(window))
        m_mdiArea->addSubWindow(window);
    window->setContentWidget(content);
    window->show();

    // The captured address serves only as the key: the window is gone by then.
    QMdiSubWindow* key = window;
    connect(window, &QObject::destroyed, this, [this, key]() {
        // remove() returns the number of entries taken out, so only a known window logs.
        if (m_windowContents.remove(key) > 0)
            qDebug() << "子窗口已销毁，已从map中移除";
    });
    m_windowContents.insert(window, content);
    // A new window gets the current channel list at once rather than waiting for the next
    // updateChannelLists.
    applyChannelList(content, channelList());
}

void GraphicSettingWidget::onSubWindowActivated(QMdiSubWindow* subWindow)
{
    // A null window arrives when the area loses activation.
    if (!subWindow)
        return;
    const auto windows = m_mdiArea->subWindowList();
    for (QMdiSubWindow* window : windows) {
        // Every custom window repaints, not only the one that was activated.
        if (auto* custom = qobject_cast<CustomMdiSubWindow*>(window))
            custom->update();
    }
}

void GraphicSettingWidget::refreshCurveSeriesDataSlot(QList<MeasurementData> dataList)
{
    qint64 lastMs = 0;
    for (const MeasurementData& reading : qAsConst(dataList)) {
        // The clock runs for every reading, even one whose channel has no series, so each
        // channel's last instant stays current for the repeated-hour choice.
        lastMs = m_readingClock.readingMsecs(reading.channel, reading.timestamp);
        const auto it = channelCurveSeries.constFind(reading.channel);
        // Channels missing from the map, or mapped to a null series, are skipped.
        if (it == channelCurveSeries.cend() || it.value().isNull())
            continue;
        // The x value is the reading's epoch milliseconds as a double.
        it.value()->appendPoint(static_cast<double>(lastMs), reading.value);
    }
    // An empty batch leaves lastMs at 0, so nothing is followed or refreshed.
    if (dataList.isEmpty())
        return;

    // Graph windows follow the batch's last reading in list order, not the
    // latest in time.
    const auto windows = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : windows) {
        // Only custom sub-windows are refreshed.
        if (!qobject_cast<CustomMdiSubWindow*>(window))
            continue;
        const auto it = m_windowContents.constFind(window);
        if (it == m_windowContents.cend())
            continue;
        if (auto* graph = qobject_cast<BarChartWidget*>(it.value()))
            graph->followTime(lastMs);
        else if (auto* grid = qobject_cast<DataNetwork*>(it.value()))
            grid->updateAllRows();
    }
}
