#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

#include <atomic>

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
    // Statements prepared so far (found ones not counted); any thread may read it.
    qint64 preparedCount() const { return m_preparedCount.load(); }

private:
    std::atomic<qint64> m_preparedCount{0};
    QHash<QString, QHash<QString, QSharedPointer<TrackedSqlQuery>>> m_byConnection;
};
