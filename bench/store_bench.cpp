// store_bench --dir DIR --channels N --scans S
// Stores S scans of N readings through CurveDataDB::registerCurve + insertData, letting
// the event loop run after every scan as the program does, then the same readings
// through raw SQLite (one prepared insert, one transaction per scan) as the anchor, and
// raw SQLite with one table per curve as the file format has them.
// Also times the day switch at midnight with N known names. The files stay in DIR.
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "tests/support/benchtools.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Per-scan durations in ms plus the wall time of the whole loop; percentile(1.0) is printed as the
// maximum.
struct Timing
{
    std::vector<double> scanMs;
    double totalMs = 0;
    double percentile(double p) const { return ::percentile(scanMs, p); }
};

// Values repeat every 17 scans; e.g. channel 3 in scan 20 gives 20 + 0.03 + 3 × 0.125 = 20.405.
double value(int channel, int scan)
{
    return 20.0 + channel * 0.01 + (scan % 17) * 0.125;
}

// Times one call of scan(s) per scan.
template<typename ScanFunction>
Timing timeScans(int scans, ScanFunction scan)
{
    Timing timing;
    QElapsedTimer total;
    // The total also covers the loop's own work between calls, so totalMs is at least the sum of
    // scanMs.
    total.start();
    for (int s = 0; s < scans; ++s) {
        QElapsedTimer one;
        one.start();
        scan(s);
        timing.scanMs.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    timing.totalMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    return timing;
}

// Registers curves named "101(V)", "102(V)" and so on, then stamps each reading t0 + s*1000 + c,
// so every (curve, time) pair is distinct: scan 2, channel 5 gives t0 + 2005. After timing it
// reads the file back and sums the rows of every table listed in batch_metadata.
Timing runStore(const QString &dir, int channels, int scans, qint64 t0, qint64 *failed, qint64 *rows)
{
    CurveDataDB store(dir);
    std::vector<int> ids;
    for (int c = 0; c < channels; ++c)
        ids.push_back(store.registerCurve(QStringLiteral("%1(V)").arg(101 + c)));
    const Timing timing = timeScans(scans, [&](int s) {
        for (int c = 0; c < channels; ++c)
            store.insertData(ids[static_cast<size_t>(c)], t0 + s * 1000LL + c, value(c, s));
        QCoreApplication::processEvents();  // the pass commits here
    });
    *failed = store.failedWriteCount();

    store.closeCurrentDatabase();
    // Only today's file is counted: t0 lies scans seconds before now, so a run that crosses
    // midnight leaves earlier rows in another day's file and rows comes out short.
    auto db = store.getConnection(store.todayDbFilePath());
    QSqlQuery tables(*db);
    tables.exec(QStringLiteral("SELECT table_name FROM batch_metadata"));
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    *rows = 0;
    // Table names come from the file and are put in double quotes because they are used as
    // identifiers.
    for (const QString &name : names) {
        QSqlQuery count(*db);
        if (count.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(name)) && count.next())
            *rows += count.value(0).toLongLong();
    }
    return timing;
}

// Runs one statement, prints the message on failure and frees it; sqlite3_free accepts a null
// pointer.
bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "anchor: %s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Raw SQLite with its defaults (WAL, synchronous NORMAL): one prepared insert per table
// and one transaction per scan. With tablePerCurve the readings go into one table per
// curve, as the store's file format has them; otherwise all into a single table.
Timing runAnchor(const QString &dir, int channels, int scans, qint64 t0, bool tablePerCurve)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QDir(dir).filePath(QStringLiteral("anchor.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return Timing();
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA synchronous = NORMAL");
    // One table per channel, or a single shared table.
    const int tables = tablePerCurve ? channels : 1;
    std::vector<sqlite3_stmt *> inserts;
    // Tables and indexes are created in one transaction before timeScans, so their creation is not
    // in the timed figures.
    exec(db, "BEGIN");
    for (int i = 0; i < tables; ++i) {
        const QByteArray name = "readings_" + QByteArray::number(i);
        // UNIQUE(curve_id, timestamp) together with INSERT OR IGNORE means a repeated pair is
        // skipped without an error.
        exec(db, "CREATE TABLE " + name + " ( id INTEGER PRIMARY KEY AUTOINCREMENT, curve_id INTEGER NOT NULL, "
                 "timestamp INTEGER NOT NULL, value REAL NOT NULL, UNIQUE(curve_id, timestamp) )");
        exec(db, "CREATE INDEX idx_" + name + " ON " + name + "(curve_id, timestamp)");
    }
    exec(db, "COMMIT");
    // Each statement is prepared once and reused: after every step it is reset and its three
    // parameters are bound again.
    for (int i = 0; i < tables; ++i) {
        sqlite3_stmt *insert = nullptr;
        const QByteArray sql = "INSERT OR IGNORE INTO readings_" + QByteArray::number(i)
            + " (curve_id, timestamp, value) VALUES (?, ?, ?)";
        sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
        inserts.push_back(insert);
    }
    const Timing timing = timeScans(scans, [&](int s) {
        // One transaction per scan, so each scan pays one commit, as the store's pass does.
        exec(db, "BEGIN");
        for (int c = 0; c < channels; ++c) {
            sqlite3_stmt *insert = inserts[static_cast<size_t>(tablePerCurve ? c : 0)];
            // Curve ids start at 1, unlike the channel index c.
            sqlite3_bind_int(insert, 1, c + 1);
            sqlite3_bind_int64(insert, 2, t0 + s * 1000LL + c);
            sqlite3_bind_double(insert, 3, value(c, s));
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::fprintf(stderr, "anchor insert: %s\n", sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        exec(db, "COMMIT");
    });
    for (sqlite3_stmt *insert : inserts)
        sqlite3_finalize(insert);
    sqlite3_close(db);
    return timing;
}

// The store's day switch at midnight with `channels` known names, and the first scan
// of the new day (which also creates every curve's first shard table).
void runMidnight(const QString &dir, int channels, double *switchMs, double *firstScanMs)
{
    // before is 23:59:58 of a day thirty days back and after is 00:00:01 of the next day, three
    // seconds apart across midnight.
    const QDate day = QDate::currentDate().addDays(-30);
    const qint64 before = QDateTime(day, QTime(23, 59, 58)).toMSecsSinceEpoch();
    const qint64 after = QDateTime(day.addDays(1), QTime(0, 0, 1)).toMSecsSinceEpoch();
    // The clock is set before the store is built, so the store starts on the earlier day.
    StoreClock::setNowMs(before);
    CurveDataDB store(dir);
    std::vector<int> ids;
    for (int c = 0; c < channels; ++c)
        ids.push_back(store.registerCurve(QStringLiteral("%1(V)").arg(101 + c)));
    // One reading per curve on the old day, committed by the following processEvents before the
    // clock moves.
    for (int c = 0; c < channels; ++c)
        store.insertData(ids[static_cast<size_t>(c)], before, 1.0);
    QCoreApplication::processEvents();

    StoreClock::setNowMs(after);
    QElapsedTimer timer;
    timer.start();
    store.registerCurve(QStringLiteral("101(V)"));  // notices the new day
    *switchMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // The first readings of the new day; the timed span includes the processEvents pass that
    // commits them.
    for (int c = 0; c < channels; ++c)
        store.insertData(ids[static_cast<size_t>(c)], after, 2.0);
    QCoreApplication::processEvents();
    *firstScanMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Later code sees the real clock again.
    StoreClock::useSystemClock();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Directory for the files."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("channels"), QStringLiteral("Readings per scan."), QStringLiteral("N"),
                      QStringLiteral("600")});
    parser.addOption({QStringLiteral("scans"), QStringLiteral("Number of scans."), QStringLiteral("S"),
                      QStringLiteral("200")});
    parser.process(app);
    // A missing directory exits with 2, apart from the 1 that a failed row or write check gives.
    if (!parser.isSet(QStringLiteral("dir"))) {
        std::fprintf(stderr, "store_bench: --dir DIR is required\n");
        return 2;
    }
    const QString base = parser.value(QStringLiteral("dir"));
    // A value that does not parse becomes 0 and is raised to 1.
    const int channels = qMax(1, parser.value(QStringLiteral("channels")).toInt());
    const int scans = qMax(1, parser.value(QStringLiteral("scans")).toInt());
    ConnectionPool::setClosePauseMs(1);
    // Debug and info messages are dropped; warnings and worse still reach stderr, so store errors
    // stay visible.
    QtMessageHandler quiet = [](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    qInstallMessageHandler(quiet);

    // Samples stamped around now, so they land in today's file as live readings do.
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(scans) * 1000;
    qint64 failed = 0;
    qint64 rows = 0;
    // Each run gets its own directory from freshDir, named by channel count, so the files of one
    // run never meet another's.
    const Timing ours = runStore(freshDir(base, QStringLiteral("store_%1").arg(channels)), channels, scans, t0,
                                 &failed, &rows);
    const Timing anchor =
        runAnchor(freshDir(base, QStringLiteral("anchor_%1").arg(channels)), channels, scans, t0, false);
    const Timing layout =
        runAnchor(freshDir(base, QStringLiteral("anchor_tables_%1").arg(channels)), channels, scans, t0, true);
    double switchMs = 0;
    double firstScanMs = 0;
    runMidnight(freshDir(base, QStringLiteral("midnight_%1").arg(channels)), channels, &switchMs, &firstScanMs);

    const double readings = static_cast<double>(channels) * scans;
    // E.g. 600 channels × 200 scans = 120000 readings in 2000 ms gives 60000 readings/s.
    const double rate = readings / (ours.totalMs / 1000.0);
    const double anchorRate = readings / (anchor.totalMs / 1000.0);
    std::printf("store:  p50 %.3f ms  p99 %.3f ms  max %.3f ms per scan, %.0f readings/s, rows %lld of %.0f, "
                "failed %lld\n",
                ours.percentile(0.5), ours.percentile(0.99), ours.percentile(1.0), rate, static_cast<long long>(rows),
                readings, static_cast<long long>(failed));
    std::printf("anchor, one table: p50 %.3f ms  p99 %.3f ms  max %.3f ms per scan, %.0f readings/s\n", anchor.percentile(0.5),
                anchor.percentile(0.99), anchor.percentile(1.0), anchorRate);
    const double layoutRate = readings / (layout.totalMs / 1000.0);
    // The ratio is the store's rate over the per-curve anchor's rate; below 1 means the store is
    // slower than raw SQLite with the same table layout.
    std::printf("anchor, one table per curve: p50 %.3f ms  p99 %.3f ms  max %.3f ms per scan, %.0f readings/s, "
                "ratio %.3f\n",
                layout.percentile(0.5), layout.percentile(0.99), layout.percentile(1.0), layoutRate, rate / layoutRate);
    std::printf("midnight: day switch with %d names %.3f ms, first scan of the new day %.3f ms\n", channels, switchMs,
                firstScanMs);
    std::printf("store_bench channels=%d readings_per_s=%.0f anchor_readings_per_s=%.0f ratio=%.3f p99_scan_ms=%.3f\n",
                channels, rate, anchorRate, rate / anchorRate, ours.percentile(0.99));
    // Only the store run decides the exit code: every reading must be in a table and no write may
    // have failed.
    return rows == static_cast<qint64>(readings) && failed == 0 ? 0 : 1;
}
