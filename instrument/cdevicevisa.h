#ifndef CDEVICEVISA_H
#define CDEVICEVISA_H

#include <QDeadlineTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include "visa/visa.h"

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

signals:
    void commandCompleted(const QString &command, const QString &response);
    void commandsCompleted(const QStringList &commands, const QVector<QString> &responses);
    void errorOccurred(const QString &errorMessage);

private:
    void fail(const QString &message);
    QString statusText(ViSession session, ViStatus status, bool utf8) const;
    bool readReply(QString *reply, ViStatus *status);
    void dropStaleReply(int timeoutMs);
    void markReplyOwed(int timeoutMs);

    static CDeviceVisa *s_instance;

    ViSession m_defaultRM = 0;
    ViSession m_session = 0;
    QString m_lastError;
    mutable QRecursiveMutex m_mutex;
    bool m_connected = false;

    // After a failed exchange the instrument may still send (the rest of) its
    // reply; it is dropped before the next command so it never answers a later query.
    bool m_replyOwed = false;
    QDeadlineTimer m_staleDeadline;
};

#endif
