#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>

// Where the X11 tests leave their pictures for a person to look at.
inline QString e2eShotPath(const QString &name)
{
    const QString dir = QDir(QStringLiteral(DL_BUILD_DIR)).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The program's busy view dims its whole window for the first two seconds:
// the Start button's green disc (bottom left of the main window, at `window`
// within the picture) shows at full strength once it is gone.
inline bool busyViewGone(const QImage &picture, const QRect &window)
{
    const QPoint disc(window.left() + 40, window.bottom() - 19);
    if (!picture.rect().contains(disc))
        return false;
    const QColor c = picture.pixelColor(disc);
    return c.green() > 130 && c.green() > c.red() + 60;
}
