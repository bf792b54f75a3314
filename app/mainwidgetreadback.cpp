// MainWidget: reading a channel's settings back from the instrument into its
// row and popups. The queries run on the calling thread (the reconnect worker
// too); the widget changes go to the GUI thread in one piece, signals blocked.

#include "app/mainwidget.h"

#include "app/advancedsetting.h"
#include "app/channelsettings.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customlineedit.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"

#include <QCheckBox>
#include <QTreeWidget>
#include <QtDebug>

namespace {

// Reads a channel's function and settings from the instrument and writes them into that channel's
// tree row and its two popups. refreshChannel queries the function, checks on the GUI thread that
// the row exists, and only then queries the settings; loadChannelSettings queries the settings for
// a measType the caller already knows. Both do their queries on the calling thread and pass the
// results to runOnGuiThread, where applyChannelSettings does all widget changes in one call. The
// helpers block each widget's signals while it is refilled or set, so readback values do not reach
// the handlers that user edits would trigger. A missing widget or popup is skipped rather than
// treated as an error.
void refillBlocked(CustomComboBox *combo, const QStringList &items)
{
    if (!combo)
        return;
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
}

// Takes the QComboBox base, so a CustomComboBox works too; a null combo is ignored.
void selectBlocked(QComboBox *combo, int index)
{
    if (!combo)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

void setTextBlocked(QTreeWidget *tree, QTreeWidgetItem *row, int column, double value)
{
    if (auto *edit = qobject_cast<CustomLineEdit *>(tree->itemWidget(row, column))) {
        const QSignalBlocker blocker(edit);
        edit->setText(QString::number(value, 'g', 6));
    }
}

// Not CommFunc::mathFunctionIndex: the combo lists DBM before DB.
int scaleFunctionIndex(const QString &answer)
{
    // Example: "DBM" gives 2 and "DB" gives 3; any other answer gives 0, the first item.
    if (answer == QLatin1String("PCT"))
        return 1;
    if (answer == QLatin1String("DBM"))
        return 2;
    if (answer == QLatin1String("DB"))
        return 3;
    return 0;
}

} // namespace

bool MainWidget::refreshChannel(int channel)
{
    // A missing answer returns false to the caller; an unknown function still returns true.
    const ChannelFunction function = ChannelFunction::query(visaDevice, m_commFunc, channel);
    if (!function.answered) {
        qWarning() << "通道功能读取失败:" << channel << visaDevice->lastError();
        return false;
    }
    if (!function.known) {
        // Lists of another function would send wrong headers later: leave the row.
        qWarning() << "未知的通道功能:" << channel << function.name;
        return true;
    }
    // The tree is the GUI thread's; every row has its function combo.
    bool hasRow = false;
    // hasRow is written by reference and read on the next line, so this relies on runOnGuiThread
    // having run the lambda before it returns.
    runOnGuiThread([this, channel, &hasRow] { hasRow = channelItem(channel) != nullptr; });
    if (!hasRow)
        return true;
    // Queried only after the row is known to exist, and still on the calling thread.
    const ChannelSettings settings = ChannelSettings::query(visaDevice, function.measType, channel);
    // The function pick and the settings go to the GUI thread in a single call, so the row is
    // never shown half updated.
    runOnGuiThread([this, &function, &settings] {
        if (CustomComboBox *combo = rowComboAt(channelItem(settings.channel), ColFunction)) {
            // An empty display name, or one that the combo does not list, gives -1 and leaves the
            // current pick.
            const int index = function.displayName.isEmpty() ? -1 : combo->findText(function.displayName, Qt::MatchExactly);
            if (index >= 0)
                selectBlocked(combo, index);
        }
        applyChannelSettings(settings);
    });
    return true;
}

void MainWidget::loadChannelSettings(int measType, int channel)
{
    // No function query here: the caller supplies measType.
    const ChannelSettings settings = ChannelSettings::query(visaDevice, measType, channel);
    runOnGuiThread([this, &settings] { applyChannelSettings(settings); });
}

void MainWidget::applyChannelSettings(const ChannelSettings &s)
{
    // A channel with no row is left alone, popups included.
    QTreeWidgetItem *row = channelItem(s.channel);
    if (!row)
        return;
    // Each popup is found through the cell widget that opens it; a cell without a popup gives
    // null, and every use below checks for that.
    AdvancedSetting *functionPopup = m_rowPopups.value(m_channelTree->itemWidget(row, ColMore), nullptr);
    AdvancedSetting *scalingPopup = m_rowPopups.value(m_channelTree->itemWidget(row, ColScaleMore), nullptr);

    CustomComboBox *range = rowComboAt(row, ColRange);
    // The list is refilled for the measType before an index is chosen. After the refill the first
    // item is current, so an unmatched range value leaves item 0, the same entry that rangeAuto
    // selects.
    refillBlocked(range, CommFunc::rangeNames(s.measType));
    if (s.hasRange()) {
        const int index = s.rangeAuto ? 0 : CommFunc::rangeIndex(s.measType, s.rangeValue);
        if (index != -1)
            selectBlocked(range, index);
    }

    if (functionPopup) {
        // Mode 0 is auto and 1 is manual; the delay is written only for manual, so an auto channel
        // keeps the popup's earlier value.
        functionPopup->setDelayMode(s.delayAuto ? 0 : 1);
        if (!s.delayAuto)
            functionPopup->setDelay(s.delay);
    }

    CustomComboBox *temperatureUnit = rowComboAt(row, ColTempUnit);
    refillBlocked(temperatureUnit, CommFunc::temperatureUnits(s.measType));
    if (s.hasTemperatureUnit()) {
        // Example: "C" selects 0, "F" 1 and "K" 2; any other unit leaves the first item after the
        // refill.
        const int index = QStringList{QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("K")}.indexOf(s.temperatureUnit);
        if (index >= 0)
            selectBlocked(temperatureUnit, index);
    }

    if (functionPopup) {
        // s.group decides which popup fields apply; a group with no case, such as 8 or 9, changes
        // nothing.
        switch (s.group) {
        case 0:
            functionPopup->setNplc(s.nplc);
            functionPopup->setInputImpedanceAuto(s.inputImpedanceAuto);
            break;
        case 1:
        case 2:
            functionPopup->setBandwidth(s.bandwidth);
            break;
        case 3:
            functionPopup->setNplc(s.nplc);
            functionPopup->setOffsetCompensation(s.offsetCompensation);
            break;
        case 4:
            functionPopup->setNplc(s.nplc);
            functionPopup->setRefJunctionFixed(s.refJunctionFixed);
            functionPopup->setRefJunctionTemperature(s.refJunctionTemperature);
            break;
        case 5:
            functionPopup->setNplc(s.nplc);
            functionPopup->setRtdR0(s.rtdR0);
            break;
        case 7:
            functionPopup->setNplc(s.nplc);
            functionPopup->setGaugeFactor(s.gaugeFactor);
            functionPopup->setGaugeResistance(s.gaugeResistance);
            break;
        case 10:
        case 11:
            functionPopup->setNplc(s.nplc);
            functionPopup->setGaugeFactor(s.gaugeFactor);
            functionPopup->setExcitationVoltage(s.excitationVoltage);
            if (s.group == 11)
                functionPopup->setPoissonRatio(s.poissonRatio);
            break;
        case 6:
        case 12:
            functionPopup->setNplc(s.nplc);
            break;
        default:
            break;
        }
    }

    setTextBlocked(m_channelTree, row, ColGain, s.gain);
    setTextBlocked(m_channelTree, row, ColOffset, s.offset);
    if (auto *scaling = qobject_cast<QCheckBox *>(m_channelTree->itemWidget(row, ColScaling))) {
        const QSignalBlocker blocker(scaling);
        scaling->setChecked(s.scalingOn);
    }
    if (CustomComboBox *unit = rowComboAt(row, ColUnit))
        selectBlocked(unit, qMax(0, unit->findText(s.scaledUnit, Qt::MatchExactly)));
    CustomComboBox *scaleFunction = rowComboAt(row, ColScaleFunction);
    refillBlocked(scaleFunction, CommFunc::mathFunctions(s.measType));
    // An index past a short list leaves the combo without a current item.
    const int scaleIndex = scaleFunctionIndex(s.scaleFunction);
    selectBlocked(scaleFunction, scaleIndex);
    if (scalingPopup) {
        scalingPopup->setReference(s.reference);
        scalingPopup->setDbmReference(s.dbmReference);
        scalingPopup->setDbReference(s.dbReference);
    }

    // The states a user's pick of the scaling function gives, derived from
    // the function read back; a paired partner stays disabled as a whole.
    if (row->flags() & Qt::ItemIsUserCheckable) {
        const int shown = scaleFunction ? scaleFunction->currentIndex() : scaleIndex;
        for (const int column : {int(ColGain), int(ColOffset)}) {
            if (QWidget *edit = m_channelTree->itemWidget(row, column))
                edit->setEnabled(shown == 0);
        }
        if (QWidget *more = m_channelTree->itemWidget(row, ColScaleMore))
            more->setEnabled(shown != 0);
    }
}
