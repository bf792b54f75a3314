// live_bench --dir DIR [--channels 600] [--seconds 60] [--crossings]
// The live path as the program runs it, offscreen and under the program's style
// sheet: a store in DIR, one curve series per channel (15 slots x 40) filled to a
// full buffer, the graphics page with two graph windows of 20 curves each and one
// data grid of 20 channels. A feeder thread emits one batch of one reading per
// channel each second through the acquisition thread's signal, queued to the GUI
// thread as in the program.
//
// Every top-level event dispatch on the GUI thread is one hold, timed in
// QApplication::notify. Within each batch's hold the store's own writes
// (CurveDataDB::insertData, reached through a link-time wrapper) are timed too:
// they are the anchor, the file format's own cost; the rest of the hold is the
// display's. The first batch creates the day's shard tables and is reported apart.
// Exits 1 unless every reading is in the store.
//
// --crossings moves the store's clock instead: the batches, still one a second, carry
// readings 10 s apart from 22 minutes before a six-hour block boundary (18:00) to a
// minute after it, then from 21 minutes before midnight to a minute after it. The
// longest GUI-thread hold around each is reported (the next block's tables and the
// next day's file are prepared in the last 20 minutes), against the plain scans of
// the first two minutes.
#include "display/plot/barchartwidget.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/datanetwork.h"
#include "display/plot/graphicsettingwidget.h"
#include "instrument/measurementdata.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "tests/support/benchtools.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

class CurveDataDB;

namespace {
// Filled by the insertData wrapper; GUI thread only.
qint64 storeNsInHold = 0;
int storeCallsInHold = 0;
}

// The linker sends every call of CurveDataDB::insertData from outside the store
// here (-Wl,--wrap); a member function takes its object as the first argument.
extern "C" void __real__ZN11CurveDataDB10insertDataEixd(CurveDataDB *store, int curveId, long long ms, double value);
extern "C" void __wrap__ZN11CurveDataDB10insertDataEixd(CurveDataDB *store, int curveId, long long ms, double value)
{
    QElapsedTimer timer;
    timer.start();
    __real__ZN11CurveDataDB10insertDataEixd(store, curveId, ms, value);
    storeNsInHold += timer.nsecsElapsed();
    ++storeCallsInHold;
}

namespace {

struct Hold
{
    qint64 startNs = 0;
    qint64 ns = 0;
    qint64 storeNs = 0;
    int storeCalls = 0;
    const char *receiverClass = nullptr;   // static meta-object data
    int eventType = 0;
    int timerMs = -1;
    qint64 storeClockMs = 0;  // the store's clock as the hold started
    qint64 cpuNs = 0;         // the GUI thread's CPU time in the hold (without time lost to other work)
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // notify() also runs for the events of other threads (the store's
        // checkpoint timer); only the GUI thread's holds count.
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        storeNsInHold = 0;
        storeCallsInHold = 0;
        const qint64 start = m_clock.nsecsElapsed();
        // Taken before the dispatch: a DeferredDelete ends its receiver. A
        // timer is told by its interval.
        const char *receiverClass = receiver->metaObject()->className();
        const auto *timer = qobject_cast<const QTimer *>(receiver);
        const int timerMs = timer ? timer->interval() : -1;
        const int eventType = event->type();
        const qint64 storeClockMs = StoreClock::nowMs();
        const qint64 cpuStart = threadCpuNs();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = m_clock.nsecsElapsed() - start;
        const qint64 cpuNs = threadCpuNs() - cpuStart;
        --m_depth;
        m_storeCalls += storeCallsInHold;
        if (m_recording)
            m_holds.push_back(
                {start, ns, storeNsInHold, storeCallsInHold, receiverClass, eventType, timerMs, storeClockMs, cpuNs});
        return result;
    }

    void startRecording()
    {
        m_clock.start();
        m_recording = true;
    }
    void stopRecording() { m_recording = false; }
    const std::vector<Hold> &holds() const { return m_holds; }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    qint64 storeCalls() const { return m_storeCalls; }

private:
    QElapsedTimer m_clock;
    std::vector<Hold> m_holds;
    qint64 m_storeCalls = 0;
    int m_depth = 0;
    bool m_recording = false;
};

double reading(int channel, qint64 ms)
{
    return 10.0 * std::sin(static_cast<double>(ms) / 20000.0 + channel) + (channel % 7);
}

// One batch per second, emitted from this thread as the acquisition thread does.
// Given reading times, batch s carries times[s] and sets the store's clock to it.
class Feeder : public QThread
{
public:
    Feeder(const QList<int> &channels, int seconds, const QVector<qint64> &times = {})
        : m_channels(channels)
        , m_seconds(times.isEmpty() ? seconds : times.size())
        , m_times(times)
    {
    }
    std::atomic<int> sent{0};
    std::atomic<qint64> lastSentMs{0};
    std::atomic<qint64> maxLateMs{0};

protected:
    void run() override
    {
        QElapsedTimer clock;
        clock.start();
        for (int s = 0; s < m_seconds; ++s) {
            const qint64 due = s * 1000LL;
            if (clock.elapsed() < due)
                QThread::msleep(static_cast<unsigned long>(due - clock.elapsed()));
            QDateTime now = QDateTime::currentDateTime();
            if (!m_times.isEmpty()) {
                now = QDateTime::fromMSecsSinceEpoch(m_times.at(s));
                StoreClock::setNowMs(m_times.at(s));
            }
            QList<MeasurementData> batch;
            batch.reserve(m_channels.size());
            for (const int channel : m_channels) {
                MeasurementData m;
                m.channel = channel;
                m.timestamp = now;
                m.value = reading(channel, now.toMSecsSinceEpoch());
                m.unit = QStringLiteral("VDC");
                m.valid = true;
                batch.append(m);
            }
            emit ReadData::instance()->sigSendMeasure(batch);
            ++sent;
            lastSentMs = clock.elapsed();
            maxLateMs = std::max<qint64>(maxLateMs, clock.elapsed() - due);
        }
    }

private:
    QList<int> m_channels;
    int m_seconds;
    QVector<qint64> m_times;
};

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kCrossingStepMs = 10 * 1000;

// Reading times from lead minutes before `at` to a minute after it, 10 s apart.
void appendCrossing(QVector<qint64> &times, qint64 at, int leadMinutes)
{
    for (qint64 t = at - leadMinutes * kMinuteMs; t < at + kMinuteMs; t += kCrossingStepMs)
        times << t;
}

// The longest hold whose store clock lies in [from, to), holds before notBefore left
// out: in wall time, or in the GUI thread's CPU time.
double longestHold(const std::vector<Hold> &holds, qint64 from, qint64 to, qint64 notBefore, bool cpu = false)
{
    double longest = 0;
    for (const Hold &h : holds) {
        if (h.startNs >= notBefore && h.storeClockMs >= from && h.storeClockMs < to)
            longest = std::max(longest, double(cpu ? h.cpuNs : h.ns) / 1e6);
    }
    return longest;
}

// The n longest of those holds as "<ms> ms <receiver>/<event> at <s> s from at".
QString longestHolds(const std::vector<Hold> &holds, qint64 from, qint64 to, qint64 notBefore, qint64 at, int n)
{
    std::vector<const Hold *> inside;
    for (const Hold &h : holds) {
        if (h.startNs >= notBefore && h.storeClockMs >= from && h.storeClockMs < to)
            inside.push_back(&h);
    }
    std::sort(inside.begin(), inside.end(), [](const Hold *a, const Hold *b) { return a->ns > b->ns; });
    QStringList text;
    for (size_t i = 0; i < inside.size() && int(i) < n; ++i) {
        text << QStringLiteral("%1 ms (cpu %5) %2/%3 at %4 s")
                    .arg(double(inside[i]->ns) / 1e6, 0, 'f', 1)
                    .arg(QString::fromLatin1(inside[i]->receiverClass))
                    .arg(inside[i]->eventType)
                    .arg((inside[i]->storeClockMs - at) / 1000)
                    .arg(double(inside[i]->cpuNs) / 1e6, 0, 'f', 1);
    }
    return text.join(QStringLiteral(", "));
}

// The first batch hold (store writes inside) whose store clock lies at or after at.
double firstBatchFrom(const std::vector<Hold> &holds, qint64 at)
{
    for (const Hold &h : holds) {
        if (h.storeCalls > 0 && h.storeClockMs >= at)
            return double(h.ns) / 1e6;
    }
    return 0;
}

void applyProgramStyleSheet(QApplication &app)
{
    QFile file(QStringLiteral(":/qss/styles.qss"));
    if (file.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(file.readAll()));
    else
        std::printf("style sheet not found: looks are not the program's\n");
}

// Picks the channels at list positions first+1 .. first+count in the rows of a
// window's channel combos (column `column`).
void pickChannels(QTableWidget *table, int column, int first, int count)
{
    for (int row = 0; row < count && row < table->rowCount(); ++row) {
        QWidget *cell = table->cellWidget(row, column);
        auto *combo = qobject_cast<QComboBox *>(cell);
        if (!combo && cell)
            combo = cell->findChild<QComboBox *>();
        if (combo)
            combo->setCurrentIndex(first + row + 1);
    }
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char *argv[])
{
    // The store's and the plots' debug lines would bury the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Store directory."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("channels"), QStringLiteral("Channels (default 600)."), QStringLiteral("N"),
                      QStringLiteral("600")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Batches, one a second (default 60)."),
                      QStringLiteral("S"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("crossings"),
                      QStringLiteral("Move the store's clock across a block boundary and midnight.")});
    parser.addHelpOption();
    parser.process(app);
    if (!parser.isSet(QStringLiteral("dir"))) {
        std::fprintf(stderr, "live_bench: --dir DIR is required\n");
        return 2;
    }
    const int channelCount = std::clamp(parser.value(QStringLiteral("channels")).toInt(), 60, 600);
    const bool crossings = parser.isSet(QStringLiteral("crossings"));
    // A winter day, away from the daylight-saving nights.
    const qint64 boundaryMs = QDateTime(QDate(2026, 1, 14), QTime(18, 0)).toMSecsSinceEpoch();
    const qint64 midnightMs = QDateTime(QDate(2026, 1, 15), QTime(0, 0)).toMSecsSinceEpoch();
    QVector<qint64> times;
    if (crossings) {
        appendCrossing(times, boundaryMs, 22);
        appendCrossing(times, midnightMs, 21);
        StoreClock::setNowMs(times.first());
    }
    const int seconds = crossings ? times.size() : std::max(3, parser.value(QStringLiteral("seconds")).toInt());
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
    applyProgramStyleSheet(app);

    CurveDataDB store(freshDir(parser.value(QStringLiteral("dir")), QStringLiteral("live")));

    // 15 slots x 40 channels, each series with a full buffer of older readings
    // that lie in an earlier six-hour block, so the live readings start new tables.
    QList<int> channels;
    for (int slot = 1; slot <= 15 && channels.size() < channelCount; ++slot)
        for (int n = 1; n <= 40 && channels.size() < channelCount; ++n)
            channels << slot * 100 + n;
    const qint64 fillEnd = StoreClock::nowMs() - 7LL * 3600 * 1000;
    QElapsedTimer fillClock;
    fillClock.start();
    qint64 registerNs = 0;
    qint64 appendNs = 0;
    for (const int channel : qAsConst(channels)) {
        scanChannelUnits.insert(channel, QStringLiteral("VDC"));
        QElapsedTimer step;
        step.start();
        auto series = QSharedPointer<CurveSeriesData>::create(QStringLiteral("%1(VDC)").arg(channel), &store);
        registerNs += step.nsecsElapsed();
        QVector<QPointF> points;
        points.reserve(CurveSeriesData::bufferLimit);
        for (int i = CurveSeriesData::bufferLimit; i > 0; --i) {
            const qint64 ms = fillEnd - i * 1000LL;
            points.append(QPointF(double(ms), reading(channel, ms)));
        }
        step.restart();
        series->appendPoints(points);
        appendNs += step.nsecsElapsed();
        channelCurveSeries.insert(channel, series);
        QCoreApplication::processEvents();
    }
    store.flushPendingData();
    std::printf("setup: %d series of %d readings stored and buffered in %.1f s (creating the series %.1f s, "
                "appendPoints %.1f s)\n",
                int(channels.size()), CurveSeriesData::bufferLimit, double(fillClock.elapsed()) / 1000.0,
                double(registerNs) / 1e9, double(appendNs) / 1e9);

    GraphicSettingWidget page;
    page.resize(1600, 1000);
    page.show();
    QMetaObject::invokeMethod(&page, "recvGraphicBtnSlots");
    QMetaObject::invokeMethod(&page, "recvGraphicBtnSlots");
    QMetaObject::invokeMethod(&page, "recvDataNetworkBtnSlots");
    auto *area = page.findChild<QMdiArea *>();
    const QList<QMdiSubWindow *> windows = area->subWindowList(QMdiArea::CreationOrder);
    int graphsPicked = 0;
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow *window = windows.at(i);
        window->setGeometry((i % 2) * 760, (i / 2) * 480, 750, 470);
        if (auto *graph = window->findChild<BarChartWidget *>())
            pickChannels(graph->channelTable(), 2, 20 * graphsPicked++, 20);
        else if (auto *grid = window->findChild<DataNetwork *>())
            pickChannels(grid->table(), 1, 0, 20);
    }
    settle(1500);

    Feeder feeder(channels, seconds, times);
    app.startRecording();
    feeder.start();
    const qint64 expectedCalls = qint64(seconds) * channels.size();
    const qint64 callsBefore = app.storeCalls();
    QElapsedTimer wait;
    wait.start();
    // Until every batch has been taken in, plus the refresh that follows the last one.
    while (wait.elapsed() < (seconds + 30) * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
        if (feeder.isFinished() && app.storeCalls() - callsBefore >= expectedCalls)
            break;
    }
    std::printf("feeder: %d batches sent over %.1f s, the last %.0f ms late; %lld of %lld readings taken in\n",
                feeder.sent.load(), double(feeder.lastSentMs) / 1000.0, double(feeder.maxLateMs),
                static_cast<long long>(app.storeCalls() - callsBefore), static_cast<long long>(expectedCalls));
    settle(500);
    app.stopRecording();
    feeder.wait();
    const double runSeconds = double(app.nowNs()) / 1e9;

    // The first batch's second, from its hold to the next batch, is reported apart.
    const std::vector<Hold> &holds = app.holds();
    std::vector<size_t> batchHolds;
    for (size_t i = 0; i < holds.size(); ++i)
        if (holds[i].storeCalls > 0)
            batchHolds.push_back(i);
    if (batchHolds.size() < 2) {
        std::printf("live_bench: only %zu batches arrived\n", batchHolds.size());
        return 1;
    }
    const Hold &first = holds[batchHolds.front()];
    const qint64 steadyFrom = holds[batchHolds[1]].startNs;
    std::vector<double> holdMs;
    std::vector<double> batchHoldMs;
    std::vector<double> storeMs;
    std::vector<double> ownMs;
    double busyNs = 0;
    for (const Hold &h : holds) {
        if (h.startNs < steadyFrom)
            continue;
        holdMs.push_back(double(h.ns) / 1e6);
        busyNs += double(h.ns);
        if (h.storeCalls > 0) {
            batchHoldMs.push_back(double(h.ns) / 1e6);
            storeMs.push_back(double(h.storeNs) / 1e6);
            ownMs.push_back(double(h.ns - h.storeNs) / 1e6);
        }
    }
    const double steadySeconds = runSeconds - double(steadyFrom) / 1e9;
    const double busyPerSecond = busyNs / 1e6 / steadySeconds;

    // Where the busy time goes: by receiver class and event type.
    QMap<QString, QPair<double, int>> byKind;
    for (const Hold &h : holds) {
        if (h.startNs < steadyFrom)
            continue;
        const QString kind = QStringLiteral("%1/%2%3%4")
                                 .arg(QString::fromLatin1(h.receiverClass))
                                 .arg(h.eventType)
                                 .arg(h.timerMs >= 0 ? QStringLiteral(" every %1 ms").arg(h.timerMs) : QString())
                                 .arg(h.storeCalls > 0 ? QStringLiteral(" (batch)") : QString());
        byKind[kind].first += double(h.ns) / 1e6;
        ++byKind[kind].second;
    }
    QList<QPair<double, QString>> kinds;
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        kinds.append({it.value().first, QStringLiteral("%1 x%2").arg(it.key()).arg(it.value().second)});
    std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

    // Every reading of the run must be in the store.
    store.flushPendingData();
    const qint64 runStart =
        crossings ? times.first() : QDateTime::currentMSecsSinceEpoch() - qint64(runSeconds * 1000) - 60000;
    const qint64 runEnd = crossings ? times.last() : QDateTime::currentMSecsSinceEpoch() + 1000;
    qint64 stored = 0;
    int shortCurves = 0;
    for (const int channel : qAsConst(channels)) {
        const int n = store.queryCurveData(channelCurveSeries.value(channel)->curveId(), runStart, runEnd, 0).size();
        stored += n;
        if (n != seconds)
            ++shortCurves;
    }
    const bool complete = stored == expectedCalls && shortCurves == 0 && store.failedWriteCount() == 0;

    std::printf("run: %d batches of %d readings over %.1f s; %zu holds after the first batch's second\n",
                int(batchHolds.size()), int(channels.size()), runSeconds, holdMs.size());
    std::printf("first batch (creates the shard tables): hold %.1f ms, store %.1f ms\n", double(first.ns) / 1e6,
                double(first.storeNs) / 1e6);
    std::printf("all holds:   p50 %.2f ms  p99 %.2f ms  max %.2f ms  busy %.1f ms/s\n", percentile(holdMs, 0.5),
                percentile(holdMs, 0.99), *std::max_element(holdMs.begin(), holdMs.end()), busyPerSecond);
    std::printf("batch holds: p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(batchHoldMs, 0.5),
                percentile(batchHoldMs, 0.99), *std::max_element(batchHoldMs.begin(), batchHoldMs.end()));
    std::printf("  store's own writes (anchor): p50 %.2f ms  p99 %.2f ms\n", percentile(storeMs, 0.5),
                percentile(storeMs, 0.99));
    std::printf("  the rest of the batch hold:  p50 %.2f ms  p99 %.2f ms\n", percentile(ownMs, 0.5),
                percentile(ownMs, 0.99));
    std::printf("busy by receiver/event type (ms/s):\n");
    for (int i = 0; i < kinds.size() && i < 8; ++i)
        std::printf("  %6.1f  %s\n", kinds.at(i).first / steadySeconds, qPrintable(kinds.at(i).second));
    std::printf("stored: %lld of %lld readings, %d curves short, %lld failed writes\n", static_cast<long long>(stored),
                static_cast<long long>(expectedCalls), shortCurves, static_cast<long long>(store.failedWriteCount()));
    std::printf("live_bench channels=%d windows=%d hold_p99_ms=%.1f hold_max_ms=%.1f store_p99_ms=%.1f "
                "busy_ms_per_s=%.1f first_batch_ms=%.1f\n",
                int(channels.size()), int(windows.size()), percentile(holdMs, 0.99),
                *std::max_element(holdMs.begin(), holdMs.end()), percentile(storeMs, 0.99), busyPerSecond,
                double(first.ns) / 1e6);
    if (crossings) {
        // Plain scans: the first two minutes, before the next block's tables are made.
        std::vector<double> plain;
        std::vector<double> plainCpu;
        for (const Hold &h : holds) {
            if (h.storeCalls > 0 && h.startNs >= steadyFrom && h.storeClockMs < boundaryMs - 20 * kMinuteMs) {
                plain.push_back(double(h.ns) / 1e6);
                plainCpu.push_back(double(h.cpuNs) / 1e6);
            }
        }
        const qint64 boundaryFrom = boundaryMs - 22 * kMinuteMs;
        const qint64 midnightFrom = midnightMs - 21 * kMinuteMs;
        const double boundaryMax = longestHold(holds, boundaryFrom, boundaryMs + kMinuteMs, steadyFrom);
        const double midnightMax = longestHold(holds, midnightFrom, midnightMs + kMinuteMs, 0);
        const double boundaryCpu = longestHold(holds, boundaryFrom, boundaryMs + kMinuteMs, steadyFrom, true);
        const double midnightCpu = longestHold(holds, midnightFrom, midnightMs + kMinuteMs, 0, true);
        std::printf("plain scans (anchor): batch hold p50 %.1f ms, cpu %.1f ms\n", percentile(plain, 0.5),
                    percentile(plainCpu, 0.5));
        std::printf("longest holds around the boundary: %s\n",
                    qPrintable(longestHolds(holds, boundaryFrom, boundaryMs + kMinuteMs, steadyFrom, boundaryMs, 5)));
        std::printf("longest holds around midnight: %s\n",
                    qPrintable(longestHolds(holds, midnightFrom, midnightMs + kMinuteMs, 0, midnightMs, 5)));
        std::printf("block boundary: longest hold %.1f ms (cpu %.1f ms), first scan of the block %.1f ms\n",
                    boundaryMax, boundaryCpu, firstBatchFrom(holds, boundaryMs));
        std::printf("midnight: longest hold %.1f ms (cpu %.1f ms), first scan of the day %.1f ms\n", midnightMax,
                    midnightCpu, firstBatchFrom(holds, midnightMs));
        std::printf("live_bench channels=%d crossings=2 plain_batch_ms=%.1f boundary_max_ms=%.1f "
                    "midnight_max_ms=%.1f boundary_max_cpu_ms=%.1f midnight_max_cpu_ms=%.1f boundary_first_ms=%.1f "
                    "midnight_first_ms=%.1f first_batch_ms=%.1f\n",
                    int(channels.size()), percentile(plain, 0.5), boundaryMax, midnightMax, boundaryCpu, midnightCpu,
                    firstBatchFrom(holds, boundaryMs), firstBatchFrom(holds, midnightMs), double(first.ns) / 1e6);
    }
    // The series write to the store when they go; let them go while it is there.
    channelCurveSeries.clear();
    return complete ? 0 : 1;
}
