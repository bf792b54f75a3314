/*
 * Builds instants from local dates and times, and runs the sqlite3 command-line tool to read the
 * store's databases back.
 */
#include "support/storetesttools.h"

#include <QDateTime>
#include <QProcess>

qint64 StoreTestTools::localMs(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // The date and time are read as local time, so the same arguments give different values on
    // machines in different time zones.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)).toMSecsSinceEpoch();
}

QString StoreTestTools::sqlite(const QString &dbPath, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), dbPath, sql});
    // A timeout or a crash returns a marker string instead of any output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("<sqlite3 failed>");
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // Stderr is added after "<stderr>", so a failed query shows up in the test's comparison
    // instead of looking like empty output.
    return err.isEmpty() ? out : out + QStringLiteral("<stderr>") + err;
}

QStringList StoreTestTools::sqliteLines(const QString &dbPath, const QString &sql)
{
    const QString out = sqlite(dbPath, sql);
    // Empty output gives an empty list, not a list with one empty line.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}
