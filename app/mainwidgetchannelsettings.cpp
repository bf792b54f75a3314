// MainWidget: the channel rows' settings commands, their four-wire mirroring
// and the two popups of each row.

#include "app/mainwidget.h"

#include "app/advancedsetting.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customlineedit.h"
#include "display/widgets/custommessagedialog.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/meastype.h"
#include "instrument/sharedstate.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtDebug>

#include <cmath>

namespace {

// Timeout, in milliseconds, that sendSetting passes with each command and with the error query
// that follows it.
constexpr int kTimeoutMs = 5000;
// How long, in milliseconds, the invalid-number message stays on screen.
constexpr int kMessageMs = 3000;

// Enables or disables each item widget of a row from the number column through the second "..."
// column. The scan check column is left alone and is governed by the item's flags. Used to lock
// and unlock a four-wire partner row.
void setRowWidgetsEnabled(QTreeWidget *tree, QTreeWidgetItem *item, bool enabled)
{
    for (int column = MainWidget::ColNumber; column <= MainWidget::ColScaleMore; ++column) {
        if (QWidget *widget = tree->itemWidget(item, column))
            widget->setEnabled(enabled);
    }
}

// Refills a combo with its signals blocked, so clearing it and adding items fires no index-changed
// slot and sends nothing to the instrument. A CustomComboBox is filled through its own addItems
// rather than QComboBox's.
void refill(QComboBox *combo, const QStringList &items)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (auto *custom = qobject_cast<CustomComboBox *>(combo))
        custom->addItems(items);
    else
        combo->addItems(items);
}

// The row's item widget at the column, cast to W. It is null when the row is null, has no widget
// there or holds a widget of another type.
template<typename W>
W *widgetAt(QTreeWidget *tree, QTreeWidgetItem *row, int column)
{
    return row ? qobject_cast<W *>(tree->itemWidget(row, column)) : nullptr;
}

// Gain and offset go to the instrument as typed, so only a plain number may
// pass: nothing a user pastes can add a command or a line.
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return number.match(text).hasMatch() && ok && std::isfinite(value);
}

// Turns a display unit into the text CALC:SCAL:UNIT carries. The degree units become "#C" and
// "#F", the one other listed name becomes an empty unit, and any other text passes through
// unchanged.
QString unitForInstrument(const QString &unit)
{
    if (unit == QStringLiteral("°C"))
        return QStringLiteral("#C");
    if (unit == QStringLiteral("°F"))
        return QStringLiteral("#F");
    if (unit == QStringLiteral("无"))
        return QString();
    return unit;
}

} // namespace

// Looks the sender up in m_rowWidgetChannels. A non-widget sender, an unmapped widget or a channel
// whose row is gone gives 0, and every slot here then ignores the signal.
int MainWidget::senderChannel(QObject *sender) const
{
    auto *widget = qobject_cast<QWidget *>(sender);
    const int channel = widget ? m_rowWidgetChannels.value(widget, 0) : 0;
    return channel > 0 && channelItem(channel) ? channel : 0;
}

// Mirroring needs a four-wire function on this row and a primary channel. Its number within the
// slot (channel % 100, the slot being channel / 100) must not exceed the slot's offset, and row
// channel + offset must exist. Example with an offset of 10: channel 103 gives 113, while 113
// gives 0 because 13 > 10.
int MainWidget::pairedPartner(int channel) const
{
    CustomComboBox *function = rowComboAt(channelItem(channel), ColFunction);
    if (!function || !CommFunc::isFourWire(m_commFunc->functionIndex(function->currentText())))
        return 0;
    const int offset = CommFunc::pairedChannelOffset(quint8(channel / 100));
    if (offset == 0 || channel % 100 > offset || !channelItem(channel + offset))
        return 0;
    return channel + offset;
}

// Nothing happens without a partner or without a combo in that column. Blocked signals keep the
// partner from sending a command of its own.
void MainWidget::mirrorIndex(int channel, int column, int index)
{
    const int partner = pairedPartner(channel);
    if (CustomComboBox *mirror = partner ? rowComboAt(channelItem(partner), column) : nullptr) {
        const QSignalBlocker blocker(mirror);
        mirror->setCurrentIndex(index);
    }
}

// Each setting is followed by SYST:ERR? with the same timeout. Neither reply is looked at here.
void MainWidget::sendSetting(const QString &command)
{
    visaDevice->sendCommand(command, kTimeoutMs);
    visaDevice->sendCommand(QStringLiteral("SYST:ERR?"), kTimeoutMs);
}

// Sends FUNC with the entry's function name, then the entry's type command filled with its
// parameter and the channel, when it has one. An unknown measType sends nothing, but the channel's
// settings are still loaded.
void MainWidget::setChannelFunction(int measType, int channel)
{
    const auto it = measTypeCommands.constFind(measType);
    if (it != measTypeCommands.constEnd()) {
        sendSetting(QStringLiteral("FUNC \"%1\",(@%2)").arg(it->function).arg(channel));
        if (!it->typeCommand.isEmpty())
            sendSetting(it->typeCommand.arg(it->typeParameter).arg(channel));
    }
    loadChannelSettings(measType, channel);
}

// Range index 0 selects auto range. Any other index is turned into a value by CommFunc::rangeValue
// and sent as a fixed range. The channel is then read back.
void MainWidget::setChannelRange(int measType, int channel, int rangeIndex)
{
    const QString header = CommFunc::scpiFunctionHeader(measType);
    if (rangeIndex == 0)
        sendSetting(QStringLiteral("%1:RANG:AUTO ON,(@%2)").arg(header).arg(channel));
    else
        sendSetting(QStringLiteral("%1:RANG %2,(@%3)").arg(header).arg(CommFunc::rangeValue(measType, rangeIndex)).arg(channel));
    refreshChannel(channel);
}

// A negative index, such as from an emptied combo, or an unknown sender is ignored.
void MainWidget::onMeasTypeChanged(int index)
{
    auto *combo = qobject_cast<CustomComboBox *>(sender());
    const int channel = index >= 0 && combo ? senderChannel(combo) : 0;
    if (!channel)
        return;
    QTreeWidgetItem *row = channelItem(channel);
    const int measType = m_commFunc->functionIndex(combo->currentText());

    // Only scanned channels carry a unit for the graphs, so an unscanned channel is not added
    // here.
    if (scanChannelUnits.contains(channel)) {
        scanChannelUnits[channel] = CommFunc::unitText(measType);
        updateGraphChannelLists();
    }
    // The range, temperature-unit and scale-function lists depend on the function and are refilled
    // silently. Scaling is unticked in the row only, and the unit returns to the function's
    // default without being sent.
    refill(rowComboAt(row, ColRange), CommFunc::rangeNames(measType));
    refill(rowComboAt(row, ColTempUnit), CommFunc::temperatureUnits(measType));
    if (AdvancedSetting *popup = m_rowPopups.value(m_channelTree->itemWidget(row, ColMore), nullptr))
        popup->showForFunction(combo->currentText(), measType, channel);
    if (auto *scaling = widgetAt<QCheckBox>(m_channelTree, row, ColScaling)) {
        const QSignalBlocker blocker(scaling);
        scaling->setChecked(false);
    }
    refill(rowComboAt(row, ColScaleFunction), CommFunc::mathFunctions(measType));
    if (CustomComboBox *unit = rowComboAt(row, ColUnit)) {
        const QSignalBlocker blocker(unit);
        unit->setCurrentIndex(CommFunc::defaultUnitIndex(measType));
    }

    // A primary's function decides whether its partner is taken by a
    // four-wire measurement. The partner's check and flag changes go through
    // onItemChanged, so the scan list goes out before the function does.
    const int offset = CommFunc::pairedChannelOffset(quint8(channel / 100));
    // Uses the same primary rule as pairedPartner but ignores the current function, because a
    // function leaving four-wire must still release its partner.
    QTreeWidgetItem *partner = offset != 0 && channel % 100 <= offset ? channelItem(channel + offset) : nullptr;
    if (partner) {
        CustomComboBox *partnerFunction = rowComboAt(partner, ColFunction);
        // The partner gets this channel's function list at the same index, so both rows show the
        // four-wire function. Its widgets are disabled, and it is unchecked and made uncheckable.
        if (CommFunc::isFourWire(measType)) {
            if (partnerFunction) {
                refill(partnerFunction, CommFunc::functionNamesForChannel(channel));
                const QSignalBlocker blocker(partnerFunction);
                partnerFunction->setCurrentIndex(index);
            }
            setRowWidgetsEnabled(m_channelTree, partner, false);
            if (partner->checkState(ColScan) == Qt::Checked)
                partner->setCheckState(ColScan, Qt::Unchecked);
            partner->setFlags(partner->flags() & ~Qt::ItemIsUserCheckable);
        } else {
            // The partner returns to its own function list at index 0 and becomes usable again.
            // Its earlier check is not restored.
            if (partnerFunction) {
                refill(partnerFunction, CommFunc::functionNamesForChannel(channel + offset));
                const QSignalBlocker blocker(partnerFunction);
                partnerFunction->setCurrentIndex(0);
            }
            setRowWidgetsEnabled(m_channelTree, partner, true);
            partner->setFlags(partner->flags() | Qt::ItemIsUserCheckable);
        }
    }
    // The function goes out last, after the tree and partner changes above.
    setChannelFunction(measType, channel);
}

void MainWidget::onRangeTypeChanged(int index)
{
    auto *combo = qobject_cast<CustomComboBox *>(sender());
    const int channel = index >= 0 && combo ? senderChannel(combo) : 0;
    if (!channel)
        return;
    // The range index is read against the row's current function.
    const int measType = m_commFunc->functionIndex(rowComboAt(channelItem(channel), ColFunction)->currentText());
    mirrorIndex(channel, ColRange, index);
    setChannelRange(measType, channel, index);
}

void MainWidget::onResTypeChanged(int index)
{
    auto *combo = qobject_cast<CustomComboBox *>(sender());
    const int channel = index >= 0 && combo ? senderChannel(combo) : 0;
    if (!channel)
        return;
    mirrorIndex(channel, ColTempUnit, index);
    // The combo's visible text is sent as the temperature unit.
    sendSetting(QStringLiteral("UNIT:TEMP %1,(@%2)").arg(combo->currentText()).arg(channel));
    refreshChannel(channel);
}

void MainWidget::onFuncTypeChanged(int index)
{
    auto *combo = qobject_cast<CustomComboBox *>(sender());
    const int channel = index >= 0 && combo ? senderChannel(combo) : 0;
    if (!channel)
        return;
    QTreeWidgetItem *row = channelItem(channel);
    // Gain and offset can be edited only with the first scale function (index 0). The "..." button
    // is enabled only for the others, after its popup has been set for the new math function.
    for (const int column : {int(ColGain), int(ColOffset)}) {
        if (QWidget *edit = m_channelTree->itemWidget(row, column))
            edit->setEnabled(index == 0);
    }
    if (QWidget *more = m_channelTree->itemWidget(row, ColScaleMore)) {
        if (AdvancedSetting *popup = m_rowPopups.value(more, nullptr))
            popup->showForMath(combo->currentText(), channel);
        more->setEnabled(index != 0);
    }
    mirrorIndex(channel, ColScaleFunction, index);
    sendSetting(QStringLiteral("CALC:SCAL:FUNC %1,(@%2)").arg(combo->currentText()).arg(channel));
    refreshChannel(channel);
}

void MainWidget::sendNumberSetting(const QString &typed, const QString &command, int column, int channel)
{
    // Blank text sends nothing and shows nothing. Text that is not a plain number shows an error
    // and is dropped.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    if (!isPlainNumber(text)) {
        m_messageDialog->showMessage(tr("非法字符请重新输入"), CustomMessageDialog::MessageError, kMessageMs);
        return;
    }
    if (const int partner = pairedPartner(channel)) {
        // The partner's edit reports only its user's own changes: nothing is sent for it.
        if (auto *mirror = widgetAt<CustomLineEdit>(m_channelTree, channelItem(partner), column))
            mirror->setText(text);
    }
    // The two-argument arg fills %1 and %2 in one pass, so a % inside the text is never
    // substituted. Example: "CALC:SCAL:GAIN 2.5,(@105)".
    sendSetting(QStringLiteral("%1 %2,(@%3)").arg(command, text).arg(channel));
    refreshChannel(channel);
}

void MainWidget::onModificationEdited(QString text)
{
    auto *edit = qobject_cast<CustomLineEdit *>(sender());
    if (const int channel = edit ? senderChannel(edit) : 0)
        sendNumberSetting(text, QStringLiteral("CALC:SCAL:GAIN"), ColGain, channel);
}

void MainWidget::onLowerEdited(QString text)
{
    auto *edit = qobject_cast<CustomLineEdit *>(sender());
    if (const int channel = edit ? senderChannel(edit) : 0)
        sendNumberSetting(text, QStringLiteral("CALC:SCAL:OFFS"), ColOffset, channel);
}

void MainWidget::onZoomStateChanged(bool state)
{
    // The partner's box is set silently, so only this channel's state command is sent.
    auto *box = qobject_cast<QCheckBox *>(sender());
    const int channel = box ? senderChannel(box) : 0;
    if (!channel)
        return;
    if (const int partner = pairedPartner(channel)) {
        if (auto *mirror = widgetAt<QCheckBox>(m_channelTree, channelItem(partner), ColScaling)) {
            const QSignalBlocker blocker(mirror);
            mirror->setChecked(state);
        }
    }
    // The scan-list unit follows the scaling state through scaledUnit. The graphs are refreshed
    // only when it actually changes.
    const QString unit = scaledUnit(channelItem(channel));
    if (scanChannelUnits.contains(channel) && scanChannelUnits.value(channel) != unit) {
        scanChannelUnits[channel] = unit;
        updateGraphChannelLists();
    }
    sendSetting(QStringLiteral("CALC:SCAL:STAT %1,(@%2)").arg(state ? QStringLiteral("ON") : QStringLiteral("OFF")).arg(channel));
    refreshChannel(channel);
}

void MainWidget::onUnitChanged(int index)
{
    auto *combo = qobject_cast<CustomComboBox *>(sender());
    const int channel = index >= 0 && combo ? senderChannel(combo) : 0;
    if (!channel)
        return;
    // Live on purpose: the partner sends its own unit and reads itself back first.
    if (const int partner = pairedPartner(channel)) {
        // Signals are not blocked, so the partner's own onUnitChanged runs at this point and sends
        // and reads back its unit.
        if (CustomComboBox *mirror = rowComboAt(channelItem(partner), ColUnit))
            mirror->setCurrentIndex(index);
    }
    if (scanChannelUnits.contains(channel)) {
        scanChannelUnits[channel] = scaledUnit(channelItem(channel));
        updateGraphChannelLists();
    }
    qDebug() << "onUnitChanged" << "-0000-" << combo->currentText();
    // The unit is sent quoted, after unitForInstrument maps it.
    sendSetting(QStringLiteral("CALC:SCAL:UNIT \"%1\",(@%2)").arg(unitForInstrument(combo->currentText())).arg(channel));
    refreshChannel(channel);
}

void MainWidget::onMoreButton1Clicked()
{
    openRowPopup(qobject_cast<QPushButton *>(sender()), ColFunction);
}

void MainWidget::onMoreButton2Clicked()
{
    openRowPopup(qobject_cast<QPushButton *>(sender()), ColScaleFunction);
}

// Ignores an unknown button or a popup that is already visible. The popup is set from the source
// column's text, placed at the button's top-right corner in global coordinates, then shown and
// focused.
void MainWidget::openRowPopup(QPushButton *button, int sourceColumn)
{
    const int channel = button ? senderChannel(button) : 0;
    AdvancedSetting *popup = channel ? m_rowPopups.value(button, nullptr) : nullptr;
    if (!popup || popup->isVisible())
        return;
    CustomComboBox *source = rowComboAt(channelItem(channel), sourceColumn);
    const QString text = source ? source->currentText() : QString();
    if (sourceColumn == ColFunction)
        popup->showForFunction(text, m_commFunc->functionIndex(text), channel);
    else
        popup->showForMath(text, channel);
    popup->move(button->mapToGlobal(QPoint(button->width(), 0)));
    popup->show();
    popup->setFocus(Qt::OtherFocusReason);
}

void MainWidget::recvAdvancedSettingChanged(int channelNum)
{
    // The popup sends its own commands; only the read-back of the row happens here.
    refreshChannel(channelNum);
}

void MainWidget::updateGraphChannelLists()
{
    // Does nothing until the graphic setting widget has been created.
    if (m_graphicSettingWidget)
        m_graphicSettingWidget->updateChannelLists();
}
