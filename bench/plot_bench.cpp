// plot_bench --dir DIR --curves C --points N
// C curve series, each filled with N readings inside the visible minute (one of them a
// single-sample spike) through appendPoints into a real store in DIR. Timed: the plot's
// refresh (every range load with its closeCurrentDatabase) until a 1200x600 plot has
// painted, against the anchor: a plain QwtPlot with its default canvas and default
// curves on QwtPointSeriesData holding the same points, on the same axes, painted the
// same way. Medians of the repeats. Also: the cost of one reading through the series and
// through the store alone, the tracker's cost per mouse move over 40 curves of 10000
// points, the heap each channel costs, and a scan's reading times made epoch
// milliseconds as the graphics page does it, against QDateTime doing the same. Exits
// non-zero when a spike is not drawn.
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/curvetracker.h"
#include "display/plot/localtimeconverter.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "tests/support/benchtools.h"

#include <qwt_picker.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int repeats = 31;
constexpr double spikeValue = 100;

double baseValue(int curve, int i)
{
    return 2.0 + curve * 0.2 + std::sin(i * 0.01 + curve) + 0.3 * std::sin(i * 0.37);
}

size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

QColor colorOf(int curve)
{
    return QColor::fromHsv((curve * 360 / 23) % 360, 255, 200);
}

// Paints the canvas now and checks that it did.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

double timePaint(QwtPlot &plot, PaintCounter &counter, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const int before = counter.paints;
    work();
    plot.canvas()->repaint();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (counter.paints == before)
        std::fprintf(stderr, "plot_bench: the canvas did not paint\n");
    return ms;
}

std::vector<int> spikeIndices(int curves, int points)
{
    std::vector<int> at;
    for (int c = 0; c < curves; ++c)
        at.push_back(static_cast<int>((static_cast<qint64>(c) + 1) * points / (curves + 1)) + c % 3);
    return at;
}

QVector<QPointF> readingsOf(int curve, int points, qint64 start, double stepMs, int spikeAt)
{
    QVector<QPointF> r;
    r.reserve(points);
    for (int i = 0; i < points; ++i)
        r.append(QPointF(std::floor(static_cast<double>(start) + i * stepMs), i == spikeAt ? spikeValue : baseValue(curve, i)));
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"dir", "directory for the store files", "DIR", QDir::temp().filePath("plot_bench")});
    parser.addOption({"curves", "number of curves", "C", "20"});
    parser.addOption({"points", "readings per curve in the visible minute", "N", "10000"});
    parser.process(app);
    const int curves = qMax(1, parser.value("curves").toInt());
    const int points = qMax(10, parser.value("points").toInt());
    const QDir dir(freshDir(parser.value("dir")));
    ConnectionPool::setClosePauseMs(1);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = now - 60000;
    StoreClock::setNowMs(start);
    CurveDataDB store(dir.filePath("store"));

    // ---- one reading: through the series, and through the store alone
    std::vector<double> appendUs;
    std::vector<double> insertUs;
    std::vector<double> statsUs;
    {
        auto series = QSharedPointer<CurveSeriesData>::create(QStringLiteral("900(V)"), &store);
        const int alone = store.registerCurve(QStringLiteral("901(V)"));
        series->appendPoints(readingsOf(0, CurveSeriesData::bufferLimit, start - 3600000, 100, -1));
        const qint64 t0 = start - 1800000;
        for (int i = 0; i < 20000; ++i) {
            const double t = static_cast<double>(t0 + i);
            QElapsedTimer timer;
            // Taking turns at going first, so that neither gets the warmer caches.
            for (int turn = 0; turn < 2; ++turn) {
                timer.restart();
                if ((turn + i) % 2 == 0) {
                    store.insertData(alone, t0 + i, baseValue(1, i));
                    insertUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
                } else {
                    series->appendPoint(t, baseValue(1, i));
                    appendUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
                }
            }
            if (i % 20 == 19) {
                // What a data grid reads after a batch.
                timer.restart();
                volatile double sink = series->minValue() + series->maxValue() + series->average() +
                                       series->lastValue() + series->sampleCount();
                (void)sink;
                (void)series->lastTimeText();
                statsUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
                QCoreApplication::processEvents();  // the store's pass commits here
            }
        }
    }
    // The series' own share: appendPoint is insertData plus the buffer; the store's
    // jitter is far larger than that share, so the figures are differences of the two
    // distributions, not of single pairs.
    double appendSum = 0;
    double insertSum = 0;
    for (size_t i = 0; i < appendUs.size(); ++i) {
        appendSum += appendUs[i];
        insertSum += insertUs[i];
    }
    std::printf("append_us series_p50=%.2f series_p99=%.2f insertData_p50=%.2f insertData_p99=%.2f "
                "overhead_p50=%.2f overhead_p99=%.2f overhead_mean=%.2f stats_read_p50=%.2f\n",
                percentile(appendUs, 0.5), percentile(appendUs, 0.99), percentile(insertUs, 0.5),
                percentile(insertUs, 0.99), percentile(appendUs, 0.5) - percentile(insertUs, 0.5),
                percentile(appendUs, 0.99) - percentile(insertUs, 0.99),
                (appendSum - insertSum) / static_cast<double>(appendUs.size()), percentile(statsUs, 0.5));

    // ---- a scan's reading times, 600 channels, as the graphics page converts them
    {
        QVector<QDateTime> scan;
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(start);
        for (int i = 0; i < 600; ++i) {
            const QDateTime t = first.addMSecs(i);
            scan << QDateTime(t.date(), t.time(), Qt::LocalTime);
        }
        LocalTimeConverter converter;
        std::vector<double> oursUs;
        std::vector<double> qtUs;
        qint64 sum = 0;
        for (int round = 0; round < 200; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < scan.size(); ++i)
                sum += converter.readingMsecs(101 + i, scan.at(i));
            oursUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
            timer.restart();
            for (const QDateTime &t : qAsConst(scan))
                sum -= t.toMSecsSinceEpoch();
            qtUs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
        }
        if (sum != 0) {
            std::fprintf(stderr, "plot_bench: the reading times differ from QDateTime's\n");
            return 1;
        }
        std::printf("reading_times scan=600 us=%.1f qdatetime_us=%.1f ratio=%.3f\n", percentile(oursUs, 0.5),
                    percentile(qtUs, 0.5), percentile(oursUs, 0.5) / percentile(qtUs, 0.5));
    }

    // ---- the plot and its anchor
    CCurvePlot plot;
    plot.resize(1200, 600);
    plot.show();
    QwtPlot anchor;
    anchor.resize(1200, 600);
    anchor.show();
    QCoreApplication::processEvents();
    PaintCounter ourPaints;
    PaintCounter anchorPaints;
    plot.canvas()->installEventFilter(&ourPaints);
    anchor.canvas()->installEventFilter(&anchorPaints);

    // The store's caches fill up first, so that what follows is what each channel costs.
    {
        const int warm = store.registerCurve(QStringLiteral("999(V)"));
        for (int c = 0; c < curves; ++c)
            store.insertBatch(warm, readingsOf(c, points, start - 7200000 + c * 60000LL, 60000.0 / points, -1));
        QCoreApplication::processEvents();
    }
    const std::vector<int> spikes = spikeIndices(curves, points);
    const double stepMs = 60000.0 / points;
    // The store keeps memory of its own for every curve it writes; measured on twin
    // curves holding the same readings, and left out of the channel's figure.
    const size_t heapBeforeTwins = heapBytes();
    std::vector<int> twins;
    for (int c = 0; c < curves; ++c) {
        twins.push_back(store.registerCurve(QStringLiteral("%1(twin)").arg(101 + c)));
        store.insertBatch(twins.back(), readingsOf(c, points, start, stepMs, spikes[static_cast<size_t>(c)]));
        QCoreApplication::processEvents();
    }
    const double storeKb = (static_cast<double>(heapBytes()) - static_cast<double>(heapBeforeTwins)) / 1024.0 / curves;
    const size_t heapBefore = heapBytes();
    QVector<QSharedPointer<CurveSeriesData>> series;
    for (int c = 0; c < curves; ++c) {
        series.append(QSharedPointer<CurveSeriesData>::create(QStringLiteral("%1(V)").arg(101 + c), &store));
        series.last()->appendPoints(readingsOf(c, points, start, stepMs, spikes[static_cast<size_t>(c)]));
        plot.addCurve(series.last().data(), colorOf(c), QString::number(101 + c));
    }
    QCoreApplication::processEvents();
    plot.setAxisScale(QwtPlot::xBottom, static_cast<double>(start), static_cast<double>(now));
    plot.setAxisScale(QwtPlot::yLeft, -10, 110);
    plot.updateVisibleData();
    plot.canvas()->repaint();
    const size_t heapLoaded = heapBytes();

    for (int c = 0; c < curves; ++c) {
        auto *curve = new QwtPlotCurve(QString::number(101 + c));
        curve->setPen(colorOf(c));
        curve->setData(new QwtPointSeriesData(readingsOf(c, points, start, stepMs, spikes[static_cast<size_t>(c)])));
        curve->attach(&anchor);
    }
    anchor.setAxisScale(QwtPlot::xBottom, static_cast<double>(start), static_cast<double>(now));
    anchor.setAxisScale(QwtPlot::yLeft, -10, 110);
    anchor.replot();

    std::vector<double> ourMs;
    std::vector<double> anchorMs;
    for (int r = 0; r < repeats; ++r) {
        ourMs.push_back(timePaint(plot, ourPaints, [&] { plot.updateVisibleData(); }));
        anchorMs.push_back(timePaint(anchor, anchorPaints, [&] { anchor.replot(); }));
    }

    // Every spike drawn where it is.
    int missing = 0;
    const QImage picture = plot.canvas()->grab().toImage();
    if (qEnvironmentVariableIsSet("PLOT_BENCH_PICTURE"))
        picture.save(qEnvironmentVariable("PLOT_BENCH_PICTURE"));
    const int levelRow = static_cast<int>(plot.canvasMap(QwtPlot::yLeft).transform(50));
    for (int c = 0; c < curves; ++c) {
        const double x = std::floor(static_cast<double>(start) + spikes[static_cast<size_t>(c)] * stepMs);
        const int column = static_cast<int>(plot.canvasMap(QwtPlot::xBottom).transform(x));
        bool seen = false;
        for (int px = column - 1; px <= column + 1 && !seen; ++px) {
            for (int py = 0; py < levelRow && !seen; ++py)
                seen = px >= 0 && px < picture.width() && picture.pixel(px, py) == colorOf(c).rgb();
        }
        if (!seen) {
            std::fprintf(stderr, "plot_bench: spike of curve %d not drawn\n", c);
            ++missing;
        }
    }

    // Memory once the buffers have turned over: a second turnover must add nothing
    // (the store's caches included, which are full by then).
    auto turnOver = [&](qint64 from) {
        for (int c = 0; c < curves; ++c) {
            series[c]->appendPoints(readingsOf(c, 2 * CurveSeriesData::bufferLimit, from, 1, -1));
            QCoreApplication::processEvents();
        }
        plot.setAxisScale(QwtPlot::xBottom, static_cast<double>(from), static_cast<double>(from + 30000));
        plot.updateVisibleData();
        plot.canvas()->repaint();
        return heapBytes();
    };
    const size_t heapFirstTurnover = turnOver(now);
    const size_t heapSecondTurnover = turnOver(now + 2 * CurveSeriesData::bufferLimit);
    const double kbPerChannel = static_cast<double>(heapLoaded - heapBefore) / 1024.0 / curves - storeKb;
    const double kbGrowth =
        (static_cast<double>(heapSecondTurnover) - static_cast<double>(heapFirstTurnover)) / 1024.0 / curves;

    // ---- the tracker over 40 curves of 10000 points
    std::vector<double> trackerMs;
    {
        CCurvePlot tracked;
        tracked.resize(1200, 600);
        tracked.show();
        QVector<QSharedPointer<CurveSeriesData>> many;
        for (int c = 0; c < 40; ++c) {
            many.append(QSharedPointer<CurveSeriesData>::create(QStringLiteral("%1(V)").arg(301 + c), &store));
            many.last()->appendPoints(readingsOf(c, 10000, start, 6.0, -1));
            tracked.addCurve(many.last().data(), colorOf(c), QString::number(301 + c));
        }
        tracked.setAxisScale(QwtPlot::xBottom, static_cast<double>(start), static_cast<double>(now));
        tracked.setAxisScale(QwtPlot::yLeft, -10, 110);
        tracked.updateVisibleData();
        QCoreApplication::processEvents();
        auto *picker = static_cast<QwtPicker *>(tracked.tracker());
        const QRect area = tracked.canvas()->contentsRect();
        int shown = 0;
        for (int i = 0; i < 200; ++i) {
            const QPoint at(area.left() + (i * 37) % area.width(), area.top() + (i * 53) % area.height());
            QElapsedTimer timer;
            timer.start();
            shown += picker->trackerText(at).isEmpty() ? 0 : 1;
            trackerMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("tracker curves=40 points=10000 p50_ms=%.3f max_ms=%.3f boxes=%d\n", percentile(trackerMs, 0.5),
                    percentile(trackerMs, 1.0), shown);
    }

    std::printf("memory kb_per_channel=%.1f (the store's own %.1f left out) growth_per_channel_second_turnover_kb=%.1f\n",
                kbPerChannel, storeKb, kbGrowth);
    std::printf("spikes drawn=%d of %d\n", curves - missing, curves);
    const double ours = percentile(ourMs, 0.5);
    const double theirs = percentile(anchorMs, 0.5);
    std::printf("plot_bench curves=%d points=%d replot_ms=%.2f anchor_ms=%.2f ratio=%.2f\n", curves, points, ours,
                theirs, ours / theirs);
    std::fflush(stdout);
    return missing == 0 ? 0 : 1;
}
