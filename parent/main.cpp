#include "parent/parenthost.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: parent-host <resource> [path of the child program]\n");
        return 2;
    }
    // By default the child is the data logger built beside us (build/parent -> build/app).
    QString child = args.size() > 2
        ? args.at(2)
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../app/datalogger"));
    child = QFileInfo(child).absoluteFilePath();

    ParentHost host(args.at(1), child);

    // SIGTERM and Ctrl-C close the window like the user would, so the child
    // is told "exit" instead of being left behind.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("parent-host: socketpair");
        return 1;
    }
    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &host, [&host] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        host.close();
    });
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);

    host.show();
    if (!host.startChild())
        return 1;
    app.exec();
    // The child's status becomes ours, so a script sees how it ended.
    return host.childExitCode();
}
