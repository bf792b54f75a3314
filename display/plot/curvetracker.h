#pragma once

#include <qwt_plot_picker.h>

#include <QList>

class QwtPlotCurve;
class QwtPlotItem;

// The cross-hair of the live plot: next to the cursor, the nearest curve's channel, the
// time and reading of its sample under the cursor, and the channel's unit.
class CurveTracker : public QwtPlotPicker
{
    Q_OBJECT
public:
    CurveTracker(int xAxis, int yAxis, RubberBand rubberBand, DisplayMode trackerMode, QWidget *canvas);

    void setCurves(const QList<QwtPlotCurve *> &curves);

    // The nearest visible curve of this plot and its distance in pixels (1000000 when none).
    QwtPlotItem *nearestCurve(const QPointF &pos, double *distance) const;
    // Sample index of the curve as drawn, and as read (without the display offset).
    static QPointF displaySample(QwtPlotCurve *curve, int index);
    static QPointF rawSample(QwtPlotCurve *curve, int index);

protected:
    QwtText trackerTextF(const QPointF &pos) const override;

private:
    // The nearest sample closer than `within` pixels.
    QwtPlotCurve *nearestSample(const QPointF &pos, double *distance, int *index, double within) const;

    QList<QwtPlotCurve *> m_trackedCurves;
};
