#include "sim/simlog.h"

#include <QDateTime>

bool SimLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

void SimLog::write(const QByteArray &connection, const char *direction, const QByteArray &text)
{
    if (!m_file.isOpen())
        return;
    m_pending += QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    m_pending += '\t';
    m_pending += connection;
    m_pending += '\t';
    m_pending += direction;
    m_pending += '\t';
    m_pending += text;
    m_pending += '\n';
    if (m_pending.size() > (1 << 20))
        flush();
}

void SimLog::flush()
{
    if (m_pending.isEmpty() || !m_file.isOpen())
        return;
    if (m_file.write(m_pending) != m_pending.size() || !m_file.flush())
        qWarning("instrument-sim: log write failed: %s", qPrintable(m_file.errorString()));
    m_pending.clear();
}
