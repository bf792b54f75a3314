#pragma once

#include <QtGlobal>

// The parsers log every record they drop; at fuzzing speed that is noise.
inline void silenceQtLog()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)done;
}
