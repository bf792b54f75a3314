#pragma once

#include <qwt_plot_curve.h>

// A plot curve whose line is cut, at draw time, to the first, lowest, highest and last
// point of each pixel column it crosses: the picture is the same as with every point,
// a one-sample spike included, at a fraction of the drawing work. The data stay whole.
// Points without a finite value are left out of the line.
class LivePlotCurve : public QwtPlotCurve
{
public:
    explicit LivePlotCurve(const QString &title = QString());

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};
