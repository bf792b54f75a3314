#include "parent/parenthost.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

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
    host.show();
    if (!host.startChild())
        return 1;
    return app.exec();
}
