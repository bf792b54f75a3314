#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Moves the WAL checkpoints of the current day file off the writing thread. The writer
// commits without checkpointing (each scan touches hundreds of shard tables, so the
// automatic checkpoint would copy and sync megabytes inside a scan) and asks this
// thread for a passive checkpoint after each commit. Run right after the commit, the
// copy and its sync fall in the pause before the next scan: a checkpoint on a timer of
// its own drifts against the scans and, every so often, for minutes on end, syncs the
// file while the writer's commit waits for the disk.
class WalCheckpointer : public QObject
{
    Q_OBJECT
public:
    using ConnectionSource = std::function<QSharedPointer<class QSqlDatabase>(const QString &path)>;

    explicit WalCheckpointer(ConnectionSource source);
    ~WalCheckpointer() override;

    // The file to checkpoint; empty stops checkpointing (and lets its connection go).
    void setPath(const QString &path);
    // One checkpoint soon, on the checkpoint thread; requests made while one is waiting
    // to run are served by it. Any thread.
    void requestCheckpoint();
    // Checkpoints run so far (for tests).
    int checkpointCount() const { return m_count.load(); }

private:
    void checkpoint();

    ConnectionSource m_source;
    QThread m_thread;
    QObject *m_context = nullptr;  // lives in m_thread
    QMutex m_mutex;
    QString m_path;
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_count{0};
};
