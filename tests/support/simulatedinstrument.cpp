/*
 * Runs instrument-sim as a child process and wraps its line-based protocol for tests. start()
 * launches it on port 0, reads the "LISTENING <port>" line from its stdout and keeps the port that
 * resource(), isRunning() and the control connection depend on. control() opens one TCP socket
 * when first needed, checks it with SIM:CONTROL?, and reads every reply through readLine() and its
 * shared buffer. The reply-override and drip helpers send SIM: commands and then read the state
 * back to confirm it. received(), sent() and waitForReceived() only read the simulator's log file,
 * so they need no control connection.
 */
#include "support/simulatedinstrument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

SimulatedInstrument::SimulatedInstrument(QObject *parent)
    : SimulatedInstrument(Options(), parent)
{
}

SimulatedInstrument::SimulatedInstrument(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

SimulatedInstrument::~SimulatedInstrument()
{
    stop();
}

QString SimulatedInstrument::executablePath()
{
    // A value in the environment wins over the build directory compiled in through the
    // DL_BUILD_DIR macro, so one test binary can point at another build.
    QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(DL_BUILD_DIR);
    return dir + QStringLiteral("/sim/instrument-sim");
}

QString SimulatedInstrument::resource() const
{
    return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(m_port);
}

bool SimulatedInstrument::isRunning() const
{
    // m_port is nonzero only between a parsed LISTENING line and the next stop(), so a process
    // that started but never reported a port counts as not running.
    return m_process.state() == QProcess::Running && m_port != 0;
}

bool SimulatedInstrument::start(int timeoutMs)
{
    // Stopping first drops any earlier process and control socket, so start() can be called again
    // on the same object.
    stop();
    m_error.clear();
    // A log file given in the options is used as is; otherwise the log goes into this object's own
    // temporary directory, which lasts as long as the object.
    m_logPath = m_options.logFile;
    if (m_logPath.isEmpty()) {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary directory for the log: %1").arg(m_dir.errorString());
            return false;
        }
        m_logPath = m_dir.filePath(QStringLiteral("sim.log"));
    }
    // Port 0 lets the simulator pick a free port and report it on stdout, which is why the first
    // stdout line is parsed below.
    QStringList args = {QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--idn"), m_options.idn,
                        QStringLiteral("--slots"), m_options.modules,
                        QStringLiteral("--slot-count"), QString::number(m_options.slotCount),
                        QStringLiteral("--log"), m_logPath,
                        QStringLiteral("--seed"), QString::number(m_options.seed),
                        QStringLiteral("--chan-time"), QString::number(m_options.channelTimeMs)};
    for (const QString &line : m_options.startupLines)
        args << QStringLiteral("--exec") << line;
    args << m_options.extraArguments;

    // One deadline covers both the process start and the wait for its first line, so the whole
    // call stays within timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(executablePath(), args);
    if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(executablePath(), m_process.errorString());
        return false;
    }
    QByteArray out;
    // Stdout can arrive in pieces, so bytes are gathered until a whole first line is present, the
    // deadline passes or the process exits.
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            // The short wait lets an exiting process finish, so its stderr is complete for the
            // error message.
            m_process.waitForFinished(100);
            m_error = QStringLiteral("instrument-sim gave no port: %1")
                          .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
            stop();
            return false;
        }
        m_process.waitForReadyRead(50);
        out += m_process.readAllStandardOutput();
    }
    const QByteArray first = out.left(out.indexOf('\n')).trimmed();
    bool ok = false;
    // "LISTENING 5025" gives mid(10) = "5025" and port 5025; another prefix, a non-number, 0 or a
    // value above 65535 is rejected below and the process is stopped.
    const uint port = first.startsWith("LISTENING ") ? first.mid(10).toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        m_error = QStringLiteral("unexpected first line from instrument-sim: %1").arg(QString::fromUtf8(first));
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

bool SimulatedInstrument::stop(int timeoutMs)
{
    // The control socket is dropped even when no process runs, so the next ensureControl() always
    // connects again to whatever process comes next.
    m_control.reset();
    m_controlBuffer.clear();
    if (m_process.state() == QProcess::NotRunning) {
        m_port = 0;
        return false;
    }
    m_process.terminate(); // SIGTERM
    // True only when the process exits after SIGTERM within the timeout, with a normal exit and
    // code 0; a killed process gives false.
    bool clean = m_process.waitForFinished(timeoutMs);
    if (!clean) {
        m_error = QStringLiteral("instrument-sim ignored SIGTERM");
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
    }
    clean = clean && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_port = 0;
    return clean;
}

bool SimulatedInstrument::ensureControl(int timeoutMs)
{
    // A socket that is still connected is reused; the buffer is cleared only when a new socket is
    // made, so unread lines from the same connection are kept.
    if (m_control && m_control->state() == QAbstractSocket::ConnectedState)
        return true;
    if (!isRunning()) {
        m_error = QStringLiteral("instrument-sim is not running");
        return false;
    }
    m_control = std::make_unique<QTcpSocket>();
    m_controlBuffer.clear();
    m_control->connectToHost(QHostAddress::LocalHost, m_port);
    if (!m_control->waitForConnected(timeoutMs)) {
        m_error = QStringLiteral("control connection failed: %1").arg(m_control->errorString());
        m_control.reset();
        return false;
    }
    // The socket counts as a control connection only if SIM:CONTROL? is answered with exactly "1";
    // any other reply, or none before the timeout, returns false.
    m_control->write("SIM:CONTROL?\n");
    return readLine(timeoutMs) == QLatin1String("1");
}

QString SimulatedInstrument::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Reads are appended to m_controlBuffer until it holds a newline; bytes after the first line
    // stay there for the next call.
    while (!m_controlBuffer.contains('\n')) {
        if (deadline.hasExpired() || !m_control || m_control->state() != QAbstractSocket::ConnectedState) {
            m_error = QStringLiteral("no reply on the control connection");
            return QString();
        }
        // Each wait is at most 50 ms and at least 1 ms, so the deadline and the socket state are
        // checked often: 30 ms left waits 30, 200 left waits 50, and -1 for a deadline that never
        // expires becomes 1.
        m_control->waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 50))));
        m_controlBuffer += m_control->readAll();
    }
    const int nl = m_controlBuffer.indexOf('\n');
    const QString line = QString::fromUtf8(m_controlBuffer.left(nl));
    m_controlBuffer.remove(0, nl + 1);
    return line;
}

QString SimulatedInstrument::control(const QString &line, int timeoutMs)
{
    if (!ensureControl(timeoutMs))
        return QString();
    QByteArray data = line.toUtf8() + '\n';
    // Any '?' anywhere in the line makes it a query, and its reply line is returned as it came.
    const bool query = line.contains(QLatin1Char('?'));
    // For a command, the added SIM:SYNC? produces the single line that readLine() waits for, and
    // that reply is thrown away.
    if (!query)
        data += "SIM:SYNC?\n"; // returns once the line has been carried out
    m_control->write(data);
    // Exactly one line is read in both cases, which keeps requests and replies paired in the
    // shared buffer.
    const QString reply = readLine(timeoutMs);
    return query ? reply : QString();
}

QStringList SimulatedInstrument::logLines() const
{
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    data.truncate(data.lastIndexOf('\n') + 1); // a line still being written is left for the next look
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    // split() leaves an empty string after the last newline, and this drops it; an empty file
    // gives [""], so the result is an empty list.
    lines.removeLast();
    return lines;
}

QStringList SimulatedInstrument::linesOf(const char *direction) const
{
    // "<time>\t<connection>\t<direction>\t<text>", client connections are "c<id>"
    QStringList out;
    const QString dir = QString::fromLatin1(direction);
    for (const QString &line : logLines()) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Only fields whose connection starts with 'c' are kept, which leaves out the control
        // connection; a text that holds tabs is joined back from field 3 on.
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == dir)
            out.append(f.mid(3).join(QLatin1Char('\t')));
    }
    return out;
}

QStringList SimulatedInstrument::received() const
{
    return linesOf("RX");
}

QStringList SimulatedInstrument::sent() const
{
    return linesOf("TX");
}

bool SimulatedInstrument::waitForReceived(const QString &line, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Each pass reads the whole log file again; QTest::qWait runs the event loop for 20 ms
        // between passes.
        if (received().contains(line))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

namespace {

QString countArgument(int times)
{
    // A negative count becomes "ON", meaning until cleared; 3 stays "3".
    return times < 0 ? QStringLiteral("ON") : QString::number(times);
}

} // namespace

bool SimulatedInstrument::overrideReply(const QString &query, const QString &text, int times)
{
    QString quoted = text;
    // Quotes are doubled inside the quoted argument, so he"llo is sent as he""llo.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    control(QStringLiteral("SIM:REPLY %1,\"%2\",%3").arg(query, quoted, countArgument(times)));
    // Success is judged by reading the count back: times 3 expects 3, and any negative times
    // expects -1.
    return replyOverrideRemaining(query) == (times < 0 ? -1 : times);
}

bool SimulatedInstrument::withholdReply(const QString &query, int times)
{
    control(QStringLiteral("SIM:REPLY %1,NONE,%2").arg(query, countArgument(times)));
    return replyOverrideRemaining(query) == (times < 0 ? -1 : times);
}

void SimulatedInstrument::clearReplyOverride(const QString &query)
{
    // With an empty query the format gives "SIM:REPLY:CLEAR ", and trimmed() removes the trailing
    // space.
    control(QStringLiteral("SIM:REPLY:CLEAR %1").arg(query).trimmed());
}

int SimulatedInstrument::replyOverrideRemaining(const QString &query)
{
    // An empty reply, as on a timeout, becomes 0 through toInt().
    return control(QStringLiteral("SIM:REPLY? %1").arg(query)).toInt();
}

bool SimulatedInstrument::setSlowDrip(int bytes, int pauseMs, int replies)
{
    control(QStringLiteral("SIM:FAULT:DRIP %1,%2,%3").arg(bytes).arg(pauseMs).arg(countArgument(replies)));
    // With bytes 4, pause 10 and replies -1, the command sends "4,10,ON", but the read-back must
    // be "4,10,-1".
    const QString want = QStringLiteral("%1,%2,%3").arg(bytes).arg(pauseMs).arg(replies < 0 ? -1 : replies);
    return control(QStringLiteral("SIM:FAULT:DRIP?")) == want;
}
