// read_bench --dir DIR [--sizes 1000000,10000000] [--points 10000]
// Writes one curve's samples, spread evenly over two days, into day files of the
// store's format (raw SQLite, for speed), then times CurveDataDB::queryCurveData over
// the whole range thinned to --points, against a plain ordered SELECT of the same rows
// through the same Qt SQL driver (and, for reference, through the SQLite C API).
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "store/storekeys.h"
#include "tests/support/benchtools.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

namespace {
struct Shard
{
    QString path;
    QString table;
};

bool exec(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql.constData(), error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Samples of curve 1, evenly spaced over [first, last], in the store's file layout.
QVector<Shard> writeFiles(const QString &dir, qint64 first, qint64 last, qint64 count)
{
    QVector<Shard> shards;
    // Dividing by count - 1 places sample 0 exactly on first and sample count - 1 exactly on last;
    // for example, first = 0, last = 1000 and count = 5 give step 250 and timestamps 0, 250, 500,
    // 750 and 1000.
    const double step = static_cast<double>(last - first) / static_cast<double>(count - 1);
    qint64 i = 0;
    // The index i is shared by this loop and both inner loops, so each calendar day's file picks
    // up where the previous day stopped, and the loop ends as soon as every sample has been
    // written.
    for (QDate day = QDateTime::fromMSecsSinceEpoch(first).date(); i < count; day = day.addDays(1)) {
        const QString path = QDir(dir).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".db"));
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // Turning synchronous writes off and wrapping the whole day file in one transaction,
        // committed after the metadata row, keeps the write phase short; durability is irrelevant
        // for throwaway files.
        exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; BEGIN");
        exec(db, "CREATE TABLE curve_info ( curve_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE )");
        exec(db, "CREATE TABLE batch_metadata ( id INTEGER PRIMARY KEY AUTOINCREMENT, curve_id INTEGER NOT NULL, "
                 "batch_start INTEGER NOT NULL, batch_end INTEGER NOT NULL, table_name TEXT NOT NULL, FOREIGN "
                 "KEY(curve_id) REFERENCES curve_info(curve_id), UNIQUE(curve_id, table_name) )");
        exec(db, "CREATE TABLE curve_metadata ( curve_id INTEGER PRIMARY KEY, min_time INTEGER, max_time INTEGER, "
                 "min_value REAL, max_value REAL, FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id) )");
        // In a freshly created table, AUTOINCREMENT gives this first row curve_id 1, which every
        // literal 1 below relies on.
        exec(db, "INSERT INTO curve_info (name) VALUES ('bench')");
        // Samples at or after the next local midnight belong to the following day's file, so this
        // bound ends both inner loops.
        const qint64 nextMidnight = localMidnightMs(day.addDays(1));
        qint64 dayFirst = -1;
        qint64 dayLast = -1;
        // Each pass creates one shard table, using the timestamp of the next unwritten sample to
        // choose its block.
        while (i < count) {
            const qint64 t = first + static_cast<qint64>(static_cast<double>(i) * step);
            if (t >= nextMidnight)
                break;
            const qint64 start = shardStartTime(t);
            const QString table = QStringLiteral("curve_1_") + CurveDataDB::batchName(t);
            exec(db, QStringLiteral("CREATE TABLE \"%1\"( id INTEGER PRIMARY KEY AUTOINCREMENT, curve_id INTEGER NOT "
                                    "NULL, timestamp INTEGER NOT NULL, value REAL NOT NULL, UNIQUE(curve_id, "
                                    "timestamp), FOREIGN KEY(curve_id) REFERENCES curve_info(curve_id) )")
                         .arg(table)
                         .toUtf8());
            exec(db, QStringLiteral("CREATE INDEX idx_%1_curve_time ON \"%1\"(curve_id, timestamp)").arg(table).toUtf8());
            // batch_end is recorded as start + 21599999, the last millisecond of a 21,600,000 ms
            // (six-hour) window that begins at start.
            exec(db, QStringLiteral("INSERT INTO batch_metadata (curve_id, batch_start, batch_end, table_name) VALUES "
                                    "(1, %1, %2, '%3')")
                         .arg(start)
                         .arg(start + 21599999)
                         .arg(table)
                         .toUtf8());
            shards.append(Shard{path, table});
            sqlite3_stmt *insert = nullptr;
            sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO \"%1\" (curve_id, timestamp, value) VALUES (1, ?, ?)")
                                       .arg(table).toUtf8().constData(), -1, &insert, nullptr);
            // Clamping to the next midnight keeps a block from running into the following day's
            // file.
            const qint64 blockEnd = qMin(start + shardBlockMs, nextMidnight);
            for (; i < count; ++i) {
                const qint64 ts = first + static_cast<qint64>(static_cast<double>(i) * step);
                if (ts >= blockEnd)
                    break;
                sqlite3_bind_int64(insert, 1, ts);
                // sin keeps ordinary values within [-1, 1], and every 9973rd sample (i = 0, 9973,
                // 19946, ...) gets 50 added, giving isolated spikes up to 51.
                sqlite3_bind_double(insert, 2, std::sin(static_cast<double>(i) * 1e-3) + (i % 9973 == 0 ? 50.0 : 0.0));
                sqlite3_step(insert);
                sqlite3_reset(insert);
                // The -1 sentinel means the first sample written to this file sets dayFirst, and
                // every later sample moves dayLast forward.
                dayFirst = dayFirst < 0 ? ts : dayFirst;
                dayLast = ts;
            }
            sqlite3_finalize(insert);
        }
        // The value bounds -1.0 and 51.0 are fixed and enclose every value the formula above can
        // produce.
        exec(db, QStringLiteral("INSERT INTO curve_metadata VALUES (1, %1, %2, -1.0, 51.0)")
                     .arg(dayFirst)
                     .arg(dayLast)
                     .toUtf8());
        exec(db, "COMMIT");
        sqlite3_close(db);
    }
    return shards;
}

// Reads through the store's own pooled connection and Qt SQL driver, so the gap to queryCurveData
// shows the cost beyond a plain fetch. Shards are listed in time order, so appending them one
// after another yields globally sorted points. Returns milliseconds, with the row count passed
// back through rows.
double plainSelect(CurveDataDB &store, const QVector<Shard> &shards, qint64 first, qint64 last, qint64 *rows)
{
    QElapsedTimer timer;
    timer.start();
    QVector<QPointF> points;
    for (const Shard &shard : shards) {
        auto db = store.getConnection(shard.path);
        QSqlQuery q(*db);
        // Forward-only mode lets the Qt driver avoid keeping earlier rows for backward navigation.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT timestamp, value FROM \"%1\" WHERE curve_id = ? AND timestamp BETWEEN ? AND "
                                 "? ORDER BY timestamp ASC")
                      .arg(shard.table));
        // Curve id 1 matches the id every shard table was filled with.
        q.addBindValue(1);
        q.addBindValue(first);
        q.addBindValue(last);
        q.exec();
        while (q.next())
            points.append(QPointF(static_cast<double>(q.value(0).toLongLong()), q.value(1).toDouble()));
    }
    *rows = points.size();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Opens each file read-only on every call, so the reported time includes opening the file. Unlike
// plainSelect, it reports no row count.
double rawSelect(const QVector<Shard> &shards, qint64 first, qint64 last)
{
    QElapsedTimer timer;
    timer.start();
    QVector<QPointF> points;
    for (const Shard &shard : shards) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(shard.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT timestamp, value FROM \"%1\" WHERE curve_id = 1 AND timestamp "
                                              "BETWEEN ? AND ? ORDER BY timestamp ASC")
                                   .arg(shard.table).toUtf8().constData(), -1, &select, nullptr);
        sqlite3_bind_int64(select, 1, first);
        sqlite3_bind_int64(select, 2, last);
        while (sqlite3_step(select) == SQLITE_ROW)
            points.append(QPointF(static_cast<double>(sqlite3_column_int64(select, 0)), sqlite3_column_double(select, 1)));
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Directory for the files."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("sizes"), QStringLiteral("Sample counts, comma separated."),
                      QStringLiteral("LIST"), QStringLiteral("1000000,10000000")});
    parser.addOption({QStringLiteral("points"), QStringLiteral("Point budget."), QStringLiteral("N"),
                      QStringLiteral("10000")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        std::fprintf(stderr, "read_bench: --dir DIR is required\n");
        return 2;
    }
    ConnectionPool::setClosePauseMs(1);
    // Drops debug and info messages so stdout carries only the benchmark lines, with warnings and
    // worse still reaching stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // toInt yields 0 for unparsable text, and then the points <= budget check can pass only with
    // an empty result.
    const int budget = parser.value(QStringLiteral("points")).toInt();
    // first is midnight of the day before dayB and last is the final millisecond of dayB, so the
    // range covers exactly two local days, ten days in the past.
    const QDate dayB = QDate::currentDate().addDays(-10);
    const qint64 first = localMidnightMs(dayB.addDays(-1));
    const qint64 last = localMidnightMs(dayB.addDays(1)) - 1;
    StoreClock::setNowMs(last);  // the second day is "today"

    QString summary;
    bool ok = true;
    // Each size gets its own read_<count> directory; a non-numeric entry becomes a count of 0.
    for (const QString &size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const qint64 count = size.toLongLong();
        const QDir dir(freshDir(QDir(parser.value(QStringLiteral("dir"))).filePath(QStringLiteral("read_%1").arg(count))));
        QElapsedTimer setup;
        setup.start();
        const QVector<Shard> shards = writeFiles(dir.path(), first, last, count);
        std::printf("%lld samples in %d shard tables written in %.1f s\n", static_cast<long long>(count),
                    shards.size(), static_cast<double>(setup.elapsed()) / 1000.0);

        CurveDataDB store(dir.path());
        // Starting at 1e300 lets qMin keep the best time over both rounds.
        double ours = 1e300;
        double anchor = 1e300;
        double raw = 1e300;
        qint64 rows = 0;
        int points = 0;
        for (int round = 0; round < 2; ++round) {  // the second round reads from a warm page cache
            QElapsedTimer timer;
            timer.start();
            // The budget caps the number of points returned for the whole two-day range.
            const QVector<QPointF> read = store.queryCurveData(1, first, last, budget);
            ours = qMin(ours, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            points = read.size();
            anchor = qMin(anchor, plainSelect(store, shards, first, last, &rows));
            raw = qMin(raw, rawSelect(shards, first, last));
        }
        // Checks only the last round: the plain SELECT must return every written sample, which
        // shows the range and shard tables cover them all, and the thinned result must fit the
        // budget.
        ok = ok && rows == count && points <= budget;
        std::printf("read %lld samples thinned to %d points: %.1f ms; plain ordered SELECT of %lld rows (Qt SQL): "
                    "%.1f ms; (SQLite C API: %.1f ms)\n",
                    static_cast<long long>(count), points, ours, static_cast<long long>(rows), anchor, raw);
        // Collects key=value pairs for the single summary line printed after all sizes.
        summary += QStringLiteral(" samples_%1_ms=%2 anchor_%1_ms=%3 ratio_%1=%4 c_api_%1_ms=%5")
                       .arg(count)
                       .arg(ours, 0, 'f', 1)
                       .arg(anchor, 0, 'f', 1)
                       .arg(ours / anchor, 0, 'f', 3)
                       .arg(raw, 0, 'f', 1);
    }
    std::printf("read_bench points=%d%s\n", budget, qPrintable(summary));
    // Exits with 1 if any size failed its check.
    return ok ? 0 : 1;
}
