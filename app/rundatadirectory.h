#ifndef RUNDATADIRECTORY_H
#define RUNDATADIRECTORY_H

#include <QString>

// Where a logging run keeps its day files: "<program dir>/<serial>_Data".

// One field of the "*IDN?" answer (0 maker, 1 model, 2 serial, 3 firmware): the
// comma-separated field, trimmed.
QString idnField(const QString &idn, int field);
// One file-name component: / \ : * ? " < > | become "_", NUL characters go.
QString sanitizeFileComponent(const QString &name);
// "<serial>_Data" for the identity, always a single name inside the program's directory.
QString dataDirectoryName(const QString &idn);
// The program's directory, the native separator, then the name.
QString dataDirectoryPath(const QString &name);

// Removes the store's day files ("yyyyMMdd.db") and their SQLite companions from
// the run's data directory (named after instrumentIdn), nothing else: no
// subdirectory, no file of the user's, nothing behind a symbolic link, and no
// file the store still has open (its own clear deletes those once closed).
// False when a file that should have gone is still there.
bool clearDataDirectory();
bool clearDataDirectory(const QString &path);

#endif // RUNDATADIRECTORY_H
