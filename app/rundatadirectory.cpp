/*
 * Works out the run's data directory from the instrument identity and empties it of the store's
 * day databases. The directory name is the identity's serial field, with characters that are
 * unsafe in file names replaced, followed by "_Data", and it sits under the program's directory.
 * Clearing leaves symbolic links and non-directories alone. It deletes only files whose stem
 * passes isDayKey and that carry one of the SQLite suffixes. It also skips any file whose database
 * the connection pool still reports as open.
 */
#include "app/rundatadirectory.h"

#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/storekeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

QString idnField(const QString &idn, int field)
{
    // Fields hold blanks of their own ("Acme Labs"); an identity without a
    // comma is taken as blank-separated.
    const QChar separator = idn.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char(' ');
    // Both ends of section are the same index, so exactly one field comes back, and an index past
    // the last field gives an empty string; "Acme Labs,M1,SN42,1.0" with field 2 gives "SN42".
    return idn.section(separator, field, field).trimmed();
}

QString sanitizeFileComponent(const QString &name)
{
    QString result = name;
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
                          QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('|')})
        result.replace(c, QLatin1Char('_'));
    result.remove(QChar(0));
    return result;
}

QString dataDirectoryName(const QString &idn)
{
    return sanitizeFileComponent(idnField(idn, 2)) + QStringLiteral("_Data");
}

QString dataDirectoryPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QDir::separator() + name;
}

bool clearDataDirectory()
{
    // The directory is derived from the global instrumentIdn at the time of the call.
    return clearDataDirectory(dataDirectoryPath(dataDirectoryName(instrumentIdn)));
}

bool clearDataDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Emptying a link's target would reach files that are not ours.
        qWarning() << "数据目录是符号链接，不清除其中文件:" << path;
        // Reported as success, because nothing that should go was left behind.
        return true;
    }
    // A missing path or a plain file also counts as success.
    if (!info.isDir())
        return true;
    const QDir dir(path);
    const QStringList suffixes{QStringLiteral(".db"), QStringLiteral(".db-wal"), QStringLiteral(".db-shm"),
                               QStringLiteral(".db-journal")};
    ConnectionPool *pool = ConnectionPool::instance();
    bool ok = true;
    // Hidden and system entries are listed as well; the suffix and day-key test below filters out
    // everything that is not a day file.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        for (const QString &suffix : suffixes) {
            // The stem left after chopping the suffix must be a day key, so "notes.db" or a user's
            // "backup.db-wal" stays.
            if (!name.endsWith(suffix) || !isDayKey(name.chopped(suffix.size())))
                continue;
            const QString file = dir.filePath(name);
            // Unlinking a database or its journal under an open connection corrupts it.
            if (pool->isFileOpen(dir.filePath(name.chopped(suffix.size()) + QStringLiteral(".db"))))
                break;
            // A failed remove counts only if the file is still there afterwards, so a file that
            // vanished meanwhile is not an error.
            if (!QFile::remove(file) && QFileInfo::exists(file)) {
                qWarning() << "删除数据文件失败:" << file;
                ok = false;
            }
            // A name can end in only one of the suffixes, so there is no need to try the rest.
            break;
        }
    }
    return ok;
}
