#include "display/plot/curveoffsetcontroller.h"

#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"

#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <optional>

namespace {
constexpr int kStripWidth = 45;

// Centres for labels of height h that want to be at `wanted` (ascending), none nearer
// than h to the next: runs of labels that would cover one another are stacked, each run
// where its labels move least (the mean of their wishes), within [low, high]. The pinned
// label (-1: none) keeps its wish and its run is stacked around it.
QVector<int> spreadCentres(const QVector<int> &wanted, int h, int low, int high, int pinned)
{
    struct Run
    {
        int first;
        int count;
        double sum;  // of each label's wish less its place in the run
        int pinned;
    };
    const auto place = [&](const Run &r) {
        const double pos = r.pinned >= 0 ? wanted[r.pinned] - double(r.pinned - r.first) * h : r.sum / r.count;
        return std::max(double(low), std::min(pos, high - double(r.count - 1) * h));
    };
    QVector<Run> runs;
    for (int i = 0; i < wanted.size(); ++i) {
        Run run{i, 1, double(wanted[i]), i == pinned ? i : -1};
        while (!runs.isEmpty() && place(runs.last()) + double(runs.last().count) * h > place(run)) {
            Run merged = runs.takeLast();
            merged.sum += run.sum - double(run.count) * merged.count * h;
            merged.count += run.count;
            if (run.pinned >= 0)
                merged.pinned = run.pinned;
            run = merged;
        }
        runs.append(run);
    }
    QVector<int> centres(wanted.size());
    for (const Run &run : qAsConst(runs)) {
        const long top = std::lround(place(run));
        for (int k = 0; k < run.count; ++k)
            centres[run.first + k] = int(top) + k * h;
    }
    return centres;
}
} // namespace

CurveOffsetController::CurveOffsetController(QwtPlot *plot, QWidget *parent)
    : QWidget(parent)
    , m_plot(plot)
    , m_minOffset(-DBL_MAX)
    , m_maxOffset(DBL_MAX)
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
    // The labels follow the canvas wherever the plot's layout puts it.
    if (m_watchedCanvas)
        m_watchedCanvas->removeEventFilter(this);
    m_watchedCanvas = m_plot ? m_plot->canvas() : nullptr;
    if (m_watchedCanvas)
        m_watchedCanvas->installEventFilter(this);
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

void CurveOffsetController::setOffsetLimits(double min, double max)
{
    m_minOffset = min;
    m_maxOffset = max;
}

double CurveOffsetController::baseOf(QwtPlotCurve *curve) const
{
    return m_baseValues.value(curve, m_defaultBaseValue);
}

// The canvas's y map on the strip's range, and the canvas's top in the strip's
// coordinates. False while the plot's canvas is not laid out on screen: the strip's
// own height then stands for it.
bool CurveOffsetController::canvasMap(QwtScaleMap *map, int *canvasTop) const
{
    const QWidget *canvas = m_plot ? m_plot->canvas() : nullptr;
    if (!canvas || !canvas->isVisible() || canvas->height() <= 0)
        return false;
    *map = m_plot->canvasMap(QwtPlot::yLeft);
    if (!(map->pDist() > 0))
        return false;
    map->setScaleInterval(m_yMin, m_yMax);
    *canvasTop = canvas->mapToGlobal(QPoint(0, 0)).y() - mapToGlobal(QPoint(0, 0)).y();
    return true;
}

CurveOffsetController::Span CurveOffsetController::centreSpan() const
{
    QwtScaleMap map;
    int canvasTop = 0;
    if (!canvasMap(&map, &canvasTop))
        return {0, height()};
    const int top = int(std::lround(std::min(map.p1(), map.p2()))) + canvasTop;
    const int bottom = int(std::lround(std::max(map.p1(), map.p2()))) + canvasTop;
    return {std::clamp(top, 0, height()), std::clamp(bottom, 0, height())};
}

// The strip's height for a value: its top is yMax, its bottom yMin. Worked
// out and limited in double, so that overloads (9.9e37) and a collapsed range
// stay defined. None for an unusable value or range.
std::optional<int> CurveOffsetController::centreFor(double value) const
{
    const double range = m_yMax - m_yMin;
    if (!std::isfinite(value) || !std::isfinite(m_yMin) || !std::isfinite(range) || range == 0)
        return std::nullopt;
    const Span span = centreSpan();
    QwtScaleMap map;
    int canvasTop = 0;
    double y = 0;
    if (canvasMap(&map, &canvasTop)) {
        y = std::round(map.transform(value)) + canvasTop;  // the row the curve is drawn on
    } else {
        // Rounded as the canvas is, so that a dragged label stays where it was let go.
        const int h = height();
        y = h - std::round((value - m_yMin) / range * h);
    }
    if (std::isnan(y))
        return std::nullopt;
    return int(std::clamp(y, double(span.top), double(span.bottom)));
}

int CurveOffsetController::levelOf(double value) const
{
    return centreFor(value).value_or(height() - CurveLabel::fixedHeight / 2);
}

int CurveOffsetController::idealCentre(CurveLabel *label) const
{
    if (label == m_draggedLabel && label->isDragging())
        return m_dragCentre;
    return levelOf(baseOf(label->curve()) + label->offset());
}

double CurveOffsetController::valueAtCentre(int centre) const
{
    QwtScaleMap map;
    int canvasTop = 0;
    if (canvasMap(&map, &canvasTop))
        return map.invTransform(centre - canvasTop);
    return m_yMin + (1.0 - double(centre) / height()) * (m_yMax - m_yMin);
}

void CurveOffsetController::addCurve(const QString &name, QwtPlotCurve *curve, const QColor &color,
                                     double baseValue)
{
    if (!curve || m_labels.contains(curve))
        return;
    // A series average that met an overload or a NaN must not place anything.
    m_baseValues[curve] = std::isfinite(baseValue) ? baseValue : 0.0;

    auto *label = new CurveLabel(name, curve, m_labelContainer);
    label->setColor(color);
    label->setOffset(0);

    connect(label, &CurveLabel::labelPressed, this, &CurveOffsetController::onLabelPressed);
    connect(label, &CurveLabel::dragStarted, this, &CurveOffsetController::onDragStarted);
    connect(label, &CurveLabel::dragged, this, &CurveOffsetController::onLabelDragged);
    connect(label, &CurveLabel::dragEnded, this, &CurveOffsetController::onDragEnded);
    m_labels[curve] = label;
    m_labelOrder.append(label);
    updateLabelPositions();
    label->show();
}

void CurveOffsetController::setCurveOffset(QwtPlotCurve *curve, double offset)
{
    CurveLabel *label = m_labels.value(curve);
    if (!label)
        return;
    // A label being dragged stays under the pointer.
    label->setOffset(offset);
    updateLabelPositions();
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
    if (CurveLabel *label = m_labels.value(curve)) {
        label->hide();
        updateLabelPositions();
    }
}

void CurveOffsetController::showCurveLabel(QwtPlotCurve *curve)
{
    if (CurveLabel *label = m_labels.value(curve)) {
        label->show();
        updateLabelPositions();
    }
}

void CurveOffsetController::clearCurves()
{
    for (CurveLabel *label : qAsConst(m_labels))
        label->deleteLater();
    m_labels.clear();
    m_labelOrder.clear();
    m_draggedLabel = nullptr;
}

// Every label at the level of its curve's base value plus its offset; labels that
// would cover one another are stacked apart, the dragged one staying under the pointer.
void CurveOffsetController::updateLabelPositions()
{
    constexpr int h = CurveLabel::fixedHeight;
    QVector<CurveLabel *> shown;
    for (CurveLabel *label : qAsConst(m_labelOrder)) {
        if (!label->isHidden())
            shown.append(label);
        else
            label->move(0, std::clamp(idealCentre(label) - h / 2, 0, std::max(0, height() - h)));
    }
    QVector<int> wanted(shown.size());
    for (int i = 0; i < shown.size(); ++i)
        wanted[i] = idealCentre(shown[i]);
    QVector<int> order(shown.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&wanted](int a, int b) { return wanted[a] < wanted[b]; });

    QVector<int> sortedWanted;
    int pinned = -1;
    for (int k = 0; k < order.size(); ++k) {
        sortedWanted.append(wanted[order[k]]);
        if (shown[order[k]] == m_draggedLabel && m_draggedLabel->isDragging())
            pinned = k;
    }
    const QVector<int> centres = spreadCentres(sortedWanted, h, h / 2, height() - (h - h / 2), pinned);
    for (int k = 0; k < order.size(); ++k) {
        const int top = std::clamp(centres[k] - h / 2, 0, std::max(0, height() - h));
        shown[order[k]]->move(0, top);
    }
}

void CurveOffsetController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_labelContainer->setGeometry(rect());
    updateLabelPositions();
}

bool CurveOffsetController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedCanvas) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
            updateLabelPositions();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CurveOffsetController::onLabelPressed(CurveLabel *label)
{
    m_draggedLabel = label;
    // From where the label's curve is, should the label stand aside just now.
    m_dragCentre = levelOf(baseOf(label->curve()) + label->offset());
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
    constexpr int h = CurveLabel::fixedHeight;
    const Span span = centreSpan();
    const int low = std::max(span.top, h / 2);
    const int high = std::max(low, std::min(span.bottom, height() - (h - h / 2)));
    m_dragCentre = std::clamp(m_dragCentre + deltaY, low, high);

    // So that base + offset is the value at the label's centre; a plot with a
    // broken range must not hand a NaN on to the curve and the field.
    double offset = 0;
    if (height() > 0)
        offset = valueAtCentre(m_dragCentre) - baseOf(curve);
    if (!std::isfinite(offset))
        offset = 0;
    if (offset < m_minOffset || offset > m_maxOffset) {
        // As far as the offset may go, and the label no further.
        offset = std::clamp(offset, m_minOffset, m_maxOffset);
        m_dragCentre = std::clamp(levelOf(baseOf(curve) + offset), low, high);
    }
    label->setOffset(offset);
    updateLabelPositions();
    emit offsetChanged(curve, offset);
}

void CurveOffsetController::onDragEnded()
{
    m_draggedLabel = nullptr;
    updateLabelPositions();
}
