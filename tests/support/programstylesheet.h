#pragma once

#include <QApplication>
#include <QFile>

// Widget tests that judge looks run under the program's own style sheet, as
// the program does; needs the compiled-in resources linked into the test.
inline bool applyProgramStyleSheet()
{
    QFile file(QStringLiteral(":/qss/styles.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}
