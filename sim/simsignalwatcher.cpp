/*
 * Turns SIGTERM and SIGINT into the Qt signal terminateRequested through a connected socket pair:
 * the static handler writes one byte to s_fds[0], and a read notifier on s_fds[1] takes it in the
 * event loop and emits. The pair is static because a signal handler is a plain function with no
 * object to reach.
 */
#include "sim/simsignalwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

int SimSignalWatcher::s_fds[2] = {-1, -1};

SimSignalWatcher::SimSignalWatcher(QObject *parent)
    : QObject(parent)
{
    // On failure no notifier and no handler are set up, so isValid() reports false.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0) {
        qWarning("instrument-sim: socketpair failed");
        return;
    }
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() {
        char c = 0;
        if (::read(s_fds[1], &c, 1) < 0)
            qWarning("instrument-sim: signal pipe read failed");
        emit terminateRequested();
    });
    struct sigaction sa = {};
    sa.sa_handler = &SimSignalWatcher::handle;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0)
        qWarning("instrument-sim: sigaction failed");
}

SimSignalWatcher::~SimSignalWatcher()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // Resetting to -1 lets a later watcher, or a second destruction, tell the descriptors are
    // gone.
    for (int &fd : s_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimSignalWatcher::handle(int)
{
    const char c = 1;
    // only async-signal-safe calls here
    if (::write(s_fds[0], &c, 1) < 0)
        return;
}
