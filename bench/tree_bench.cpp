// The real main window against a simulated mainframe with 15 modules of 40
// channels, the program's style sheet applied first as the program does: time
// to construct it (the channel tree with its row widgets and 1,200 popups is
// most of it), and the first opening of a row popup, which builds it. Anchor:
// the same number of plain combo boxes as the window holds, made in one
// container under the same sheet in the same run. Then, with the window shown on
// its graphics page: the time from a click on the graph button (and on the data
// grid button) until the new window has painted, median of several openings.

#include "app/advancedsetting.h"
#include "app/mainwidget.h"
#include "display/plot/graphicsettingwidget.h"
#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"
#include "support/programstylesheet.h"
#include "support/benchtools.h"
#include "support/simulatedinstrument.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// CPU time of the calling thread: steadier than the wall clock on a loaded machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double anchorMs(int comboCount)
{
    QElapsedTimer timer;
    timer.start();
    QWidget container;
    for (int i = 0; i < comboCount; ++i) {
        auto *combo = new QComboBox(&container);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    }
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Counts paint events of the widgets it watches.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

// Opens windows of one kind on the graphics page, one at a time, each closed again
// before the next: the milliseconds from the button's slot to the new window's first
// paint. The first opening is kept apart (one-time costs of the process).
std::vector<double> openWindows(GraphicSettingWidget *page, const char *slot, int count, double *firstMs)
{
    std::vector<double> times;
    auto *area = page->findChild<QMdiArea *>();
    for (int i = 0; i <= count; ++i) {
        const QList<QMdiSubWindow *> before = area->subWindowList();
        PaintWatch watch;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(page, slot, Qt::DirectConnection);
        QMdiSubWindow *opened = nullptr;
        for (QMdiSubWindow *w : area->subWindowList()) {
            if (!before.contains(w))
                opened = w;
        }
        if (!opened)
            return {};
        opened->installEventFilter(&watch);
        for (QWidget *child : opened->findChildren<QWidget *>())
            child->installEventFilter(&watch);
        while (!watch.painted && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i == 0)
            *firstMs = ms;
        else
            times.push_back(ms);
        opened->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!applyProgramStyleSheet()) {
        std::fprintf(stderr, "tree_bench: no style sheet\n");
        return 1;
    }

    // Optional first argument: how many slots hold a module (15 unless told).
    const int moduleCount = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 15) : 15;
    SimulatedInstrument::Options options;
    QStringList moduleList;
    for (int slot = 1; slot <= moduleCount; ++slot)
        moduleList << QStringLiteral("%1:8").arg(slot);
    options.modules = moduleList.join(QLatin1Char(','));
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "tree_bench: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    instrumentResource = sim.resource();

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    auto window = std::make_unique<MainWidget>();
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;
    const double buildCpuMs = threadCpuMs() - cpuStart;
    if (!instrumentConnected) {
        std::fprintf(stderr, "tree_bench: the window did not connect\n");
        return 1;
    }
    const int combos = window->findChildren<QComboBox *>().size();
    const int widgets = window->findChildren<QWidget *>().size();
    // The popups' contents wait for their first opening: what that costs, and a reopening.
    double firstOpenMs = -1;
    double reopenMs = -1;
    auto *tree = window->findChild<QTreeWidget *>();
    QTreeWidgetItem *firstRow = tree && tree->topLevelItemCount() > 0 ? tree->topLevelItem(0)->child(0) : nullptr;
    if (auto *more = firstRow ? qobject_cast<QPushButton *>(tree->itemWidget(firstRow, MainWidget::ColMore)) : nullptr) {
        for (double *ms : {&firstOpenMs, &reopenMs}) {
            timer.restart();
            more->click();
            QCoreApplication::processEvents();
            *ms = double(timer.nsecsElapsed()) / 1e6;
            for (AdvancedSetting *popup : window->findChildren<AdvancedSetting *>())
                popup->hide();
        }
    }
    int channels = 0;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (slotPresent[slot])
            channels += CommFunc::lastChannelIndex(slotModuleType[slot]) + 1;
    }
    // The graph and data-grid windows, opened from the shown graphics page.
    double graphFirstMs = -1;
    double gridFirstMs = -1;
    std::vector<double> graphMs;
    std::vector<double> gridMs;
    if (auto *page = window->findChild<GraphicSettingWidget *>()) {
        window->resize(1280, 900);
        window->show();
        if (auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("myTabWidget1")))
            tabs->setCurrentWidget(page);
        QCoreApplication::processEvents();
        // Without a scan list the instrument leaves the lists empty: give them 40 channels.
        if (scanChannelUnits.isEmpty()) {
            for (int channel = 101; channel <= 140; ++channel)
                scanChannelUnits.insert(channel, QStringLiteral("Vdc"));
        }
        graphMs = openWindows(page, "recvGraphicBtnSlots", 9, &graphFirstMs);
        gridMs = openWindows(page, "recvDataNetworkBtnSlots", 9, &gridFirstMs);
    }
    if (graphMs.empty() || gridMs.empty()) {
        std::fprintf(stderr, "tree_bench: no graph or data grid window opened\n");
        return 1;
    }
    const int listed = scanChannelUnits.size();
    window.reset();

    const double anchor = anchorMs(combos);
    std::printf("window: %d widgets, %d combo boxes, constructed in %.0f ms (%.0f ms of CPU on the GUI thread)\n",
                widgets, combos, buildMs, buildCpuMs);
    std::printf("a row popup opens in %.1f ms the first time (built then), %.1f ms again\n", firstOpenMs, reopenMs);
    std::printf("anchor: %d plain combo boxes under the same sheet in %.0f ms\n", combos, anchor);
    std::printf("graph window (%d channels listed): first %.0f ms, median %.0f ms, slowest %.0f ms of %zu\n", listed,
                graphFirstMs, percentile(graphMs, 0.5), percentile(graphMs, 1.0), graphMs.size());
    std::printf("data grid window: first %.0f ms, median %.0f ms, slowest %.0f ms of %zu\n", gridFirstMs,
                percentile(gridMs, 0.5), percentile(gridMs, 1.0), gridMs.size());
    std::printf("tree_bench channels=%d build_ms=%.0f build_cpu_ms=%.0f popup_first_open_ms=%.1f anchor_ms=%.0f "
                "ratio=%.2f graph_open_ms=%.0f grid_open_ms=%.0f\n",
                channels, buildMs, buildCpuMs, firstOpenMs, anchor, anchor > 0 ? buildMs / anchor : 0.0,
                percentile(graphMs, 0.5), percentile(gridMs, 0.5));
    return 0;
}
