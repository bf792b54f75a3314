#include "app/mainwidget.h"

#include "app/exitrequest.h"
#include "app/inputreaderthread.h"
#include "app/instrumentsync.h"
#include "display/widgets/custommessagedialog.h"
#include "display/widgets/imagebutton.h"
#include "display/widgets/loadingview.h"
#include "display/widgets/windowlockmanager.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"

#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QShowEvent>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <array>
#include <cstdio>

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kBusyViewMs = 2000;
constexpr int kThreadStopWarnMs = 2000;

struct SlotFacts
{
    bool present = false;
    int moduleType = 0;
    int lastChannelIndex = 0;
};

} // namespace

MainWidget::MainWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MainWidget"));
    initSingletons();
    connect(m_readData, &QThread::finished, this, [this] {
        if (m_restartAcquisition && !m_closing) {
            m_restartAcquisition = false;
            m_readData->start(QThread::InheritPriority);
        }
    });
    // Heard from the start, so that "exit" works in every state; before the
    // first connection it is the only line that acts.
    startInputReader();
    connectInstrument();
    setStyleSheet(QStringLiteral("font-family:'Microsoft YaHei',Arial;"));
    if (!instrumentConnected)
        return; // the reconnect view is up; the rest follows at the first reconnection
    buildWindow();
    // An "exit" heard while the window was built: nothing more is asked of the
    // instrument, the window goes with main() returning.
    if (exitRequested())
        return;
    syncFromInstrument();
    finishWindow();
    startAcquisition();
}

MainWidget::~MainWidget()
{
    m_closing = true;
    // Frees every thread blocked on the instrument, so each ends by itself
    // within moments; none is ever terminated.
    if (m_readData)
        m_readData->stop();
    visaDevice->abortExchanges();
    if (m_reconnectWorker) {
        // The worker hands its changes to this thread and waits for them, so
        // keep serving its requests until it has finished.
        while (!m_reconnectWorker->wait(20))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        delete m_reconnectWorker;
        m_reconnectWorker = nullptr;
    }
    waitForSeriesRebuild();
    stopExportThread();
    // The reader first: its "exit" hook reaches the acquisition thread.
    if (m_inputReader) {
        m_inputReader->stop();
        stopThread(m_inputReader);
        delete m_inputReader;
        m_inputReader = nullptr;
    }
    if (m_readData) {
        stopThread(m_readData);
        delete m_readData;
        m_readData = nullptr;
    }
    if (m_runningLabel && !m_runningLabel->parent())
        delete m_runningLabel;
    // The tree's widgets and popups belong to their Qt parents.
    m_moduleExpanded.clear();
    m_moduleRows.clear();
    m_rowWidgetChannels.clear();
    m_rowPopups.clear();
}

void MainWidget::stopThread(QThread *thread)
{
    if (thread->wait(kThreadStopWarnMs))
        return;
    qWarning() << "线程未能按时结束，继续等待:" << thread->metaObject()->className();
    thread->wait();
}

void MainWidget::initSingletons()
{
    m_commFunc = CommFunc::instance();
    m_messageDialog = CustomMessageDialog::instance(this);
    m_readData = ReadData::instance();
}

void MainWidget::buildWindow()
{
    m_built = true;
    buildUi();
    setWindowTitle(QStringLiteral("LGX6085E 控制软件"));
    setupLockManager();
    connectSignals();
}

void MainWidget::finishWindow()
{
    QTimer::singleShot(kBusyViewMs, this, [this] { m_busyView->stopLoading(); });
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(600, 400);
    hide();
}

void MainWidget::connectInstrument()
{
    // Runs on the GUI thread at construction and on the reconnect worker
    // later: the exchanges stay here, every state change goes to the GUI thread.
    CDeviceVisa *device = visaDevice;
    if (!device->open(instrumentResource)) {
        qWarning() << "仪器连接失败:" << instrumentResource << device->lastError();
        runOnGuiThread([this] { showReconnectView(); });
        return;
    }
    device->sendCommand(QStringLiteral("*CLS"), kTimeoutMs);
    const QString idn = device->sendCommand(QStringLiteral("*IDN?"), kTimeoutMs);
    runOnGuiThread([idn] { instrumentIdn = idn; });
    if (idn.isEmpty()) {
        qWarning() << "仪器无应答 (*IDN?):" << instrumentResource << device->lastError();
        runOnGuiThread([this] { showReconnectView(); });
        return;
    }
    instrumentConnected = true;

    SlotTable<SlotFacts> found;
    runOnGuiThread([&found] {
        for (int slot = 1; slot <= SLOT_COUNT; ++slot)
            found[slot] = SlotFacts{slotPresent[slot], slotModuleType[slot], slotLastChannelIndex[slot]};
    });
    for (int slot = 1; slot <= SLOT_COUNT && !m_closing; ++slot) {
        const QString reply = device->sendCommand(QStringLiteral("SYST:CTYP? %1").arg(slot), kTimeoutMs);
        // A failed or empty answer (a passing fault) says nothing new of the slot.
        if (!reply.contains(QLatin1Char(','))) {
            qWarning() << "槽位模块查询无有效应答，保留已知内容:" << slot << reply;
            continue;
        }
        SlotFacts &facts = found[slot];
        const QString model = reply.section(QLatin1Char(','), 1, 1);
        if (model.size() <= 1) {
            facts = SlotFacts(); // the instrument says: no module
            continue;
        }
        facts.present = true;
        facts.moduleType = CommFunc::moduleTypeFromModel(model);
        facts.lastChannelIndex = CommFunc::lastChannelIndex(facts.moduleType);
        if (facts.lastChannelIndex >= 0) {
            QStringList queries;
            const int first = slot * 100 + 1;
            for (int channel = first; channel <= first + facts.lastChannelIndex; ++channel)
                queries << QStringLiteral("FUNC? (@%1)").arg(channel);
            device->sendCommands(queries, kTimeoutMs);
        }
    }
    // What this connection learnt: a module taken out since the last one no
    // longer offers its channels.
    runOnGuiThread([found] {
        for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
            slotPresent[slot] = found[slot].present;
            slotModuleType[slot] = found[slot].moduleType;
            slotLastChannelIndex[slot] = found[slot].lastChannelIndex;
        }
    });
}

void MainWidget::buildUi()
{
    // Window flags set later would re-create the window and re-style every
    // row widget; set now they cost nothing.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_busyView = new LoadingView(LoadingView::SpinnerMode, this);
    m_busyView->showLoading();
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    // The top area joins the window before it is filled: its thousands of
    // row widgets are then styled once, not again when moved into the window.
    m_topArea = new QWidget;
    m_mainLayout->addWidget(m_topArea);
    buildTopArea();
    buildBottomBar();
    m_mainLayout->addWidget(m_bottomBar);
}

void MainWidget::setupLockManager()
{
    m_lockManager = new WindowLockManager(this);
    m_lockManager->registerWindow(m_dataLogPage);
    m_lockManager->registerWindow(m_channelTree);
    m_lockManager->registerWindow(m_instrumentPage);
}

void MainWidget::connectSignals()
{
    // The page widgets are wired first, in the order they are laid out.
    connect(m_channelTree, &QTreeWidget::itemChanged, this, &MainWidget::onItemChanged);
    connect(m_startButton, &QAbstractButton::clicked, this, &MainWidget::recvStartButtonSlot);
    connect(m_exportButton, &QAbstractButton::clicked, this, &MainWidget::recvExportButtonSlot);
    connect(m_lockManager, &WindowLockManager::unlocked, this, &MainWidget::recvLockScreenSlot);
    connectDataLogChoices();
    connect(m_readData, &ReadData::sigStopScan, this, &MainWidget::recvStopScan);
    connect(m_readData, &ReadData::sigUseInst, this, &MainWidget::recvUseInstSlot);
    connectDataLogStopCount();
}

void MainWidget::syncFromInstrument()
{
    // Reads every setting back at each connection: scan list, logging
    // settings, instrument clock, stored states, then the scanned channels.
    // Runs on the reconnect worker too, so widget changes go through runOnGuiThread.
    syncScanList();
    readLoggingSettings();
    syncInstrumentClock();
    queryStoredStates();
    runOnGuiThread([this] { collectScanChannels(); });
}

void MainWidget::showReconnectView()
{
    if (!m_reconnectView) {
        m_reconnectView = new LoadingView(LoadingView::ResumePromptMode, this);
        connect(m_reconnectView, &LoadingView::confirmRequested, this, &MainWidget::recvLoadBtnSlot);
    }
    if (m_busyView && m_busyView->isVisible())
        m_busyView->stopLoading();
    if (m_reconnectView->isVisible())
        m_reconnectView->stopLoading();
    m_reconnectView->showLoading();
}

void MainWidget::recvUseInstSlot()
{
    // The run flag, the Start button and the lock stay as they are.
    qWarning() << "仪器通信中断";
    instrumentConnected = false;
    showReconnectView();
}

void MainWidget::recvLoadBtnSlot()
{
    if (m_closing)
        return;
    if (m_reconnectWorker) {
        if (m_reconnectWorker->isRunning())
            return;
        delete m_reconnectWorker;
    }
    m_reconnectWorker = QThread::create([this] {
        connectInstrument();
        if (!instrumentConnected || m_closing)
            return;
        runOnGuiThread([this] {
            if (m_built || m_closing)
                return;
            buildWindow();
            finishWindow();
            show();
        });
        syncFromInstrument();
        QMetaObject::invokeMethod(this, "stopLoadingView", Qt::QueuedConnection);
    });
    m_reconnectWorker->start();
}

void MainWidget::stopLoadingView()
{
    if (m_reconnectView)
        m_reconnectView->stopLoading();
    startAcquisition();
}

void MainWidget::startInputReader()
{
    m_inputReader = new InputReaderThread(this);
    connect(m_inputReader, &InputReaderThread::newInputReceived, this, &MainWidget::handleInput);
    // On the reader's own thread: the GUI thread may be waiting on a silent
    // instrument, and "exit" must free it before the queued line can act.
    ReadData *readData = m_readData;
    connect(m_inputReader, &InputReaderThread::newInputReceived, this, [readData](const QString &line) {
        if (line != QLatin1String("exit"))
            return;
        readData->stop();
        visaDevice->abortExchanges();
    }, Qt::DirectConnection);
    m_inputReader->start(QThread::InheritPriority);
}

void MainWidget::startAcquisition()
{
    if (m_closing)
        return;
    // After a loss the thread runs on for about a second; start it again once that run has ended.
    if (m_readData->isRunning()) {
        m_restartAcquisition = true;
        return;
    }
    m_readData->start(QThread::InheritPriority);
}

void MainWidget::runOnGuiThread(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void MainWidget::showEvent(QShowEvent *)
{
    // The parent embeds the window by this id; it hears it on every show.
    const QByteArray line = QStringLiteral("WID:%1;COLOR:%2\n")
                                .arg(quint64(winId()), 0, 10)
                                .arg(QColor(43, 43, 43).name())
                                .toUtf8();
    // A parent that has gone away must not stop us; failed writes are dropped.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void MainWidget::handleInput(QString input)
{
    if (input.isEmpty())
        return;
    const bool exit = input == QLatin1String("exit");
    // Until the window is built only "exit" acts; other lines are dropped.
    if (!m_built && !exit)
        return;
    replyToParent(input);
    if (exit) {
        qDebug() << "child app received exit cmd!";
        requestExit();
    }
}

void MainWidget::replyToParent(QString message)
{
    QTextStream out(stdout);
    out << "receive msg: " << message << "\n";
    out.flush();
}
