#ifndef READDATA_H
#define READDATA_H

#include "instrument/measurementdata.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// The acquisition thread: polls the instrument about once a second, fetches
// the readings of a running scan, notices the end of the scan and the loss
// of the instrument.
class ReadData : public QThread
{
    Q_OBJECT

public:
    // Waits and counts of the poll loop. The defaults are what the program
    // uses; tests shorten them so that the loss rules run in seconds.
    struct Timing
    {
        int startDelayMs = 1000;        // before the first pass
        int passDelayMs = 1000;         // at the end of every pass
        int fetchRetries = 6;           // further "R?" when a fetch gave nothing
        int fetchRetryDelayMs = 100;
        int afterFetchDelayMs = 50;
        int afterConditionDelayMs = 50;
        int eventRetries = 6;           // further "STAT:OPER:EVEN?" after an empty answer
        int eventRetryDelayMs = 3000;
        int queryTimeoutMs = 5000;
    };

    static ReadData *instance();
    ~ReadData() override;

    // Ends the loop; wakes any wait, so it takes effect at the next check. A
    // stop made after QThread::start but before the loop began holds too.
    void stop();

    // For tests only; call while the thread is not running.
    void setTiming(const Timing &timing);

    // A "R?" reply: the valid records, in the order of the reply.
    static QList<MeasurementData> parseReadings(const QString &reply);
    // One reading of nine fields.
    static MeasurementData parseMeasurement(const QStringList &fields);
    // How many readings of nine fields a "R?" reply holds, without parsing them.
    static int countReadings(const QString &reply);

signals:
    void sigStopScan();
    void sigUseInst();
    void sigSendMeasure(QList<MeasurementData> measurements);

protected:
    void run() override;

private:
    ReadData();
    Q_DISABLE_COPY(ReadData)

    // Sleeps ms unless stopped meanwhile; false once the loop must end.
    bool pause(int ms);
    bool beginRun();
    void poll();
    QString query(const QString &command) const;
    // A reply the session could not hand to its query: the readings in it are lost.
    static void reportDroppedReply(const QString &command, const QString &reply);
    QList<MeasurementData> fetch(int count);
    void loseInstrument();

    static MeasurementData parseFields(const QStringRef *fields, int count);

    static ReadData *s_instance;

    Timing m_timing;
    std::atomic<bool> m_running{false};
    // Guarded by m_waitMutex: a stop() that came while the thread was
    // starting, before run() took over; and whether run() is under way.
    bool m_stopBeforeRun = false;
    bool m_inRun = false;
    QMutex m_waitMutex;
    QWaitCondition m_wake;
};

#endif // READDATA_H
