/*
 * Caches prepared statements by connection name and then by exact SQL text, each held as a
 * TrackedSqlQuery behind a shared pointer. Dropping a connection's entry, or clearing, releases
 * its statements. A failed prepare is not cached, so the next call for the same SQL tries again.
 */
#include "store/preparedstatements.h"

#include "store/trackedsqlquery.h"

#include <QSqlError>

PreparedStatements::~PreparedStatements()
{
    clear();
}

QSqlQuery *PreparedStatements::prepared(const QSqlDatabase &db, const QString &sql, QString *error)
{
    // operator[] creates an empty entry for a new connection even when the prepare below then
    // fails.
    auto &statements = m_byConnection[db.connectionName()];
    auto it = statements.constFind(sql);
    if (it != statements.constEnd())
        return &(*it)->query;
    auto statement = QSharedPointer<TrackedSqlQuery>::create(db);
    if (!statement->query.prepare(sql)) {
        if (error)
            *error = statement->query.lastError().text();
        return nullptr;
    }
    statements.insert(sql, statement);
    // Counts only new, successful prepares.
    m_preparedCount.fetch_add(1);
    return &statement->query;
}

bool PreparedStatements::contains(const QSqlDatabase &db, const QString &sql) const
{
    const auto it = m_byConnection.constFind(db.connectionName());
    return it != m_byConnection.constEnd() && it->contains(sql);
}

void PreparedStatements::dropConnection(const QString &connectionName)
{
    m_byConnection.remove(connectionName);
}

void PreparedStatements::clear()
{
    m_byConnection.clear();
}
