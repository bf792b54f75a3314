#include "app/exitrequest.h"
#include "app/mainwidget.h"
#include "display/widgets/wheelfocusguard.h"
#include "instrument/cdevicevisa.h"
#include "instrument/measurementdata.h"
#include "instrument/sharedstate.h"
#include "store/exportresult.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <QtDebug>

#include <qwt_legend_data.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    // Only async-signal-safe work here: free any thread blocked on the
    // instrument, and wake the event loop, which ends as on "exit".
    visaDevice->abortExchanges();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM (a system shutdown) and SIGINT (Ctrl-C) end the program as "exit"
// does, so the store is closed cleanly instead of being cut mid-write.
void handleTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qWarning() << "无法安装终止信号处理:" << std::strerror(errno);
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        qDebug() << "child app received termination signal";
        requestExit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void registerMetaTypes()
{
    qRegisterMetaType<QList<QwtLegendData>>("QList<QwtLegendData>");
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<ExportResult>("ExportResult");
}

void applyStyleSheet(QApplication &app)
{
    QFile file(QStringLiteral(":/qss/styles.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed to open style.qss:" << file.errorString();
        return;
    }
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    app.setStyleSheet(QString::fromUtf8(bytes));
    file.close();
}

} // namespace

int main(int argc, char *argv[])
{
    // A parent that closed its end of our stdout must not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication app(argc, argv);
    handleTerminationSignals(app);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        instrumentResource = args.at(1).section(QLatin1Char(';'), 0, 0);
    else
        qWarning() << "未指定仪器资源，使用默认资源" << instrumentResource;

    // Both before the window exists: its threads may queue these types from
    // construction on, and a sheet set afterwards repolishes every widget it
    // built (the channel tree's rows and popups), which takes far longer.
    registerMetaTypes();
    applyStyleSheet(app);
    WheelFocusGuard::install(&app);
    MainWidget window;
    // Asked to end while the window was being built: it is neither shown nor announced.
    if (exitRequested())
        return 0;
    window.move(200, 200);
    if (instrumentConnected)
        window.show();
    // After a failed first connection this is the show that puts the window up.
    QTimer::singleShot(0, &window, &QWidget::show);
    return app.exec();
}
