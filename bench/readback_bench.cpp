// The real main window against a simulated mainframe with 15 modules of 40
// channels (600 channels, 1,200 popups): connection plus full read-back at
// construction and at a reconnection, the GUI thread's longest stall during
// the reconnection (10 ms heartbeat), the tree's build time and resident
// memory. Anchor: plain "*IDN?" round trips through CDeviceVisa to the same
// simulator in the same run.

#include "app/mainwidget.h"
#include "display/widgets/loadingview.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Number of timed exchanges per anchor measurement, which is also the divisor of the mean.
constexpr int kAnchorExchanges = 2000;

// Reads the VmRSS line of /proc/self/status, given in kB, and divides by 1024, so "VmRSS: 204800
// kB" gives 200.0 MB. Returns -1 when the file cannot be opened or has no such line.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1.0;
}

// Log lines ("<time>\t<connection>\t<direction>\t<text>") between two marks.
QStringList linesBetween(const QStringList &log, const QString &from, const QString &to)
{
    // Only RX lines from connections whose name starts with 'c' are kept, after the "from" mark
    // and before the "to" mark. Lines with fewer than four fields are skipped, a missing "from"
    // mark yields an empty list, and a missing "to" mark collects to the end of the log. The
    // list's size serves as the exchange count.
    QStringList out;
    bool inside = false;
    for (const QString &line : log) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 4)
            continue;
        if (f.at(2) == QLatin1String("EV") && f.at(3) == QStringLiteral("MARK ") + from) {
            inside = true;
            continue;
        }
        if (f.at(2) == QLatin1String("EV") && f.at(3) == QStringLiteral("MARK ") + to)
            break;
        if (inside && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX"))
            out << line;
    }
    return out;
}

qint64 timeOf(const QString &line)
{
    // Parses the first tab-separated field at millisecond precision.
    return QDateTime::fromString(line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        .toMSecsSinceEpoch();
}

// The window is built between the last connection query and the first
// read-back query ("STAT:OPER:EVEN?" of the scan-list read-back).
qint64 buildGapMs(const QStringList &lines)
{
    // The search starts at index 1 so that a preceding line always exists; -1 means no such query
    // was found.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).endsWith(QLatin1String("\tSTAT:OPER:EVEN?")))
            return timeOf(lines.at(i)) - timeOf(lines.at(i - 1));
    }
    return -1;
}

// Mean time of a plain "*IDN?" exchange through a session of its own; -1 on failure.
double anchorRoundTripUs(const QString &resource)
{
    CDeviceVisa anchor;
    if (!anchor.open(resource)) {
        std::fprintf(stderr, "readback_bench: anchor session: %s\n", qPrintable(anchor.lastError()));
        return -1.0;
    }
    // One hundred untimed warm-up exchanges come before the timer starts.
    for (int i = 0; i < 100; ++i)
        anchor.sendCommand(QStringLiteral("*IDN?"), 5000);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kAnchorExchanges; ++i) {
        if (anchor.sendCommand(QStringLiteral("*IDN?"), 5000).isEmpty()) {
            std::fprintf(stderr, "readback_bench: anchor exchange failed\n");
            return -1.0;
        }
    }
    // Converts nanoseconds to microseconds per exchange: 2000 exchanges in 400 ms give 400,000 us
    // / 2000 = 200 us.
    return double(timer.nsecsElapsed()) / 1000.0 / kAnchorExchanges;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    // Uses the offscreen platform unless the caller chose one, so the window needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SimulatedInstrument::Options options;
    QStringList moduleList;
    for (int slot = 1; slot <= 15; ++slot)
        moduleList << QStringLiteral("%1:8").arg(slot);
    options.modules = moduleList.join(QLatin1Char(','));
    options.startupLines = QStringList{QStringLiteral("ROUT:SCAN (@101:140,501:520)")};
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "readback_bench: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    instrumentResource = sim.resource();

    // Anchor: plain round trips on a session of its own, before and after the
    // window's exchanges (the machine's load moves both alike).
    double rttUs = 0.0;
    const double rttBefore = anchorRoundTripUs(sim.resource());
    if (rttBefore < 0)
        return 1;
    const double rssBefore = residentMb();
    // These marks bracket construction in the simulator's log so that linesBetween can count the
    // exchanges made during start-up.
    sim.control(QStringLiteral("SIM:LOG:MARK start"));
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<MainWidget>();
    const double constructMs = double(timer.nsecsElapsed()) / 1e6;
    sim.control(QStringLiteral("SIM:LOG:MARK started"));
    if (!instrumentConnected) {
        std::fprintf(stderr, "readback_bench: the window did not connect\n");
        return 1;
    }
    const double rssAfter = residentMb();

    // Reconnection: lose the instrument, then resume with a heartbeat on the GUI thread.
    sim.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    // Waits up to 15 s for the global connection flag to drop after the simulator is told to
    // fault.
    if (!QTest::qWaitFor([] { return !instrumentConnected; }, 15000)) {
        std::fprintf(stderr, "readback_bench: the loss was not noticed\n");
        return 1;
    }
    LoadingView *prompt = nullptr;
    // The last visible LoadingView is taken as the reconnect prompt, and its hiding signals that
    // the reconnection has finished.
    for (LoadingView *view : window->findChildren<LoadingView *>()) {
        if (!view->isHidden())
            prompt = view;
    }
    if (!prompt) {
        std::fprintf(stderr, "readback_bench: no reconnect prompt\n");
        return 1;
    }
    QElapsedTimer beat;
    qint64 maxGapMs = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    // restart returns the milliseconds since the previous tick, so on a 10 ms interval a value
    // near 10 means no stall; the largest value is the longest time the GUI thread was blocked.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        maxGapMs = qMax(maxGapMs, beat.restart());
    });
    sim.control(QStringLiteral("SIM:LOG:MARK resume"));
    QElapsedTimer reconnectTimer;
    reconnectTimer.start();
    beat.start();
    heartbeat.start();
    // With the default connection type and the window on this thread, invokeMethod calls the slot
    // directly by name.
    QMetaObject::invokeMethod(window.get(), "recvLoadBtnSlot");
    // A real event loop, as in the program: the worker's hand-overs are served at once.
    QEventLoop loop;
    QTimer poll;
    // Polls every 5 ms and quits once the prompt is hidden or after 120 s; resumed then tells
    // those two cases apart.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (prompt->isHidden() || reconnectTimer.elapsed() > 120000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const bool resumed = prompt->isHidden();
    const double reconnectMs = double(reconnectTimer.nsecsElapsed()) / 1e6;
    heartbeat.stop();
    sim.control(QStringLiteral("SIM:LOG:MARK resumed"));
    if (!resumed || !instrumentConnected) {
        std::fprintf(stderr, "readback_bench: the reconnection did not finish\n");
        return 1;
    }

    const double rttAfter = anchorRoundTripUs(sim.resource());
    if (rttAfter < 0)
        return 1;
    // Averaging the anchors taken before and after the window's exchanges evens out load changes
    // during the run.
    rttUs = (rttBefore + rttAfter) / 2.0;

    QElapsedTimer teardown;
    teardown.start();
    window.reset();
    const double destroyMs = double(teardown.nsecsElapsed()) / 1e6;

    sim.control(QStringLiteral("SIM:SYNC?"));
    const QStringList log = sim.logLines();
    const QStringList atStart = linesBetween(log, QStringLiteral("start"), QStringLiteral("started"));
    const QStringList atResume = linesBetween(log, QStringLiteral("resume"), QStringLiteral("resumed"));
    const qint64 buildMs = buildGapMs(atStart);
    // A missing build gap (-1) is clamped to 0, so the whole construction time then counts as
    // read-back.
    const double readbackMs = constructMs - double(qMax<qint64>(0, buildMs));
    // Ratio of actual read-back time to exchanges times round trip: 1200 exchanges at 200 us
    // predict 240 ms, so a read-back of 360 ms gives 1.5.
    const double ratio = readbackMs * 1000.0 / (atStart.size() * rttUs);
    const double resumeRatio = reconnectMs * 1000.0 / (atResume.size() * rttUs);

    std::printf("anchor: %d plain *IDN? exchanges before and after, %.1f and %.1f us each, %.1f us taken\n",
                kAnchorExchanges, rttBefore, rttAfter, rttUs);
    std::printf("start: %d exchanges, window constructed in %.0f ms, of which %lld ms building the window"
                " (tree, 1200 popups); connection and read-back %.0f ms = %.2f x exchanges x round trip\n",
                int(atStart.size()), constructMs, buildMs, readbackMs, ratio);
    std::printf("reconnection: %d exchanges in %.0f ms = %.2f x exchanges x round trip; longest GUI stall %lld ms"
                " (10 ms heartbeat)\n",
                int(atResume.size()), reconnectMs, resumeRatio, maxGapMs);
    std::printf("memory: %.0f MB resident after construction (%.0f MB before); window destroyed in %.0f ms\n",
                rssAfter, rssBefore, destroyMs);
    std::printf("goals: ratio <= 2 %s, GUI stall <= 100 ms %s, build <= 2000 ms %s\n",
                ratio <= 2.0 ? "met" : "MISSED", maxGapMs <= 100 ? "met" : "MISSED", buildMs <= 2000 ? "met" : "MISSED");
    visaDevice->close();
    // A single key=value line for machine parsing, repeating the start-up figures.
    std::printf("readback_bench channels=600 exchanges=%d readback_ms=%.0f rtt_us=%.1f ratio=%.2f "
                "reconnect_max_gui_stall_ms=%lld build_ms=%lld rss_mb=%.0f\n",
                int(atStart.size()), readbackMs, rttUs, ratio, maxGapMs, buildMs, rssAfter);
    return 0;
}
