#include "store/trackedsqlquery.h"

#include "store/querymanager.h"

#include <QSqlDriver>

TrackedSqlQuery::TrackedSqlQuery(const QSqlDatabase &db)
    : query(db)
    , connectionName(db.connectionName())
{
    QueryManager::instance()->registerQuery(&query, connectionName);
}

TrackedSqlQuery::~TrackedSqlQuery()
{
    // Once its connection is removed the statement has no driver left, and
    // QSqlQuery::clear() would dereference it.
    const bool hasDriver = query.driver() != nullptr;
    if (hasDriver && query.isActive())
        query.finish();
    if (hasDriver)
        query.clear();
    QueryManager::instance()->unregisterQuery(&query, connectionName);
    if (hasDriver)
        query.clear();
}
