#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPair>

#include <qwt_plot.h>

class CurveSeriesData;
class CurveTracker;
class CustomMagnifier;
class CustomPanner;
class QTimer;
class QwtDateScaleDraw;
class QwtPlotCurve;
class QwtPlotGrid;

// The strip chart of a graph window: x is local time in ms since the epoch, y the
// readings. It follows the newest reading in a moving window, rescales y to the data,
// and draws each channel's curve series through a non-owning adapter. Every change only
// restarts a 100 ms refresh timer, whose expiry loads the visible range and replots.
class CCurvePlot : public QwtPlot
{
    Q_OBJECT
public:
    enum PlotZoomMode { ZoomHorizontal = 1, ZoomVertical = 2, ZoomBoth = 3 };

    explicit CCurvePlot(QWidget *parent = nullptr);
    ~CCurvePlot() override;

    QwtPlotCurve *addCurve(CurveSeriesData *series, const QColor &color, const QString &title);
    void clearCurves();
    void setCurveOffset(QwtPlotCurve *curve, double offset);
    double curveOffset(QwtPlotCurve *curve) const;
    void onNewDataTime(qint64 ms);
    void followTime(qint64 ms);
    void resumeRealTime();
    void setZoomMode(int mode);
    void setAutoScroll(bool on);
    void setAutoScaleY(bool on);
    void resetFollowState();
    void refreshVisibleData();

    const QList<QwtPlotCurve *> &curves() const { return m_curves; }
    CurveTracker *tracker() const { return m_tracker; }
    CustomPanner *panner() const { return m_panner; }
    CustomMagnifier *magnifier() const { return m_magnifier; }
    qint64 windowLength() const { return m_windowLength; }
    bool followsTime() const { return m_autoScroll && !m_xMovedByUser; }
    // A refresh (load and replot) is due when the refresh timer runs out.
    bool refreshPending() const;
    // Width of the first plot resized while its first window was open; 0 until then.
    static int initialPlotWidth();

signals:
    void curvesUpdated();
    void dataRangeChanged(qlonglong start, qlonglong end);
    void yAxisRangeChanged(double minY, double maxY);

public slots:
    void checkAxisRangeChange();
    void onMagnifierZoomed(double factor);
    void updateVisibleData();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void initPlot();
    void autoScaleYAxis();
    void onPanned();
    void enterUserMode();
    QPair<double, double> xRange() const;

    QwtPlotGrid *m_grid = nullptr;
    QList<QwtPlotCurve *> m_curves;
    QwtDateScaleDraw *m_dateScaleDraw = nullptr;
    CurveTracker *m_tracker = nullptr;
    CustomMagnifier *m_magnifier = nullptr;
    CustomPanner *m_panner = nullptr;
    bool m_hasFirstWindow = false;
    qint64 m_firstWindowStart = 0;
    qint64 m_windowLength = 60000;
    qint64 m_firstWindowEnd = 0;
    bool m_firstWindowPassed = false;
    bool m_xMovedByUser = false;
    bool m_yMovedByUser = false;
    bool m_autoScroll = true;
    bool m_autoScaleY = true;
    bool m_updating = false;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_axisCheckTimer = nullptr;
    QPair<double, double> m_lastXAxisRange{0, 0};
    QPair<double, double> m_lastYAxisRange{0, 0};
    QMap<QwtPlotCurve *, double> m_curveOffsets;
};
