#pragma once

#include <QMap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <optional>

class CurveLabel;
class QwtPlot;
class QwtPlotCurve;
class QwtScaleMap;

// The narrow column left of a graph window's plot that stands in for its
// hidden y axis: one marker per curve at the height of the curve's base value
// plus its display offset on the plot's y range, level with the curve on the
// plot's canvas. Dragging a marker changes the curve's offset. Markers that
// would cover one another are moved apart by the least amount; that moves
// the marker only, never the curve.
class CurveOffsetController : public QWidget
{
    Q_OBJECT

public:
    explicit CurveOffsetController(QwtPlot *plot, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

    void connectPlot();
    void setPlot(QwtPlot *plot);
    void syncRangeFromPlot();
    void setYRange(double min, double max);
    // The offsets a drag may set; unlimited unless told.
    void setOffsetLimits(double min, double max);

    void addCurve(const QString &name, QwtPlotCurve *curve, const QColor &color, double baseValue);
    void setCurveOffset(QwtPlotCurve *curve, double offset);
    double curveOffset(QwtPlotCurve *curve) const;
    void setCurveColor(QwtPlotCurve *curve, const QColor &color);
    void hideCurveLabel(QwtPlotCurve *curve);
    void showCurveLabel(QwtPlotCurve *curve);
    void clearCurves();
    void updateLabelPositions();

    CurveLabel *labelFor(QwtPlotCurve *curve) const { return m_labels.value(curve); }
    int labelCount() const { return m_labels.size(); }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }
    // The strip's y, in its own coordinates, where a label for this value has its
    // centre when nothing is in its way; the bottom for a value that has no place.
    int levelOf(double value) const;

signals:
    void offsetChanged(QwtPlotCurve *curve, double offset);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onLabelPressed(CurveLabel *label);
    void onDragStarted();
    void onLabelDragged(int deltaY);
    void onDragEnded();

private:
    // The centres a label may take, in the strip's coordinates.
    struct Span
    {
        int top = 0;
        int bottom = 0;
    };

    double baseOf(QwtPlotCurve *curve) const;
    bool canvasMap(QwtScaleMap *map, int *canvasTop) const;
    Span centreSpan() const;
    std::optional<int> centreFor(double value) const;
    int idealCentre(CurveLabel *label) const;
    double valueAtCentre(int centre) const;

    QWidget *m_labelContainer = nullptr;
    QMap<QwtPlotCurve *, CurveLabel *> m_labels;
    QVector<CurveLabel *> m_labelOrder;  // as added: the first of two at one height goes on top
    QPointer<CurveLabel> m_draggedLabel;
    int m_dragCentre = 0;  // the dragged label's centre as the pointer has moved it
    QPointer<QwtPlot> m_plot;
    QPointer<QWidget> m_watchedCanvas;
    double m_defaultBaseValue = 0;
    double m_yMin = 0;
    double m_yMax = 1.0;
    double m_minOffset;
    double m_maxOffset;
    QMap<QwtPlotCurve *, double> m_baseValues;
};
