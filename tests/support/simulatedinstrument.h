#pragma once

#include "sim/simreadingmodel.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QTcpSocket;

// The simulated instrument (build/sim/instrument-sim) as a child process on a
// free loopback port, for tests that talk to it through the VISA layer or
// drive it directly. A second, fault-exempt connection sends control
// commands ("SIM:...") and SCPI queries on the test's behalf.
class SimulatedInstrument : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString idn = QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0");
        QString modules = QStringLiteral("1:8"); // --slots: slot:module pairs
        int slotCount = 15;                       // 15 or 9
        QString logFile;                          // empty: sim.log in a private temporary directory
        quint32 seed = 1;
        double channelTimeMs = 20.0;              // per channel measurement
        QStringList startupLines;                 // run before it listens (--exec)
        QStringList extraArguments;
    };

    explicit SimulatedInstrument(QObject *parent = nullptr);
    explicit SimulatedInstrument(const Options &options, QObject *parent = nullptr);
    ~SimulatedInstrument() override; // SIGTERM, then waits

    // Starts the simulator and reads "LISTENING <port>". False with errorString() on failure.
    bool start(int timeoutMs = 10000);
    // SIGTERM; true when it ended with exit code 0.
    bool stop(int timeoutMs = 5000);
    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }
    QString errorString() const { return m_error; }
    const Options &options() const { return m_options; }

    quint16 port() const { return m_port; }
    QString resource() const; // "TCPIP0::127.0.0.1::<port>::SOCKET"
    QString logFilePath() const { return m_logPath; }

    // One line on the control connection. A line with '?' returns its reply
    // (empty on timeout); any other line returns once the simulator has
    // carried it out.
    QString control(const QString &line, int timeoutMs = 5000);
    // Makes a query header ("FUNC?", "ROUT:SCAN?", "*IDN?") answer `text` on
    // client connections instead of being carried out, the next `times` times
    // (-1: until cleared). An empty text is an empty reply line.
    bool overrideReply(const QString &query, const QString &text, int times = -1);
    // The same, but no reply line at all.
    bool withholdReply(const QString &query, int times = -1);
    // One header's override, or all of them when empty.
    void clearReplyOverride(const QString &query = QString());
    // Overridden answers still due for this header: -1 until cleared, 0 none.
    int replyOverrideRemaining(const QString &query);
    // Slow drip: every reply to a client goes out in pieces of `bytes` with
    // `pauseMs` between them, for the next `replies` replies (-1: until stopped).
    bool setSlowDrip(int bytes, int pauseMs, int replies = -1);
    void stopSlowDrip() { control(QStringLiteral("SIM:FAULT:DRIP OFF")); }

    // Non-control connections open right now.
    int clientCount() { return control(QStringLiteral("SIM:CLIENTS?")).toInt(); }

    // The log: all lines, and the texts received on / sent to non-control connections, in order.
    QStringList logLines() const;
    QStringList received() const;
    QStringList sent() const;
    // Waits (processing events) until a non-control connection has sent exactly this line.
    bool waitForReceived(const QString &line, int timeoutMs = 10000) const;

    static QString executablePath();

    // The value that the reading of this channel in this sweep (0 = the first
    // sweep after INIT) carries, as a client parses it from the reply.
    static double expectedValue(int channel, qint64 sweep, quint32 seed = 1,
                                const SimChannelConfig &config = SimChannelConfig())
    {
        return SimReadingModel::readingValue(seed, channel, sweep, config);
    }

private:
    QStringList linesOf(const char *direction) const;
    bool ensureControl(int timeoutMs);
    QString readLine(int timeoutMs);

    Options m_options;
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_logPath;
    QString m_error;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_control;
    QByteArray m_controlBuffer;
};
