#pragma once

#include <qwt_plot_panner.h>

#include <QPoint>

// Drags the time axis live with the left button, in whole steps of the axis's tick
// spacing, horizontally only. The whole drag is snapped to steps and only what is not yet applied moves the
// axis, so the axis ends where the pointer says. Qwt's own drag (a picture of the
// canvas moved over it, and a second shift at release) is never started.
class CustomPanner : public QwtPlotPanner
{
    Q_OBJECT
public:
    explicit CustomPanner(QWidget *canvas);

    void setSnapToSteps(bool on) { m_snapToSteps = on; }
    bool snapToSteps() const { return m_snapToSteps; }
    double stepSize() const { return m_stepSize; }

signals:
    // After each step; hides QwtPanner::panned(int, int), which this panner never emits.
    void panned();

protected:
    void widgetMousePressEvent(QMouseEvent *event) override;
    void widgetMouseReleaseEvent(QMouseEvent *event) override;
    void widgetMouseMoveEvent(QMouseEvent *event) override;

protected slots:
    void moveCanvas(int dx, int dy) override;

private:
    void takeStepSize();
    bool isPanButton(const QMouseEvent *event) const;

    bool m_snapToSteps = true;
    int m_pendingDx = 0;
    QPoint m_lastMousePos;
    bool m_dragging = false;
    double m_panXMin = 0;
    double m_panXMax = 0;
    double m_stepSize = 0;
    // The drag so far, in pixels, and the steps already applied for it.
    int m_dragDx = 0;
    qint64 m_appliedSteps = 0;
};
