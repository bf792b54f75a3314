#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>

class QSqlQuery;

// Registry of the live statements of every connection, so that all of a
// connection's statements can be finished before the connection closes.
class QueryManager : public QObject
{
    Q_OBJECT
public:
    static QueryManager *instance();

    void registerQuery(QSqlQuery *query, const QString &connectionName);
    void unregisterQuery(QSqlQuery *query, const QString &connectionName);
    // Must run on the thread that owns the connection.
    void finishQueries(const QString &connectionName);
    int liveQueryCount(const QString &connectionName) const;

private:
    QueryManager() = default;

    mutable QMutex registryMutex;
    QMap<QString, QSet<QSqlQuery *>> queries;
};
