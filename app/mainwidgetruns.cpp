// MainWidget: logging runs — the start, the start exchange and the four endings.

#include "app/mainwidget.h"

#include "app/rundatadirectory.h"
#include "app/scanlisttext.h"
#include "app/seriesrebuild.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/custommessagedialog.h"
#include "display/widgets/imagebutton.h"
#include "display/widgets/loadingview.h"
#include "display/widgets/timepicker.h"
#include "display/widgets/windowlockmanager.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "store/curvedatadb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <climits>
#include <cmath>

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kMessageMs = 3000;
// After an unlock the acquisition fetches what the instrument still holds within a
// pass or two; an instrument that never reports its scan finished must not keep the
// run going longer than this.
constexpr int kUnlockFetchMs = 5000;

QString send(const QString &command)
{
    return visaDevice->sendCommand(command, kTimeoutMs);
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy MM dd hh mm ss"));
}

} // namespace

void MainWidget::showRunningLook()
{
    if (m_startButton) {
        m_startButton->setIcon(QIcon(QStringLiteral(":/image/stop.png")));
        m_startButton->setText(tr("停止"));
    }
    if (m_exportButton)
        m_exportButton->setEnabled(false);
    if (m_runningLabel) {
        if (m_bottomLayout && m_bottomLayout->indexOf(m_runningLabel) < 0)
            m_bottomLayout->insertWidget(1, m_runningLabel);
        m_runningLabel->show();
    }
}

void MainWidget::showIdleLook()
{
    if (m_startButton) {
        m_startButton->setIcon(QIcon(QStringLiteral(":/image/start.png")));
        m_startButton->setText(tr("开始"));
    }
    if (m_exportButton)
        m_exportButton->setEnabled(true);
    if (m_runningLabel)
        m_runningLabel->hide();
}

void MainWidget::abandonStart(const QString &message)
{
    // A scan the instrument took for this start must not run on unseen.
    if (m_scanInitiated) {
        send(QStringLiteral("ABOR"));
        m_scanInitiated = false;
    }
    m_messageDialog->showMessage(message, CustomMessageDialog::MessageError, kMessageMs);
    showIdleLook();
    if (m_busyView)
        m_busyView->stopLoading();
    m_runState = RunState::Idle;
}

void MainWidget::showNoScanChannels()
{
    m_messageDialog->showMessage(tr("未选择扫描通道"), CustomMessageDialog::MessageInfo, kMessageMs);
}

void MainWidget::recvStartButtonSlot()
{
    // An unlocked run is ending already: nothing more to stop.
    if (m_runState == RunState::Ending)
        return;
    if (acquisitionRunning) {
        drainRun();
        return;
    }
    if (m_runState == RunState::Starting)
        return;
    if (scanChannelUnits.isEmpty()) {
        showNoScanChannels();
        return;
    }
    m_runState = RunState::Starting;
    showRunningLook();
    if (!m_busyView)
        m_busyView = new LoadingView(LoadingView::SpinnerMode, this);
    m_busyView->showLoading();

    // Nothing of the last run is removed before the instrument has taken the new one.
    if (send(QStringLiteral("*IDN?")).isEmpty()) {
        qWarning() << "启动前仪器无应答 (*IDN?)";
        abandonStart(tr("机器已断开"));
        return;
    }
    // A restarted instrument holds no scan list, whatever the tree still shows.
    const QString scanAnswer = send(QStringLiteral("ROUT:SCAN?"));
    const ScanListText::Reply scanList = ScanListText::parse(scanAnswer);
    if (scanList.status == ScanListText::Reply::Empty) {
        qWarning() << "仪器的扫描列表为空，不开始记录";
        QVector<int> treeList;
        showScanList(scanList, &treeList);
        showIdleLook();
        m_busyView->stopLoading();
        m_runState = RunState::Idle;
        showNoScanChannels();
        return;
    }
    if (scanList.status == ScanListText::Reply::Failed) {
        // Not known to be empty: the instrument's answer to INIT decides.
        qWarning() << "启动前扫描列表读取失败:" << scanAnswer << visaDevice->lastError();
    }
    m_runDirName = dataDirectoryName(instrumentIdn);
    const QString path = dataDirectoryPath(m_runDirName);
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        qWarning() << "无法创建数据目录:" << path;
        abandonStart(tr("数据目录不可用: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!initiateScan())
        return;
    if (!clearDataDirectory())
        qWarning() << "数据目录未能完全清除:" << path;
    if (m_curveStore) {
        m_curveStore->clearDatabase();
        return; // continues at sigClearFinished
    }
    m_curveStore = CurveDataDB::instance(m_runDirName);
    if (!m_curveStore) {
        abandonStart(tr("数据目录不可用: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    connect(m_curveStore, &CurveDataDB::sigClearFinished, this, &MainWidget::recvDataClearFinished);
    recvDataClearFinished();
}

bool MainWidget::initiateScan()
{
    send(QStringLiteral("MMEM:LOG:ENAB?"));
    // Taken before the instrument starts, so no reading of the run is older.
    const QString startTime = nowText();
    // Errors left by earlier commands would be read as the answer to INIT.
    send(QStringLiteral("*CLS"));
    send(QStringLiteral("INIT"));
    const QString error = send(QStringLiteral("SYST:ERR?"));
    if (error.isEmpty()) {
        qWarning() << "INIT 后错误查询无应答:" << visaDevice->lastError();
        m_scanInitiated = true; // it may have started
        abandonStart(tr("机器已断开"));
        return false;
    }
    bool numeric = false;
    const int code = error.section(QLatin1Char(','), 0, 0).trimmed().toInt(&numeric);
    if (!numeric || code != 0) {
        qWarning() << "仪器拒绝开始扫描:" << error;
        abandonStart(error);
        return false;
    }
    m_scanInitiated = true;
    scanStartTime = startTime;
    // The elapsed time counts from here; its timer starts with the run.
    m_sinceInit.start();
    m_elapsedStopMs = -1;
    if (m_stopElapsedRadio && m_elapsedPicker && m_stopElapsedRadio->isChecked())
        m_elapsedStopMs = qint64(qBound(0.0, std::trunc(m_elapsedPicker->value() * 1000.0), double(INT_MAX)));
    return true;
}

void MainWidget::recvDataClearFinished()
{
    // Only a start waits for the store's clear.
    if (m_runState != RunState::Starting || m_closing)
        return;
    // The graph windows let go of the old series' curves before the series go.
    if (m_graphicSettingWidget)
        m_graphicSettingWidget->updateChannelLists();
    if (m_rebuildWorker) {
        m_rebuildWorker->wait();
        delete m_rebuildWorker;
    }
    const QMap<int, QString> units = scanChannelUnits;
    const QString storeName = m_runDirName;
    m_rebuildWorker = QThread::create([this, units, storeName] {
        seriesRebuildWorker(units, storeName, [this](const CurveSeriesMap &series) {
            QMetaObject::invokeMethod(
                this, [this, series] { takeCurveSeries(series); }, Qt::QueuedConnection);
            QMetaObject::invokeMethod(this, "scanFunc", Qt::QueuedConnection);
        });
    });
    m_rebuildWorker->start();
}

void MainWidget::takeCurveSeries(const CurveSeriesMap &series)
{
    // The previous run's series are released here, on the GUI thread.
    channelCurveSeries = series;
    QStringList refused;
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (it.value()->curveId() == -1)
            refused << QStringLiteral("%1(%2)").arg(it.key()).arg(scanChannelUnits.value(it.key()));
    }
    if (!refused.isEmpty()) {
        qWarning() << "曲线注册失败，这些通道的读数不会保存:" << refused;
        m_messageDialog->showMessage(tr("曲线注册失败: %1").arg(refused.join(QStringLiteral(", "))),
                                     CustomMessageDialog::MessageError, kMessageMs);
    }
}

void MainWidget::scanFunc()
{
    if (m_runState != RunState::Starting || m_closing)
        return;
    if (send(QStringLiteral("*IDN?")).isEmpty()) {
        abandonStart(tr("机器已断开"));
        return;
    }
    for (const char *format : {"FORM:READ:ALAR ON", "FORM:READ:CHAN ON", "FORM:READ:TIME ON",
                               "FORM:READ:TIME:TYPE ABS", "FORM:READ:UNIT ON"})
        send(QLatin1String(format));
    send(QStringLiteral("SYST:ERR?"));
    const QString scanList = send(QStringLiteral("ROUT:SCAN?"));
    if (scanList.count(QLatin1Char(',')) + 1 != scanChannelUnits.size()) {
        for (auto it = scanChannelUnits.begin(); it != scanChannelUnits.end();)
            it = it.value().isEmpty() ? scanChannelUnits.erase(it) : std::next(it);
    }
    send(QStringLiteral("SYST:TIME:SCAN?"));
    send(QStringLiteral("SYST:TIME:SCAN?"));
    if (m_elapsedStopMs >= 0) {
        if (!m_elapsedTimer) {
            m_elapsedTimer = std::make_unique<QTimer>();
            // A coarse timer may end a short run up to 5 % early.
            m_elapsedTimer->setTimerType(Qt::PreciseTimer);
            connect(m_elapsedTimer.get(), &QTimer::timeout, this, &MainWidget::recvElapsedTimeSlot);
        }
        // Counted from INIT, however long the store's clear took.
        m_elapsedTimer->setInterval(int(qMax<qint64>(0, m_elapsedStopMs - m_sinceInit.elapsed())));
        m_elapsedTimer->start();
    }
    m_scanInitiated = false;
    acquisitionRunning = true;
    m_runState = RunState::Running;
    if (m_lockManager) {
        m_lockManager->setLockEnabled(true);
        m_lockManager->lockNow();
    }
    m_busyView->stopLoading();
}

void MainWidget::stopElapsedTimer()
{
    if (m_elapsedTimer)
        m_elapsedTimer->stop();
}

void MainWidget::drainRun()
{
    // The flag stays set: the acquisition thread fetches what the instrument
    // still holds and ends the run when it reports the scan finished.
    stopElapsedTimer();
    send(QStringLiteral("ABOR"));
    scanStopTime = nowText();
    showIdleLook();
    m_runState = RunState::Draining;
}

void MainWidget::recvStopScan()
{
    // A new run has set the flag again, or one is being started, or the run has
    // ended already.
    if (acquisitionRunning || m_runState == RunState::Starting || m_runState == RunState::Idle)
        return;
    finishRun();
}

void MainWidget::finishRun()
{
    if (m_unlockEndTimer)
        m_unlockEndTimer->stop();
    stopElapsedTimer();
    scanStopTime = nowText();
    showIdleLook();
    m_runState = RunState::Idle;
}

void MainWidget::recvElapsedTimeSlot()
{
    if (m_runState != RunState::Running) {
        stopElapsedTimer();
        return;
    }
    drainRun();
}

void MainWidget::recvLockScreenSlot()
{
    switch (m_runState) {
    case RunState::Starting:
    case RunState::Ending:
        return;
    case RunState::Running:
    case RunState::Draining:
        endRunAfterUnlock();
        return;
    case RunState::Idle:
        acquisitionRunning = false;
        send(QStringLiteral("ABOR"));
        finishRun();
        return;
    }
}

void MainWidget::endRunAfterUnlock()
{
    // The flag stays set for a while: the acquisition thread fetches what the
    // instrument still holds, and the run ends when the instrument reports its scan
    // finished, or at the bound whatever it reports.
    stopElapsedTimer();
    send(QStringLiteral("ABOR"));
    m_runState = RunState::Ending;
    if (!m_unlockEndTimer) {
        m_unlockEndTimer = new QTimer(this);
        m_unlockEndTimer->setSingleShot(true);
        connect(m_unlockEndTimer, &QTimer::timeout, this, [this] {
            if (m_runState != RunState::Ending)
                return;
            // A cleared flag: the end of the scan was seen and its signal is on its way.
            if (acquisitionRunning.exchange(false))
                qWarning() << "解锁后仪器未报告扫描结束，运行已结束";
            finishRun();
        });
    }
    m_unlockEndTimer->start(kUnlockFetchMs);
}

void MainWidget::waitForSeriesRebuild()
{
    if (!m_rebuildWorker)
        return;
    while (!m_rebuildWorker->wait(20))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    delete m_rebuildWorker;
    m_rebuildWorker = nullptr;
}
