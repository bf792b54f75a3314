#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include "store/exportresult.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

struct ChannelSettings;
class AdvancedSetting;
class CommFunc;
class CsvExportFromDBThread;
class CurveDataDB;
class CurveSeriesData;
class CustomComboBox;
class CustomDialog;
class CustomMessageDialog;
class GraphicSettingWidget;
class ImageButton;
class InputReaderThread;
class LoadingView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class QThread;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class ReadData;
class TimePicker;
class WindowLockManager;
namespace ScanListText {
struct Reply;
}

// The program's one top-level window, embedded by the parent application.
// It connects to the instrument at construction; when that fails it shows
// only the reconnect view and completes itself at the first reconnection.
class MainWidget : public QWidget
{
    Q_OBJECT

public:
    // Columns of the channel tree.
    enum ChannelColumn {
        ColScan = 0,
        ColNumber,
        ColName,
        ColFunction,
        ColRange,
        ColTempUnit,
        ColMore,
        ColScaling,
        ColScaleFunction,
        ColGain,
        ColOffset,
        ColUnit,
        ColScaleMore,
        ColSpare,
        ColumnCount
    };

    explicit MainWidget(QWidget *parent = nullptr);
    ~MainWidget() override;

    // One file-name component out of any text: slash, backslash, : * ? " < > | become "_", NUL goes.
    QString sanitizeFileName(const QString &name) const;

    // Fills the data-logging page from the instrument; part of every connection's read-back.
    void readLoggingSettings();

public slots:
    // Invoked by name, queued, from the reconnect worker.
    void stopLoadingView();
    // The start exchange of a run; invoked by name, queued, once the series are rebuilt.
    void scanFunc();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void handleInput(QString input);
    void replyToParent(QString message);
    void recvUseInstSlot();
    void recvLoadBtnSlot();

    // Logging runs.
    void recvStartButtonSlot();
    void recvDataClearFinished();
    void recvStopScan();
    void recvElapsedTimeSlot();
    void recvLockScreenSlot();

    // Export of the stored run to CSV.
    void recvExportButtonSlot();
    void recvBrowseButtonSlot();
    void recvExportFileButtonSlot();

    // Channel tree checks and the scan list.
    void onItemChanged(QTreeWidgetItem *item, int column);
    void onModuleItemChanged(QTreeWidgetItem *item, int column);
    void onChannelItemChanged(QTreeWidgetItem *item, int column);
    void onTitleEdited(QString text);

    // Channel settings: each edit is sent, then the channel is read back.
    void onMeasTypeChanged(int index);
    void onRangeTypeChanged(int index);
    void onResTypeChanged(int index);
    void onMoreButton1Clicked();
    void onZoomStateChanged(bool state);
    void onFuncTypeChanged(int index);
    void onModificationEdited(QString text);
    void onLowerEdited(QString text);
    void onUnitChanged(int index);
    void onMoreButton2Clicked();
    void recvAdvancedSettingChanged(int channelNum);

private:
    void initSingletons();
    void connectInstrument();
    void buildUi();
    void setupLockManager();
    void connectSignals();
    void syncFromInstrument();
    void showReconnectView();

    // Window layout: settings tabs and channel tabs above the bottom bar.
    // Each builder creates only what is still null.
    void buildTopArea();
    void buildSettingsTabs();
    void buildInstrumentPage();
    void buildSlotPanel();
    void buildDataLogPage();
    void buildChannelTabs();
    void createGraphicSettingWidget();
    void buildBottomBar();

    // Channel tree: one module row per occupied slot, one row per channel.
    void buildChannelTree();
    void addModuleItems(int moduleType, int slot);
    void connectRowWidgets(QTreeWidgetItem *item, int channel);
    QTreeWidgetItem *channelItem(int channel) const;
    bool isChannelChecked(int moduleIndex, int childIndex) const;
    CustomComboBox *rowComboAt(QTreeWidgetItem *item, int column) const;
    // Rebuilds scanChannelUnits from the checked rows; true when it changed.
    bool collectScanChannels();
    void sendScanList(const QVector<int> &channels);
    // The unit a checked row enters into scanChannelUnits.
    QString scaledUnit(QTreeWidgetItem *row) const;
    void syncScanList();
    // Shows the instrument's list in the tree (an empty or unread one unchecks
    // every row); true when the tree cannot hold it and *treeList, the list
    // the tree shows, should be sent. GUI thread.
    bool showScanList(const ScanListText::Reply &reply, QVector<int> *treeList);
    // Every channel row's number, ascending.
    QVector<int> channelRows() const;
    void updateModuleCheckState(QTreeWidgetItem *moduleRow);

    // Channel settings commands.
    void setChannelFunction(int measType, int channel);
    void setChannelRange(int measType, int channel, int rangeIndex);
    // The channel of a row widget that sent a signal; 0 when it has no row.
    int senderChannel(QObject *sender) const;
    // The partner row's channel when an edit of this channel is mirrored, else 0.
    int pairedPartner(int channel) const;
    // Sets the partner's combo of a paired edit to index, signals blocked.
    void mirrorIndex(int channel, int column, int index);
    void sendSetting(const QString &command);
    // Opens the row popup of a "..." button beside it, given the text of
    // sourceColumn (the function or the scaling function).
    void openRowPopup(QPushButton *button, int sourceColumn);
    void sendNumberSetting(const QString &text, const QString &command, int column, int channel);
    void updateGraphChannelLists();

    // Read-back of a channel's settings into its row and popups. Returns
    // false when "FUNC?" got no answer.
    bool refreshChannel(int channel);
    void loadChannelSettings(int measType, int channel);
    void applyChannelSettings(const ChannelSettings &settings);

    // Construction steps that need a connected instrument, before and after
    // the settings are read back; run once.
    void buildWindow();
    void finishWindow();
    void startInputReader();
    void startAcquisition();
    void stopThread(QThread *thread);

    // Runs work on the GUI thread and returns once it has been done there.
    void runOnGuiThread(const std::function<void()> &work);

    QVBoxLayout *m_mainLayout = nullptr;

    // Layout
    QWidget *m_topArea = nullptr;
    QHBoxLayout *m_topLayout = nullptr;
    QTabWidget *m_settingsTabs = nullptr;
    QScrollArea *m_instrumentScrollArea = nullptr;
    QWidget *m_instrumentPage = nullptr;
    QPushButton *m_setupButton = nullptr;
    QWidget *m_slotPanel = nullptr;
    std::array<QComboBox *, 3> m_slotCombos{};
    std::array<QWidget *, 3> m_slotDetailWidgets{};
    std::array<std::array<QRadioButton *, 2>, 3> m_slotModeRadios{};
    QScrollArea *m_dataLogScrollArea = nullptr;
    QWidget *m_dataLogPage = nullptr;
    QTabWidget *m_channelTabs = nullptr;
    GraphicSettingWidget *m_graphicSettingWidget = nullptr;
    QTreeWidget *m_channelTree = nullptr;
    // Module rows (always false: collapsed when built); membership tells a
    // module row from a channel row.
    QMap<QTreeWidgetItem *, bool> m_moduleExpanded;
    QMap<int, QTreeWidgetItem *> m_moduleRows;
    // Item widgets of columns 2 to 12 to their row's channel.
    QMap<QWidget *, int> m_rowWidgetChannels;
    // The "..." buttons of columns 6 and 12 to the popups they open.
    QMap<QWidget *, AdvancedSetting *> m_rowPopups;
    QWidget *m_bottomBar = nullptr;
    QHBoxLayout *m_bottomLayout = nullptr;
    ImageButton *m_startButton = nullptr;
    ImageButton *m_exportButton = nullptr;
    // No parent until a run places it in the bottom bar; deleted here if never placed.
    QLabel *m_runningLabel = nullptr;
    WindowLockManager *m_lockManager = nullptr;
    InputReaderThread *m_inputReader = nullptr;
    CommFunc *m_commFunc = nullptr;
    CustomMessageDialog *m_messageDialog = nullptr;
    LoadingView *m_busyView = nullptr;
    LoadingView *m_reconnectView = nullptr;
    ReadData *m_readData = nullptr;

    QThread *m_reconnectWorker = nullptr;
    bool m_built = false;
    // The acquisition thread was asked to start while its last run was ending.
    bool m_restartAcquisition = false;
    std::atomic<bool> m_closing{false};

    // Runs and their export.
    // Ending: unlocked during a run, fetching what the instrument still holds.
    enum class RunState { Idle, Starting, Running, Draining, Ending };
    void showRunningLook();
    void showIdleLook();
    void abandonStart(const QString &message);
    void showNoScanChannels();
    // INIT and the instrument's answer to it; false (the start abandoned,
    // nothing removed) when it refused.
    bool initiateScan();
    void takeCurveSeries(const QMap<int, QSharedPointer<CurveSeriesData>> &series);
    void stopElapsedTimer();
    void drainRun();
    void endRunAfterUnlock();
    void finishRun();
    void waitForSeriesRebuild();
    void buildExportDialog();
    void onExportFinished(CsvExportFromDBThread *thread, ExportResult result, const QStringList &files);
    void stopExportThread();

    RunState m_runState = RunState::Idle;
    // The instrument took INIT for a start that has not come on yet.
    bool m_scanInitiated = false;
    QElapsedTimer m_sinceInit;
    qint64 m_elapsedStopMs = -1; // a stop after elapsed time, from INIT; -1 none
    QString m_runDirName;
    QThread *m_rebuildWorker = nullptr;
    std::unique_ptr<QTimer> m_elapsedTimer; // made at the first start that needs it
    QTimer *m_unlockEndTimer = nullptr;     // bounds the fetch after an unlock
    CurveDataDB *m_curveStore = nullptr;
    CustomDialog *m_exportDialog = nullptr;
    CustomComboBox *m_separatorCombo = nullptr;
    QLabel *m_exportPathLabel = nullptr;
    QLineEdit *m_fileNameEdit = nullptr;
    CsvExportFromDBThread *m_exportThread = nullptr;

    // Data-logging page: how a run starts, the scan interval, when it stops
    // (mainwidgetdatalog.cpp).
private slots:
    void recvUsbSlot(bool isChecked);
    void recvStartSlot(bool isChecked);
    void recvAlarmComboSlot(int index);
    void recvIntervalSlot(bool isChecked);
    void recvIntervalPickerSlot(double value);
    void recvStopSlot(bool isChecked);
    void recvStopCountSlot(int count);

private:
    void buildDataLogContent();
    void connectDataLogChoices();
    void connectDataLogStopCount();
    // The one trigger source that the start and interval choices stand for.
    QString triggerSourceCommand() const;
    void sendTriggerSource();
    void showTriggerSource(const QString &source);
    void showStopCount(const QString &reply);
    void readScanInterval();

    QCheckBox *m_usbCheck = nullptr;
    QCheckBox *m_rowLimitCheck = nullptr;
    QSpinBox *m_rowLimitSpin = nullptr;
    QRadioButton *m_startImmediateRadio = nullptr;
    QRadioButton *m_startAtTimeRadio = nullptr;
    QRadioButton *m_startAlarmRadio = nullptr;
    QComboBox *m_alarmCombo = nullptr;
    QGroupBox *m_intervalGroup = nullptr;
    QRadioButton *m_intervalMinimumRadio = nullptr;
    QRadioButton *m_intervalCustomRadio = nullptr;
    TimePicker *m_intervalPicker = nullptr;
    QRadioButton *m_intervalExternalRadio = nullptr;
    QRadioButton *m_intervalManualRadio = nullptr;
    QRadioButton *m_stopImmediateRadio = nullptr;
    QRadioButton *m_stopElapsedRadio = nullptr;
    TimePicker *m_elapsedPicker = nullptr;
    QRadioButton *m_stopCountRadio = nullptr;
    QSpinBox *m_stopCountSpin = nullptr;
};

#endif // MAINWIDGET_H
