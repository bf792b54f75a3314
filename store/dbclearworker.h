#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class CurveDataDB;

// Deletes the store's day files on a thread of its own, once every connection of every
// thread to them has been closed.
class DBClearWorker : public QObject
{
    Q_OBJECT
public:
    // cancelled: set by the store when it goes away; the worker then stops waiting
    // for other threads' connections and deletes only the files nobody holds.
    DBClearWorker(CurveDataDB *store, const QString &dataDir, std::shared_ptr<std::atomic<bool>> cancelled);

    // How long doClear waits for other threads to close their connections (10 s).
    static void setCloseWaitMs(int ms);

signals:
    void clearFinished();

public slots:
    void doClear();

private:
    bool isCancelled() const;

    CurveDataDB *store;  // not owned
    QString dataDir;
    std::shared_ptr<std::atomic<bool>> cancelled;
};
