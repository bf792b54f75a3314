#ifndef SIMSIGNALWATCHER_H
#define SIMSIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the Qt signal terminateRequested (self-pipe).
class SimSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SimSignalWatcher(QObject *parent = nullptr);
    ~SimSignalWatcher() override;
    bool isValid() const { return m_notifier != nullptr; }

signals:
    void terminateRequested();

private:
    static void handle(int signal);
    static int s_fds[2];
    QSocketNotifier *m_notifier = nullptr;
};

#endif // SIMSIGNALWATCHER_H
