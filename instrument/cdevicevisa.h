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

    // How the last exchange failed, None when it did not: a silent instrument
    // times out, a gone one has lost the connection (until the next open).
    enum class Failure { None, Timeout, ConnectionLost, Other };
    Failure lastFailure() const;

    // Ends the exchange in progress within a moment and fails every later one
    // at once, so that no thread stays blocked on the instrument while the
    // program ends. Safe from any thread and from a signal handler; for good.
    void abortExchanges();

signals:
    void commandCompleted(const QString &command, const QString &response);
    void commandsCompleted(const QStringList &commands, const QVector<QString> &responses);
    void errorOccurred(const QString &errorMessage);
    // A whole reply line that no caller got: the late reply of a query that
    // had failed (command), or a line nobody asked for (command empty).
    // Emitted on the thread of the exchange that took it, under the lock.
    void replyDropped(const QString &command, const QString &reply);

private:
    // The reply line the instrument still owes: its query failed before the
    // line was in. No query is written while one is owed, so at most one is.
    struct OwedReply
    {
        bool active = false;
        QString command;      // the query it answers; empty for bytes nobody asked for
        QByteArray received;  // its part already in: the next bytes continue it
        bool discarding = false; // over the size cap: the rest is read and thrown away
    };

    // What one exchange may take: a reply that pauses for the timeout ends it,
    // and it never reads for longer or more than the caps.
    struct Limits
    {
        explicit Limits(int timeoutMs);
        int timeoutMs;
        QDeadlineTimer cap;
        qint64 bytesLeft;
    };

    void fail(const QString &message, Failure failure);
    void failRead(ViStatus status);
    QString statusText(ViSession session, ViStatus status, bool utf8) const;
    ViStatus readLine(QByteArray *line, Limits *limits, int firstWaitMs, bool keep);
    ViStatus writeAll(const QByteArray &data, int timeoutMs);
    ViStatus settleOwed(const QString &command, Limits *limits, QByteArray *answer, bool *answered);
    ViStatus readOwed(Limits *limits);
    void owe(const QString &command, const QByteArray &received, ViStatus status);
    void dropOwed();
    QString finishQuery(const QString &command, const QByteArray &line);
    void restoreTimeout(int timeoutMs);

    static CDeviceVisa *s_instance;

    ViSession m_defaultRM = 0;
    ViSession m_session = 0;
    QString m_lastError;
    Failure m_lastFailure = Failure::None;
    mutable QRecursiveMutex m_mutex;
    bool m_connected = false;

    OwedReply m_owed;
    std::atomic<bool> m_aborted{false};
};

#endif
