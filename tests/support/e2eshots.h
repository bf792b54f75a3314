#pragma once

#include <QDir>
#include <QString>

// Where the X11 tests leave their pictures for a person to look at.
inline QString e2eShotPath(const QString &name)
{
    const QString dir = QDir(QStringLiteral(DL_BUILD_DIR)).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}
