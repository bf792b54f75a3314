/*
 * Draws one curve's name and ">" in its colour, centred in a fixed 40×20 translucent box. A left
 * press starts a drag, each later move reports the vertical pixel change since the last one, and
 * the left release ends the drag.
 */
#include "display/plot/curvelabel.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The pointer in whole screen pixels.
QPoint globalPixel(const QMouseEvent *event)
{
    // Screen coordinates stay put when the label itself is moved under the pointer, so successive
    // deltas do not compound.
    const QPointF p = event->screenPos();
    return QPoint(qRound(p.x()), qRound(p.y()));
}
}

CurveLabel::CurveLabel(const QString &name, QwtPlotCurve *curve, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_curve(curve)
{
    setFixedSize(fixedWidth, fixedHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void CurveLabel::setOffset(double offset)
{
    m_offset = offset;
    update();
}

void CurveLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void CurveLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastGlobalPos = globalPixel(event);
        // Sent before dragStarted so that the receiver knows which label is being dragged before
        // any dragged() arrives.
        emit labelPressed(this);
        emit dragStarted();
    }
    QWidget::mousePressEvent(event);
}

void CurveLabel::mouseMoveEvent(QMouseEvent *event)
{
    // Tracking is on for the strip's sake; plain moves mean nothing here.
    if (!m_dragging)
        return;
    const QPoint now = globalPixel(event);
    // Down is positive: last y 300, now 305 gives dragged(5), and 305 becomes the new reference.
    const int deltaY = now.y() - m_lastGlobalPos.y();
    m_lastGlobalPos = now;
    emit dragged(deltaY);
}

void CurveLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button mid-drag leaves the drag running.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        emit dragEnded();
    }
    QWidget::mouseReleaseEvent(event);
}

void CurveLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_color);
    QFont font = painter.font();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, m_name + QLatin1Char('>'));
}
