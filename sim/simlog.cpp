/*
 * Formats each log line with a cached local-time prefix and gathers lines in memory, writing them
 * to the file only once more than 1 MiB is pending or when flush() is called. Nothing is written
 * or buffered until open() succeeds.
 */
#include "sim/simlog.h"

#include <QDateTime>

#include <cstdio>

bool SimLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    // Truncate makes each open start an empty log.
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
    // the local-time conversion is the costly part, so it is done once a second
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now / 1000;
    if (second != m_second) {
        m_second = second;
        m_secondText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                           .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                           .toLatin1();
    }
    char ms[8];
    // The millisecond part is the remainder within the second, e.g. now 1234567 gives second 1234
    // and ".567".
    std::snprintf(ms, sizeof ms, ".%03d", int(now - second * 1000));
    m_pending += m_secondText;
    m_pending += ms;
    m_pending += '\t';
    m_pending += connection;
    m_pending += '\t';
    m_pending += direction;
    m_pending += '\t';
    m_pending += text;
    m_pending += '\n';
    // Below this size lines wait for flush(), so a caller must flush before exit to keep the tail.
    if (m_pending.size() > (1 << 20))
        flush();
}

void SimLog::flush()
{
    if (m_pending.isEmpty() || !m_file.isOpen())
        return;
    if (m_file.write(m_pending) != m_pending.size() || !m_file.flush())
        qWarning("instrument-sim: log write failed: %s", qPrintable(m_file.errorString()));
    // Cleared even after a failed write, so those lines are dropped, not retried.
    m_pending.clear();
}
