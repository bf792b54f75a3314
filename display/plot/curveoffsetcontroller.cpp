#include "display/plot/curveoffsetcontroller.h"

#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"

#include <qwt_scale_div.h>

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr int kStripWidth = 45;
}

CurveOffsetController::CurveOffsetController(QwtPlot *plot, QWidget *parent)
    : QWidget(parent)
    , m_plot(plot)
{
    setFixedWidth(kStripWidth);
    m_labelContainer = new QWidget(this);
    m_labelContainer->setAttribute(Qt::WA_TranslucentBackground);
    m_labelContainer->setAutoFillBackground(false);
    m_labelContainer->setGeometry(rect());
    if (m_plot)
        connectPlot();
}

QSize CurveOffsetController::minimumSizeHint() const
{
    return QSize(40, 80);
}

void CurveOffsetController::connectPlot()
{
    syncRangeFromPlot();
    if (auto *curvePlot = qobject_cast<CCurvePlot *>(m_plot.data()))
        connect(curvePlot, &CCurvePlot::yAxisRangeChanged, this, &CurveOffsetController::setYRange,
                Qt::UniqueConnection);
}

void CurveOffsetController::setPlot(QwtPlot *plot)
{
    m_plot = plot;
    if (m_plot)
        connectPlot();
}

void CurveOffsetController::syncRangeFromPlot()
{
    if (!m_plot)
        return;
    const QwtScaleDiv &div = m_plot->axisScaleDiv(QwtPlot::yLeft);
    m_yMin = div.lowerBound();
    m_yMax = div.upperBound();
    updateLabelPositions();
}

void CurveOffsetController::setYRange(double min, double max)
{
    m_yMin = min;
    m_yMax = max;
    updateLabelPositions();
}

double CurveOffsetController::baseOf(QwtPlotCurve *curve) const
{
    return m_baseValues.value(curve, m_defaultBaseValue);
}

// The strip's height for a value: its top is yMax, its bottom yMin. Worked
// out and limited in double, so that overloads (9.9e37) and a collapsed range
// stay defined. None for an unusable value or range: such a label sits at
// the bottom.
std::optional<int> CurveOffsetController::centreFor(double value) const
{
    const int h = height();
    const double range = m_yMax - m_yMin;
    if (!std::isfinite(value) || !std::isfinite(m_yMin) || !std::isfinite(range) || range == 0)
        return std::nullopt;
    const double y = h - std::trunc((value - m_yMin) / range * h);
    if (std::isnan(y))
        return std::nullopt;
    return int(std::clamp(y, 0.0, double(h)));
}

int CurveOffsetController::limitTop(int top) const
{
    return std::max(0, std::min(top, height() - CurveLabel::fixedHeight));
}

int CurveOffsetController::labelTopFor(double value, bool limited) const
{
    const std::optional<int> centre = centreFor(value);
    if (!centre)
        return limitTop(height());
    const int top = *centre - CurveLabel::fixedHeight / 2;
    return limited ? limitTop(top) : top;
}

double CurveOffsetController::valueAtCentre(int centre) const
{
    return m_yMin + (1.0 - double(centre) / height()) * (m_yMax - m_yMin);
}

void CurveOffsetController::addCurve(const QString &name, QwtPlotCurve *curve, const QColor &color,
                                     double baseValue)
{
    if (!curve || m_labels.contains(curve))
        return;
    // A series average that met an overload or a NaN must not place anything.
    const double base = std::isfinite(baseValue) ? baseValue : 0.0;
    m_baseValues[curve] = base;

    auto *label = new CurveLabel(name, curve, m_labelContainer);
    label->setColor(color);
    label->setOffset(0);
    // Not limited yet: the next range change or resize does that.
    label->move(0, labelTopFor(base, false));
    label->show();

    connect(label, &CurveLabel::labelPressed, this, &CurveOffsetController::onLabelPressed);
    connect(label, &CurveLabel::dragStarted, this, &CurveOffsetController::onDragStarted);
    connect(label, &CurveLabel::dragged, this, &CurveOffsetController::onLabelDragged);
    connect(label, &CurveLabel::dragEnded, this, &CurveOffsetController::onDragEnded);
    m_labels[curve] = label;
}

void CurveOffsetController::setCurveOffset(QwtPlotCurve *curve, double offset)
{
    CurveLabel *label = m_labels.value(curve);
    if (!label)
        return;
    label->setOffset(offset);
    label->move(0, labelTopFor(baseOf(curve) + offset, true));
}

double CurveOffsetController::curveOffset(QwtPlotCurve *curve) const
{
    const CurveLabel *label = m_labels.value(curve);
    return label ? label->offset() : 0.0;
}

void CurveOffsetController::setCurveColor(QwtPlotCurve *curve, const QColor &color)
{
    if (CurveLabel *label = m_labels.value(curve))
        label->setColor(color);
}

void CurveOffsetController::hideCurveLabel(QwtPlotCurve *curve)
{
    if (CurveLabel *label = m_labels.value(curve))
        label->hide();
}

void CurveOffsetController::showCurveLabel(QwtPlotCurve *curve)
{
    if (CurveLabel *label = m_labels.value(curve))
        label->show();
}

void CurveOffsetController::clearCurves()
{
    for (CurveLabel *label : qAsConst(m_labels))
        label->deleteLater();
    m_labels.clear();
    m_draggedLabel = nullptr;
}

void CurveOffsetController::updateLabelPositions()
{
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it)
        it.value()->move(0, labelTopFor(baseOf(it.key()) + it.value()->offset(), true));
}

void CurveOffsetController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_labelContainer->setGeometry(rect());
    updateLabelPositions();
}

void CurveOffsetController::onLabelPressed(CurveLabel *label)
{
    m_draggedLabel = label;
}

void CurveOffsetController::onDragStarted()
{
}

void CurveOffsetController::onLabelDragged(int deltaY)
{
    CurveLabel *label = m_draggedLabel;
    if (!label || !label->curve())
        return;
    QwtPlotCurve *curve = label->curve();
    const int top = limitTop(label->y() + deltaY);
    label->move(label->x(), top);

    // So that base + offset is the value at the label's centre; a plot with a
    // broken range must not hand a NaN on to the curve and the field.
    double offset = 0;
    if (height() > 0)
        offset = valueAtCentre(top + CurveLabel::fixedHeight / 2) - baseOf(curve);
    if (!std::isfinite(offset))
        offset = 0;
    label->setOffset(offset);
    emit offsetChanged(curve, offset);
}

void CurveOffsetController::onDragEnded()
{
    m_draggedLabel = nullptr;
}
