/*
 * Clears the store in three steps. clearDatabase first forgets the open file, the curve names and
 * the catalogues under the store lock. One second later a timer calls startClearThread, which runs
 * a DBClearWorker on a QThread of its own. The worker's clearFinished reaches onClearFinished,
 * which reopens today's file and emits sigClearFinished. The clearing flag is set first and reset
 * last, so a second request made while one is running does nothing.
 */
#include "store/curvedatadb.h"

#include "store/dbclearworker.h"

#include <QThread>
#include <QTimer>

// ---- clearing -------------------------------------------------------------------

void CurveDataDB::clearDatabase()
{
    commitPassBeforeOtherWork();
    {
        StoreLocker lock(this);
        if (clearing.load() || clearThread)
            return;
        clearing.store(true);
        m_warnedDuringClear = false;
        closeAllConnections();
        currentDbPath.clear();
        currentDate.clear();
        curveNames.clear();
        catalogs.clear();
    }
    QTimer::singleShot(1000, this, &CurveDataDB::startClearThread);
}

void CurveDataDB::startClearThread()
{
    StoreLocker lock(this);
    if (!clearing.load())
        return;
    m_clearCancelled = std::make_shared<std::atomic<bool>>(false);
    auto *worker = new DBClearWorker(this, dataDir, m_clearCancelled);
    clearThread = new QThread(this);
    worker->moveToThread(clearThread);
    connect(clearThread, &QThread::started, worker, &DBClearWorker::doClear);
    connect(worker, &DBClearWorker::clearFinished, this, &CurveDataDB::onClearFinished);
    connect(worker, &DBClearWorker::clearFinished, clearThread, &QThread::quit);
    // The worker and the thread delete themselves once the thread has finished, so onClearFinished
    // only drops the clearThread pointer.
    connect(clearThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(clearThread, &QThread::finished, clearThread, &QObject::deleteLater);
    clearThread->start();
}

void CurveDataDB::onClearFinished()
{
    StoreLocker lock(this);
    clearing.store(false);
    clearThread = nullptr;
    dropPending(QStringLiteral("清理数据库时仍在等待写入"));
    curveNames.clear();
    catalogs.clear();
    switchToTodayDatabase();
    emit sigClearFinished();
}
