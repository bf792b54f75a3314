#pragma once

#include <QColor>
#include <QMap>
#include <QStringList>
#include <QWidget>

class CCurvePlot;
class ColorSelectButton;
class CurveOffsetController;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSplitter;
class QTableWidget;
class QwtPlotCurve;

// The content of one graph window: the live plot with its offset strip above,
// and a table of 40 rows below in which each row picks a channel to draw, its
// colour and its display offset. The window manager feeds it the channel list
// and the time of every reading batch.
class BarChartWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowCount = 40;

    explicit BarChartWidget(QWidget *parent = nullptr);
    ~BarChartWidget() override;

    void setChannelList(const QStringList &channels);
    void clearCurves();
    void followTime(qint64 ms);
    void updateCurves(int row);

    CCurvePlot *plot() const { return m_plot; }
    CurveOffsetController *offsetController() const { return m_offsetController; }
    QTableWidget *channelTable();
    QPushButton *toggleButton() const { return m_toggleButton; }
    QWidget *tableContainer() const { return m_tableContainer; }
    QSplitter *splitter() const { return m_splitter; }
    QwtPlotCurve *curveOfChannel(int channel) const { return m_channelCurves.value(channel); }
    QDoubleSpinBox *linkedField(QwtPlotCurve *curve) const { return m_curveSpinBoxes.value(curve); }

public slots:
    void onChannelTypeChange(int index);
    void onColorChanged(QColor newColor);
    void onOffsetChanged(double value);
    void hideTableWidget();
    void onCurrDisPlot();
    void onPlotZoomTypeChanged(int index);
    void setOffset(QwtPlotCurve *curve, double offset);

protected:
    bool event(QEvent *event) override;

private:
    void initUi();
    QWidget *buildPlotArea();
    void buildTable();
    void ensureRows();
    void connectRow(int row);

    QComboBox *channelCombo(int row);
    QComboBox *unitsCombo(int row);
    QDoubleSpinBox *offsetField(int row);
    ColorSelectButton *colorButton(int row);
    int rowOf(QObject *widget) const;
    QwtPlotCurve *curveOfRow(int row);
    void unlinkField(QDoubleSpinBox *field);
    void linkToRow(QwtPlotCurve *curve, int row);

    CurveOffsetController *m_offsetController = nullptr;
    CCurvePlot *m_plot = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_tableContainer = nullptr;
    QPushButton *m_toggleButton = nullptr;
    QTableWidget *m_channelTable = nullptr;
    QMap<QObject *, int> m_widgetRows;
    QMap<int, QwtPlotCurve *> m_channelCurves;
    QMap<QwtPlotCurve *, QDoubleSpinBox *> m_curveSpinBoxes;
    bool m_rowsBuilt = false;
};
