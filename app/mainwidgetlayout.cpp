// MainWidget: the window's layout (top area with its two tab widgets, the
// instrument page and the bottom bar).

#include "app/mainwidget.h"

#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/imagebutton.h"
#include "instrument/commfunc.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Builds the main window's widget tree in pieces. Each builder creates its widgets only while
// their member pointer is null, so a second call reuses what exists. buildTopArea puts a
// fixed-width settings tab widget beside the channel tab widget. buildSettingsTabs fills the
// settings tabs with the instrument page and the data log page, each inside a scroll area.
// buildChannelTabs adds the channel tree and the graphic settings widget. buildBottomBar lays out
// Start and Export with a spacer between them. Widgets made without a parent are reparented when
// they are added to a layout, a tab widget or a scroll area.
constexpr int kSettingsTabsWidth = 320;
// Start and Export use this height as well, so they fill the bar.
constexpr int kBottomBarHeight = 40;

} // namespace

void MainWidget::buildTopArea()
{
    // Created without a parent; it gets one when the caller puts it into the window.
    if (!m_topArea)
        m_topArea = new QWidget;
    m_topArea->setStyleSheet(QStringLiteral("background:rgb(23,23,23);"));
    // A QWidget takes one layout only, so a second QHBoxLayout on m_topArea would not be
    // installed.
    if (!m_topLayout) {
        m_topLayout = new QHBoxLayout(m_topArea);
        m_topLayout->setContentsMargins(0, 0, 0, 0);
        m_topLayout->setSpacing(0);
    }
    // The settings tabs are built and added first, which keeps them on the left of the channel
    // tabs.
    buildSettingsTabs();
    m_topLayout->addWidget(m_settingsTabs);
    buildChannelTabs();
    // buildChannelTabs may already have placed the channel tabs; the index check keeps them from
    // being added twice.
    if (m_topLayout->indexOf(m_channelTabs) < 0)
        m_topLayout->addWidget(m_channelTabs);
}

void MainWidget::buildSettingsTabs()
{
    if (!m_settingsTabs) {
        m_settingsTabs = new QTabWidget;
        m_settingsTabs->setObjectName(QStringLiteral("myTabWidget"));
        // Equal minimum and maximum fix the column at 320 pixels, whatever the window's width.
        m_settingsTabs->setMinimumWidth(kSettingsTabsWidth);
        m_settingsTabs->setMaximumWidth(kSettingsTabsWidth);
        m_settingsTabs->setStyleSheet(CommFunc::tabWidgetStyle());
    }
    buildInstrumentPage();
    buildDataLogPage();
    m_settingsTabs->addTab(m_instrumentScrollArea, tr("仪器设置"));
    m_settingsTabs->addTab(m_dataLogScrollArea, tr("数据记录设置"));
    // Index 1 is the data log page, so it is the tab shown first.
    m_settingsTabs->setCurrentIndex(1);
}

void MainWidget::buildInstrumentPage()
{
    if (!m_instrumentScrollArea) {
        m_instrumentScrollArea = new QScrollArea;
        m_instrumentScrollArea->setFrameShape(QFrame::NoFrame);
        m_instrumentScrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Lets the page stretch to the viewport's width instead of keeping its size hint.
        m_instrumentScrollArea->setWidgetResizable(true);
    }
    // The page and its layout are built once; later calls only make sure the scroll area exists.
    if (m_instrumentPage)
        return;
    m_instrumentPage = new QWidget;
    m_instrumentPage->setStyleSheet(QStringLiteral("background: rgb(63,63,63);"));
    m_instrumentPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(m_instrumentPage);
    buildSlotPanel();
    layout->addWidget(m_slotPanel);
    if (!m_setupButton) {
        // Fixed content: nothing is connected to it.
        m_setupButton = new QPushButton(tr("更多设置..."));
        m_setupButton->setObjectName(QStringLiteral("setupButton"));
        m_setupButton->setStyleSheet(QStringLiteral("background:rgb(23,23,23);"));
    }
    // Left alignment keeps the button at its own width instead of spanning the column.
    layout->addWidget(m_setupButton, 0, Qt::AlignLeft);
    // The stretch keeps the slot rows and the button at the top of a tall page.
    layout->addStretch();
    m_instrumentScrollArea->setWidget(m_instrumentPage);
}

void MainWidget::buildSlotPanel()
{
    if (m_slotPanel)
        return;
    // Shows fixed content only: nothing here is connected.
    m_slotPanel = new QWidget;
    auto *panelLayout = new QVBoxLayout(m_slotPanel);
    // Three slots: the arrays are indexed 0 to 2, and the labels show 1 to 3 (n = 0 gives "1").
    for (int n = 0; n < 3; ++n) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("时隙 %1:").arg(n + 1)));
        m_slotCombos[size_t(n)] = new QComboBox;
        m_slotCombos[size_t(n)]->addItem(tr("无"));
        m_slotCombos[size_t(n)]->setStyleSheet(QStringLiteral("background:block"));
        row->addWidget(m_slotCombos[size_t(n)]);
        panelLayout->addLayout(row);

        // The radios are children of their own detail widget, so each row's
        // pair is exclusive among itself only.
        QWidget *detail = new QWidget;
        m_slotDetailWidgets[size_t(n)] = detail;
        auto *detailLayout = new QVBoxLayout(detail);
        auto *radios = new QHBoxLayout;
        auto *scanMode = new QRadioButton(tr("扫描模式"), detail);
        auto *switchMode = new QRadioButton(tr("开关模式"), detail);
        // Each row starts in scan mode; the detail-widget parenting keeps the three rows' choices
        // independent.
        scanMode->setChecked(true);
        m_slotModeRadios[size_t(n)] = {scanMode, switchMode};
        radios->addWidget(scanMode);
        radios->addWidget(switchMode);
        detailLayout->addLayout(radios);
        detailLayout->addWidget(new QLabel(tr("20-Channel Armature Multiplexer...\n版本: 01.02"), detail));
        panelLayout->addWidget(detail);
    }
}

void MainWidget::buildDataLogPage()
{
    // The containers here; the page content has a file of its own.
    if (!m_dataLogScrollArea) {
        m_dataLogScrollArea = new QScrollArea;
        m_dataLogScrollArea->setObjectName(QStringLiteral("dataLogScrollArea"));
        m_dataLogScrollArea->setFrameShape(QFrame::NoFrame);
        m_dataLogScrollArea->setWidgetResizable(true);
        // The page is laid out for its fixed column: it scrolls up and down only.
        m_dataLogScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Created once and handed to the scroll area, which takes ownership; buildDataLogContent runs
    // on every call, after the page exists.
    if (!m_dataLogPage) {
        m_dataLogPage = new QWidget;
        m_dataLogPage->setObjectName(QStringLiteral("dataLogPage"));
        m_dataLogScrollArea->setWidget(m_dataLogPage);
    }
    buildDataLogContent();
}

void MainWidget::buildChannelTabs()
{
    if (!m_channelTabs) {
        m_channelTabs = new QTabWidget;
        m_channelTabs->setObjectName(QStringLiteral("myTabWidget1"));
        m_channelTabs->setStyleSheet(CommFunc::tabWidget1Style());
    }
    // In place before the tree is filled, for the same reason as the top area.
    if (m_topLayout && m_topLayout->indexOf(m_channelTabs) < 0)
        m_topLayout->addWidget(m_channelTabs);
    // The tree places its own tab before it fills its rows.
    buildChannelTree();
    createGraphicSettingWidget();
    // The graphic settings tab is added after the tree's own tab, so it comes second.
    m_channelTabs->addTab(m_graphicSettingWidget, QIcon(QStringLiteral(":/image/graphicsetting.png")), tr("图形设置"));
}

void MainWidget::createGraphicSettingWidget()
{
    // Parented to m_channelTabs, so it has to be called after the channel tabs exist, as
    // buildChannelTabs does.
    if (!m_graphicSettingWidget)
        m_graphicSettingWidget = new GraphicSettingWidget(m_channelTabs);
}

void MainWidget::buildBottomBar()
{
    if (!m_bottomBar) {
        m_bottomBar = new QWidget;
        m_bottomBar->setStyleSheet(QStringLiteral("background:rgb(43,43,43);"));
        m_bottomBar->setMinimumHeight(kBottomBarHeight);
        m_bottomBar->setMaximumHeight(kBottomBarHeight);
    }
    if (!m_bottomLayout) {
        // No parent yet: it is installed on the bar at the end of this method.
        m_bottomLayout = new QHBoxLayout;
        m_bottomLayout->setContentsMargins(0, 0, 0, 0);
        m_bottomLayout->setSpacing(0);
    }
    if (!m_startButton) {
        m_startButton = new ImageButton(QIcon(QStringLiteral(":/image/start.png")), tr("开始"), QIcon());
        m_startButton->setObjectName(QStringLiteral("imageButton"));
        m_startButton->setMinimumHeight(kBottomBarHeight);
        m_startButton->setIconSize(60, 40);
        m_startButton->setFixedSize(100, 40);
        // Added only when created, so Start is always item 0; showRunningLook later inserts the
        // running label at index 1, right after it.
        m_bottomLayout->addWidget(m_startButton);
    }
    if (!m_runningLabel) {
        // Placed right after the Start button by the first run.
        m_runningLabel = new QLabel(tr("数据记录正在运行.."));
        m_runningLabel->setMinimumHeight(kBottomBarHeight);
    }
    if (!m_exportButton) {
        // The spacer goes in only with the Export button, so repeated calls add no more spacers,
        // and it pushes Export to the right edge.
        m_bottomLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_exportButton = new ImageButton(QIcon(QStringLiteral(":/image/derive.png")), tr("导出"), QIcon());
        m_exportButton->setObjectName(QStringLiteral("imageButton"));
        m_exportButton->setMinimumHeight(kBottomBarHeight);
        m_exportButton->setIconSize(50, 40);
        m_exportButton->setFixedSize(90, 40);
        m_bottomLayout->addWidget(m_exportButton);
    }
    // A layout with no parent is not installed yet; the check keeps setLayout from running twice.
    if (!m_bottomLayout->parent())
        m_bottomBar->setLayout(m_bottomLayout);
}
