#include "instrument/cdevicevisa.h"

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>

namespace {

// One read chunk; replies longer than this are read on in further chunks.
constexpr ViUInt32 kReplyBufferSize = 40960;
// Waits are cut into slices this long, so that abortExchanges() takes effect.
constexpr qint64 kSliceMs = 100;
// No real reply takes this long even at 57600 baud: no exchange reads longer.
constexpr qint64 kReplyCapMs = 120000;
// Far beyond the largest real reply: no exchange reads more, no line is kept longer.
constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;
// Not a VISA status: a reply over kMaxReplyBytes.
constexpr ViStatus kTooLong = VI_ERROR_ALLOC;

QString abortedText()
{
    return QStringLiteral("通信已中止（程序正在退出）");
}

bool readSucceeded(ViStatus status)
{
    return status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR;
}

ViAttrState timeoutAttr(qint64 ms)
{
    return ViAttrState(qMax<qint64>(0, ms));
}

CDeviceVisa::Failure failureOf(ViStatus status, bool aborted)
{
    if (aborted)
        return CDeviceVisa::Failure::Other;
    if (status == VI_ERROR_TMO)
        return CDeviceVisa::Failure::Timeout;
    if (status == VI_ERROR_CONN_LOST)
        return CDeviceVisa::Failure::ConnectionLost;
    return CDeviceVisa::Failure::Other;
}

// A reply line as callers get it: up to a NUL byte, without the white space around it.
QString replyText(const QByteArray &line)
{
    const int nul = line.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? line.left(nul) : line).trimmed();
}

QString whoAsked(const QString &command)
{
    return command.isEmpty() ? QStringLiteral("无人询问") : command;
}

} // namespace

CDeviceVisa *CDeviceVisa::s_instance = nullptr;

CDeviceVisa::CDeviceVisa(QObject *parent)
    : QObject(parent)
{
    ViSession rm = 0;
    const ViStatus status = viOpenDefaultRM(&rm);
    if (status != VI_SUCCESS) {
        fail(QStringLiteral("VISA 初始化失败: %1").arg(statusText(0, status, false)), Failure::Other);
        return;
    }
    m_defaultRM = rm;
}

CDeviceVisa::~CDeviceVisa()
{
    QMutexLocker locker(&m_mutex);
    close();
    if (m_defaultRM != 0) {
        viClose(m_defaultRM);
        m_defaultRM = 0;
    }
}

CDeviceVisa *CDeviceVisa::instance()
{
    // First called during static initialisation of the shared state, before
    // any other thread exists.
    if (!s_instance)
        s_instance = new CDeviceVisa();
    return s_instance;
}

bool CDeviceVisa::open(const QString &resource)
{
    QMutexLocker locker(&m_mutex);
    if (m_connected)
        close();

    const QByteArray name = resource.toLocal8Bit();
    ViSession session = 0;
    const ViStatus status = viOpen(m_defaultRM, name.constData(), VI_NO_LOCK, 0, &session);
    if (status != VI_SUCCESS) {
        if (status > VI_SUCCESS && session != 0)
            viClose(session);
        m_session = 0;
        fail(QStringLiteral("连接失败: %1").arg(statusText(0, status, false)), Failure::ConnectionLost);
        return false;
    }
    m_session = session;
    m_owed = OwedReply();
    m_lastFailure = Failure::None;

    if (resource.contains(QLatin1String("ASRL"), Qt::CaseInsensitive)) {
        viSetAttribute(m_session, VI_ATTR_ASRL_BAUD, 57600);
        viSetAttribute(m_session, VI_ATTR_ASRL_DATA_BITS, 8);
        viSetAttribute(m_session, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE);
        viSetAttribute(m_session, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE);
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, 5000);
    } else {
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, 2000);
    }
    viSetAttribute(m_session, VI_ATTR_TERMCHAR, '\n');
    viSetAttribute(m_session, VI_ATTR_TERMCHAR_EN, VI_TRUE);

    m_connected = true;
    return true;
}

void CDeviceVisa::close()
{
    QMutexLocker locker(&m_mutex);
    if (m_connected && m_session != 0) {
        viClose(m_session);
        m_session = 0;
        m_connected = false;
        m_owed = OwedReply();
    }
}

bool CDeviceVisa::isConnected() const
{
    QMutexLocker locker(&m_mutex);
    return m_connected;
}

QString CDeviceVisa::sendCommand(const QString &command, int timeoutMs)
{
    QMutexLocker locker(&m_mutex);
    m_lastFailure = Failure::None;
    if (!m_connected || m_session == 0) {
        fail(QStringLiteral("仪器未连接"), Failure::ConnectionLost);
        return QString();
    }
    if (m_aborted.load()) {
        fail(QStringLiteral("发送命令失败: %1").arg(abortedText()), Failure::Other);
        return QString();
    }
    const bool query = command.contains(QLatin1Char('?'));
    Limits limits(timeoutMs);

    if (query) {
        // Of two replies on their way nobody could tell whose each is: the
        // owed one comes in first. Asked again, its query is not sent twice.
        QByteArray answer;
        bool answered = false;
        const ViStatus status = settleOwed(command, &limits, &answer, &answered);
        restoreTimeout(timeoutMs);
        if (status != VI_SUCCESS) {
            failRead(status);
            return QString();
        }
        if (answered)
            return finishQuery(command, answer);
    }

    QByteArray data = command.toUtf8();
    data.append('\n');
    ViStatus status = writeAll(data, timeoutMs);
    if (status != VI_SUCCESS) {
        restoreTimeout(timeoutMs);
        fail(QStringLiteral("发送命令失败: %1")
                 .arg(m_aborted.load() ? abortedText() : statusText(m_session, status, true)),
             failureOf(status, m_aborted.load()));
        return QString();
    }

    if (!query) {
        restoreTimeout(timeoutMs);
        emit commandCompleted(command, QString());
        return QString();
    }

    QByteArray line;
    status = readLine(&line, &limits, limits.timeoutMs, true);
    restoreTimeout(timeoutMs);
    if (status != VI_SUCCESS) {
        owe(command, line, status);
        failRead(status);
        return QString();
    }
    return finishQuery(command, line);
}

QString CDeviceVisa::finishQuery(const QString &command, const QByteArray &line)
{
    const QString reply = replyText(line);
    emit commandCompleted(command, reply);
    return reply;
}

QVector<QString> CDeviceVisa::sendCommands(const QStringList &commands, int timeoutMs)
{
    QVector<QString> responses;
    responses.reserve(commands.size());
    for (const QString &command : commands)
        responses.append(sendCommand(command, timeoutMs));
    emit commandsCompleted(commands, responses);
    return responses;
}

QString CDeviceVisa::lastError() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastError;
}

CDeviceVisa::Failure CDeviceVisa::lastFailure() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastFailure;
}

void CDeviceVisa::fail(const QString &message, Failure failure)
{
    m_lastError = message;
    m_lastFailure = failure;
    qWarning().noquote() << message;
    emit errorOccurred(message);
}

void CDeviceVisa::failRead(ViStatus status)
{
    const bool aborted = m_aborted.load();
    QString why;
    if (aborted)
        why = abortedText();
    else if (status == kTooLong)
        why = QStringLiteral("回复超过 %1 字节").arg(kMaxReplyBytes);
    else
        why = statusText(m_session, status, true);
    fail(QStringLiteral("读取响应失败: %1").arg(why), failureOf(status, aborted));
}

QString CDeviceVisa::statusText(ViSession session, ViStatus status, bool utf8) const
{
    ViChar text[VI_FIND_BUFLEN] = {};
    if (viStatusDesc(session, status, text) < VI_SUCCESS)
        return QStringLiteral("VISA status 0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
    text[VI_FIND_BUFLEN - 1] = '\0';
    return utf8 ? QString::fromUtf8(text) : QString::fromLocal8Bit(text);
}

void CDeviceVisa::abortExchanges()
{
    // No lock: the exchange in progress holds it and sees the flag within a slice.
    m_aborted.store(true);
}

void CDeviceVisa::restoreTimeout(int timeoutMs)
{
    viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(timeoutMs));
}

CDeviceVisa::Limits::Limits(int timeout)
    : timeoutMs(qMax(0, timeout))
    , cap(kReplyCapMs)
    , bytesLeft(kMaxReplyBytes)
{
}

// Reads up to and including the line end (or a transport's message end),
// appending to *line when keep is set. The first byte is awaited at most
// firstWaitMs, each further one at most the timeout after the one before, so
// a reply that keeps coming is cut only by the exchange's caps. Waits in short
// slices so that abortExchanges() ends it.
ViStatus CDeviceVisa::readLine(QByteArray *line, Limits *limits, int firstWaitMs, bool keep)
{
    char buffer[kReplyBufferSize];
    QDeadlineTimer idle(qMax(0, firstWaitMs));
    for (;;) {
        if (m_aborted.load())
            return VI_ERROR_TMO;
        if (limits->bytesLeft <= 0 || (keep && line->size() > kMaxReplyBytes))
            return kTooLong;
        const qint64 wait = qMin<qint64>(kSliceMs, qMin(idle.remainingTime(), limits->cap.remainingTime()));
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(wait));
        // The bytes of this slice came at some moment within it: count from its start.
        const QDeadlineTimer idleFromSlice(limits->timeoutMs);
        const ViUInt32 ask = ViUInt32(qMin<qint64>(kReplyBufferSize - 1, limits->bytesLeft));
        ViUInt32 count = 0;
        const ViStatus status = viRead(m_session, reinterpret_cast<ViPBuf>(buffer), ask, &count);
        limits->bytesLeft -= count;
        if (keep)
            line->append(buffer, int(count));
        if (readSucceeded(status))
            return VI_SUCCESS;
        if (count > 0)
            idle = idleFromSlice;
        if (status == VI_SUCCESS_MAX_CNT)
            continue;
        if (status != VI_ERROR_TMO)
            return status;
        if (idle.hasExpired() || limits->cap.hasExpired())
            return VI_ERROR_TMO;
    }
}

// Writes in slices too, so that an instrument that stops taking bytes cannot
// hold the session past abortExchanges().
ViStatus CDeviceVisa::writeAll(const QByteArray &data, int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    int done = 0;
    for (;;) {
        if (m_aborted.load())
            return VI_ERROR_TMO;
        const qint64 wait = qMin<qint64>(kSliceMs, deadline.remainingTime());
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(wait));
        ViUInt32 written = 0;
        const ViStatus status = viWrite(m_session, reinterpret_cast<ViConstBuf>(data.constData() + done),
                                        ViUInt32(data.size() - done), &written);
        done += int(written);
        if (status == VI_SUCCESS && done >= data.size())
            return VI_SUCCESS;
        if (status == VI_ERROR_CONN_LOST)
            m_owed = OwedReply();
        if (status != VI_SUCCESS && status != VI_ERROR_TMO)
            return status;
        if (status == VI_ERROR_TMO && deadline.hasExpired()) {
            // Part of the command went out: whatever it brings back is nobody's.
            if (done > 0)
                owe(QString(), QByteArray(), status);
            return status;
        }
    }
}

// Before a query goes out, the reply still owed (and any line nobody asked
// for) is taken in: an owed reply to this same query answers it, any other is
// dropped. Fails, writing nothing, when the owed reply does not come within
// this exchange's own limits; one of which not a byte came in a whole
// timeout more is not waited for again.
ViStatus CDeviceVisa::settleOwed(const QString &command, Limits *limits, QByteArray *answer, bool *answered)
{
    *answered = false;
    for (;;) {
        if (!m_owed.active) {
            QByteArray bytes;
            const ViStatus status = readLine(&bytes, limits, 0, true);
            if (bytes.isEmpty() && status == VI_ERROR_TMO)
                return m_aborted.load() ? status : VI_SUCCESS;
            owe(QString(), bytes, status);
            if (status != VI_SUCCESS)
                return status;
            dropOwed();
            continue;
        }
        const bool nothingYet = m_owed.received.isEmpty() && !m_owed.discarding;
        const ViStatus status = readOwed(limits);
        if (status == VI_SUCCESS) {
            if (m_owed.command == command && !m_owed.discarding) {
                *answer = m_owed.received;
                *answered = true;
                m_owed = OwedReply();
                return VI_SUCCESS;
            }
            dropOwed();
            continue;
        }
        if (status == VI_ERROR_TMO && nothingYet && m_owed.received.isEmpty() && !m_aborted.load()) {
            qWarning().noquote() << QStringLiteral("不再等待迟到的回复 (%1)").arg(whoAsked(m_owed.command));
            m_owed = OwedReply();
        }
        return status;
    }
}

ViStatus CDeviceVisa::readOwed(Limits *limits)
{
    const ViStatus status = readLine(&m_owed.received, limits, limits->timeoutMs, !m_owed.discarding);
    if (status == kTooLong && !m_owed.discarding) {
        qWarning().noquote() << QStringLiteral("回复超过 %1 字节，其余部分丢弃 (%2)")
                                    .arg(kMaxReplyBytes).arg(whoAsked(m_owed.command));
        m_owed.discarding = true;
        m_owed.received = QByteArray();
    } else if (status == VI_ERROR_CONN_LOST) {
        m_owed = OwedReply();
    }
    return status;
}

// A reply that did not come in whole is owed: the part that came, and
// whatever follows up to the line end, belong to it. Nothing comes any more
// on a lost connection; the rest of an over-long one is thrown away.
void CDeviceVisa::owe(const QString &command, const QByteArray &received, ViStatus status)
{
    m_owed = OwedReply();
    if (status == VI_ERROR_CONN_LOST)
        return;
    m_owed.active = true;
    m_owed.command = command;
    if (status == kTooLong)
        m_owed.discarding = true;
    else
        m_owed.received = received;
}

void CDeviceVisa::dropOwed()
{
    const OwedReply dropped = m_owed;
    m_owed = OwedReply();
    if (dropped.discarding) {
        qWarning().noquote() << QStringLiteral("丢弃过长回复的其余部分 (%1)").arg(whoAsked(dropped.command));
        return;
    }
    qWarning().noquote() << QStringLiteral("丢弃迟到的回复 (%1): %2 字节")
                                .arg(whoAsked(dropped.command))
                                .arg(dropped.received.size());
    emit replyDropped(dropped.command, replyText(dropped.received));
}
