#include "display/plot/custommagnifier.h"

CustomMagnifier::CustomMagnifier(QWidget *canvas)
    : QwtPlotMagnifier(canvas)
{
}

void CustomMagnifier::rescale(double factor)
{
    QwtPlotMagnifier::rescale(factor);
    emit zoomed(factor);
}
