#include "instrument/cdevicevisa.h"

#include "instrument/readdata.h"

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>

namespace {

// One read chunk; replies longer than this are read on in further chunks.
constexpr ViUInt32 kReplyBufferSize = 40960;
// Waits are cut into slices this long, so that abortExchanges() takes effect.
constexpr qint64 kSliceMs = 100;
// No real reply takes this long even at 57600 baud; a stream that does is cut.
constexpr qint64 kReplyCapMs = 120000;
// Far beyond the largest real reply; guards memory against a runaway stream.
constexpr int kMaxReplyBytes = 64 * 1024 * 1024;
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

} // namespace

CDeviceVisa *CDeviceVisa::s_instance = nullptr;

CDeviceVisa::CDeviceVisa(QObject *parent)
    : QObject(parent)
{
    ViSession rm = 0;
    const ViStatus status = viOpenDefaultRM(&rm);
    if (status != VI_SUCCESS) {
        fail(QStringLiteral("VISA 初始化失败: %1").arg(statusText(0, status, false)));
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
        fail(QStringLiteral("连接失败: %1").arg(statusText(0, status, false)));
        return false;
    }
    m_session = session;
    m_owed = OwedReply();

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
    if (!m_connected || m_session == 0) {
        fail(QStringLiteral("仪器未连接"));
        return QString();
    }
    if (m_aborted.load()) {
        fail(QStringLiteral("发送命令失败: %1").arg(abortedText()));
        return QString();
    }
    const bool query = command.contains(QLatin1Char('?'));

    // The cut reply of this very query is still coming: asking again would
    // only get a second reply behind it, so wait for the rest instead.
    if (query && m_owed.active && !m_owed.received.isEmpty() && m_owed.command == command) {
        QByteArray line = m_owed.received;
        const ViStatus status = readLine(&line, timeoutMs, timeoutMs);
        if (status == VI_SUCCESS)
            m_owed = OwedReply();
        else
            m_owed.received = line;
        return finishQuery(command, line, status, timeoutMs);
    }

    // A late reply that has come in meanwhile answers a repeat of its query;
    // any other exchange drops it, so it never answers a different question.
    QByteArray late;
    QString lateAnswers;
    if (takeLateLine(timeoutMs, &late, &lateAnswers)) {
        if (query && lateAnswers == command)
            return finishQuery(command, late, VI_SUCCESS, timeoutMs);
        dropLate(lateAnswers, late);
    }

    QByteArray data = command.toUtf8();
    data.append('\n');
    ViStatus status = writeAll(data, timeoutMs);
    if (status != VI_SUCCESS) {
        restoreTimeout(timeoutMs);
        fail(QStringLiteral("发送命令失败: %1")
                 .arg(m_aborted.load() ? abortedText() : statusText(m_session, status, true)));
        return QString();
    }

    if (!query) {
        restoreTimeout(timeoutMs);
        emit commandCompleted(command, QString());
        return QString();
    }

    QByteArray line;
    status = readOwnReply(command, timeoutMs, &line);
    if (status != VI_SUCCESS) {
        // Whatever part came stays owed: the rest of it arrives before anything else.
        m_owed.active = true;
        m_owed.command = command;
        m_owed.received = line;
        m_owed.window = QDeadlineTimer(qMax(0, timeoutMs));
    }
    return finishQuery(command, line, status, timeoutMs);
}

QString CDeviceVisa::finishQuery(const QString &command, const QByteArray &line, ViStatus status, int timeoutMs)
{
    restoreTimeout(timeoutMs);
    if (status != VI_SUCCESS) {
        QString why;
        if (m_aborted.load())
            why = abortedText();
        else if (status == kTooLong)
            why = QStringLiteral("回复超过 %1 字节").arg(kMaxReplyBytes);
        else
            why = statusText(m_session, status, true);
        fail(QStringLiteral("读取响应失败: %1").arg(why));
        return QString();
    }
    const int nul = line.indexOf('\0');
    const QString reply = QString::fromUtf8(nul >= 0 ? line.left(nul) : line).trimmed();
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

void CDeviceVisa::fail(const QString &message)
{
    m_lastError = message;
    qWarning().noquote() << message;
    emit errorOccurred(message);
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

// Reads up to and including the line end (or a transport's message end). The
// first byte is awaited at most firstWaitMs, each further one at most idleMs
// after the one before, so a reply that keeps coming is never cut; the whole
// read never takes longer than kReplyCapMs. Waits in short slices so that
// abortExchanges() ends it. Whatever arrived stays in *line.
ViStatus CDeviceVisa::readLine(QByteArray *line, int firstWaitMs, int idleMs)
{
    char buffer[kReplyBufferSize];
    const QDeadlineTimer cap(kReplyCapMs);
    QDeadlineTimer idle(qMax(0, firstWaitMs));
    for (;;) {
        if (m_aborted.load())
            return VI_ERROR_TMO;
        const qint64 wait = qMin<qint64>(kSliceMs, qMin(idle.remainingTime(), cap.remainingTime()));
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(wait));
        // The bytes of this slice came at some moment within it: count from its start.
        const QDeadlineTimer idleFromSlice(qMax(0, idleMs));
        ViUInt32 count = 0;
        const ViStatus status = viRead(m_session, reinterpret_cast<ViPBuf>(buffer), kReplyBufferSize - 1, &count);
        line->append(buffer, int(count));
        if (readSucceeded(status))
            return VI_SUCCESS;
        if (line->size() > kMaxReplyBytes)
            return kTooLong;
        if (count > 0)
            idle = idleFromSlice;
        if (status == VI_SUCCESS_MAX_CNT)
            continue;
        if (status != VI_ERROR_TMO)
            return status;
        if (idle.hasExpired() || cap.hasExpired())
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
        if (status != VI_SUCCESS && status != VI_ERROR_TMO)
            return status;
        if (status == VI_ERROR_TMO && deadline.hasExpired()) {
            // Part of the command went out: its reply, if any, is owed.
            if (done > 0) {
                m_owed = OwedReply();
                m_owed.active = true;
                m_owed.window = QDeadlineTimer(qMax(0, timeoutMs));
            }
            return status;
        }
    }
}

// Takes a late reply that has already come in (or is coming in right now)
// without waiting for one that has not. Bytes that nobody asked for are
// taken the same way. True with the complete line and the query it answers.
bool CDeviceVisa::takeLateLine(int timeoutMs, QByteArray *line, QString *answers)
{
    for (;;) {
        QByteArray bytes = m_owed.active ? m_owed.received : QByteArray();
        const int before = bytes.size();
        const ViStatus status = readLine(&bytes, 0, timeoutMs);
        if (status == VI_SUCCESS) {
            *line = bytes;
            *answers = m_owed.active ? m_owed.command : QString();
            m_owed = OwedReply();
            return true;
        }
        if (bytes.size() > before) {
            // The start of a line that is still on its way: the next read continues it.
            if (!m_owed.active) {
                m_owed.active = true;
                m_owed.command.clear();
            }
            m_owed.received = bytes;
        }
        if (status == kTooLong) {
            dropLate(m_owed.command, m_owed.received);
            m_owed = OwedReply();
            continue;
        }
        return false;
    }
}

// This exchange's reply. The rest of a cut earlier reply comes first and is
// passed over. An earlier reply that may still come whole is told apart by
// order: of two lines the first is the late one; a single line is ours.
ViStatus CDeviceVisa::readOwnReply(const QString &command, int timeoutMs, QByteArray *reply)
{
    if (m_owed.active && !m_owed.received.isEmpty()) {
        QByteArray rest = m_owed.received;
        const ViStatus status = readLine(&rest, timeoutMs, timeoutMs);
        if (status != VI_SUCCESS) {
            m_owed.received = rest;
            return status;
        }
        dropLate(m_owed.command, rest);
        m_owed = OwedReply();
    }

    const bool lateMayCome = m_owed.active && !m_owed.window.hasExpired();
    const QString lateAnswers = m_owed.command;
    if (!lateMayCome)
        m_owed = OwedReply();

    QByteArray first;
    ViStatus status = readLine(&first, timeoutMs, timeoutMs);
    if (status != VI_SUCCESS || !lateMayCome) {
        *reply = first;
        return status;
    }
    m_owed = OwedReply();
    if (lateAnswers == command) {
        // Either line answers this same question.
        *reply = first;
        return VI_SUCCESS;
    }
    QByteArray second;
    status = readLine(&second, timeoutMs, timeoutMs);
    if (status == VI_SUCCESS) {
        dropLate(lateAnswers, first);
        *reply = second;
        return VI_SUCCESS;
    }
    if (second.isEmpty() && !m_aborted.load()) {
        *reply = first;
        return VI_SUCCESS;
    }
    // A second line began and stopped: that one was ours.
    dropLate(lateAnswers, first);
    *reply = second;
    return status;
}

void CDeviceVisa::dropLate(const QString &answers, const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (answers.startsWith(QLatin1String("R?"))) {
        const int readings = ReadData::countReadings(QString::fromUtf8(line));
        qWarning().noquote() << QStringLiteral("丢弃迟到的回复 (%1): %2 字节, %3 个读数丢失")
                                    .arg(answers).arg(line.size()).arg(readings);
    } else {
        qWarning().noquote() << QStringLiteral("丢弃迟到的回复 (%1): %2 字节")
                                    .arg(answers.isEmpty() ? QStringLiteral("无人询问") : answers)
                                    .arg(line.size());
    }
}
