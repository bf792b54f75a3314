#ifndef GRAPHICSETTINGWIDGET_H
#define GRAPHICSETTINGWIDGET_H

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include "display/plot/localtimeconverter.h"
#include "instrument/measurementdata.h"

class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class SideBar;

// The graphics page: a tool strip and an MDI area of data windows. Every
// batch of readings enters the display here: each reading goes to its
// channel's curve series (which stores it), then every open window refreshes.
class GraphicSettingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicSettingWidget(QWidget* parent = nullptr);
    ~GraphicSettingWidget() override;

    // After the scan list or a channel's unit changed, and when the store was
    // cleared at a run start: every open window gets the new channel list.
    void updateChannelLists();

private slots:
    void recvGraphicBtnSlots();
    void recvDataNetworkBtnSlots();
    void onSubWindowActivated(QMdiSubWindow* subWindow);
    void refreshCurveSeriesDataSlot(QList<MeasurementData> dataList);

private:
    QPushButton* addToolButton(const QString& iconPath);
    // Opens a sub-window around the content, numbered from the page's one
    // counter, and hands it the channel list of the moment.
    void openSubWindow(const QString& iconPath, const QString& titleWord, QWidget* content);
    void applyChannelList(QWidget* content, const QStringList& list);
    static QStringList channelList();

    SideBar* m_sideBar = nullptr;
    QMdiArea* m_mdiArea = nullptr;
    QMap<QMdiSubWindow*, QWidget*> m_windowContents;
    int m_subWindowCounter = 0;
    LocalTimeConverter m_readingClock;  // epoch ms of the readings' local times
};

#endif // GRAPHICSETTINGWIDGET_H
