#pragma once

#include <qwt_plot_magnifier.h>

// Qwt's wheel zoom, announcing every step once the axes have been rescaled. No mouse
// drag zooms.
class CustomMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT
public:
    explicit CustomMagnifier(QWidget *canvas);

signals:
    void zoomed(double factor);

protected:
    void rescale(double factor) override;
};
