#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class CurveLabel;
class QwtPlot;
class QwtPlotCurve;

// The narrow column left of a graph window's plot that stands in for its
// hidden y axis: one marker per curve at the height of the curve's base value
// plus its display offset on the plot's y range. Dragging a marker changes the
// curve's offset.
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

signals:
    void offsetChanged(QwtPlotCurve *curve, double offset);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onLabelPressed(CurveLabel *label);
    void onDragStarted();
    void onLabelDragged(int deltaY);
    void onDragEnded();

private:
    double baseOf(QwtPlotCurve *curve) const;
    std::optional<int> centreFor(double value) const;
    int labelTopFor(double value, bool limited) const;
    int limitTop(int top) const;
    double valueAtCentre(int centre) const;

    QWidget *m_labelContainer = nullptr;
    QMap<QwtPlotCurve *, CurveLabel *> m_labels;
    QPointer<CurveLabel> m_draggedLabel;
    QPointer<QwtPlot> m_plot;
    double m_defaultBaseValue = 0;
    double m_yMin = 0;
    double m_yMax = 1.0;
    QMap<QwtPlotCurve *, double> m_baseValues;
};
