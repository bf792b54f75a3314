#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// A statement registered with QueryManager for as long as it lives, so that the
// connection's close sequence can finish it first. Not copyable: the registry
// holds the address of `query`.
class TrackedSqlQuery
{
public:
    explicit TrackedSqlQuery(const QSqlDatabase &db);
    ~TrackedSqlQuery();
    TrackedSqlQuery(const TrackedSqlQuery &) = delete;
    TrackedSqlQuery &operator=(const TrackedSqlQuery &) = delete;

    QSqlQuery query;
    QString connectionName;
};
