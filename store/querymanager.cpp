/*
 * Keeps, under one mutex, a set of live QSqlQuery pointers for each connection name. Queries can
 * be registered and unregistered from any thread. finishQueries finishes and clears every query of
 * one connection, then forgets them all, so later unregisterQuery calls for those queries find
 * nothing.
 */
#include "store/querymanager.h"

#include <QSqlDriver>
#include <QSqlQuery>

QueryManager *QueryManager::instance()
{
    // Constructed before the pool's instance (the pool asks for it first), so it
    // outlives the pool's own clean-up at exit.
    static QueryManager manager;
    return &manager;
}

void QueryManager::registerQuery(QSqlQuery *query, const QString &connectionName)
{
    QMutexLocker lock(&registryMutex);
    queries[connectionName].insert(query);
}

void QueryManager::unregisterQuery(QSqlQuery *query, const QString &connectionName)
{
    QMutexLocker lock(&registryMutex);
    auto it = queries.find(connectionName);
    if (it == queries.end())
        return;
    it->remove(query);
    // Empty sets are erased so the map does not keep names of connections that have no queries.
    if (it->isEmpty())
        queries.erase(it);
}

void QueryManager::finishQueries(const QString &connectionName)
{
    QMutexLocker lock(&registryMutex);
    auto it = queries.find(connectionName);
    if (it == queries.end())
        return;
    for (QSqlQuery *query : qAsConst(*it)) {
        // Queries without a driver are left alone, but they are still forgotten when the entry is
        // erased below.
        if (!query->driver())
            continue;
        if (query->isActive())
            query->finish();
        query->clear();
    }
    queries.erase(it);
}

int QueryManager::liveQueryCount(const QString &connectionName) const
{
    QMutexLocker lock(&registryMutex);
    return queries.value(connectionName).size();
}
