#pragma once

#include "support/xvfbdisplay.h"

#include <QApplication>
#include <QtTest>

// main() of a Qt Test whose windows must be real: starts a private Xvfb,
// points the xcb platform at it before the application exists, and hands the
// display to the test object for its X clients (xdotool, import).
template<typename TestObject>
int runTestOnXvfb(int argc, char *argv[])
{
    XvfbDisplay x;
    if (!x.start()) {
        qCritical("%s", qPrintable(x.errorString()));
        return 1;
    }
    const QProcessEnvironment env = x.environment();
    for (const char *name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());

    int status = 0;
    {
        QApplication app(argc, argv);
        TestObject test(&x);
        status = QTest::qExec(&test, argc, argv);
    }
    x.stop();
    return status;
}
