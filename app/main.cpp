#include "app/mainwidget.h"
#include "instrument/measurementdata.h"
#include "instrument/sharedstate.h"
#include "store/exportresult.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QTimer>
#include <QVector>
#include <QtDebug>

#include <qwt_legend_data.h>

#include <csignal>

namespace {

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

    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        instrumentResource = args.at(1).section(QLatin1Char(';'), 0, 0);
    else
        qWarning() << "未指定仪器资源，使用默认资源" << instrumentResource;

    MainWidget window;
    registerMetaTypes();
    applyStyleSheet(app);
    window.move(200, 200);
    if (instrumentConnected)
        window.show();
    // After a failed first connection this is the show that puts the window up.
    QTimer::singleShot(0, &window, &QWidget::show);
    return app.exec();
}
