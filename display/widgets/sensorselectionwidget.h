#ifndef SENSORSELECTIONWIDGET_H
#define SENSORSELECTIONWIDGET_H

#include <QWidget>

class QComboBox;

// Measurement-type picker: one combo box whose temperature entry opens a
// sub-menu of thermocouple types.
class SensorSelectionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SensorSelectionWidget(QWidget* parent = nullptr);

private slots:
    void onMainComboActivated(int index);

private:
    void setupUi();

    QComboBox* m_combo = nullptr;
};

#endif // SENSORSELECTIONWIDGET_H
