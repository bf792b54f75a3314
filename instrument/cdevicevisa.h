#ifndef CDEVICEVISA_H
#define CDEVICEVISA_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include "visa/visa.h"

#include <atomic>

// The one VISA session to the instrument. Every exchange (write a command and,
// for a query, read its reply) runs under m_mutex, so threads sharing the
// session never get each other's replies.
class CDeviceVisa : public QObject
{
    Q_OBJECT

public:
    // Public so tests can run sessions of their own beside the program's one.
    explicit CDeviceVisa(QObject *parent = nullptr);
    ~CDeviceVisa() override;

    static CDeviceVisa *instance();

    bool open(const QString &resource);
    void close();
    bool isConnected() const;

    // Returns the trimmed reply of a query (a command containing '?'); empty for
    // other commands and on every failure (lastError() tells which).
    QString sendCommand(const QString &command, int timeoutMs);
    QVector<QString> sendCommands(const QStringList &commands, int timeoutMs);

    QString lastError() const;

    // Ends the exchange in progress within a moment and fails every later one
    // at once, so that no thread stays blocked on the instrument while the
    // program ends. Safe from any thread and from a signal handler; for good.
    void abortExchanges();

signals:
    void commandCompleted(const QString &command, const QString &response);
    void commandsCompleted(const QStringList &commands, const QVector<QString> &responses);
    void errorOccurred(const QString &errorMessage);

private:
    // A reply that an earlier exchange gave up on and that may still arrive.
    struct OwedReply
    {
        bool active = false;
        QString command;        // the query it answers; empty for bytes nobody asked for
        QByteArray received;    // its part already in: the next bytes continue it
        QDeadlineTimer window;  // with nothing in yet: how long it may still come whole
    };

    void fail(const QString &message);
    QString statusText(ViSession session, ViStatus status, bool utf8) const;
    ViStatus readLine(QByteArray *line, int firstWaitMs, int idleMs);
    ViStatus writeAll(const QByteArray &data, int timeoutMs);
    bool takeLateLine(int timeoutMs, QByteArray *line, QString *answers);
    ViStatus readOwnReply(const QString &command, int timeoutMs, QByteArray *reply);
    QString finishQuery(const QString &command, const QByteArray &line, ViStatus status, int timeoutMs);
    void dropLate(const QString &answers, const QByteArray &line);
    void restoreTimeout(int timeoutMs);

    static CDeviceVisa *s_instance;

    ViSession m_defaultRM = 0;
    ViSession m_session = 0;
    QString m_lastError;
    mutable QRecursiveMutex m_mutex;
    bool m_connected = false;

    OwedReply m_owed;
    std::atomic<bool> m_aborted{false};
};

#endif
