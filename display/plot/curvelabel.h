#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

class QwtPlotCurve;

// The marker of one curve in a graph window's offset strip: the curve's name
// and ">" in its colour. Dragging it up or down reports how far it went.
class CurveLabel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int fixedWidth = 40;
    static constexpr int fixedHeight = 20;

    CurveLabel(const QString &name, QwtPlotCurve *curve, QWidget *parent = nullptr);

    void setOffset(double offset);
    void setColor(const QColor &color);

    QString name() const { return m_name; }
    QwtPlotCurve *curve() const { return m_curve; }
    double offset() const { return m_offset; }
    QColor color() const { return m_color; }
    bool isDragging() const { return m_dragging; }

signals:
    void labelPressed(CurveLabel *label);
    void dragStarted();
    void dragged(int deltaY);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QwtPlotCurve *m_curve = nullptr;
    double m_offset = 0;
    QColor m_color = Qt::lightGray;
    bool m_dragging = false;
    QPoint m_lastGlobalPos;
};
