#include "display/plot/custommagnifier.h"

CustomMagnifier::CustomMagnifier(QWidget *canvas)
    : QwtPlotMagnifier(canvas)
{
    // The wheel zooms; a mouse drag belongs to the panner and zooms nothing.
    setMouseButton(Qt::NoButton);
}

void CustomMagnifier::rescale(double factor)
{
    QwtPlotMagnifier::rescale(factor);
    emit zoomed(factor);
}
