#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

// Moves the WAL checkpoints of the current day file off the writing thread. The writer
// commits without checkpointing (each scan touches hundreds of shard tables, so the
// automatic checkpoint would copy and sync megabytes inside a scan); this thread copies
// the WAL into the database once a second with a passive checkpoint, beside the writer.
class WalCheckpointer : public QObject
{
    Q_OBJECT
public:
    using ConnectionSource = std::function<QSharedPointer<class QSqlDatabase>(const QString &path)>;

    explicit WalCheckpointer(ConnectionSource source, int intervalMs = 1000);
    ~WalCheckpointer() override;

    // The file to checkpoint; empty stops checkpointing (and lets its connection go).
    void setPath(const QString &path);

private:
    void checkpoint();

    ConnectionSource m_source;
    QThread m_thread;
    QTimer *m_timer = nullptr;  // lives in m_thread
    QMutex m_mutex;
    QString m_path;
};
