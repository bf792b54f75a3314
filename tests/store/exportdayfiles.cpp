/*
 * Builds SQLite day files for tests, one `<dayKey>.db` per day key in the given directory. Each
 * file holds curve_info, batch_metadata, curve_metadata and one time-block table per curve and
 * block, named from the curve id and CurveDataDB::batchName. addCurve must run first on a day
 * file, because ensureShard inserts into the batch_metadata table it creates. addSamples and
 * addSeries first register each block table through ensureShard and then insert rows. addSamples
 * goes through Qt's driver in transaction, while addSeries pipes one generated transaction to the
 * sqlite3 tool.
 */
#include "store/exportdayfiles.h"

#include "store/curvedatadb.h"
#include "store/storekeys.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

ExportDayFiles::ExportDayFiles(const QString &dir)
    : m_dir(dir)
{
}

QString ExportDayFiles::path(const QString &dayKey) const
{
    return QDir(m_dir).filePath(dayKey + QStringLiteral(".db"));
}

QString ExportDayFiles::tableName(int id, qint64 ms)
{
    // Samples whose times give the same batchName share one table, so the table name is what
    // groups samples into blocks.
    return QStringLiteral("curve_%1_%2").arg(id).arg(CurveDataDB::batchName(ms));
}

bool ExportDayFiles::transaction(const QString &dayKey, const std::function<bool(QSqlQuery &)> &work)
{
    // A fresh UUID name keeps every call on its own connection, so calls never collide with
    // another connection that is still registered.
    const QString name = QStringLiteral("fixture_") + QUuid::createUuid().toString();
    bool ok = true;
    {
        // The inner scope destroys db and q before removeDatabase, so the connection is no longer
        // in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(dayKey));
        ok = db.open() && db.transaction();
        QSqlQuery q(db);
        // If work fails, commit is skipped and the connection closes with the transaction left
        // uncommitted.
        ok = ok && work(q);
        q.finish();
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool ExportDayFiles::run(const QString &dayKey, const QStringList &statements)
{
    return transaction(dayKey, [&statements](QSqlQuery &q) {
        for (const QString &sql : statements) {
            // Statements run in order, and the first failure stops the rest; the log keeps only
            // the first 200 characters of the statement.
            if (!q.exec(sql)) {
                qWarning() << "fixture statement failed:" << sql.left(200) << q.lastError().text();
                return false;
            }
        }
        return true;
    });
}

bool ExportDayFiles::exec(const QString &dayKey, const QString &sql)
{
    return run(dayKey, {sql});
}

bool ExportDayFiles::addCurve(const QString &dayKey, int id, const QString &name)
{
    QString quoted = name;
    // The name is embedded as a literal, so each quote is doubled; for example, O'Brien becomes
    // 'O''Brien'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The tables use IF NOT EXISTS, so they can be created again safely, but a repeated id or name
    // fails the insert and leaves the whole batch uncommitted.
    return run(dayKey,
               {QStringLiteral("CREATE TABLE IF NOT EXISTS curve_info ( curve_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "name TEXT NOT NULL UNIQUE )"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS batch_metadata ( id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "curve_id INTEGER NOT NULL, batch_start INTEGER NOT NULL, batch_end INTEGER NOT NULL, "
                               "table_name TEXT NOT NULL, FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id), "
                               "UNIQUE(curve_id, table_name) )"),
                QStringLiteral("CREATE TABLE IF NOT EXISTS curve_metadata ( curve_id INTEGER PRIMARY KEY, min_time "
                               "INTEGER, max_time INTEGER, min_value REAL, max_value REAL, FOREIGN KEY(curve_id) "
                               "REFERENCES curve_info(curve_id) )"),
                QStringLiteral("INSERT INTO curve_info (curve_id, name) VALUES (%1, '%2')").arg(id).arg(quoted)});
}

void ExportDayFiles::ensureShard(QStringList &statements, int id, qint64 ms)
{
    const qint64 start = shardStartTime(ms);
    const QString table = tableName(id, ms);
    // Statements are only appended here, so the caller decides which connection and transaction
    // runs them. INSERT OR IGNORE lets a block be registered again without breaking
    // UNIQUE(curve_id, table_name).
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\"( id INTEGER PRIMARY KEY AUTOINCREMENT, curve_id "
                                 "INTEGER NOT NULL, timestamp INTEGER NOT NULL, value REAL NOT NULL, "
                                 "UNIQUE(curve_id, timestamp), FOREIGN KEY(curve_id) REFERENCES "
                                 "curve_info(curve_id) )")
                      .arg(table)
               << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_curve_time ON \"%1\"(curve_id, timestamp)")
                      .arg(table)
               << QStringLiteral("INSERT OR IGNORE INTO batch_metadata (curve_id, batch_start, batch_end, "
                                 "table_name) VALUES (%1, %2, %3, '%4')")
                      .arg(id)
                      .arg(start)
                      .arg(start + 21599999)
                      .arg(table);
}

bool ExportDayFiles::addSamples(const QString &dayKey, int id, const QVector<Sample> &samples)
{
    // One entry per table is enough, because ensureShard needs only some time inside the block.
    QMap<QString, qint64> blocks;
    for (const Sample &s : samples)
        blocks.insert(tableName(id, s.first), s.first);
    QStringList statements;
    for (const qint64 ms : qAsConst(blocks))
        ensureShard(statements, id, ms);
    // With empty samples, both transactions commit nothing and the call returns true.
    if (!run(dayKey, statements))
        return false;
    // Values are bound, not written as text, so every double arrives exactly.
    return transaction(dayKey, [&samples, id](QSqlQuery &q) {
        QString table;
        for (const Sample &s : samples) {
            const QString name = tableName(id, s.first);
            // A new prepare happens only when the table changes. Time-ordered samples therefore
            // reuse one statement, while unordered ones prepare again at each switch.
            if (name != table) {
                table = name;
                if (!q.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 (curve_id, timestamp, value) "
                                              "VALUES (?, ?, ?)").arg(table))) {
                    qWarning() << "fixture insert failed:" << q.lastError().text();
                    return false;
                }
            }
            q.addBindValue(id);
            q.addBindValue(s.first);
            q.addBindValue(s.second);
            // With OR IGNORE, a repeated timestamp keeps the first value.
            if (!q.exec()) {
                qWarning() << "fixture sample failed:" << q.lastError().text();
                return false;
            }
        }
        return true;
    });
}

bool ExportDayFiles::addSeries(const QString &dayKey, int id, qint64 first, qint64 stepMs, qint64 count)
{
    QStringList statements;
    // If count is at most zero, last falls before first, so no block is made and only an empty
    // transaction runs.
    const qint64 last = first + (count - 1) * stepMs;
    for (qint64 blockFrom = first; blockFrom <= last;) {
        const qint64 blockEnd = shardStartTime(blockFrom) + 21599999;
        ensureShard(statements, id, blockFrom);
        // from is the index of the first sample at or after blockFrom, rounded up. For example,
        // with first=21598000, step 1000 and blockFrom=21600000, from is 2999/1000 = 2.
        const qint64 from = (blockFrom - first + stepMs - 1) / stepMs;
        // to is the last index inside the block. With a block ending at 21599999 and the same
        // numbers, to is min(count-1, 1999/1000) = 1.
        const qint64 to = qMin(count - 1, (blockEnd - first) / stepMs);
        // The recursive CTE makes indexes from..to, and each value depends only on i, so reruns
        // give the same rows. The insert is a plain INSERT, so a clashing timestamp fails the run.
        statements << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                     "INSERT INTO %3 (curve_id, timestamp, value) SELECT %4, %5 + i * %6, "
                                     "(i % 1000) * 0.25 - 3.5 + i * 1e-7 FROM n")
                          .arg(from)
                          .arg(to)
                          .arg(tableName(id, blockFrom))
                          .arg(id)
                          .arg(first)
                          .arg(stepMs);
        // The next block starts at the time of sample to+1, which is 21600000 in the example.
        blockFrom = first + (to + 1) * stepMs;
    }
    // The sqlite3 tool generates the rows: a sanitizer build would slow SQLite's many
    // allocations down tenfold inside this process.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), path(dayKey)});
    sqlite.write(("BEGIN;\n" + statements.join(QStringLiteral(";\n")) + ";\nCOMMIT;\n").toUtf8());
    // Closing stdin gives sqlite3 end of input, so it can exit. -bail makes it stop at the first
    // error with a nonzero code.
    sqlite.closeWriteChannel();
    // Failure covers a start error, a wait longer than 120 s, a crash or a nonzero exit.
    const bool ok = sqlite.waitForFinished(120000) && sqlite.exitStatus() == QProcess::NormalExit
        && sqlite.exitCode() == 0;
    if (!ok)
        qWarning() << "fixture series failed:" << sqlite.readAllStandardError();
    return ok;
}
