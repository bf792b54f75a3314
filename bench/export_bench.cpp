// export_bench --dir DIR [--rows N] [--curves C] [--rounds R]
// Stores C curves of N samples each (100 ms apart, across a midnight, so two day files
// and several shard tables per curve) through CurveDataDB, then exports them with
// CsvExportFromDBThread in a fresh child process, whose peak resident memory is the
// export's own. Anchor: the sqlite3 command-line tool writing the same samples
// (timestamp and value of every sample of every table) as CSV into a file.
// A "value" is one stored sample written out; values_per_s counts C x N per second.
// The files stay in DIR.
#include "store/connectionpool.h"
#include "store/csvexportfromdbthread.h"
#include "store/curvedatadb.h"
#include "tests/support/benchtools.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {
// Samples are 100 ms apart, so the default million rows span 100,000 s, about 27.8 hours.
constexpr qint64 stepMs = 100;

// From /proc/self/status, in kB.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Returns -1 where /proc is not available.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 firstSampleMs()
{
    // Noon three days ago: past-day files, and a midnight inside the first 12 hours.
    const QDate day = QDate::currentDate().addDays(-3);
    // Starting at noon puts the first midnight 432,000 samples in.
    return QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
}

bool generate(const QString &dataDir, int curves, qint64 rows)
{
    // The directory is wiped first so that curve ids start again from 1.
    QDir(dataDir).removeRecursively();
    CurveDataDB store(dataDir);
    const qint64 first = firstSampleMs();
    for (int c = 0; c < curves; ++c) {
        const int id = store.registerCurve(QStringLiteral("%1(V)").arg(101 + c));
        // The child assumes ids 1..C in order, so any other id is treated as a failure.
        if (id != c + 1)
            return false;
        QVector<QPointF> points;
        points.reserve(static_cast<int>(rows));
        for (qint64 i = 0; i < rows; ++i)
            points.append(QPointF(static_cast<double>(first + i * stepMs), 20.0 + c * 0.01 + (i % 17) * 0.125 + i * 1e-6));
        store.insertBatch(id, points);
    }
    // The store succeeded only if none of its writes failed.
    return store.failedWriteCount() == 0;
}

// Runs in the child: the export alone, timed, with its peak memory.
int exportChild(const QString &dir, int curves, qint64 rows)
{
    // Opens the same "data" directory that generate filled.
    CurveDataDB store(QDir(dir).filePath(QStringLiteral("data")));
    QList<int> ids;
    for (int c = 1; c <= curves; ++c)
        ids << c;
    const qint64 first = firstSampleMs();
    const QString outDir = QDir(dir).filePath(QStringLiteral("export"));
    QDir(outDir).removeRecursively();
    const qint64 rssBefore = statusKb("VmRSS:");
    // The window runs from the first sample to first + (rows − 1) × stepMs, which covers every
    // stored sample.
    CsvExportFromDBThread thread(&store, ids, QDir(outDir).filePath(QStringLiteral("bench.csv")),
                                 QStringLiteral(","), {{"address", "bench"}}, first,
                                 first + (rows - 1) * stepMs);
    QElapsedTimer timer;
    std::atomic<qint64> lastRowNs{0};
    ExportResult result = ExportDbError;
    QStringList files;
    QObject::connect(
        &thread, &CsvExportFromDBThread::exportProgress, &thread,
        [&](qlonglong, qlonglong) { lastRowNs.store(timer.nsecsElapsed()); }, Qt::DirectConnection);
    qint64 finishedNs = 0;
    QObject::connect(
        &thread, &CsvExportFromDBThread::exportFinished, &thread,
        [&](ExportResult r, const QStringList &f) {
            finishedNs = timer.nsecsElapsed();
            result = r;
            files = f;
        },
        Qt::DirectConnection);
    timer.start();
    thread.startExport();
    // After wait() returns, the main thread can read finishedNs, result and files as the export
    // thread left them.
    thread.wait();
    qint64 bytes = 0;
    // Sums the sizes of all part files the export reported.
    for (const QString &f : qAsConst(files))
        bytes += QFileInfo(f).size();
    // The parent parses this key=value line from the child's last line of output.
    std::printf("child result=%d parts=%d bytes=%lld total_ms=%.1f rows_ms=%.1f rss_before_kb=%lld peak_rss_kb=%lld\n",
                static_cast<int>(result), files.size(), static_cast<long long>(bytes), finishedNs / 1e6,
                lastRowNs.load() / 1e6, static_cast<long long>(rssBefore),
                static_cast<long long>(statusKb("VmHWM:")));
    return result == ExportSuccess ? 0 : 1;
}

// The sqlite3 tool's CSV of the same samples, every shard table of both files.
bool runAnchor(const QString &dir, qint64 first, qint64 last, double *seconds, qint64 *bytes)
{
    // Lists the eight-character day files, sorted by name.
    const QStringList days = QDir(QDir(dir).filePath(QStringLiteral("data")))
                                 .entryList({QStringLiteral("????????.db")}, QDir::Files, QDir::Name);
    const QString out = QDir(dir).filePath(QStringLiteral("anchor.csv"));
    QString script = QStringLiteral(".mode csv\n.output %1\n").arg(out);
    QStringList dbs;
    for (int d = 0; d < days.size(); ++d) {
        const QString path = QDir(dir).filePath(QStringLiteral("data/") + days.at(d));
        dbs << path;
        const QString alias = QStringLiteral("d%1").arg(d);
        // Each day file is attached under the alias d0, d1, … in the script for sqlite3.
        script += QStringLiteral("ATTACH '%1' AS %2;\n").arg(path, alias);
        // The same alias names a Qt connection used only to read batch_metadata for the shard
        // tables of that file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), alias);
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT curve_id, table_name FROM batch_metadata ORDER BY curve_id, batch_start"));
        while (q.next()) {
            // One SELECT per shard table, with the same window and the same per-curve,
            // time-ordered output as the export.
            script += QStringLiteral("SELECT timestamp, value FROM %1.\"%2\" WHERE curve_id = %3 AND timestamp "
                                     "BETWEEN %4 AND %5 ORDER BY timestamp ASC;\n")
                          .arg(alias, q.value(1).toString())
                          .arg(q.value(0).toInt())
                          .arg(first)
                          .arg(last);
        }
        // The query is finished, the connection closed and the handle dropped before
        // removeDatabase; Qt warns about a connection still in use if a copy of the handle is
        // alive when it is removed.
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(alias);
    }
    QProcess sqlite;
    QElapsedTimer timer;
    timer.start();
    // sqlite3 runs in batch mode on an in-memory database and reads the script from standard
    // input.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral(":memory:")});
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    // The timer covers the process start and the script run, not building the script; the wait is
    // capped at 10 minutes.
    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0)
        return false;
    *seconds = timer.nsecsElapsed() / 1e9;
    *bytes = QFileInfo(out).size();
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Working directory (files stay)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Samples per curve."), QStringLiteral("N"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("curves"), QStringLiteral("Curves."), QStringLiteral("C"), QStringLiteral("8")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of export and anchor."), QStringLiteral("R"),
                      QStringLiteral("3")});
    // A hidden flag makes this same executable run only the export, as the child process.
    parser.addOption({QStringLiteral("export-child"), QStringLiteral("Internal: the export alone.")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        std::fprintf(stderr, "export_bench: --dir DIR is required\n");
        return 2;
    }
    // Made absolute so that the child, given the same text, resolves the same directory.
    const QString dir = QDir(parser.value(QStringLiteral("dir"))).absolutePath();
    const qint64 rows = parser.value(QStringLiteral("rows")).toLongLong();
    const int curves = parser.value(QStringLiteral("curves")).toInt();
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    if (rows < 1 || curves < 1 || rounds < 1) {
        std::fprintf(stderr, "export_bench: --rows, --curves and --rounds must be positive\n");
        return 2;
    }
    // The child returns before any generation, so it only reads the stored files.
    if (parser.isSet(QStringLiteral("export-child")))
        return exportChild(dir, curves, rows);

    QDir().mkpath(dir);
    QElapsedTimer timer;
    timer.start();
    if (!generate(QDir(dir).filePath(QStringLiteral("data")), curves, rows)) {
        std::fprintf(stderr, "export_bench: storing the samples failed\n");
        return 1;
    }
    // The pool's connections are closed before the child and the sqlite3 tool open the same files.
    ConnectionPool::instance()->closeAllConnections();
    std::printf("stored %d curves x %lld samples through CurveDataDB in %.1f s\n", curves,
                static_cast<long long>(rows), timer.nsecsElapsed() / 1e9);

    // Rounds alternate between the two; the machine may be busy, the median counts.
    const qint64 first = firstSampleMs();
    std::vector<double> ourSeconds;
    std::vector<double> rowSeconds;
    std::vector<double> anchorSeconds;
    double peakRssKb = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        // The child's stderr goes straight through; its stdout is kept for parsing.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--export-child"), QStringLiteral("--dir"), dir, QStringLiteral("--rows"),
                     QString::number(rows), QStringLiteral("--curves"), QString::number(curves)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "export_bench: export failed: %s\n", child.readAllStandardOutput().constData());
            return 1;
        }
        // Only the last line of the child's output carries the figures.
        const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
        std::printf("%s\n", line.constData());
        QMap<QByteArray, QByteArray> figures;
        // Tokens without '=' at a positive index, such as "child", are skipped.
        for (const QByteArray &pair : line.split(' ')) {
            const int eq = pair.indexOf('=');
            if (eq > 0)
                figures.insert(pair.left(eq), pair.mid(eq + 1));
        }
        ourSeconds.push_back(figures.value("total_ms").toDouble() / 1000.0);
        rowSeconds.push_back(figures.value("rows_ms").toDouble() / 1000.0);
        // The reported peak memory is the highest over all rounds, not a median.
        peakRssKb = qMax(peakRssKb, figures.value("peak_rss_kb").toDouble());

        double seconds = 0;
        qint64 bytes = 0;
        // Each round runs the anchor right after the export, so the two alternate under the same
        // machine load.
        if (!runAnchor(dir, first, first + (rows - 1) * stepMs, &seconds, &bytes)) {
            std::fprintf(stderr, "export_bench: sqlite3 anchor failed\n");
            return 1;
        }
        anchorSeconds.push_back(seconds);
        std::printf("anchor sqlite3 -csv: %.2f s, %lld bytes\n", seconds, static_cast<long long>(bytes));
    }
    const double values = static_cast<double>(rows) * curves;
    // Throughput is values over the median time; 8 curves of 1,000,000 samples exported in a
    // median of 2 s give 4,000,000 values/s.
    const double ours = values / percentile(ourSeconds, 0.5);
    const double anchor = values / percentile(anchorSeconds, 0.5);
    // rows_ms stops at the last progress signal, so this figure leaves out closing the part file
    // and the connections.
    std::printf("export until the last row (the rest closes the part and the connections): %.0f values/s\n",
                values / percentile(rowSeconds, 0.5));
    std::printf("export_bench rows=%lld values_per_s=%.0f anchor_values_per_s=%.0f ratio=%.2f peak_rss_mb=%.1f\n",
                static_cast<long long>(rows), ours, anchor, ours / anchor, peakRssKb / 1024.0);
    return 0;
}
