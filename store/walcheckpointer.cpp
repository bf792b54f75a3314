/*
 * Runs WAL checkpoints on a thread of their own. requestCheckpoint queues one call onto a context
 * object that lives in that thread, and an atomic flag merges the requests that arrive before that
 * call runs. The path, read under m_mutex, picks the file, and the connection comes from the
 * supplied source on the checkpoint thread.
 */
#include "store/walcheckpointer.h"

#include "store/trackedsqlquery.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

WalCheckpointer::WalCheckpointer(ConnectionSource source)
    : m_source(std::move(source))
{
    m_thread.setObjectName(QStringLiteral("wal-checkpoint"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

WalCheckpointer::~WalCheckpointer()
{
    m_thread.quit();
    m_thread.wait();  // its pooled connection is closed as the thread ends
}

void WalCheckpointer::setPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
}

void WalCheckpointer::requestCheckpoint()
{
    if (m_requested.exchange(true))
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Cleared before the checkpoint starts, so a request made during it queues another run
            // instead of being lost.
            m_requested.store(false);
            checkpoint();
        },
        Qt::QueuedConnection);
}

void WalCheckpointer::checkpoint()
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        path = m_path;
    }
    if (path.isEmpty())
        return;
    const auto db = m_source(path);
    if (!db || !db->isOpen())
        return;
    TrackedSqlQuery q(*db);
    if (!q.query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        qWarning() << "后台检查点失败:" << path << q.query.lastError().text();
    m_count.fetch_add(1);
}
