#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;
class TrackedSqlQuery;

// Statements prepared once per connection and then only bound and run again, so the
// write path does not parse SQL for every sample. Belongs to one thread, like the
// connections whose statements it holds.
class PreparedStatements
{
public:
    PreparedStatements() = default;
    ~PreparedStatements();
    PreparedStatements(const PreparedStatements &) = delete;
    PreparedStatements &operator=(const PreparedStatements &) = delete;

    // The prepared statement, or null when preparing failed (error then holds the text).
    QSqlQuery *prepared(const QSqlDatabase &db, const QString &sql, QString *error);
    bool contains(const QSqlDatabase &db, const QString &sql) const;
    void dropConnection(const QString &connectionName);
    void clear();

private:
    QHash<QString, QHash<QString, QSharedPointer<TrackedSqlQuery>>> m_byConnection;
};
