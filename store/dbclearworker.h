#pragma once

#include <QObject>
#include <QString>

class CurveDataDB;

// Deletes the store's day files on a thread of its own, once every connection of every
// thread to them has been closed.
class DBClearWorker : public QObject
{
    Q_OBJECT
public:
    DBClearWorker(CurveDataDB *store, const QString &dataDir);

    // How long doClear waits for other threads to close their connections (10 s).
    static void setCloseWaitMs(int ms);

signals:
    void clearFinished();

public slots:
    void doClear();

private:
    CurveDataDB *store;  // not owned
    QString dataDir;
};
