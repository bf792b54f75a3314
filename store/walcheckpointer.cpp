#include "store/walcheckpointer.h"

#include "store/trackedsqlquery.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

WalCheckpointer::WalCheckpointer(ConnectionSource source, int intervalMs)
    : m_source(std::move(source))
{
    m_thread.setObjectName(QStringLiteral("wal-checkpoint"));
    m_timer = new QTimer;
    m_timer->setInterval(intervalMs);
    m_timer->moveToThread(&m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [this] { checkpoint(); });
    connect(&m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    connect(&m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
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
}
