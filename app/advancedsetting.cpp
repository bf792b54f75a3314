/*
 * Builds and runs a frameless popup that edits one instrument channel's settings. The frame (title
 * bar, close button and restore button) is built first; group boxes for the channel's measurement
 * function or its scaling function are then added once and shown by type. Each user edit reaches a
 * slot that formats one command ending in the channel list "(@channel)", sends it through
 * visaDevice and emits sigComponentChanged. Values read back come in through the set* methods,
 * which change controls under signal blockers so nothing is sent again. With Build::OnFirstShow,
 * show requests and read-back values are only recorded until setVisible(true) builds the popup.
 */
#include "app/advancedsetting.h"

#include "display/widgets/customcombobox.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/meastype.h"
#include "instrument/sharedstate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// Delay-mode item texts. The slots and setters compare against these constants, so the combo's
// texts and these checks stay in step.
const QString kAuto = QStringLiteral("自动");
const QString kTime = QStringLiteral("时间");

// Order matters: setNplc maps a read-back number to an index in this list, for example 10.0 gives
// index 3. "1" is the default that makeCombo and the restore button select.
const QStringList kNplcItems = {QStringLiteral("0.02"), QStringLiteral("0.2"), QStringLiteral("1"),
                                QStringLiteral("10"), QStringLiteral("100")};
// Choices for the dBm reference resistance. setDbmReference turns a read-back number into an index
// here, for example 600 gives index 11, which is also the default.
const QStringList kRefResItems = {
    QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("93"), QStringLiteral("110"),
    QStringLiteral("124"), QStringLiteral("125"), QStringLiteral("135"), QStringLiteral("150"),
    QStringLiteral("250"), QStringLiteral("300"), QStringLiteral("500"), QStringLiteral("600"),
    QStringLiteral("800"), QStringLiteral("900"), QStringLiteral("1000"), QStringLiteral("1200"),
    QStringLiteral("8000")};

// Spelling of a boolean argument in every ON/OFF command the slots send.
QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// Checks a radio from the read-back. The radio losing its check toggles as
// well, and the group reports both itself, so all of them stay quiet.
void checkQuietly(QButtonGroup *group, QAbstractButton *radio)
{
    if (!group || !radio)
        return;
    // The group is blocked as well as each button, because buttonToggled is emitted by the group,
    // not by the buttons.
    const QSignalBlocker groupBlocker(group);
    std::vector<QSignalBlocker> blockers;
    const QList<QAbstractButton *> buttons = group->buttons();
    // Reserving up front means emplace_back never reallocates while blockers are added, so each
    // blocker stays in place until the function returns.
    blockers.reserve(size_t(buttons.size()));
    for (QAbstractButton *button : buttons)
        blockers.emplace_back(button);
    radio->setChecked(true);
}

// Null-tolerant so callers can pass a spin box that may not exist yet. The blocker keeps
// valueChanged from reaching a slot that would send the value back to the instrument.
void setSpinQuietly(QDoubleSpinBox *spin, double value)
{
    if (!spin)
        return;
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

// First item whose text is the number under qFuzzyCompare, or -1.
int matchingItem(const QStringList &items, double value)
{
    for (int i = 0; i < items.size(); ++i) {
        bool ok = false;
        // An item that does not parse as a number is skipped rather than matched.
        const double item = items.at(i).toDouble(&ok);
        if (ok && qFuzzyCompare(item, value))
            return i;
    }
    return -1;
}

// No null check: every caller tests the combo before calling.
void selectQuietly(QComboBox *combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// isVisibleTo is relative to the popup, so a shown group counts even while the popup itself is
// hidden. A group that was never built counts as hidden.
bool visibleIn(const QWidget *group, const QWidget *popup)
{
    return group && group->isVisibleTo(popup);
}

// Accepts R0 only within 1% of 100 or of 1000, for example 99 to 101. The R0 spin box allows 99 to
// 1010, so a value such as 500 can be typed but is refused by onRtdRoSpinBoxValueChanged.
bool r0Accepted(double value)
{
    return (value >= 99.0 && value <= 101.0) || (value >= 990.0 && value <= 1010.0);
}

} // namespace

// Qt::Popup makes the widget close-on-outside-click and lets event() see presses outside its area.
AdvancedSetting::AdvancedSetting(QWidget *parent, Build build)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_commFunc(CommFunc::instance())
    , m_deferred(build == Build::OnFirstShow)
{
    // A press outside only closes the popup; it must not reach what lies
    // under it once the popup is gone.
    setAttribute(Qt::WA_NoMouseReplay);
    // In deferred mode nothing is built here, so isBuilt() stays false until the first show.
    if (!m_deferred)
        initFrame();
}

void AdvancedSetting::setVisible(bool visible)
{
    // The build runs before QWidget::setVisible, so the popup lays out and polishes with its real
    // contents on the first show.
    if (visible && m_deferred)
        buildDeferred();
    QWidget::setVisible(visible);
}

void AdvancedSetting::buildDeferred()
{
    // The flag is cleared first: the replayed showForFunction/showForMath calls below would
    // otherwise just record the request again and return.
    m_deferred = false;
    // The frame has to exist before the replays, since they set m_titleLabel and add groups to
    // m_mainLayout.
    initFrame();
    // Replayed in the order they came, so the last one names the title.
    const auto replayFunction = [this] {
        // Both replays use the latest m_channel, because each deferred request overwrote it when
        // it was recorded.
        if (m_functionRequest)
            showForFunction(m_functionRequest->functionText, m_functionRequest->measType, m_channel);
    };
    const auto replayMath = [this] {
        if (m_mathRequest)
            showForMath(*m_mathRequest, m_channel);
    };
    if (m_mathRequestLast) {
        replayFunction();
        replayMath();
    } else {
        replayMath();
        replayFunction();
    }
    // Cleared after the replay so a later hide and show does not rebuild from stale requests;
    // m_deferred is already false anyway.
    m_functionRequest.reset();
    m_mathRequest.reset();
}

void AdvancedSetting::applyPendingValues()
{
    // Each setter keeps its value again while its control is still missing.
    const PendingValues pending = std::exchange(m_pending, PendingValues());
    // Because m_pending was emptied by the exchange above, a setter whose control is still
    // missing, such as a math value after only the function groups were built, parks its value in
    // m_pending again for the next build.
    if (pending.nplc)
        setNplc(*pending.nplc);
    if (pending.bandwidth)
        setBandwidth(*pending.bandwidth);
    if (pending.offsetCompensation)
        setOffsetCompensation(*pending.offsetCompensation);
    if (pending.delayMode)
        setDelayMode(*pending.delayMode);
    if (pending.delay)
        setDelay(*pending.delay);
    if (pending.inputImpedanceAuto)
        setInputImpedanceAuto(*pending.inputImpedanceAuto);
    if (pending.refJunctionFixed)
        setRefJunctionFixed(*pending.refJunctionFixed);
    if (pending.refJunctionTemperature)
        setRefJunctionTemperature(*pending.refJunctionTemperature);
    if (pending.rtdR0)
        setRtdR0(*pending.rtdR0);
    if (pending.gaugeFactor)
        setGaugeFactor(*pending.gaugeFactor);
    if (pending.gaugeResistance)
        setGaugeResistance(*pending.gaugeResistance);
    if (pending.poissonRatio)
        setPoissonRatio(*pending.poissonRatio);
    if (pending.excitationVoltage)
        setExcitationVoltage(*pending.excitationVoltage);
    if (pending.dbmReference)
        setDbmReference(*pending.dbmReference);
    if (pending.dbReference)
        setDbReference(*pending.dbReference);
    if (pending.reference)
        setReference(*pending.reference);
}

void AdvancedSetting::initFrame()
{
    // The combos' dark background, set once here before any child exists rather
    // than on each combo: a sheet without a selector on a combo would reach the
    // combo and everything inside it (its drop-down), which is what this matches.
    setStyleSheet(QStringLiteral("CustomComboBox, CustomComboBox * { background:#171717; }"));

    // Layout order: title bar, restore button, then each group that addGroup appends, so groups
    // always appear below the restore button.
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(10);
    m_mainLayout->setContentsMargins(1, 1, 1, 1);

    m_titleBar = new QWidget(this);
    m_titleBar->setFixedHeight(30);
    m_titleBar->setStyleSheet(QStringLiteral("background-color: #2a2a2a;"));
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(10, 0, 10, 0);
    m_titleLabel = new QLabel(QStringLiteral("高级设置 交流电压 - 102"), m_titleBar);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *closeButton = new QPushButton(QStringLiteral("X"), m_titleBar);
    closeButton->setFixedSize(20, 20);
    closeButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border: 1px solid white; }"
                                              "QPushButton:hover { background-color: #444; }"));
    // close() hides the popup without destroying it, so the same instance and its groups can be
    // shown again.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    titleLayout->addWidget(closeButton);
    m_mainLayout->addWidget(m_titleBar);

    m_restoreButton = new QPushButton(tr("恢复默认值"), this);
    connect(m_restoreButton, &QPushButton::clicked, this, &AdvancedSetting::onReDefSetBtnClicked);
    m_mainLayout->addWidget(m_restoreButton);
}

// rowOut must not be null: it is written unconditionally with the new group's row layout for the
// caller to fill.
QGroupBox *AdvancedSetting::addGroup(const QString &title, bool alignLeft, QHBoxLayout **rowOut)
{
    // Every group is a direct child of the popup; its controls are parented to the group, so
    // hiding the group hides them too.
    auto *group = new QGroupBox(title, this);
    auto *row = new QHBoxLayout(group);
    if (alignLeft)
        row->setAlignment(Qt::AlignLeft);
    m_mainLayout->addWidget(group);
    *rowOut = row;
    return group;
}

CustomComboBox *AdvancedSetting::makeCombo(const QStringList &items, const QString &current, QWidget *parent)
{
    auto *combo = new CustomComboBox(parent);
    combo->setFocusPolicy(Qt::NoFocus);
    combo->setMinimumWidth(100);
    combo->addItems(items);
    // findText returns -1 for an unknown text, which leaves the combo with no selection. The slots
    // ignore index -1.
    combo->setCurrentIndex(combo->findText(current));
    return combo;
}

QDoubleSpinBox *AdvancedSetting::makeSpin(double minimum, double maximum, int decimals, double value,
                                          QWidget *parent)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setAlignment(Qt::AlignCenter);
    // A value goes out once the edit is finished, not at every keystroke:
    // each send reads the channel back into this very spin box.
    spin->setKeyboardTracking(false);
    spin->setDecimals(decimals);
    // The range is set before the value because setValue clamps to the current range; with the
    // default range a value such as 120 would be cut.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QButtonGroup *AdvancedSetting::makeRadioGroup(QGroupBox *group, QHBoxLayout *row,
                                              const QList<QRadioButton *> &radios)
{
    // Parented to the group box, so the button group lives and dies with its controls.
    auto *buttons = new QButtonGroup(group);
    buttons->setExclusive(true);
    int id = 0;
    for (QRadioButton *radio : radios) {
        // Ids follow list order starting at 0; the slots identify buttons by pointer, not by these
        // ids.
        buttons->addButton(radio, id++);
        row->addWidget(radio);
    }
    return buttons;
}

void AdvancedSetting::initFunctionGroups()
{
    const auto toggled = qOverload<QAbstractButton *, bool>(&QButtonGroup::buttonToggled);
    const auto indexChanged = qOverload<int>(&QComboBox::currentIndexChanged);
    const auto spinChanged = qOverload<double>(&QDoubleSpinBox::valueChanged);
    QHBoxLayout *row = nullptr;

    // Each group is built only once; a repeat call skips construction and only runs the hide loop
    // at the end. The connect comes after the default value is set, so building sends nothing to
    // the instrument.
    if (!m_nplcGroup) {
        m_nplcGroup = addGroup(tr("电源线周期数(NPLC)"), true, &row);
        m_nplcCombo = makeCombo(kNplcItems, QStringLiteral("1"), m_nplcGroup);
        row->addWidget(m_nplcCombo);
        connect(m_nplcCombo, indexChanged, this, &AdvancedSetting::onPlcComboCurrentIndexChanged);
    }
    if (!m_bandwidthGroup) {
        m_bandwidthGroup = addGroup(tr("频率下限"), false, &row);
        m_band3Radio = new QRadioButton(tr("3Hz(低速)"), m_bandwidthGroup);
        m_band20Radio = new QRadioButton(tr("20Hz(中速)"), m_bandwidthGroup);
        m_band200Radio = new QRadioButton(tr("200Hz(高速)"), m_bandwidthGroup);
        m_bandwidthButtons = makeRadioGroup(m_bandwidthGroup, row, {m_band3Radio, m_band20Radio, m_band200Radio});
        // Checked before the connect below, so the default selection is not sent as a bandwidth
        // command.
        m_band200Radio->setChecked(true);
        connect(m_bandwidthButtons, toggled, this, &AdvancedSetting::onFreqRadioBtnToggled);
    }
    if (!m_offsetGroup) {
        m_offsetGroup = addGroup(tr("偏移补偿"), false, &row);
        m_offsetOffRadio = new QRadioButton(tr("关闭"), m_offsetGroup);
        m_offsetOnRadio = new QRadioButton(tr("开启"), m_offsetGroup);
        m_offsetButtons = makeRadioGroup(m_offsetGroup, row, {m_offsetOffRadio, m_offsetOnRadio});
        m_offsetOffRadio->setChecked(true);
        connect(m_offsetButtons, toggled, this, &AdvancedSetting::onOffsetRadioBtnToggled);
    }
    if (!m_delayGroup) {
        m_delayGroup = addGroup(tr("通道延迟(秒)"), true, &row);
        m_delayModeCombo = makeCombo({kAuto, kTime}, kAuto, m_delayGroup);
        m_delaySpin = makeSpin(0, 60, 3, 0, m_delayGroup);
        // Disabled to match the kAuto default; the spin is enabled only while the combo is on
        // kTime.
        m_delaySpin->setEnabled(false);
        row->addWidget(m_delayModeCombo);
        row->addWidget(m_delaySpin);
        connect(m_delayModeCombo, indexChanged, this, &AdvancedSetting::onDelayComboCurrentIndexChanged);
        connect(m_delaySpin, spinChanged, this, &AdvancedSetting::onDelaySpinBoxValueChanged);
    }
    if (!m_inputResGroup) {
        m_inputResGroup = addGroup(tr("直流输入电阻"), true, &row);
        m_inputRes10MRadio = new QRadioButton(tr("10M"), m_inputResGroup);
        m_inputResHighRadio = new QRadioButton(tr("高"), m_inputResGroup);
        m_inputResButtons = makeRadioGroup(m_inputResGroup, row, {m_inputRes10MRadio, m_inputResHighRadio});
        m_inputRes10MRadio->setChecked(true);
        connect(m_inputResButtons, toggled, this, &AdvancedSetting::onVoltInResRadioBtnToggled);
    }
    if (!m_tcCheckGroup) {
        m_tcCheckGroup = addGroup(tr("热电偶"), false, &row);
        m_autoCheckBox = new QCheckBox(tr("自动检查"), m_tcCheckGroup);
        row->addWidget(m_autoCheckBox);
        connect(m_autoCheckBox, &QCheckBox::toggled, this, &AdvancedSetting::onAutoCheckToggled);
    }
    if (!m_tcRefGroup) {
        m_tcRefGroup = addGroup(tr("热电偶"), true, &row);
        m_setRefBox = new QCheckBox(tr("设置为参考"), m_tcRefGroup);
        row->addWidget(m_setRefBox);
        connect(m_setRefBox, &QCheckBox::toggled, this, &AdvancedSetting::onSetRefToggled);
    }
    if (!m_refJuncGroup) {
        m_refJuncGroup = addGroup(tr("参考结温度"), true, &row);
        m_refJuncInternalRadio = new QRadioButton(tr("内部"), m_refJuncGroup);
        m_refJuncFixedRadio = new QRadioButton(tr("固定"), m_refJuncGroup);
        m_refJuncButtons = makeRadioGroup(m_refJuncGroup, row, {m_refJuncInternalRadio, m_refJuncFixedRadio});
        m_refJuncInternalRadio->setChecked(true);
        m_refJuncTempSpin = makeSpin(-20, 80, 2, 20, m_refJuncGroup);
        // Enabled only while the fixed radio is checked, because only the fixed type uses this
        // temperature.
        m_refJuncTempSpin->setEnabled(false);
        row->addWidget(m_refJuncTempSpin);
        connect(m_refJuncButtons, toggled, this, &AdvancedSetting::onRefJuncRadioBtnToggled);
        connect(m_refJuncTempSpin, spinChanged, this, &AdvancedSetting::onFixSpinBoxValueChanged);
    }
    if (!m_rtdGroup) {
        m_rtdGroup = addGroup(tr("RTD类型"), true, &row);
        auto *label = new QLabel(tr("R0"), m_rtdGroup);
        label->setStyleSheet(QStringLiteral("background:#444444;"));
        // The range 99 to 1010 covers both accepted R0 bands of r0Accepted plus the gap between
        // them, which the slot refuses.
        m_rtdR0Spin = makeSpin(99, 1010, 4, 100, m_rtdGroup);
        row->addWidget(label);
        row->addWidget(m_rtdR0Spin);
        connect(m_rtdR0Spin, spinChanged, this, &AdvancedSetting::onRtdRoSpinBoxValueChanged);
    }
    if (!m_gaugeFactorGroup) {
        m_gaugeFactorGroup = addGroup(tr("仪器系数"), true, &row);
        m_gaugeFactorSpin = makeSpin(0.5, 5, 3, 2, m_gaugeFactorGroup);
        row->addWidget(m_gaugeFactorSpin);
        connect(m_gaugeFactorSpin, spinChanged, this, &AdvancedSetting::onInstCoeSpinBoxValueChanged);
    }
    if (!m_gaugeResGroup) {
        m_gaugeResGroup = addGroup(tr("应变仪电阻"), true, &row);
        m_gaugeResSpin = makeSpin(80, 1100, 3, 120, m_gaugeResGroup);
        row->addWidget(m_gaugeResSpin);
        connect(m_gaugeResSpin, spinChanged, this, &AdvancedSetting::onStrResSpinBoxValueChanged);
    }
    if (!m_poissonGroup) {
        m_poissonGroup = addGroup(tr("柏松比"), true, &row);
        m_poissonSpin = makeSpin(-0.999, 0.5, 3, 0.3, m_poissonGroup);
        row->addWidget(m_poissonSpin);
        connect(m_poissonSpin, spinChanged, this, &AdvancedSetting::onPoissonRatioSpinBoxValueChanged);
    }
    if (!m_excitationGroup) {
        m_excitationGroup = addGroup(tr("激励电压"), true, &row);
        m_excitationSpin = makeSpin(0.9, 12, 3, 5, m_excitationGroup);
        row->addWidget(m_excitationSpin);
        connect(m_excitationSpin, spinChanged, this, &AdvancedSetting::onDrivVoltSpinBoxValueChanged);
    }

    // Every function group is hidden on each call, so showForFunction starts from nothing and then
    // shows only the groups that match the type.
    for (QGroupBox *group : {m_nplcGroup, m_bandwidthGroup, m_offsetGroup, m_delayGroup, m_inputResGroup,
                             m_tcCheckGroup, m_tcRefGroup, m_refJuncGroup, m_rtdGroup, m_gaugeFactorGroup,
                             m_gaugeResGroup, m_poissonGroup, m_excitationGroup})
        group->hide();
}

void AdvancedSetting::initMathGroups()
{
    QHBoxLayout *row = nullptr;
    if (!m_refResGroup) {
        m_refResGroup = addGroup(tr("参考电阻"), true, &row);
        m_refResCombo = makeCombo(kRefResItems, QStringLiteral("600"), m_refResGroup);
        row->addWidget(m_refResCombo);
        connect(m_refResCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &AdvancedSetting::onReferResComboCurrentIndexChanged);
    }
    if (!m_dbRefGroup) {
        m_dbRefGroup = addGroup(tr("dB参考值"), true, &row);
        m_dbRefSpin = makeSpin(-200, 200, 3, 0, m_dbRefGroup);
        row->addWidget(m_dbRefSpin);
        connect(m_dbRefSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &AdvancedSetting::ondBReferSpinBoxValueChanged);
    }
    if (!m_refGroup) {
        m_refGroup = addGroup(tr("参考值"), true, &row);
        m_refSpin = makeSpin(-1e15, 1e15, 3, 0, m_refGroup);
        row->addWidget(m_refSpin);
        connect(m_refSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &AdvancedSetting::onReferSpinBoxValueChanged);
    }
    // As with the function groups, each call hides all three, and showForMath then shows the ones
    // the scaling function needs.
    for (QGroupBox *group : {m_refResGroup, m_dbRefGroup, m_refGroup})
        group->hide();
}

void AdvancedSetting::showForFunction(const QString &functionText, int measType, int channel)
{
    // Type and channel are stored even when deferred, because functionWord and every slot read
    // them later.
    m_measType = measType;
    m_channel = channel;
    if (m_deferred) {
        m_functionRequest = FunctionRequest{functionText, measType};
        // Marks which request came last, so buildDeferred replays the two in their original order.
        m_mathRequestLast = false;
        return;
    }
    // For example, function text "AC" on channel 102 gives the two words followed by "AC-102".
    m_titleLabel->setText(QStringLiteral("%1 %2-%3").arg(tr("高级设置"), functionText, QString::number(channel)));
    initFunctionGroups();
    // Run after the groups are built so parked values reach the controls just created; math values
    // with no control yet are parked again.
    applyPendingValues();

    QList<QGroupBox *> shown;
    // For example, Rtd4W shows NPLC, delay, the reference checkbox group and R0. An unlisted type
    // falls to default and shows no group, only the frame.
    switch (measType) {
    case DcVoltage:
        shown = {m_nplcGroup, m_delayGroup, m_inputResGroup};
        break;
    case AcVoltage:
    case Period:
    case Frequency:
    case AcCurrent:
        shown = {m_bandwidthGroup, m_delayGroup};
        break;
    case Resistance2W:
    case Resistance4W:
        shown = {m_nplcGroup, m_offsetGroup, m_delayGroup};
        break;
    case ThermocoupleB:
    case ThermocoupleE:
    case ThermocoupleJ:
    case ThermocoupleK:
    case ThermocoupleN:
    case ThermocoupleR:
    case ThermocoupleS:
    case ThermocoupleT:
        shown = {m_nplcGroup, m_delayGroup, m_tcCheckGroup, m_refJuncGroup};
        break;
    case Rtd2W:
    case Rtd4W:
        shown = {m_nplcGroup, m_delayGroup, m_tcRefGroup, m_rtdGroup};
        break;
    case Thermistor2252:
    case Thermistor5k:
    case Thermistor10k:
    case Thermistor4W2252:
    case Thermistor4W5k:
    case Thermistor4W10k:
        shown = {m_nplcGroup, m_delayGroup, m_tcRefGroup};
        break;
    case Capacitance:
    case Diode:
        shown = {m_delayGroup};
        break;
    case StrainDirect:
    case StrainDirect4W:
        shown = {m_nplcGroup, m_delayGroup, m_gaugeFactorGroup, m_gaugeResGroup};
        break;
    case StrainQuarterBridge:
    case StrainHalfBridgeBending:
    case StrainFullBridgeBending:
        shown = {m_nplcGroup, m_delayGroup, m_gaugeFactorGroup, m_excitationGroup};
        break;
    case StrainHalfBridgePoisson:
    case StrainFullBridgePoisson:
    case StrainFullBridgeBendingPoisson:
        shown = {m_nplcGroup, m_delayGroup, m_gaugeFactorGroup, m_poissonGroup, m_excitationGroup};
        break;
    case DcCurrent:
        shown = {m_nplcGroup, m_delayGroup};
        break;
    default:
        break;
    }
    for (QGroupBox *group : qAsConst(shown))
        group->show();
}

void AdvancedSetting::showForMath(const QString &scaleFunction, int channel)
{
    m_scaleFunction = scaleFunction;
    m_channel = channel;
    if (m_deferred) {
        m_mathRequest = scaleFunction;
        m_mathRequestLast = true;
        return;
    }
    // The title here has no translated prefix: for example "DB" on channel 101 gives "DB-101".
    m_titleLabel->setText(QStringLiteral("%1-%2").arg(scaleFunction, QString::number(channel)));
    initMathGroups();
    applyPendingValues();

    // PCT shows the plain reference, DB shows the reference resistance and dB reference, DBM shows
    // only the resistance. Any other text, including the default "SCAL", shows no group.
    if (scaleFunction == QLatin1String("PCT")) {
        m_refGroup->show();
    } else if (scaleFunction == QLatin1String("DB")) {
        m_refResGroup->show();
        m_dbRefGroup->show();
    } else if (scaleFunction == QLatin1String("DBM")) {
        m_refResGroup->show();
    }
}

QString AdvancedSetting::functionWord(int index) const
{
    // section() picks one colon-separated word of the header: with "TEMP:TC", index 0 gives "TEMP"
    // and index 1 gives "TC".
    return CommFunc::scpiFunctionHeader(m_measType).section(QLatin1Char(':'), index, index);
}

QString AdvancedSetting::numberText(double value)
{
    // At most six significant digits: 0.3 becomes "0.3" and 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}

void AdvancedSetting::sendAndNotify(const QString &command)
{
    // The reply is not used; a refused value shows up in the read-back.
    visaDevice->sendCommand(command, 5000);
    // Emitted after every send, whether or not the instrument took the value, so the window always
    // reads the channel back.
    emit sigComponentChanged(m_channel);
}

// Only groups currently shown are reset, so a restore never sends commands for settings of another
// function.
void AdvancedSetting::onReDefSetBtnClicked()
{
    // Signals stay live: each control that really changes sends its own command.
    if (visibleIn(m_nplcGroup, this))
        m_nplcCombo->setCurrentIndex(m_nplcCombo->findText(QStringLiteral("1")));
    if (visibleIn(m_bandwidthGroup, this))
        m_band200Radio->setChecked(true);
    if (visibleIn(m_offsetGroup, this))
        m_offsetOffRadio->setChecked(true);
    if (visibleIn(m_delayGroup, this)) {
        // Mode goes back to kAuto before the delay is zeroed: the combo's slot disables the spin
        // box, and the zero still goes out because setValue emits whether or not the spin box is
        // enabled.
        m_delayModeCombo->setCurrentIndex(m_delayModeCombo->findText(kAuto));
        m_delaySpin->setValue(0);
    }
    if (visibleIn(m_inputResGroup, this))
        m_inputResHighRadio->setChecked(true);
    if (visibleIn(m_tcCheckGroup, this))
        m_autoCheckBox->setChecked(false);
    if (visibleIn(m_tcRefGroup, this))
        m_setRefBox->setChecked(false);
    if (visibleIn(m_refJuncGroup, this)) {
        m_refJuncInternalRadio->setChecked(true);
        m_refJuncTempSpin->setValue(20);
        // Disabled explicitly because, if the internal radio was already checked, no toggle
        // happens and onRefJuncRadioBtnToggled never runs.
        m_refJuncTempSpin->setEnabled(false);
    }
    if (visibleIn(m_rtdGroup, this))
        m_rtdR0Spin->setValue(100);
    if (visibleIn(m_gaugeFactorGroup, this))
        m_gaugeFactorSpin->setValue(2);
    if (visibleIn(m_gaugeResGroup, this))
        m_gaugeResSpin->setValue(120);
    if (visibleIn(m_poissonGroup, this))
        m_poissonSpin->setValue(0.3);
    if (visibleIn(m_excitationGroup, this))
        m_excitationSpin->setValue(5);
    if (visibleIn(m_refResGroup, this))
        m_refResCombo->setCurrentIndex(m_refResCombo->findText(QStringLiteral("600")));
    if (visibleIn(m_dbRefGroup, this))
        m_dbRefSpin->setValue(0);
    if (visibleIn(m_refGroup, this))
        m_refSpin->setValue(0);
}

void AdvancedSetting::onPlcComboCurrentIndexChanged(int index)
{
    // -1 arrives when the combo is cleared or has no selection; nothing is sent then.
    if (index < 0)
        return;
    // Only the first header word goes before NPLC, and the number is the combo's text as listed,
    // for example "1" on channel 101 gives ":NPLC 1,(@101)" after that word.
    sendAndNotify(QStringLiteral("%1:NPLC %2,(@%3)")
                      .arg(functionWord(0), m_nplcCombo->currentText(), QString::number(m_channel)));
}

void AdvancedSetting::onFreqRadioBtnToggled(QAbstractButton *btn, bool checked)
{
    // The group signals twice per change, for the radio losing its check and the one gaining it;
    // only the second sends.
    if (!checked)
        return;
    QString hertz;
    if (btn == m_band3Radio)
        hertz = QStringLiteral("3");
    else if (btn == m_band20Radio)
        hertz = QStringLiteral("20");
    else if (btn == m_band200Radio)
        hertz = QStringLiteral("200");
    else
        return;
    // Unlike the NPLC command, the full function header goes before BAND, not just its first word.
    sendAndNotify(QStringLiteral("%1:BAND %2,(@%3)")
                      .arg(CommFunc::scpiFunctionHeader(m_measType), hertz, QString::number(m_channel)));
}

void AdvancedSetting::onOffsetRadioBtnToggled(QAbstractButton *btn, bool checked)
{
    if (!checked)
        return;
    sendAndNotify(QStringLiteral("%1:OCOM %2,(@%3)")
                      .arg(CommFunc::scpiFunctionHeader(m_measType), onOff(btn == m_offsetOnRadio),
                           QString::number(m_channel)));
}

void AdvancedSetting::onDelayComboCurrentIndexChanged(int index)
{
    if (index < 0)
        return;
    // The decision goes by text, not by index, so it holds even if the item order changes.
    const bool automatic = m_delayModeCombo->currentText() == kAuto;
    // The spin box is enabled or disabled before the send, so the control matches the mode the
    // user picked even if the instrument refuses it.
    m_delaySpin->setEnabled(!automatic);
    sendAndNotify(QStringLiteral("ROUT:CHAN:DEL:AUTO %1,(@%2)").arg(onOff(automatic), QString::number(m_channel)));
}

void AdvancedSetting::onDelaySpinBoxValueChanged(double value)
{
    sendAndNotify(QStringLiteral("ROUT:CHAN:DEL %1,(@%2)").arg(numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onVoltInResRadioBtnToggled(QAbstractButton *btn, bool checked)
{
    if (!checked)
        return;
    // The high radio means automatic input impedance (ON); the 10M radio sends OFF.
    sendAndNotify(QStringLiteral("INP:IMP:AUTO %1,(@%2)")
                      .arg(onOff(btn == m_inputResHighRadio), QString::number(m_channel)));
}

void AdvancedSetting::onAutoCheckToggled(bool checked)
{
    // The transducer commands are sent only while the function header starts with TEMP; for any
    // other function the toggle changes the box but sends nothing.
    if (functionWord(0) != QLatin1String("TEMP"))
        return;
    // With header "TEMP:TC" on channel 101, checking the box sends "TEMP:TRAN:TC:CHEC ON,(@101)".
    sendAndNotify(QStringLiteral("%1:TRAN:%2:CHEC %3,(@%4)")
                      .arg(functionWord(0), functionWord(1), onOff(checked), QString::number(m_channel)));
}

void AdvancedSetting::onSetRefToggled(bool checked)
{
    if (functionWord(0) != QLatin1String("TEMP"))
        return;
    sendAndNotify(QStringLiteral("%1:TRAN:%2:REF %3,(@%4)")
                      .arg(functionWord(0), functionWord(1), onOff(checked), QString::number(m_channel)));
}

void AdvancedSetting::onRefJuncRadioBtnToggled(QAbstractButton *btn, bool checked)
{
    if (!checked)
        return;
    const bool fixed = btn == m_refJuncFixedRadio;
    // Enabling the spin box comes before the TEMP check, so the control follows the radio even
    // when no command is sent.
    m_refJuncTempSpin->setEnabled(fixed);
    if (functionWord(0) != QLatin1String("TEMP"))
        return;
    sendAndNotify(QStringLiteral("%1:TRAN:%2:RJUN:TYPE %3,(@%4)")
                      .arg(functionWord(0), functionWord(1),
                           fixed ? QStringLiteral("FIX") : QStringLiteral("INT"), QString::number(m_channel)));
}

void AdvancedSetting::onFixSpinBoxValueChanged(double value)
{
    if (functionWord(0) != QLatin1String("TEMP"))
        return;
    // With header "TEMP:TC", 25 degrees on channel 101 gives "TEMP:TRAN:TC:RJUN 25,(@101)".
    sendAndNotify(QStringLiteral("%1:TRAN:%2:RJUN %3,(@%4)")
                      .arg(functionWord(0), functionWord(1), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onRtdRoSpinBoxValueChanged(double value)
{
    // For example, typing 500 restores the last accepted value, 100 by default, under a blocker so
    // this slot is not re-entered.
    if (!r0Accepted(value)) {
        // Back to what this channel's instrument holds; nothing is sent.
        setSpinQuietly(m_rtdR0Spin, m_lastAcceptedR0);
        return;
    }
    // Stored before the TEMP check, so an accepted value becomes the restore point even when
    // nothing is sent.
    m_lastAcceptedR0 = value;
    if (functionWord(0) != QLatin1String("TEMP"))
        return;
    sendAndNotify(QStringLiteral("%1:TRAN:%2:RES %3,(@%4)")
                      .arg(functionWord(0), functionWord(1), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onInstCoeSpinBoxValueChanged(double value)
{
    // Each strain slot sends only while the header's first word is STR, for example a gauge factor
    // of 2.1 on channel 101 gives "STR:GFAC 2.1,(@101)".
    if (functionWord(0) != QLatin1String("STR"))
        return;
    sendAndNotify(QStringLiteral("%1:GFAC %2,(@%3)").arg(functionWord(0), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onStrResSpinBoxValueChanged(double value)
{
    if (functionWord(0) != QLatin1String("STR"))
        return;
    sendAndNotify(QStringLiteral("%1:RES %2,(@%3)").arg(functionWord(0), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onPoissonRatioSpinBoxValueChanged(double value)
{
    if (functionWord(0) != QLatin1String("STR"))
        return;
    sendAndNotify(QStringLiteral("%1:POIS %2,(@%3)").arg(functionWord(0), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onDrivVoltSpinBoxValueChanged(double value)
{
    if (functionWord(0) != QLatin1String("STR"))
        return;
    sendAndNotify(QStringLiteral("%1:EXC %2,(@%3)").arg(functionWord(0), numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onReferResComboCurrentIndexChanged(int index)
{
    if (index < 0)
        return;
    // The resistance goes out as the combo text, so for example "600" stays "600" rather than
    // being reformatted by numberText.
    sendAndNotify(QStringLiteral("CALC:SCAL:DBM:REF %1,(@%2)").arg(m_refResCombo->currentText(), QString::number(m_channel)));
}

// The math slots have no function check: their commands are fixed under CALC:SCAL.
void AdvancedSetting::ondBReferSpinBoxValueChanged(double value)
{
    sendAndNotify(QStringLiteral("CALC:SCAL:DB:REF %1,(@%2)").arg(numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::onReferSpinBoxValueChanged(double value)
{
    sendAndNotify(QStringLiteral("CALC:SCAL:REF %1,(@%2)").arg(numberText(value), QString::number(m_channel)));
}

void AdvancedSetting::setNplc(double value)
{
    // The match is tried before the null check, so a value with no matching item is warned about
    // and dropped, never parked.
    const int index = matchingItem(kNplcItems, value);
    if (index < 0) {
        qWarning().noquote() << QStringLiteral("未找到与值") << value << QStringLiteral("匹配的选项");
        return;
    }
    if (!m_nplcCombo) {
        m_pending.nplc = value;
        return;
    }
    // Blocked so the read-back selection does not call onPlcComboCurrentIndexChanged and send the
    // same value back.
    selectQuietly(m_nplcCombo, index);
}

void AdvancedSetting::setBandwidth(double value)
{
    // Only exact values 3, 20 and 200 are taken; anything else is ignored without a warning.
    if (value != 3.0 && value != 20.0 && value != 200.0)
        return;
    if (!m_bandwidthButtons) {
        m_pending.bandwidth = value;
        return;
    }
    checkQuietly(m_bandwidthButtons, value == 3.0 ? m_band3Radio : value == 20.0 ? m_band20Radio : m_band200Radio);
}

void AdvancedSetting::setOffsetCompensation(bool on)
{
    if (!m_offsetButtons) {
        m_pending.offsetCompensation = on;
        return;
    }
    checkQuietly(m_offsetButtons, on ? m_offsetOnRadio : m_offsetOffRadio);
}

void AdvancedSetting::setDelayMode(int mode)
{
    // 0 means kAuto and 1 means kTime; other values are dropped before anything is parked.
    if (mode != 0 && mode != 1)
        return;
    if (!m_delayModeCombo) {
        m_pending.delayMode = mode;
        return;
    }
    selectQuietly(m_delayModeCombo, m_delayModeCombo->findText(mode == 0 ? kAuto : kTime));
    // Set directly because the blocked combo does not reach onDelayComboCurrentIndexChanged, which
    // would otherwise do it. The spin box exists whenever the combo does, since both are built
    // together.
    m_delaySpin->setEnabled(mode == 1);
}

void AdvancedSetting::setDelay(double seconds)
{
    if (!m_delaySpin) {
        m_pending.delay = seconds;
        return;
    }
    setSpinQuietly(m_delaySpin, seconds);
}

void AdvancedSetting::setInputImpedanceAuto(bool on)
{
    if (!m_inputResButtons) {
        m_pending.inputImpedanceAuto = on;
        return;
    }
    // Mirrors onVoltInResRadioBtnToggled: ON selects the high radio, OFF selects 10M.
    checkQuietly(m_inputResButtons, on ? m_inputResHighRadio : m_inputRes10MRadio);
}

void AdvancedSetting::setRefJunctionFixed(bool fixed)
{
    if (!m_refJuncButtons) {
        m_pending.refJunctionFixed = fixed;
        return;
    }
    checkQuietly(m_refJuncButtons, fixed ? m_refJuncFixedRadio : m_refJuncInternalRadio);
    // Needed here as well, because checkQuietly blocks the toggle that would have run
    // onRefJuncRadioBtnToggled.
    m_refJuncTempSpin->setEnabled(fixed);
}

void AdvancedSetting::setRefJunctionTemperature(double value)
{
    if (!m_refJuncTempSpin) {
        m_pending.refJunctionTemperature = value;
        return;
    }
    setSpinQuietly(m_refJuncTempSpin, value);
}

void AdvancedSetting::setRtdR0(double value)
{
    if (!m_rtdR0Spin) {
        m_pending.rtdR0 = value;
        return;
    }
    setSpinQuietly(m_rtdR0Spin, value);
    // Read back from the spin box rather than taken from value, so a read-back clamped to the
    // range, for example 2000 becoming 1010, is what a refused edit later reverts to. The
    // read-back itself is not passed through r0Accepted.
    m_lastAcceptedR0 = m_rtdR0Spin->value();
}

void AdvancedSetting::setGaugeFactor(double value)
{
    if (!m_gaugeFactorSpin) {
        m_pending.gaugeFactor = value;
        return;
    }
    setSpinQuietly(m_gaugeFactorSpin, value);
}

void AdvancedSetting::setGaugeResistance(double value)
{
    if (!m_gaugeResSpin) {
        m_pending.gaugeResistance = value;
        return;
    }
    setSpinQuietly(m_gaugeResSpin, value);
}

void AdvancedSetting::setPoissonRatio(double value)
{
    if (!m_poissonSpin) {
        m_pending.poissonRatio = value;
        return;
    }
    setSpinQuietly(m_poissonSpin, value);
}

void AdvancedSetting::setExcitationVoltage(double value)
{
    if (!m_excitationSpin) {
        m_pending.excitationVoltage = value;
        return;
    }
    setSpinQuietly(m_excitationSpin, value);
}

void AdvancedSetting::setDbmReference(double value)
{
    // As with NPLC, an unknown resistance is dropped before parking, but without a warning.
    const int index = matchingItem(kRefResItems, value);
    if (index < 0)
        return;
    if (!m_refResCombo) {
        m_pending.dbmReference = value;
        return;
    }
    selectQuietly(m_refResCombo, index);
}

void AdvancedSetting::setDbReference(double value)
{
    if (!m_dbRefSpin) {
        m_pending.dbReference = value;
        return;
    }
    setSpinQuietly(m_dbRefSpin, value);
}

void AdvancedSetting::setReference(double value)
{
    if (!m_refSpin) {
        m_pending.reference = value;
        return;
    }
    setSpinQuietly(m_refSpin, value);
}

bool AdvancedSetting::event(QEvent *event)
{
    // Not built yet, the popup takes its style when first shown.
    if (event->type() == QEvent::PolishRequest && m_deferred)
        return true;
    // Losing activation to another window closes the popup.
    if (event->type() == QEvent::WindowDeactivate) {
        close();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->localPos().toPoint();
        // localPos is relative to the popup, so a negative coordinate or one past the width or
        // height means the press landed outside it.
        const bool inside = pos.x() >= 0 && pos.y() >= 0 && pos.x() <= width() && pos.y() <= height();
        if (!inside) {
            // The press is consumed; together with WA_NoMouseReplay set in the constructor, it
            // does not reach the widget below.
            close();
            return true;
        }
    }
    return QWidget::event(event);
}
