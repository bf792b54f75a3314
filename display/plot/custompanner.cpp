/*
 * Restricts Qwt's panner to horizontal drags with its own button, and when m_snapToSteps is set,
 * moves the x axis only in whole steps. A press records the axis bounds and a step size taken from
 * the tick spacing. Moves accumulate window-pixel deltas and forward them once they reach 3
 * pixels, and a release flushes what remains. moveCanvas turns the whole drag so far into a step
 * count and applies only the steps not yet applied, replotting and emitting panned.
 */
#include "display/plot/custompanner.h"

#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QMouseEvent>

#include <cmath>

CustomPanner::CustomPanner(QWidget *canvas)
    : QwtPlotPanner(canvas)
{
    setOrientations(Qt::Horizontal);
}

void CustomPanner::takeStepSize()
{
    // The bounds are taken at press time, and every step moves them from there.
    const QwtScaleDiv &div = plot()->axisScaleDiv(QwtPlot::xBottom);
    m_panXMin = div.lowerBound();
    m_panXMax = div.upperBound();

    const QList<double> minor = div.ticks(QwtScaleDiv::MinorTick);
    if (minor.size() >= 2) {
        double sum = 0;
        for (int i = 1; i < minor.size(); ++i)
            sum += minor[i] - minor[i - 1];
        // The mean spacing of the minor ticks; for ticks 0, 2, 4, 6 the step is 2.
        m_stepSize = sum / (minor.size() - 1);
    }
    if (m_stepSize <= 0) {
        const QList<double> major = div.ticks(QwtScaleDiv::MajorTick);
        if (major.size() >= 2) {
            const double d = major[1] - major[0];
            // A non-positive spacing is kept as is, so the fallback below still applies.
            m_stepSize = d > 0 ? d / 5 : d;
        }
    }
    if (m_stepSize <= 0)
        m_stepSize = (m_panXMax - m_panXMin) / 50;
}

// One gesture, one action: only the panner's own button (the left one) pans.
bool CustomPanner::isPanButton(const QMouseEvent *event) const
{
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    getMouseButton(button, modifiers);
    // Only the button is compared; modifiers are ignored.
    return event->button() == button;
}

void CustomPanner::widgetMousePressEvent(QMouseEvent *event)
{
    if (!isPanButton(event))
        return;
    m_dragging = true;
    // Window coordinates: a pan step can change the axis labels and so move the canvas
    // inside the window, which must not count as pointer movement.
    m_lastMousePos = event->windowPos().toPoint();
    m_pendingDx = 0;
    m_dragDx = 0;
    m_appliedSteps = 0;
    if (plot())
        takeStepSize();
}

void CustomPanner::widgetMouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint pos = event->windowPos().toPoint();
    m_pendingDx += pos.x() - m_lastMousePos.x();
    m_lastMousePos = pos;
    // Small moves are held back and forwarded once they total 3 pixels in either direction.
    if (std::abs(m_pendingDx) >= 3) {
        moveCanvas(m_pendingDx, 0);
        m_pendingDx = 0;
    }
}

void CustomPanner::widgetMouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || !isPanButton(event))
        return;
    m_dragging = false;
    if (m_pendingDx != 0) {
        moveCanvas(m_pendingDx, 0);
        m_pendingDx = 0;
    }
}

void CustomPanner::moveCanvas(int dx, int)
{
    QwtPlot *p = plot();
    if (!p || !m_snapToSteps || m_stepSize <= 0) {
        QwtPlotPanner::moveCanvas(dx, 0);
        return;
    }
    m_dragDx += dx;
    const QwtScaleMap map = p->canvasMap(QwtPlot::xBottom);
    // The shift of the whole drag since press, in axis units; dragging right gives a negative
    // shift, which moves the axis toward lower values.
    const double shift = map.invTransform(0) - map.invTransform(m_dragDx);
    // The whole drag in steps, away from zero: any drag moves at least one step.
    qint64 steps = 0;
    if (shift != 0 && std::isfinite(shift))
        steps = static_cast<qint64>(std::ceil(std::fabs(shift) / m_stepSize)) * (shift < 0 ? -1 : 1);
    // Only steps beyond those already applied are added, so if the total grows from 2 to 3, the
    // axis moves by one more step.
    const qint64 newSteps = steps - m_appliedSteps;
    if (newSteps == 0)
        return;
    m_appliedSteps = steps;
    const double delta = static_cast<double>(newSteps) * m_stepSize;
    m_panXMin += delta;
    m_panXMax += delta;
    p->setAxisScale(QwtPlot::xBottom, m_panXMin, m_panXMax);
    p->replot();
    emit panned();
}
