// The data-logging page of MainWidget: how a run starts, the scan interval
// and when it stops, each sent the moment it is chosen, and their read-back
// at every connection.

#include "app/mainwidget.h"

#include "display/widgets/timepicker.h"
#include "display/widgets/wrappingradiobutton.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Timeout in milliseconds for every exchange on this page.
constexpr int kTimeoutMs = 5000;
// Upper bound of the interval picker, in seconds: readScanInterval bounds the reply in seconds
// before turning it into milliseconds.
constexpr double kIntervalMaximumS = 360000.0;
// Upper bound of the elapsed-time picker.
constexpr double kElapsedMaximumS = 1987200.0;
// Bounds of the stop-count spin; the read-back clamps into them.
constexpr int kStopCountMinimum = 1;
constexpr int kStopCountMaximum = 1000000;
// Bounds of the row-limit spin; the read-back clamps into them as well.
constexpr int kRowLimitMinimum = 65536;
constexpr int kRowLimitMaximum = 100000;
// The instrument's answer for an endless count.
constexpr double kInfiniteCount = 9.9e37;

// Style sheets shared by labels, value boxes and editors on this page.
const char *const kLabelStyle = "color:  #D3D3D3;";
const char *const kValueStyle = "background: #2D2D2D; color: #FFFFFF; padding: 2px;";
const char *const kEditorStyle = "background: #2D2D2D;";
// Display format of both date-time editors.
const char *const kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

QString sendCommand(const QString &command)
{
    // Every exchange on this page uses the same timeout. The reply text is returned, and callers
    // that do not use it ignore the answer.
    return visaDevice->sendCommand(command, kTimeoutMs);
}

// A row of widgets that keep their size, pushed left by a spacer.
void addRow(QBoxLayout *parent, const QList<QWidget *> &widgets)
{
    auto *row = new QHBoxLayout;
    for (QWidget *widget : widgets)
        row->addWidget(widget);
    row->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    parent->addLayout(row);
}

// A choice above its editor.
void addStacked(QBoxLayout *parent, QWidget *choice, QWidget *editor)
{
    auto *stack = new QVBoxLayout;
    stack->addWidget(choice);
    stack->addWidget(editor);
    parent->addLayout(stack);
}

QLabel *styledLabel(const QString &text, const char *style)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

QDateTimeEdit *dateTimeEditor(const QDateTime &value)
{
    auto *edit = new QDateTimeEdit(value);
    edit->setDisplayFormat(QString::fromLatin1(kDateTimeFormat));
    edit->setStyleSheet(QString::fromLatin1(kEditorStyle));
    return edit;
}

// Checks a radio from the read-back: neither it nor the sibling losing its
// check reports anything.
void checkQuietly(QRadioButton *radio)
{
    // There is one blocker for every radio with the same parent, the radio itself included. They
    // live until return, so neither the new check nor the automatic uncheck of the old one emits
    // toggled, and nothing is sent. The radio must have a parent widget.
    std::vector<QSignalBlocker> blockers;
    const auto siblings = radio->parentWidget()->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    // Reserved first, so no blocker is moved while the vector grows.
    blockers.reserve(size_t(siblings.size()));
    for (QRadioButton *sibling : siblings)
        blockers.emplace_back(sibling);
    radio->setChecked(true);
}

// A finite number from a reply; false for an empty, unreadable or endless one.
bool finiteNumber(const QString &reply, double *value)
{
    bool ok = false;
    *value = reply.toDouble(&ok);
    return ok && std::isfinite(*value);
}

} // namespace

void MainWidget::buildDataLogContent()
{
    // m_usbCheck is created below, so once the page is built a second call returns at once.
    if (m_usbCheck)
        return;
    // One timestamp feeds the date and time labels and the earliest allowed start time, so they
    // agree.
    const QDateTime built = QDateTime::currentDateTime();
    m_dataLogPage->setStyleSheet(QStringLiteral("background:rgb(63,63,63);"));
    auto *pageLayout = new QVBoxLayout(m_dataLogPage);
    pageLayout->setSpacing(5);
    pageLayout->setContentsMargins(10, 10, 10, 10);

    // File naming, USB logging and comment: shown and filled, never sent.
    auto *logGroup = new QGroupBox(tr("数据记录"), m_dataLogPage);
    auto *logLayout = new QVBoxLayout(logGroup);
    auto *fileNameEdit = new QLineEdit(QStringLiteral("LGX6085E Data Log"));
    fileNameEdit->setMinimumWidth(150);
    fileNameEdit->setStyleSheet(QStringLiteral("background: black;"));
    addRow(logLayout, {styledLabel(tr("文件名:"), kLabelStyle), fileNameEdit});

    auto *dateCheck = new QCheckBox(tr("附加日期"));
    dateCheck->setChecked(true);
    dateCheck->setStyleSheet(QStringLiteral("color: #D3D3D3;"));
    // The date and time labels show the build time and are not updated afterwards.
    QLabel *dateLabel = styledLabel(built.toString(QStringLiteral("yyyy-MM-dd")), kValueStyle);
    addRow(logLayout, {dateCheck, dateLabel});
    auto *timeCheck = new QCheckBox(tr("附加时间"));
    timeCheck->setChecked(true);
    timeCheck->setStyleSheet(QString::fromLatin1(kLabelStyle));
    QLabel *timeLabel = styledLabel(built.toString(QStringLiteral("HH-mm-ss")), kValueStyle);
    addRow(logLayout, {timeCheck, timeLabel});
    auto *numberCheck = new QCheckBox(tr("附加数字"));
    numberCheck->setChecked(true);
    QLabel *numberLabel = styledLabel(QStringLiteral("0"), kValueStyle);
    addRow(logLayout, {numberCheck, numberLabel});

    m_usbCheck = new QCheckBox(tr("记录到 USB"));
    logLayout->addWidget(m_usbCheck);
    // The row limit starts checked but disabled; recvUsbSlot enables it, and the spin, together
    // with the USB box.
    m_rowLimitCheck = new QCheckBox(tr("行限制"));
    m_rowLimitCheck->setChecked(true);
    m_rowLimitCheck->setEnabled(false);
    m_rowLimitSpin = new QSpinBox;
    m_rowLimitSpin->setRange(kRowLimitMinimum, kRowLimitMaximum);
    // The spin starts at its lower bound.
    m_rowLimitSpin->setValue(kRowLimitMinimum);
    m_rowLimitSpin->setEnabled(false);
    m_rowLimitSpin->setStyleSheet(QString::fromLatin1(kEditorStyle));
    addRow(logLayout, {m_rowLimitCheck, m_rowLimitSpin});

    QLabel *managerLabel = styledLabel(tr("数据管理器文件名:"), kLabelStyle);
    managerLabel->setMinimumHeight(30);
    logLayout->addWidget(managerLabel);
    // Filled once: later edits of the name or the options leave it as built.
    // It wraps: in one line it is wider than the column.
    QLabel *preview = styledLabel(QStringLiteral("%1 %2 %3 %4")
                                      .arg(fileNameEdit->text(), dateLabel->text(), timeLabel->text(),
                                           numberLabel->text()),
                                  "background:  #2D2D2D; color: #A9A9A9; padding: 3px; border: 1px solid gray;");
    preview->setWordWrap(true);
    logLayout->addWidget(preview);
    logLayout->addWidget(styledLabel(tr("注释文本:"), kLabelStyle));
    auto *comment = new QTextEdit;
    comment->setPlaceholderText(tr("自由格式的文本最多包含500个字符"));
    comment->setMinimumHeight(80);
    comment->setStyleSheet(QStringLiteral("background: #000000; color: #A9A9A9;"));
    logLayout->addWidget(comment);
    pageLayout->addWidget(logGroup);

    auto *startGroup = new QGroupBox(tr("开始数据记录"), m_dataLogPage);
    auto *startLayout = new QVBoxLayout(startGroup);
    // Each start radio is a child of startGroup, so they exclude one another and checkQuietly
    // finds them as siblings.
    m_startImmediateRadio = new QRadioButton(tr("使用\"开始\"按钮立即开始"), startGroup);
    m_startImmediateRadio->setStyleSheet(QStringLiteral("color:#D3D3D3;"));
    m_startImmediateRadio->setChecked(true);
    startLayout->addWidget(m_startImmediateRadio);
    m_startAtTimeRadio = new QRadioButton(tr("在特定时间:"), startGroup);
    QDateTimeEdit *startTimeEdit = dateTimeEditor(built);
    // Times before the page was built cannot be chosen.
    startTimeEdit->setMinimumDateTime(built);
    addStacked(startLayout, m_startAtTimeRadio, startTimeEdit);
    m_startAlarmRadio = new QRadioButton(tr("警报时:"), startGroup);
    m_alarmCombo = new QComboBox;
    m_alarmCombo->addItems({QStringLiteral("Alarm1"), QStringLiteral("Alarm2"), QStringLiteral("Alarm3"),
                            QStringLiteral("Alarm4")});
    m_alarmCombo->setCurrentIndex(0);
    // Disabled until the alarm start is chosen, through recvStartSlot or showTriggerSource.
    m_alarmCombo->setEnabled(false);
    m_alarmCombo->setStyleSheet(QString::fromLatin1(kEditorStyle));
    addStacked(startLayout, m_startAlarmRadio, m_alarmCombo);
    pageLayout->addWidget(startGroup);

    m_intervalGroup = new QGroupBox(tr("扫描时间间隔"), m_dataLogPage);
    auto *intervalLayout = new QVBoxLayout(m_intervalGroup);
    m_intervalMinimumRadio = new QRadioButton(tr("最小值"), m_intervalGroup);
    m_intervalMinimumRadio->setChecked(true);
    intervalLayout->addWidget(m_intervalMinimumRadio);
    m_intervalCustomRadio = new QRadioButton(tr("自定义:"), m_intervalGroup);
    // Parented to the window, then taken into the group's layout by addStacked.
    m_intervalPicker = new TimePicker(this);
    m_intervalPicker->setMsColumnVisible(true);
    m_intervalPicker->setMaximumWidth(180);
    m_intervalPicker->setMaximum(kIntervalMaximumS);
    // Enabled only while the custom interval is chosen.
    m_intervalPicker->setEnabled(false);
    addStacked(intervalLayout, m_intervalCustomRadio, m_intervalPicker);
    m_intervalExternalRadio = new QRadioButton(tr("外部触发时"), m_intervalGroup);
    intervalLayout->addWidget(m_intervalExternalRadio);
    m_intervalManualRadio = new QRadioButton(tr("手动触发"), m_intervalGroup);
    intervalLayout->addWidget(m_intervalManualRadio);
    pageLayout->addWidget(m_intervalGroup);

    auto *stopGroup = new QGroupBox(tr("停止数据记录"), m_dataLogPage);
    auto *stopLayout = new QVBoxLayout(stopGroup);
    stopLayout->setSpacing(0);
    m_stopImmediateRadio = new QRadioButton(tr("使用“停止”按钮立即停止"), stopGroup);
    stopLayout->addWidget(m_stopImmediateRadio);
    m_stopElapsedRadio = new QRadioButton(tr("已用时间之后:"), stopGroup);
    m_elapsedPicker = new TimePicker(this);
    m_elapsedPicker->setMsColumnVisible(false);
    m_elapsedPicker->setMaximumWidth(136);
    m_elapsedPicker->setMaximum(kElapsedMaximumS);
    m_elapsedPicker->setEnabled(false);
    addStacked(stopLayout, m_stopElapsedRadio, m_elapsedPicker);
    m_stopCountRadio = new QRadioButton(tr("N次扫描后:"), stopGroup);
    // No signal is connected inside this function, so these initial checks and values send nothing
    // from here.
    m_stopCountRadio->setChecked(true);
    m_stopCountSpin = new QSpinBox;
    m_stopCountSpin->setRange(kStopCountMinimum, kStopCountMaximum);
    m_stopCountSpin->setValue(1);
    m_stopCountSpin->setStyleSheet(QString::fromLatin1(kEditorStyle));
    addStacked(stopLayout, m_stopCountRadio, m_stopCountSpin);
    pageLayout->addWidget(stopGroup);

    // Shown only: stored nowhere, connected to nothing.
    auto *digitizeGroup = new QGroupBox(QStringLiteral("Start Digitizing"), m_dataLogPage);
    digitizeGroup->setStyleSheet(QStringLiteral(
        "QGroupBox { color:  #D3D3D3; border: 1px solid gray; border-radius: 5px; margin-top: 10px; } "
        "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 3px; }"));
    auto *digitizeLayout = new QVBoxLayout(digitizeGroup);
    // The two long captions wrap: in one line they are wider than the column.
    auto *withLogger = new WrappingRadioButton(QStringLiteral("Immediately with Data Logger Start Button"), digitizeGroup);
    withLogger->setChecked(true);
    digitizeLayout->addWidget(withLogger);
    digitizeLayout->addWidget(
        new WrappingRadioButton(QStringLiteral("Immediately with Digitizer Start Button"), digitizeGroup));
    addStacked(digitizeLayout, new QRadioButton(tr("在特定时间:"), digitizeGroup),
               dateTimeEditor(QDateTime(QDate(2025, 6, 19), QTime(7, 59, 1))));
    pageLayout->addWidget(digitizeGroup);

    // The choices that are read back and sent, found by name from outside the window.
    const std::pair<QObject *, const char *> named[] = {
        {m_usbCheck, "usbCheck"}, {m_rowLimitCheck, "rowLimitCheck"}, {m_rowLimitSpin, "rowLimitSpin"},
        {m_startImmediateRadio, "startImmediateRadio"}, {m_startAtTimeRadio, "startAtTimeRadio"},
        {m_startAlarmRadio, "startAlarmRadio"}, {m_alarmCombo, "alarmCombo"}, {m_intervalGroup, "intervalGroup"},
        {m_intervalMinimumRadio, "intervalMinimumRadio"}, {m_intervalCustomRadio, "intervalCustomRadio"},
        {m_intervalPicker, "intervalPicker"}, {m_intervalExternalRadio, "intervalExternalRadio"},
        {m_intervalManualRadio, "intervalManualRadio"}, {m_stopImmediateRadio, "stopImmediateRadio"},
        {m_stopElapsedRadio, "stopElapsedRadio"}, {m_elapsedPicker, "elapsedPicker"},
        {m_stopCountRadio, "stopCountRadio"}, {m_stopCountSpin, "stopCountSpin"}};
    // objectName makes each object reachable by findChild under the names above.
    for (const auto &[object, name] : named)
        object->setObjectName(QLatin1String(name));
}

void MainWidget::connectDataLogChoices()
{
    // Toggling USB only enables or disables the row-limit controls; nothing goes to the
    // instrument.
    connect(m_usbCheck, &QAbstractButton::toggled, this, &MainWidget::recvUsbSlot);
    // All start radios share one handler, which acts only on the radio that becomes checked.
    for (QRadioButton *radio : {m_startImmediateRadio, m_startAtTimeRadio, m_startAlarmRadio})
        connect(radio, &QAbstractButton::toggled, this, &MainWidget::recvStartSlot);
    connect(m_intervalMinimumRadio, &QAbstractButton::toggled, this, &MainWidget::recvIntervalSlot);
    // Picker values go out as TRIG:TIM; the picker is enabled only for the custom interval.
    connect(m_intervalPicker, &TimePicker::sigTimePickerValueChanged, this, &MainWidget::recvIntervalPickerSlot);
    for (QRadioButton *radio : {m_intervalCustomRadio, m_intervalExternalRadio, m_intervalManualRadio})
        connect(radio, &QAbstractButton::toggled, this, &MainWidget::recvIntervalSlot);
    for (QRadioButton *radio : {m_stopImmediateRadio, m_stopElapsedRadio, m_stopCountRadio})
        connect(radio, &QAbstractButton::toggled, this, &MainWidget::recvStopSlot);
    // A new alarm number goes out at once while the alarm start is chosen.
    connect(m_alarmCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWidget::recvAlarmComboSlot);
}

void MainWidget::connectDataLogStopCount()
{
    // The count spin is connected here, apart from the choices, so values set on it before this
    // call send nothing.
    connect(m_stopCountSpin, qOverload<int>(&QSpinBox::valueChanged), this, &MainWidget::recvStopCountSlot);
}

QString MainWidget::triggerSourceCommand() const
{
    // The instrument has one trigger source: the alarm start names it,
    // every other start leaves it to the interval choice.
    if (m_startAlarmRadio->isChecked())
        return QStringLiteral("TRIG:SOUR ALAR%1").arg(m_alarmCombo->currentIndex() + 1);
    if (m_intervalCustomRadio->isChecked())
        return QStringLiteral("TRIG:SOUR TIM");
    if (m_intervalExternalRadio->isChecked())
        return QStringLiteral("TRIG:SOUR EXT");
    if (m_intervalManualRadio->isChecked())
        return QStringLiteral("TRIG:SOUR BUS");
    // Reached for the minimum interval under an immediate or timed start. For contrast, an alarm
    // start with the third alarm (index 2) gives "TRIG:SOUR ALAR3", whatever interval is chosen.
    return QStringLiteral("TRIG:SOUR IMM");
}

void MainWidget::sendTriggerSource()
{
    // The command is built from the radios' states at the moment of the call.
    sendCommand(triggerSourceCommand());
}

void MainWidget::recvUsbSlot(bool isChecked)
{
    m_rowLimitCheck->setEnabled(isChecked);
    m_rowLimitSpin->setEnabled(isChecked);
}

void MainWidget::recvStartSlot(bool isChecked)
{
    // The radio losing its check reports too; only the new choice counts.
    auto *radio = qobject_cast<QRadioButton *>(sender());
    // Unchecks and senders that are not radios return early.
    if (!isChecked || !radio)
        return;
    // Sent for every newly checked start. A start at a set time sends the interval's source, as
    // triggerSourceCommand shows.
    sendTriggerSource();
    const bool alarm = radio == m_startAlarmRadio;
    // The alarm start disables the interval group and enables the alarm combo; any other start
    // does the reverse.
    m_intervalGroup->setEnabled(!alarm);
    m_alarmCombo->setEnabled(alarm);
}

void MainWidget::recvAlarmComboSlot(int index)
{
    // Index -1, from an emptied combo, sends nothing, and neither does any start other than alarm.
    if (index < 0 || !m_startAlarmRadio->isChecked())
        return;
    // Index 0 becomes ALAR1.
    sendCommand(QStringLiteral("TRIG:SOUR ALAR%1").arg(index + 1));
}

void MainWidget::recvIntervalSlot(bool isChecked)
{
    auto *radio = qobject_cast<QRadioButton *>(sender());
    if (!isChecked || !radio)
        return;
    sendTriggerSource();
    m_intervalPicker->setEnabled(radio == m_intervalCustomRadio);
}

void MainWidget::recvIntervalPickerSlot(double value)
{
    // Six significant digits: 1.5 goes out as "1.5", 3600.25 as "3600.25", and 123456.789 as
    // "123457".
    sendCommand(QStringLiteral("TRIG:TIM %1").arg(QString::number(value, 'g', 6)));
}

void MainWidget::recvStopSlot(bool isChecked)
{
    auto *radio = qobject_cast<QRadioButton *>(sender());
    if (!isChecked || !radio)
        return;
    // Only the count stop sends a count; the immediate and elapsed stops both send INF.
    const bool byCount = radio == m_stopCountRadio;
    // An elapsed-time stop lets the instrument scan on; the run's own timer ends it.
    sendCommand(byCount ? QStringLiteral("TRIG:COUN %1").arg(m_stopCountSpin->value())
                        : QStringLiteral("TRIG:COUN INF"));
    // The spin is enabled only for the count stop, and the elapsed picker only for the elapsed
    // stop.
    m_stopCountSpin->setEnabled(byCount);
    m_elapsedPicker->setEnabled(radio == m_stopElapsedRadio);
}

void MainWidget::recvStopCountSlot(int count)
{
    // The count is sent whichever stop is chosen; the spin is enabled only for the count stop.
    sendCommand(QStringLiteral("TRIG:COUN %1").arg(count));
    // The error query's answer is dropped.
    sendCommand(QStringLiteral("SYST:ERR?"));
}

void MainWidget::showTriggerSource(const QString &source)
{
    // An alarm source such as "ALAR2" checks the alarm start and selects combo index 1. An
    // unreadable or out-of-range number leaves the combo as it was.
    if (source.left(4) == QLatin1String("ALAR")) {
        checkQuietly(m_startAlarmRadio);
        bool ok = false;
        const int alarm = source.mid(4).toInt(&ok);
        if (ok && alarm >= 1 && alarm <= m_alarmCombo->count()) {
            // Blocked so recvAlarmComboSlot does not send the same alarm back.
            const QSignalBlocker blocker(m_alarmCombo);
            m_alarmCombo->setCurrentIndex(alarm - 1);
        }
        m_intervalGroup->setEnabled(false);
        m_alarmCombo->setEnabled(true);
        // The alarm reply ends here; the interval radios keep their state.
        return;
    }
    QRadioButton *interval = nullptr;
    // Only an exact match of one of the four names picks an interval radio.
    if (source == QLatin1String("IMM"))
        interval = m_intervalMinimumRadio;
    else if (source == QLatin1String("TIM"))
        interval = m_intervalCustomRadio;
    else if (source == QLatin1String("EXT"))
        interval = m_intervalExternalRadio;
    else if (source == QLatin1String("BUS"))
        interval = m_intervalManualRadio;
    if (!interval) {
        // An unknown reply changes no widget.
        qWarning() << "触发源应答无法识别:" << source;
        return;
    }
    checkQuietly(interval);
    // A start at a set time behaves as the immediate one and may stay.
    if (m_startAlarmRadio->isChecked())
        checkQuietly(m_startImmediateRadio);
    // The interval group is enabled and the alarm combo disabled; the picker is enabled only for
    // TIM.
    m_intervalGroup->setEnabled(true);
    m_alarmCombo->setEnabled(false);
    m_intervalPicker->setEnabled(interval == m_intervalCustomRadio);
}

void MainWidget::showStopCount(const QString &reply)
{
    double count = 0.0;
    if (!finiteNumber(reply, &count)) {
        // A lost reply must not rewrite the instrument's count.
        qWarning() << "扫描次数应答无效:" << reply;
        return;
    }
    // Signals stay live: a choice or count that changes goes back to the instrument.
    if (count >= kInfiniteCount) {
        // A reply of 9.9e37 or above means endless: the immediate stop radio is checked, and if
        // that changes the choice, recvStopSlot sends TRIG:COUN INF.
        m_stopImmediateRadio->setChecked(true);
        return;
    }
    m_stopCountRadio->setChecked(true);
    // Fractions are cut and the range kept: 12.7 becomes 12, 0 becomes 1, and 2e6 becomes 1000000.
    // A changed value goes out through recvStopCountSlot once that is connected.
    m_stopCountSpin->setValue(int(qBound(double(kStopCountMinimum), std::trunc(count), double(kStopCountMaximum))));
}

void MainWidget::readLoggingSettings()
{
    // Exchanges run on the calling thread (the reconnect worker too); every
    // widget change is made on the GUI thread, in order.
    if (!instrumentConnected)
        return;
    // Order: trigger source, interval (only with TIM), stop count, USB logging, row limit and its
    // count, then the run state.
    const QString source = sendCommand(QStringLiteral("TRIG:SOUR?"));
    runOnGuiThread([this, source] { showTriggerSource(source); });
    // The interval is read only for a timer source; otherwise the picker keeps its value.
    if (source == QLatin1String("TIM"))
        readScanInterval();

    const QString count = sendCommand(QStringLiteral("TRIG:COUN?"));
    runOnGuiThread([this, count] { showStopCount(count); });

    // toInt gives 0 for an unreadable reply, so the box ends unchecked. The change is made without
    // blocking, so recvUsbSlot, once connected, updates the row-limit controls.
    const bool usb = sendCommand(QStringLiteral("MMEM:LOG:ENAB?")).toInt() != 0;
    runOnGuiThread([this, usb] { m_usbCheck->setChecked(usb); });
    const bool rowLimit = sendCommand(QStringLiteral("MMEM:FORM:READ:RLIM?")).toInt() != 0;
    runOnGuiThread([this, rowLimit] { m_rowLimitCheck->setChecked(rowLimit); });
    const QString rowCountReply = sendCommand(QStringLiteral("MMEM:FORM:READ:RLIM:COUN?"));
    double rowCount = 0.0;
    if (finiteNumber(rowCountReply, &rowCount)) {
        // Clamped into the spin's range: 70000.9 gives 70000, and 1000 gives 65536.
        const int rows = int(qBound(double(kRowLimitMinimum), std::trunc(rowCount), double(kRowLimitMaximum)));
        runOnGuiThread([this, rows] { m_rowLimitSpin->setValue(rows); });
    } else {
        qWarning() << "行限制应答无效:" << rowCountReply;
    }

    // The monitor state answer is dropped.
    sendCommand(QStringLiteral("ROUT:MON:STAT?"));
    // Any answer other than exactly "+256" sends ABOR.
    if (sendCommand(QStringLiteral("STAT:OPER:COND?")) != QLatin1String("+256"))
        sendCommand(QStringLiteral("ABOR"));
}

void MainWidget::readScanInterval()
{
    // The exchange runs on the calling thread; only the picker change goes to the GUI thread.
    const QString reply = sendCommand(QStringLiteral("TRIG:TIM?"));
    double seconds = 0.0;
    if (!finiteNumber(reply, &seconds)) {
        qWarning() << "扫描间隔应答无效:" << reply;
        return;
    }
    // Whole milliseconds, so the picker shows (and later sends) the fraction too.
    const qint64 ms = qRound64(qBound(0.0, seconds, kIntervalMaximumS) * 1000.0);
    runOnGuiThread([this, ms] {
        // Blocked so the picker emits no signal while set, and the read-back value is not sent to
        // the instrument again.
        const QSignalBlocker blocker(m_intervalPicker);
        // Enabled, matching the custom interval that a timer source selects.
        m_intervalPicker->setEnabled(true);
        m_intervalPicker->setTime(int(ms / 86400000), int(ms / 3600000 % 24), int(ms / 60000 % 60),
                                  int(ms / 1000 % 60), int(ms % 1000));
    });
}
