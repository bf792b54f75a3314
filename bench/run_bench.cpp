// A logging run of the real main window (offscreen) against the simulated
// instrument with 600 channels scanned every second: every served reading must
// be stored once and exported, the GUI thread must keep answering, and a start
// must be quick. The GUI thread's stalls while idle are the anchor.
#include "app/mainwidget.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/csvexportfromdbthread.h"
#include "store/curvedatadb.h"
#include "support/simulatedinstrument.h"
#include "tests/support/benchtools.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kSlots = 15;
constexpr int kChannelsPerSlot = 40;

QTextStream out(stdout);

// Gaps between the ticks of a 10 ms timer on the GUI thread, beyond the 10 ms.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_stalls.push_back({m_last, double(now - m_last) / 1e6 - 10.0});
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_stalls.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    // The n largest stalls as "<ms> at <s>" (seconds since start).
    QString largest(int n) const
    {
        auto sorted = m_stalls;
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        QStringList text;
        for (int i = 0; i < n && i < int(sorted.size()); ++i)
            text << QStringLiteral("%1 ms at %2 s").arg(qRound(sorted[size_t(i)].second)).arg(sorted[size_t(i)].first / 1000000000);
        return text.join(QStringLiteral(", "));
    }
    // Stalls outside [from, to) (ns on this clock), and the largest one inside.
    void split(qint64 from, qint64 to, std::vector<double> *outside, double *inside) const
    {
        *inside = 0;
        for (const auto &s : m_stalls) {
            const qint64 end = s.first + qint64((s.second + 10.0) * 1e6);
            if (end >= from && s.first < to)
                *inside = std::max(*inside, s.second);
            else
                outside->push_back(s.second);
        }
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<std::pair<qint64, double>> m_stalls;
};

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QAbstractButton *buttonWithText(QWidget *window, const QString &text)
{
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Rows of every shard table of every day file, and how many (curve, time) pairs repeat.
void countStored(const QString &dir, qint64 *rows, qint64 *duplicates)
{
    *rows = 0;
    *duplicates = 0;
    QSet<QPair<QString, qint64>> seen;
    for (const QString &file : QDir(dir).entryList({QStringLiteral("????????.db")}, QDir::Files)) {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QDir(dir).filePath(file));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open())
                continue;
            QSqlQuery tables(QStringLiteral("SELECT b.table_name, c.name FROM batch_metadata b "
                                            "JOIN curve_info c ON c.curve_id = b.curve_id"),
                             db);
            QVector<QPair<QString, QString>> list;
            while (tables.next())
                list.append({tables.value(0).toString(), tables.value(1).toString()});
            for (const auto &t : list) {
                QSqlQuery q(QStringLiteral("SELECT timestamp FROM \"%1\"").arg(t.first), db);
                while (q.next()) {
                    ++*rows;
                    const auto key = qMakePair(t.second, q.value(0).toLongLong());
                    if (seen.contains(key))
                        ++*duplicates;
                    seen.insert(key);
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
}

// Non-empty value cells of the export's parts.
qint64 countExported(const QStringList &files)
{
    qint64 cells = 0;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int line = 0;
        while (!f.atEnd()) {
            const QByteArray row = f.readLine();
            if (++line <= 6)
                continue; // header lines and the column line
            const QList<QByteArray> fields = row.trimmed().split(',');
            for (int i = 2; i < fields.size(); ++i)
                cells += !fields.at(i).isEmpty();
        }
    }
    return cells;
}

// Wall-clock ms of the program's "INIT" in the simulator's log after line `from`.
qint64 initAt(const SimulatedInstrument &sim, int from)
{
    const QStringList log = sim.logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX")
            && f.at(3) == QLatin1String("INIT"))
            return QDateTime::fromString(f.at(0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toMSecsSinceEpoch();
    }
    return -1;
}

// The first channel on the graph window's first row, the first three on the grid's rows.
void chooseChannels(QWidget *window)
{
    int graphs = 0;
    for (QWidget *graph : window->findChildren<QWidget *>()) {
        const QString cls = QString::fromLatin1(graph->metaObject()->className());
        if (cls != QLatin1String("BarChartWidget") && cls != QLatin1String("DataNetwork"))
            continue;
        const int rows = cls == QLatin1String("BarChartWidget") ? 1 : 3;
        auto *table = graph->findChild<QTableWidget *>();
        for (int row = 0; table && row < rows && row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                auto *combo = qobject_cast<QComboBox *>(table->cellWidget(row, column));
                if (combo && combo->count() > row + 1 && combo->itemText(0) == QStringLiteral("无")) {
                    combo->setCurrentIndex(row + 1);
                    ++graphs;
                    break;
                }
            }
        }
    }
    out << "channels chosen in the windows: " << graphs << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption minutesOpt(QStringLiteral("minutes"), QStringLiteral("Length of the run."),
                                        QStringLiteral("n"), QStringLiteral("10"));
    parser.addHelpOption();
    parser.addOption(minutesOpt);
    parser.process(app);
    const double minutes = std::max(0.1, parser.value(minutesOpt).toDouble());

    QStringList modules;
    QStringList ranges;
    for (int slot = 1; slot <= kSlots; ++slot) {
        modules << QStringLiteral("%1:8").arg(slot);
        ranges << QStringLiteral("%1:%2").arg(slot * 100 + 1).arg(slot * 100 + kChannelsPerSlot);
    }
    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,RUNBENCH1,1.0.0");
    options.modules = modules.join(QLatin1Char(','));
    options.channelTimeMs = 0.5; // a sweep of 600 channels in 0.3 s, inside the 1 s interval
    options.startupLines = QStringList{QStringLiteral("ROUT:SCAN (@%1)").arg(ranges.join(QLatin1Char(','))),
                                       "TRIG:SOUR TIM", "TRIG:TIM 1", "TRIG:COUN INF"};
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        out << "cannot start the simulated instrument: " << sim.errorString() << "\n";
        return 1;
    }
    instrumentResource = sim.resource();
    const QString dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/RUNBENCH1_Data");
    QDir(dataDir).removeRecursively();

    QElapsedTimer built;
    built.start();
    auto window = std::make_unique<MainWidget>();
    if (!instrumentConnected) {
        out << "no connection to the simulated instrument\n";
        return 1;
    }
    out << "window built and read back in " << built.elapsed() << " ms; scanned channels "
        << scanChannelUnits.size() << "\n";
    out.flush();
    if (scanChannelUnits.size() != kSlots * kChannelsPerSlot) {
        out << "the channel tree did not take the instrument's scan list\n";
        return 1;
    }
    // One data grid and one graph window open, as a user would have them.
    int opened = 0;
    for (QWidget *page : window->findChildren<QWidget *>()) {
        if (QString::fromLatin1(page->metaObject()->className()) != QLatin1String("GraphicSettingWidget"))
            continue;
        for (QPushButton *tool : page->findChildren<QPushButton *>()) {
            if (!tool->icon().isNull() && tool->text().isEmpty() && opened < 2) {
                tool->click();
                ++opened;
            }
        }
    }
    out << "windows opened on the graphics page: " << opened << "\n";

    QAbstractButton *start = buttonWithText(window.get(), QStringLiteral("开始"));
    if (!start) {
        out << "no Start button\n";
        return 1;
    }

    // Anchor: the GUI thread's stalls while nothing runs.
    Heartbeat heartbeat;
    heartbeat.start();
    waitFor([] { return false; }, 5000);
    std::vector<double> idle;
    double unused = 0;
    heartbeat.split(0, 0, &idle, &unused);

    // The first batch of a run creates 600 shard tables: its stall is reported apart.
    // It starts when the acquisition thread hands the batch over and ends when the GUI
    // thread's queued handlers of it are done: this one is queued after the graphics
    // page's own, so it runs when that has stored and drawn the batch.
    std::atomic<qint64> firstBatchFrom{-1};
    std::atomic<qint64> firstBatchTo{-1};
    QObject::connect(
        ReadData::instance(), &ReadData::sigSendMeasure, window.get(),
        [&](QList<MeasurementData>) {
            qint64 unset = -1;
            firstBatchFrom.compare_exchange_strong(unset, heartbeat.now());
        },
        Qt::DirectConnection);
    QObject::connect(ReadData::instance(), &ReadData::sigSendMeasure, window.get(),
                     [&](QList<MeasurementData>) {
                         if (firstBatchTo < 0)
                             firstBatchTo = heartbeat.now();
                     });
    heartbeat.start();
    const qint64 generatedBefore = sim.control(QStringLiteral("SIM:GENERATED?")).toLongLong();
    start->click();
    waitFor([] { return acquisitionRunning.load(); }, 300000);
    if (!acquisitionRunning) {
        out << "the run did not start\n";
        return 1;
    }
    waitFor([&] { return firstBatchTo >= 0; }, 30000);
    // As a user would: a channel on the graph window's first row and on the grid's first three.
    chooseChannels(window.get());
    waitFor([] { return false; }, int(minutes * 60000));

    buttonWithText(window.get(), QStringLiteral("停止"))->click();
    waitFor([&] { return !acquisitionRunning && buttonWithText(window.get(), QStringLiteral("开始")); }, 120000);
    waitFor([] { return false; }, 2000); // the last batch's commit
    heartbeat.stop();
    std::vector<double> running;
    double firstBatchStall = 0;
    heartbeat.split(firstBatchFrom, firstBatchTo, &running, &firstBatchStall);

    const qint64 served = sim.control(QStringLiteral("SIM:GENERATED?")).toLongLong() - generatedBefore;
    qint64 stored = 0;
    qint64 duplicates = 0;
    countStored(dataDir, &stored, &duplicates);

    CurveDataDB *store = CurveDataDB::instance(QStringLiteral("RUNBENCH1_Data"));
    QTemporaryDir exportDir;
    QStringList parts;
    {
        CsvExportFromDBThread exporter(store, store->curveMap().keys(), exportDir.filePath(QStringLiteral("run.csv")),
                                       QStringLiteral(","), {}, std::numeric_limits<qint64>::min(),
                                       std::numeric_limits<qint64>::max());
        QObject::connect(&exporter, &CsvExportFromDBThread::exportFinished,
                         [&](ExportResult, QStringList files) { parts = files; });
        exporter.startExport();
        waitFor([&] { return exporter.isFinished() && !exporter.isExporting(); }, 600000);
        QCoreApplication::processEvents();
    }
    const qint64 exported = countExported(parts);

    // A second start: from the press to "INIT", the store's clear and 600 new curves included.
    const int from = sim.logLines().size();
    const qint64 pressed = QDateTime::currentMSecsSinceEpoch();
    buttonWithText(window.get(), QStringLiteral("开始"))->click();
    waitFor([] { return acquisitionRunning.load(); }, 300000);
    const qint64 init = initAt(sim, from);
    const qint64 startMs = init > 0 ? init - pressed : -1;
    buttonWithText(window.get(), QStringLiteral("停止"))->click();
    waitFor([] { return !acquisitionRunning.load(); }, 120000);

    const double p99 = percentile(running, 0.99);
    const double maxStall = running.empty() ? 0 : *std::max_element(running.begin(), running.end());
    out << "anchor: GUI stall while idle p99=" << percentile(idle, 0.99) << " ms max="
        << (idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end())) << " ms\n";
    out << "first batch (600 shard tables created): GUI stall " << firstBatchStall << " ms\n";
    out << "largest stalls of the run: " << heartbeat.largest(5) << "\n";
    out << "export parts: " << parts.size() << "\n";
    out << "run_bench channels=" << kSlots * kChannelsPerSlot << " interval_s=1 minutes=" << minutes
        << " served=" << served << " stored=" << stored << " exported=" << exported
        << " lost=" << std::max<qint64>(0, served - stored) << " duplicates=" << duplicates
        << " max_gui_stall_ms=" << qRound(maxStall) << " p99_gui_stall_ms=" << qRound(p99) << " start_ms=" << startMs
        << "\n";
    out.flush();
    window.reset();
    // The files go with their directory: the store lets them go first, as it does at exit.
    store->prepareForExit();
    store->closeAllConnections();
    QDir(dataDir).removeRecursively();
    return served == stored && stored == exported && duplicates == 0 ? 0 : 2;
}
