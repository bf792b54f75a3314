#pragma once

#include <QMutex>
#include <QThread>

// Reads the parent's command lines from standard input. It waits for input
// with a short timeout instead of blocking in a read, so stop() ends it at once.
class InputReaderThread : public QThread
{
    Q_OBJECT

public:
    explicit InputReaderThread(QObject *parent = nullptr);

    void stop();

signals:
    void newInputReceived(QString data);

protected:
    void run() override;

private:
    bool stopRequested();
    void emitLines(QByteArray &pending, bool atEnd);

    QMutex m_mutex;
    bool m_stopRequested = false;
};
