/*
 * Reads standard input on its own thread and turns it into text lines, emitted one by one through
 * newInputReceived. run() polls with a 100 ms timeout and checks the stop flag, which is guarded
 * by the mutex, between polls. Bytes collect in a buffer that emitLines splits at each newline.
 * End of input, a read error or an invalid descriptor stops reading, but the thread keeps running
 * until stop() is called.
 */
#include "app/inputreaderthread.h"

#include <QMutexLocker>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr int kPollMs = 100;
}

InputReaderThread::InputReaderThread(QObject *parent)
    : QThread(parent)
{
}

void InputReaderThread::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopRequested = true;
}

bool InputReaderThread::stopRequested()
{
    QMutexLocker lock(&m_mutex);
    return m_stopRequested;
}

void InputReaderThread::run()
{
    QByteArray pending;
    bool atEnd = false;
    // Each pass checks the flag under the mutex, so stop() takes effect within about one poll
    // timeout.
    while (!stopRequested()) {
        if (atEnd) {
            // Nothing will come any more; keep answering stop() promptly.
            msleep(kPollMs);
            continue;
        }
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            qWarning() << "stdin poll failed:" << std::strerror(errno);
            atEnd = true;
            continue;
        }
        if (ready == 0)
            continue;
        // An invalid descriptor can never become readable, so it is treated like the end of input
        // instead of being polled again.
        if (pfd.revents & POLLNVAL) {
            atEnd = true;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            qWarning() << "stdin read failed:" << std::strerror(errno);
            atEnd = true;
        } else if (n == 0) {
            atEnd = true;
        } else {
            // Bytes may end mid-line; the remainder stays in pending until a later read brings its
            // newline.
            pending.append(buffer, int(n));
        }
        emitLines(pending, atEnd);
    }
}

void InputReaderThread::emitLines(QByteArray &pending, bool atEnd)
{
    int start = 0;
    int end;
    // For pending "ab\r\n\ncd", this emits "ab" with the CR removed, skips the empty line and
    // keeps "cd".
    while ((end = pending.indexOf('\n', start)) >= 0) {
        QByteArray line = pending.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // By length: a NUL byte is part of the line, never its end.
        if (!line.isEmpty())
            emit newInputReceived(QString::fromLocal8Bit(line.constData(), line.size()));
    }
    // Only whole lines are removed; a partial line stays at the front for the next call.
    pending.remove(0, start);
    // A last line without its newline still counts once the input has ended.
    if (atEnd && !pending.isEmpty()) {
        emit newInputReceived(QString::fromLocal8Bit(pending.constData(), pending.size()));
        pending.clear();
    }
}
