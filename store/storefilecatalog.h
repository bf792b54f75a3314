#pragma once

#include "store/dbbatchinfo.h"
#include "store/dbcurvemetadata.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <limits>

class PreparedStatements;
class ShardBlock;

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
    // SQLite finds an AUTOINCREMENT table's counter by reading sqlite_sequence from its
    // first row, and adds a table's row at its first insert, at the end: by a day's last
    // block every insert would read past the rows of all the day's earlier tables. When
    // a file's samples reach a new block, the other shard tables' rows go. Rows are never
    // deleted from a shard table, so a later insert without its row (a late sample) gets
    // the id its row would have given: the largest one + 1.
    void keepCountersOf(QSqlDatabase &db, const ShardBlock &block, PreparedStatements &statements);
    // Prepares the statements of writeExtent and keepCountersOf before the file's first
    // pass needs them.
    static bool prepareWrites(QSqlDatabase &db, PreparedStatements &statements, QString *error);

    bool loaded = false;
    QHash<QString, int> idByName;
    QMap<int, QString> nameById;
    QVector<DBBatchInfo> batches;
    QSet<QString> shardNames;
    QMap<int, DBCurveMetadata> extents;
    qint64 countersBlock = std::numeric_limits<qint64>::min();  // the block whose counters are kept
};
