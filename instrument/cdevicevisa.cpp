#include "instrument/cdevicevisa.h"

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>

namespace {

// One read chunk; replies longer than this are read on in further chunks.
constexpr ViUInt32 kReplyBufferSize = 40960;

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
    m_replyOwed = false;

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
        m_replyOwed = false;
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

    if (m_replyOwed)
        dropStaleReply(timeoutMs);
    viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(timeoutMs));

    QByteArray data = command.toUtf8();
    data.append('\n');
    ViUInt32 written = 0;
    ViStatus status = viWrite(m_session, reinterpret_cast<ViConstBuf>(data.constData()),
                              ViUInt32(data.size()), &written);
    if (status != VI_SUCCESS) {
        // Whatever a partly written command provokes is already on its way.
        markReplyOwed(0);
        fail(QStringLiteral("发送命令失败: %1").arg(statusText(m_session, status, true)));
        return QString();
    }

    if (!command.contains(QLatin1Char('?'))) {
        emit commandCompleted(command, QString());
        return QString();
    }

    QString reply;
    if (!readReply(&reply, &status)) {
        markReplyOwed(timeoutMs);
        fail(QStringLiteral("读取响应失败: %1").arg(statusText(m_session, status, true)));
        return QString();
    }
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

bool CDeviceVisa::readReply(QString *reply, ViStatus *status)
{
    char buffer[kReplyBufferSize];
    ViUInt32 count = 0;
    ViStatus st = viRead(m_session, reinterpret_cast<ViPBuf>(buffer), kReplyBufferSize - 1, &count);
    if (readSucceeded(st)) {
        buffer[count] = '\0';
        *reply = QString::fromUtf8(buffer).trimmed();
        return true;
    }
    if (st != VI_SUCCESS_MAX_CNT) {
        *status = st;
        return false;
    }

    // Longer than one chunk: read on to the line feed, so the tail is never
    // taken as the reply to another query and no reading is lost.
    QByteArray whole(buffer, int(count));
    do {
        count = 0;
        st = viRead(m_session, reinterpret_cast<ViPBuf>(buffer), kReplyBufferSize - 1, &count);
        whole.append(buffer, int(count));
    } while (st == VI_SUCCESS_MAX_CNT);
    if (!readSucceeded(st)) {
        *status = st;
        return false;
    }
    const int nul = whole.indexOf('\0');
    if (nul >= 0)
        whole.truncate(nul);
    *reply = QString::fromUtf8(whole).trimmed();
    return true;
}

void CDeviceVisa::markReplyOwed(int timeoutMs)
{
    m_replyOwed = true;
    m_staleDeadline = QDeadlineTimer(qMax(0, timeoutMs));
}

// The failed exchange's reply (or its rest) is awaited until the failed
// exchange's own timeout has passed once more; what has arrived by then is
// dropped. Only the first line is owed, so once it is complete only data that
// is already there is taken.
void CDeviceVisa::dropStaleReply(int timeoutMs)
{
    m_replyOwed = false;
    char buffer[kReplyBufferSize];
    qint64 dropped = 0;
    bool lineEnded = false;
    for (;;) {
        const qint64 wait = lineEnded ? 0 : m_staleDeadline.remainingTime();
        viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(wait));
        ViUInt32 count = 0;
        const ViStatus st = viRead(m_session, reinterpret_cast<ViPBuf>(buffer), kReplyBufferSize - 1, &count);
        dropped += count;
        if (readSucceeded(st))
            lineEnded = true;
        else if (st != VI_SUCCESS_MAX_CNT)
            break;
        if (lineEnded && m_staleDeadline.hasExpired())
            break;
    }
    viSetAttribute(m_session, VI_ATTR_TMO_VALUE, timeoutAttr(timeoutMs));
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("丢弃上一次失败交换的迟到回复: %1 字节").arg(dropped);
}
