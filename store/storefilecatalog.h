#pragma once

#include "store/dbbatchinfo.h"
#include "store/dbcurvemetadata.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class PreparedStatements;

// What the store knows of one day file: its curve names and ids, its shard tables and
// the extents of its curves, with the catalogue statements that keep them in the file.
// Kept per file, so a write into another day's file never mixes up today's extents.
class StoreFileCatalog
{
public:
    static bool createTables(QSqlDatabase &db);

    void clear();
    // Reads curve_info, batch_metadata and curve_metadata. False when the file has no
    // curve_info table yet.
    bool load(QSqlDatabase &db);
    // The name's id in this file, inserting it when it is new; -1 on failure.
    // -1 on failure, with the database's error text in *error when given.
    int registerName(QSqlDatabase &db, const QString &name, PreparedStatements &statements,
                     QString *error = nullptr);
    // Creates the shard table, its index and its batch_metadata row as one savepoint,
    // so it nests inside a transaction that is already open.
    bool createShard(QSqlDatabase &db, const DBBatchInfo &info, int fileId);
    static bool writeExtent(QSqlDatabase &db, int fileId, const DBCurveMetadata &extent,
                            PreparedStatements &statements);
    // Prepares writeExtent's statement before the file's first pass needs it.
    static bool prepareExtentWrite(QSqlDatabase &db, PreparedStatements &statements, QString *error);

    bool loaded = false;
    QHash<QString, int> idByName;
    QMap<int, QString> nameById;
    QVector<DBBatchInfo> batches;
    QSet<QString> shardNames;
    QMap<int, DBCurveMetadata> extents;
};
