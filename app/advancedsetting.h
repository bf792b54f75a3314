#ifndef ADVANCEDSETTING_H
#define ADVANCEDSETTING_H

#include <QString>
#include <QWidget>

#include <optional>

class CommFunc;
class CustomComboBox;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// Popup of one channel row for the settings that do not fit in the row: either
// the groups of the channel's function or the reference of its scaling
// function. Every edit goes to the instrument at once, then
// sigComponentChanged asks the window to read the channel back, which writes
// the instrument's values in through the setters without sending anything.
class AdvancedSetting : public QWidget
{
    Q_OBJECT

public:
    // Immediate: the frame is built by the constructor and a family's groups
    // by the first showForFunction / showForMath. OnFirstShow: those calls
    // only take note, and frame and groups are built when the popup is first
    // shown; a window holds two popups per channel and opens few of them.
    enum class Build { Immediate, OnFirstShow };

    explicit AdvancedSetting(QWidget *parent = nullptr, Build build = Build::Immediate);

    void showForFunction(const QString &functionText, int measType, int channel);
    void showForMath(const QString &scaleFunction, int channel);

    // False until an OnFirstShow popup has been shown.
    bool isBuilt() const { return m_titleBar != nullptr; }

    void setVisible(bool visible) override;

    // Read-back setters: they never send and never emit.
    void setNplc(double value);
    void setBandwidth(double value);
    void setOffsetCompensation(bool on);
    void setDelayMode(int mode);
    void setDelay(double seconds);
    void setInputImpedanceAuto(bool on);
    void setRefJunctionFixed(bool fixed);
    void setRefJunctionTemperature(double value);
    void setRtdR0(double value);
    void setGaugeFactor(double value);
    void setGaugeResistance(double value);
    void setPoissonRatio(double value);
    void setExcitationVoltage(double value);
    void setDbmReference(double value);
    void setDbReference(double value);
    void setReference(double value);

signals:
    void sigComponentChanged(int channelNum);

protected:
    bool event(QEvent *event) override;

private slots:
    void onReDefSetBtnClicked();
    void onPlcComboCurrentIndexChanged(int index);
    void onFreqRadioBtnToggled(QAbstractButton *btn, bool checked);
    void onOffsetRadioBtnToggled(QAbstractButton *btn, bool checked);
    void onDelayComboCurrentIndexChanged(int index);
    void onDelaySpinBoxValueChanged(double value);
    void onVoltInResRadioBtnToggled(QAbstractButton *btn, bool checked);
    void onAutoCheckToggled(bool checked);
    void onSetRefToggled(bool checked);
    void onRefJuncRadioBtnToggled(QAbstractButton *btn, bool checked);
    void onFixSpinBoxValueChanged(double value);
    void onRtdRoSpinBoxValueChanged(double value);
    void onInstCoeSpinBoxValueChanged(double value);
    void onStrResSpinBoxValueChanged(double value);
    void onPoissonRatioSpinBoxValueChanged(double value);
    void onDrivVoltSpinBoxValueChanged(double value);
    void onReferResComboCurrentIndexChanged(int index);
    void ondBReferSpinBoxValueChanged(double value);
    void onReferSpinBoxValueChanged(double value);

private:
    // A value read back before its control exists, applied once it is built.
    struct PendingValues
    {
        std::optional<double> nplc;
        std::optional<double> bandwidth;
        std::optional<bool> offsetCompensation;
        std::optional<int> delayMode;
        std::optional<double> delay;
        std::optional<bool> inputImpedanceAuto;
        std::optional<bool> refJunctionFixed;
        std::optional<double> refJunctionTemperature;
        std::optional<double> rtdR0;
        std::optional<double> gaugeFactor;
        std::optional<double> gaugeResistance;
        std::optional<double> poissonRatio;
        std::optional<double> excitationVoltage;
        std::optional<double> dbmReference;
        std::optional<double> dbReference;
        std::optional<double> reference;
    };
    // The last showForFunction / showForMath of a popup not built yet.
    struct FunctionRequest
    {
        QString functionText;
        int measType;
    };

    void initFrame();
    void initFunctionGroups();
    void initMathGroups();
    void buildDeferred();
    void applyPendingValues();

    // A group box appended below the restore button; its row is left-aligned
    // unless it stretches its controls over the full width.
    QGroupBox *addGroup(const QString &title, bool alignLeft, QHBoxLayout **rowOut);
    CustomComboBox *makeCombo(const QStringList &items, const QString &current, QWidget *parent);
    QDoubleSpinBox *makeSpin(double minimum, double maximum, int decimals, double value, QWidget *parent);
    QButtonGroup *makeRadioGroup(QGroupBox *group, QHBoxLayout *row,
                                 const QList<QRadioButton *> &radios);

    // Function header word 0 or 1 ("TEMP:TC" -> "TEMP", "TC").
    QString functionWord(int index) const;
    // One command to the popup's channel, then the read-back request.
    void sendAndNotify(const QString &command);
    static QString numberText(double value);

    CommFunc *m_commFunc = nullptr;
    bool m_deferred = false; // OnFirstShow and not shown yet
    std::optional<FunctionRequest> m_functionRequest;
    std::optional<QString> m_mathRequest;
    bool m_mathRequestLast = false;
    PendingValues m_pending;
    int m_measType = 0;
    QString m_scaleFunction = QStringLiteral("SCAL");
    int m_channel = 101;
    // Last R0 this popup accepted or read back: what its instrument holds.
    double m_lastAcceptedR0 = 100.0;

    QVBoxLayout *m_mainLayout = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_restoreButton = nullptr;

    QGroupBox *m_nplcGroup = nullptr;
    CustomComboBox *m_nplcCombo = nullptr;

    QGroupBox *m_bandwidthGroup = nullptr;
    QButtonGroup *m_bandwidthButtons = nullptr;
    QRadioButton *m_band3Radio = nullptr;
    QRadioButton *m_band20Radio = nullptr;
    QRadioButton *m_band200Radio = nullptr;

    QGroupBox *m_delayGroup = nullptr;
    CustomComboBox *m_delayModeCombo = nullptr;
    QDoubleSpinBox *m_delaySpin = nullptr;

    QGroupBox *m_inputResGroup = nullptr;
    QButtonGroup *m_inputResButtons = nullptr;
    QRadioButton *m_inputRes10MRadio = nullptr;
    QRadioButton *m_inputResHighRadio = nullptr;

    QGroupBox *m_offsetGroup = nullptr;
    QButtonGroup *m_offsetButtons = nullptr;
    QRadioButton *m_offsetOffRadio = nullptr;
    QRadioButton *m_offsetOnRadio = nullptr;

    QGroupBox *m_tcCheckGroup = nullptr;
    QCheckBox *m_autoCheckBox = nullptr;

    QGroupBox *m_tcRefGroup = nullptr;
    QCheckBox *m_setRefBox = nullptr;

    QGroupBox *m_refJuncGroup = nullptr;
    QButtonGroup *m_refJuncButtons = nullptr;
    QRadioButton *m_refJuncInternalRadio = nullptr;
    QRadioButton *m_refJuncFixedRadio = nullptr;
    QDoubleSpinBox *m_refJuncTempSpin = nullptr;

    QGroupBox *m_rtdGroup = nullptr;
    QDoubleSpinBox *m_rtdR0Spin = nullptr;

    QGroupBox *m_gaugeFactorGroup = nullptr;
    QDoubleSpinBox *m_gaugeFactorSpin = nullptr;

    QGroupBox *m_gaugeResGroup = nullptr;
    QDoubleSpinBox *m_gaugeResSpin = nullptr;

    QGroupBox *m_excitationGroup = nullptr;
    QDoubleSpinBox *m_excitationSpin = nullptr;

    QGroupBox *m_poissonGroup = nullptr;
    QDoubleSpinBox *m_poissonSpin = nullptr;

    QGroupBox *m_refResGroup = nullptr;
    CustomComboBox *m_refResCombo = nullptr;

    QGroupBox *m_dbRefGroup = nullptr;
    QDoubleSpinBox *m_dbRefSpin = nullptr;

    QGroupBox *m_refGroup = nullptr;
    QDoubleSpinBox *m_refSpin = nullptr;
};

#endif // ADVANCEDSETTING_H
