// The real main window against a simulated mainframe with 15 modules of 40
// channels, the program's style sheet applied first as the program does: time
// to construct it (the channel tree with its row widgets and 1,200 popups is
// most of it), and the first opening of a row popup, which builds it. Anchor:
// the same number of plain combo boxes as the window holds, made in one
// container under the same sheet in the same run.

#include "app/advancedsetting.h"
#include "app/mainwidget.h"
#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"
#include "support/programstylesheet.h"
#include "support/simulatedinstrument.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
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
    window.reset();

    const double anchor = anchorMs(combos);
    std::printf("window: %d widgets, %d combo boxes, constructed in %.0f ms (%.0f ms of CPU on the GUI thread)\n",
                widgets, combos, buildMs, buildCpuMs);
    std::printf("a row popup opens in %.1f ms the first time (built then), %.1f ms again\n", firstOpenMs, reopenMs);
    std::printf("anchor: %d plain combo boxes under the same sheet in %.0f ms\n", combos, anchor);
    std::printf("tree_bench channels=%d build_ms=%.0f build_cpu_ms=%.0f popup_first_open_ms=%.1f anchor_ms=%.0f "
                "ratio=%.2f\n",
                channels, buildMs, buildCpuMs, firstOpenMs, anchor, anchor > 0 ? buildMs / anchor : 0.0);
    return 0;
}
