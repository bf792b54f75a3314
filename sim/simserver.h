#ifndef SIMSERVER_H
#define SIMSERVER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include "sim/simlistener.h"

#include <memory>

class QSocketNotifier;
class QTimer;
class SimInstrument;
class SimLog;

// Serves the simulated instrument on 127.0.0.1: one line per command, one
// reply line per line containing '?'. Lines beginning with "SIM:" control the
// simulator itself (faults, triggers); a connection that sends "SIM:CONTROL"
// is exempt from every fault.
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(SimInstrument *instrument, SimLog *log, QObject *parent = nullptr);
    ~SimServer() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_port; }
    // Runs a startup line as if a control connection had sent it; false when
    // it was refused or raised an instrument error.
    bool executeStartupLine(const QByteArray &line);

    // Longest line carried out; a longer one is dropped with an error.
    static constexpr int kMaxLineBytes = 1 << 20;

private:
    struct Client
    {
        int id = 0;
        int fd = -1;
        std::unique_ptr<QSocketNotifier> readNotifier;
        std::unique_ptr<QSocketNotifier> writeNotifier;
        QByteArray name;        // "c<id>", or "k<id>" once it is a control connection
        bool control = false;
        QByteArray input;
        bool skipping = false;  // dropping the rest of an overlong line
        QByteArray output;      // what the socket has not taken yet
        qint64 lastDueMs = 0;   // keeps delayed replies in order
        QByteArray drip;        // held back by the slow-drip fault, sent a piece per tick
        std::unique_ptr<QTimer> dripTimer;
    };
    using ClientPtr = std::shared_ptr<Client>;

    void onAccepted(qintptr descriptor);
    void onReadable(int id);
    void onWritable(int id);
    void closeClient(int id, const QByteArray &why);
    void flushOutput(const ClientPtr &client);
    void processLine(const ClientPtr &client, const QByteArray &line);
    bool handleSimCommand(const ClientPtr &client, const QByteArray &line, QByteArray *reply,
                          bool *accepted = nullptr);
    void takeInput(const ClientPtr &client, const char *data, int size);
    void dropLongLine(const ClientPtr &client);
    void sendReply(const ClientPtr &client, const QByteArray &reply);
    void writeLine(const ClientPtr &client, const QByteArray &line, bool drip = false);
    void dripNext(int id);
    void dropClients();
    void setRefusing(bool refuse);
    int clientCount() const;
    QString faultSummary() const;

    SimInstrument *m_instrument;
    SimLog *m_log;
    SimListener m_server;
    quint16 m_port = 0;
    int m_nextId = 1;
    QHash<int, ClientPtr> m_clients;
    QElapsedTimer m_clock;

    bool m_silent = false;
    bool m_empty = false;
    int m_delayMs = 0;
    bool m_refusing = false;
    int m_extraLines = 0;
    QByteArray m_extraText = "+0";
    int m_dripBytes = 0;  // bytes per piece
    int m_dripMs = 0;     // pause between pieces
    int m_dripReplies = 0; // replies still to drip, -1 until switched off
};

#endif // SIMSERVER_H
