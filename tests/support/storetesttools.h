#pragma once

#include <QString>
#include <QStringList>

// Helpers for store tests: local instants, and the sqlite3 command-line tool as an
// independent reader of the files the store wrote.
class StoreTestTools
{
public:
    static qint64 localMs(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0);
    // Output of `sqlite3 -batch <db> <sql>`, trimmed; lines separated by '\n', columns by '|'.
    static QString sqlite(const QString &dbPath, const QString &sql);
    static QStringList sqliteLines(const QString &dbPath, const QString &sql);
};
