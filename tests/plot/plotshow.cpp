// Test tool: a live plot in a window of its own, for end-to-end looks on a real X
// server. Three channels get a reading every 200 ms; channel 103 is drawn 5 higher.
// Prints "SAMPLE x y" (screen pixels of a reading of channel 101) once it has settled,
// "PANNED lo hi step" after every pan step, "RELEASED" when a mouse button is let go
// on the canvas (after the pan steps of that drag), and "AXIS lo hi width" every 250 ms.
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/custompanner.h"
#include "instrument/sharedstate.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {
class ReleaseReporter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            // After the panner has seen the release: it filters the canvas too, and
            // was installed first, so it runs after this filter; report once it ran.
            QTimer::singleShot(0, [] {
                std::printf("RELEASED\n");
                std::fflush(stdout);
            });
        }
        return false;
    }
};

double reading(int channel, qint64 ms)
{
    return 1.0 + 0.5 * channel + std::sin(double(ms) / 4000.0 + channel);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFile sheet(QStringLiteral(":/qss/styles.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    QTemporaryDir dir;
    CurveDataDB store(dir.path());

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 shown = now - 30000;  // 30 s of history in the first window
    QVector<QSharedPointer<CurveSeriesData>> series;
    const QVector<int> channels = {101, 102, 103};
    for (int channel : channels) {
        scanChannelUnits.insert(channel, QStringLiteral("Vdc"));
        series.append(QSharedPointer<CurveSeriesData>::create(QStringLiteral("%1(Vdc)").arg(channel), &store));
        for (qint64 t = shown; t < now; t += 200)
            series.last()->appendPoint(double(t), reading(channel - 100, t));
    }
    StoreClock::setNowMs(shown);
    CCurvePlot plot;
    StoreClock::useSystemClock();
    plot.setWindowTitle(QStringLiteral("plot-show"));
    const QColor colors[] = {QColor(230, 60, 60), QColor(40, 160, 60), QColor(40, 90, 220)};
    QList<QwtPlotCurve *> curves;
    for (int i = 0; i < channels.size(); ++i)
        curves.append(plot.addCurve(series[i].data(), colors[i], QString::number(channels[i])));
    plot.setCurveOffset(curves[2], 5);
    plot.resize(800, 450);
    plot.show();

    QTimer live;
    QObject::connect(&live, &QTimer::timeout, [&] {
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < channels.size(); ++i)
            series[i]->appendPoint(double(t), reading(channels[i] - 100, t));
        plot.onNewDataTime(t);
    });
    live.start(200);

    auto bounds = [&plot] {
        const QwtScaleMap x = plot.canvasMap(QwtPlot::xBottom);
        return QStringLiteral("%1 %2").arg(x.s1(), 0, 'f', 3).arg(x.s2(), 0, 'f', 3);
    };
    QObject::connect(plot.panner(), &CustomPanner::panned, [&] {
        std::printf("PANNED %s %.6f\n", qPrintable(bounds()), plot.panner()->stepSize());
        std::fflush(stdout);
    });
    ReleaseReporter releases;
    plot.canvas()->installEventFilter(&releases);
    QTimer axis;
    QObject::connect(&axis, &QTimer::timeout, [&] {
        std::printf("AXIS %s %d\n", qPrintable(bounds()), plot.canvas()->contentsRect().width());
        std::fflush(stdout);
    });
    axis.start(250);

    const qint64 sampleTime = shown + 10000;
    QTimer::singleShot(1500, [&] {
        const QwtScaleMap x = plot.canvasMap(QwtPlot::xBottom);
        const QwtScaleMap y = plot.canvasMap(QwtPlot::yLeft);
        const QPoint at = plot.canvas()->mapToGlobal(
            QPoint(int(x.transform(double(sampleTime))), int(y.transform(reading(1, sampleTime)))));
        std::printf("SAMPLE %d %d\n", at.x(), at.y());
        std::fflush(stdout);
    });
    return app.exec();
}
