// MainWidget: the channel tree (rows, item widgets, check propagation and
// the scan list).

#include "app/mainwidget.h"

#include "app/advancedsetting.h"
#include "app/exitrequest.h"
#include "app/scanlisttext.h"

#include "display/widgets/customcombobox.h"
#include "display/widgets/customlineedit.h"
#include "display/widgets/groupedheaderview.h"
#include "display/widgets/loadingview.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtDebug>

#include <algorithm>

namespace {

// Timeout in milliseconds given to every instrument exchange in this file.
constexpr int kTimeoutMs = 5000;

// One header column: its label, passed through tr(), and its starting width in pixels. kColumns is
// indexed by the Col constants, so its entries must stay in column order.
struct ColumnSpec
{
    const char *label;
    int width;
};

// Labels as the users know them ("扫描 " and " " carry their blanks).
constexpr ColumnSpec kColumns[MainWidget::ColumnCount] = {
    {"扫描 ", 60}, {"编号", 130}, {"名称", 110}, {"函数", 160}, {"范围", 110},
    {"Res", 90}, {"更多", 60}, {"缩放", 60}, {"函数", 90}, {"增益(M)", 90},
    {"偏移(B)", 90}, {"单位", 90}, {"更多", 60}, {" ", 0},
};

// Gap passed to setItemSpacing of each row's function combo.
constexpr int kFunctionItemSpacing = 15;

// Made in the tree's viewport, where setItemWidget would move them: moved in
// instead, each widget and its children were styled a second time.
CustomComboBox *newRowCombo(const QStringList &items, QWidget *parent)
{
    // Items go in the order given, so index 0 is the first entry of items; callers read
    // currentText right after and get that entry.
    auto *combo = new CustomComboBox(parent);
    combo->setFocusPolicy(Qt::NoFocus);
    combo->addItems(items);
    return combo;
}

CustomLineEdit *newRowEdit(const QString &text, QWidget *parent)
{
    // Parented to the viewport for the same reason as newRowCombo; the text sits centered in its
    // cell.
    auto *edit = new CustomLineEdit(parent);
    edit->setText(text);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

} // namespace

void MainWidget::buildChannelTree()
{
    // Builds only once: while m_channelTree exists a second call returns at once, so rows are
    // never added twice.
    if (m_channelTree)
        return;
    m_channelTree = new QTreeWidget(m_channelTabs);
    m_channelTree->setColumnCount(ColumnCount);
    m_channelTree->setAlternatingRowColors(true);
    m_channelTree->setStyleSheet(CommFunc::treeWidgetStyle());
    m_channelTree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Rows are neither selected nor edited in place; values change only through the item widgets
    // and the check box in ColScan.
    m_channelTree->setSelectionMode(QAbstractItemView::NoSelection);
    m_channelTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_channelTree->setIndentation(10);
    m_channelTree->setRootIsDecorated(true);

    // Header labels come from kColumns in column order, each translated.
    QStringList labels;
    for (const ColumnSpec &column : kColumns)
        labels << tr(column.label);
    m_channelTree->setHeaderLabels(labels);

    const QVector<HeaderGroup> groups = {
        {tr("通道"), ColScan, 3},
        {tr("测量"), ColFunction, 5},
        {tr("定标(Mx+B)"), ColScaleFunction, 6},
    };
    // The grouped header takes the place of the tree's default one; the alignment, widths and
    // resize mode below are set on it after setHeader, so they apply to it.
    auto *header = new GroupedHeaderView(groups);
    m_channelTree->setHeader(header);
    header->update();
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Every column before ColSpare gets its width from kColumns. ColSpare stretches over what is
    // left, so its 0 in the table is never applied.
    for (int column = ColScan; column < ColSpare; ++column)
        header->resizeSection(column, kColumns[column].width);
    header->setSectionResizeMode(ColSpare, QHeaderView::Stretch);

    // In its tab before the rows exist: moving a filled tree re-styles every row widget.
    if (m_channelTabs)
        m_channelTabs->addTab(m_channelTree, QIcon(QStringLiteral(":/image/confChannel.png")), tr("配置通道"));

    // Slots are numbered from 1 to SLOT_COUNT inclusive, so slotPresent and slotModuleType are
    // read from index 1.
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        // Building lets queued lines through: after an "exit" the rest is not wanted.
        if (exitRequested())
            break;
        // Empty slots get no module row, so a top-level index counts present slots only: with
        // slots 1 and 3 filled, slot 3 is top-level item 1.
        if (slotPresent[slot])
            addModuleItems(slotModuleType[slot], slot);
    }
    // addModuleItems entered each module row as collapsed; the stored flags are applied once all
    // rows exist.
    for (auto it = m_moduleExpanded.cbegin(); it != m_moduleExpanded.cend(); ++it)
        it.key()->setExpanded(it.value());
}

void MainWidget::addModuleItems(int moduleType, int slot)
{
    // One top-level row per module, with one child row per channel; the module's check box is
    // derived from its children by updateModuleCheckState.
    auto *moduleRow = new QTreeWidgetItem(m_channelTree);
    moduleRow->setCheckState(ColScan, Qt::Unchecked);
    moduleRow->setText(ColScan, CommFunc::moduleName(moduleType));
    moduleRow->setTextAlignment(ColScan, Qt::AlignLeft | Qt::AlignVCenter);
    moduleRow->setFirstColumnSpanned(true);
    // m_moduleExpanded also marks which items are module rows: the item-change handlers test
    // contains() on it to tell a module row from a channel row.
    m_moduleExpanded.insert(moduleRow, false);
    // Keyed by slot number; channelItem and channelRows find the module's rows through it.
    m_moduleRows.insert(slot, moduleRow);

    QWidget *cells = m_channelTree->viewport();
    // last is the index of the final channel, inclusive, so the module gets last + 1 rows.
    const int last = CommFunc::lastChannelIndex(moduleType);
    for (int k = 0; k <= last; ++k) {
        // Slot 2 with k 0 gives 201, and with k 19 gives 220. channelItem undoes this as slot 220
        // / 100 and child 220 % 100 - 1, which holds only while k stays below 99.
        const int channel = slot * 100 + 1 + k;
        auto *row = new QTreeWidgetItem(moduleRow);
        row->setCheckState(ColScan, Qt::Unchecked);
        row->setData(ColScan, Qt::ForegroundRole, QBrush(Qt::white));

        // The button text is the channel number; collectScanChannels reads the channel back from
        // it with toInt.
        auto *number = new QPushButton(QString::number(channel), cells);
        CustomLineEdit *name = newRowEdit(QString(), cells);

        auto *function = newRowCombo(CommFunc::functionNamesForChannel(channel), cells);
        function->setItemSpacing(kFunctionItemSpacing);
        function->setCurrentIndex(0);
        // measType is the index of the first listed function, or 0 when the channel offers none;
        // it selects the lists of ranges, temperature units and math functions below.
        const int measType = function->count() > 0 ? m_commFunc->functionIndex(function->currentText()) : 0;

        auto *range = newRowCombo(CommFunc::rangeNames(measType), cells);
        auto *tempUnit = newRowCombo(CommFunc::temperatureUnits(measType), cells);
        auto *more = new QPushButton(QStringLiteral("..."), cells);
        // 1,200 popups, few ever opened: each builds itself at its first show
        // and keeps what the read-back sets until then.
        auto *functionPopup = new AdvancedSetting(this, AdvancedSetting::Build::OnFirstShow);
        // The popup starts with the row's first function. It is keyed by its button in
        // m_rowPopups, so connectRowWidgets can connect the popup's change signal.
        functionPopup->showForFunction(function->currentText(), measType, channel);
        m_rowPopups.insert(more, functionPopup);
        auto *scaling = new QCheckBox(QString(), cells);
        auto *scaleFunction = newRowCombo(CommFunc::mathFunctions(measType), cells);
        CustomLineEdit *gain = newRowEdit(QStringLiteral("1"), cells);
        CustomLineEdit *offset = newRowEdit(QStringLiteral("0"), cells);
        auto *unit = newRowCombo(CommFunc::unitList(), cells);
        auto *scaleMore = new QPushButton(QStringLiteral("..."), cells);
        // The scaling popup button starts disabled.
        scaleMore->setEnabled(false);
        auto *scalingPopup = new AdvancedSetting(this, AdvancedSetting::Build::OnFirstShow);
        m_rowPopups.insert(scaleMore, scalingPopup);
        // The scaling popup starts with the first math function offered for the row's measurement
        // type.
        scalingPopup->showForMath(scaleFunction->currentText(), channel);

        // Indexed by column. ColScan holds no widget because the item's own check box serves it,
        // and the loop below starts at ColNumber, so the null entry is never used.
        const std::array<QWidget *, ColScaleMore + 1> widgets = {
            nullptr, number, name, function, range, tempUnit, more,
            scaling, scaleFunction, gain, offset, unit, scaleMore,
        };
        for (int column = ColNumber; column <= ColScaleMore; ++column) {
            // Sized already, show() skips measuring the text; the view places it anyway.
            QWidget *widget = widgets[size_t(column)];
            // Width from kColumns, height left as the widget made it.
            widget->resize(kColumns[column].width, widget->height());
            m_channelTree->setItemWidget(row, column, widget);
        }
        // Must follow setItemWidget: connectRowWidgets finds each widget through itemWidget and
        // connects nothing for an empty cell.
        connectRowWidgets(row, channel);
        // Each new widget posts events and starts layout timers; left to pile
        // up over thousands of widgets, every later one costs more (Qt scans
        // the posted events and the timers on each change). No user input here.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void MainWidget::connectRowWidgets(QTreeWidgetItem *item, int channel)
{
    // Each row widget from ColName to ColScaleMore is mapped to the row's channel; the number
    // button in ColNumber is left out.
    for (int column = ColName; column <= ColScaleMore; ++column) {
        if (QWidget *widget = m_channelTree->itemWidget(item, column))
            m_rowWidgetChannels.insert(widget, channel);
    }
    // Each lookup yields null when the cell is empty or holds another type, and the connection for
    // that cell is then skipped.
    const auto combo = [this, item](int column) { return rowComboAt(item, column); };
    const auto edit = [this, item](int column) { return qobject_cast<CustomLineEdit *>(m_channelTree->itemWidget(item, column)); };
    const auto button = [this, item](int column) { return qobject_cast<QPushButton *>(m_channelTree->itemWidget(item, column)); };
    using IndexSlot = void (MainWidget::*)(int);
    // Each combo column paired with the handler that receives the new index.
    const std::pair<int, IndexSlot> comboSlots[] = {
        {ColFunction, &MainWidget::onMeasTypeChanged},
        {ColRange, &MainWidget::onRangeTypeChanged},
        {ColTempUnit, &MainWidget::onResTypeChanged},
        {ColScaleFunction, &MainWidget::onFuncTypeChanged},
        {ColUnit, &MainWidget::onUnitChanged},
    };
    for (const auto &entry : comboSlots) {
        // QOverload picks the int form of currentIndexChanged, which Qt 5 overloads with a QString
        // form.
        if (CustomComboBox *c = combo(entry.first))
            connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, entry.second);
    }
    if (CustomLineEdit *name = edit(ColName))
        connect(name, &CustomLineEdit::textChangedAndFocusOut, this, &MainWidget::onTitleEdited);
    if (CustomLineEdit *gain = edit(ColGain))
        connect(gain, &CustomLineEdit::textChangedAndFocusOut, this, &MainWidget::onModificationEdited);
    if (CustomLineEdit *offset = edit(ColOffset))
        connect(offset, &CustomLineEdit::textChangedAndFocusOut, this, &MainWidget::onLowerEdited);
    if (auto *scaling = qobject_cast<QCheckBox *>(m_channelTree->itemWidget(item, ColScaling)))
        connect(scaling, &QAbstractButton::toggled, this, &MainWidget::onZoomStateChanged);
    const std::pair<int, void (MainWidget::*)()> popupButtons[] = {
        {ColMore, &MainWidget::onMoreButton1Clicked},
        {ColScaleMore, &MainWidget::onMoreButton2Clicked},
    };
    for (const auto &entry : popupButtons) {
        // A button without an entry in m_rowPopups gets only its click connection.
        QPushButton *b = button(entry.first);
        if (!b)
            continue;
        connect(b, &QAbstractButton::clicked, this, entry.second);
        // Direct: the popup's change is read back before it handles its next event.
        if (AdvancedSetting *popup = m_rowPopups.value(b, nullptr))
            connect(popup, &AdvancedSetting::sigComponentChanged, this, &MainWidget::recvAdvancedSettingChanged,
                    Qt::DirectConnection);
    }
}

void MainWidget::onTitleEdited(QString text)
{
    // The name is not kept anywhere.
    qDebug() << "onTitleEdited" << "-0000-" << text;
}

QTreeWidgetItem *MainWidget::channelItem(int channel) const
{
    // Channels ending in 00, such as 200, and negative numbers are refused before any lookup.
    if (!m_channelTree || channel % 100 <= 0)
        return nullptr;
    // A lookup must not add an entry for a slot without a module.
    QTreeWidgetItem *moduleRow = m_moduleRows.value(channel / 100, nullptr);
    if (!moduleRow)
        return nullptr;
    // Child index from the last two digits: 305 is child 4 of slot 3. An index past the last child
    // gives null from QTreeWidgetItem::child.
    return moduleRow->child(channel % 100 - 1);
}

bool MainWidget::isChannelChecked(int moduleIndex, int childIndex) const
{
    if (!m_channelTree)
        return false;
    // Indices are tree positions, not slot or channel numbers: moduleIndex counts present modules
    // only.
    const QTreeWidgetItem *moduleRow = m_channelTree->topLevelItem(moduleIndex);
    const QTreeWidgetItem *row = moduleRow ? moduleRow->child(childIndex) : nullptr;
    return row && row->checkState(ColScan) == Qt::Checked;
}

CustomComboBox *MainWidget::rowComboAt(QTreeWidgetItem *item, int column) const
{
    if (!item || !m_channelTree)
        return nullptr;
    // Null when the item or tree is missing or the cell holds no CustomComboBox.
    return qobject_cast<CustomComboBox *>(m_channelTree->itemWidget(item, column));
}

QString MainWidget::scaledUnit(QTreeWidgetItem *row) const
{
    // With scaling on and a unit combo present, the unit is the chosen one, and "无" becomes a
    // single blank. Otherwise it is the unit of the row's function.
    auto *scaling = qobject_cast<QCheckBox *>(m_channelTree->itemWidget(row, ColScaling));
    CustomComboBox *unit = rowComboAt(row, ColUnit);
    if (scaling && scaling->isChecked() && unit) {
        const QString text = unit->currentText();
        return text == QStringLiteral("无") ? QStringLiteral(" ") : text;
    }
    CustomComboBox *function = rowComboAt(row, ColFunction);
    // An empty function text is passed on when the row has no function combo.
    return CommFunc::unitText(m_commFunc->functionIndex(function ? function->currentText() : QString()));
}

QVector<int> MainWidget::channelRows() const
{
    QVector<int> channels;
    // QMap walks slots in ascending order and children in row order, so the list is ascending:
    // slots 1 and 3 with two channels each give 101, 102, 301, 302.
    for (auto it = m_moduleRows.cbegin(); it != m_moduleRows.cend(); ++it) {
        for (int k = 0; k < it.value()->childCount(); ++k)
            channels.append(it.key() * 100 + 1 + k);
    }
    return channels;
}

void MainWidget::updateModuleCheckState(QTreeWidgetItem *moduleRow)
{
    // Every child counts, checkable or not.
    int checked = 0;
    int partial = 0;
    for (int k = 0; k < moduleRow->childCount(); ++k) {
        const Qt::CheckState state = moduleRow->child(k)->checkState(ColScan);
        checked += state == Qt::Checked;
        partial += state == Qt::PartiallyChecked;
    }
    // Checked needs every child checked; any checked or partial child makes the module partial;
    // otherwise it is unchecked. For example, 3 of 20 checked gives partial. The childCount test
    // keeps a module with no children from reading 0 == 0 as all checked.
    Qt::CheckState state = Qt::Unchecked;
    if (moduleRow->childCount() > 0 && checked == moduleRow->childCount())
        state = Qt::Checked;
    else if (checked > 0 || partial > 0)
        state = Qt::PartiallyChecked;
    moduleRow->setCheckState(ColScan, state);
}

void MainWidget::onModuleItemChanged(QTreeWidgetItem *item, int column)
{
    // Only changes to the ColScan box of a module row are pushed down.
    if (column != ColScan || !m_moduleExpanded.contains(item))
        return;
    const Qt::CheckState state = item->checkState(ColScan);
    // Blocking keeps each child's setCheckState from emitting itemChanged and re-entering the
    // handlers. The previous blocked state is restored, so a caller that had blocked signals keeps
    // them blocked.
    const bool wasBlocked = m_channelTree->blockSignals(true);
    // The module's state, partial included, is copied to each user-checkable child.
    for (int k = 0; k < item->childCount(); ++k) {
        QTreeWidgetItem *child = item->child(k);
        if (child->flags() & Qt::ItemIsUserCheckable)
            child->setCheckState(ColScan, state);
    }
    m_channelTree->blockSignals(wasBlocked);
}

void MainWidget::onChannelItemChanged(QTreeWidgetItem *item, int column)
{
    // Only a channel row whose parent is a module row is handled.
    if (column != ColScan || !item->parent() || !m_moduleExpanded.contains(item->parent()))
        return;
    // Blocked so the module's new state does not come back as an itemChanged that would push it
    // down onto the children.
    const bool wasBlocked = m_channelTree->blockSignals(true);
    updateModuleCheckState(item->parent());
    m_channelTree->blockSignals(wasBlocked);
}

void MainWidget::onItemChanged(QTreeWidgetItem *item, int column)
{
    // Also reached by flag changes; the guard keeps our own changes from re-entering.
    static bool itemChangeGuard = false;
    if (itemChangeGuard || column != ColScan || !item)
        return;
    // The busy view is shown before the first change and stopped only after the list is sent.
    m_busyView->showLoading();
    // The guard is a function-local static, so every MainWidget shares it. It is set before any
    // change below and cleared only after the send.
    itemChangeGuard = true;
    if (m_moduleExpanded.contains(item))
        onModuleItemChanged(item, ColScan);
    else if (item->parent() && m_moduleExpanded.contains(item->parent()))
        onChannelItemChanged(item, ColScan);
    // The list is sent even when collectScanChannels finds it unchanged. It is in ascending order,
    // since QMap keys are sorted.
    collectScanChannels();
    sendScanList(scanChannelUnits.keys().toVector());
    itemChangeGuard = false;
    m_busyView->stopLoading();
}

bool MainWidget::collectScanChannels()
{
    // Maps each channel to its unit, for checked rows that have both a number button and a
    // function combo.
    QMap<int, QString> units;
    for (int i = 0; m_channelTree && i < m_channelTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *moduleRow = m_channelTree->topLevelItem(i);
        for (int k = 0; k < moduleRow->childCount(); ++k) {
            QTreeWidgetItem *row = moduleRow->child(k);
            if (row->checkState(ColScan) != Qt::Checked)
                continue;
            auto *number = qobject_cast<QPushButton *>(m_channelTree->itemWidget(row, ColNumber));
            CustomComboBox *function = rowComboAt(row, ColFunction);
            if (!number || !function)
                continue;
            // The key is the channel read from the button text; the value comes from scaledUnit.
            units.insert(number->text().toInt(), scaledUnit(row));
        }
    }
    // Unchanged lists leave the graph windows alone: a reconnection mid-run
    // must not empty them.
    if (units == scanChannelUnits)
        return false;
    // Returns true only when the map differs, and the graph lists are refreshed only then.
    scanChannelUnits = units;
    updateGraphChannelLists();
    return true;
}

void MainWidget::sendScanList(const QVector<int> &channels)
{
    // The formatted list goes inside "(@...)"; the scan command's answer is dropped.
    const QString list = ScanListText::format(channels);
    visaDevice->sendCommand(QStringLiteral("ROUT:SCAN (@%1)").arg(list), kTimeoutMs);
    // The error-queue query follows every scan list; its answer is not read here.
    visaDevice->sendCommand(QStringLiteral("SYST:ERR?"), kTimeoutMs);
}

bool MainWidget::showScanList(const ScanListText::Reply &reply, QVector<int> *treeList)
{
    // rows is ascending (see channelRows); named must be sorted too, as binary_search below
    // requires.
    const QVector<int> rows = channelRows();
    const QVector<int> named = ScanListText::namedRows(reply, rows);
    // Signals stay blocked while rows change, so onItemChanged does not run and resend the list
    // for each row.
    const bool wasBlocked = m_channelTree->blockSignals(true);
    for (const int channel : rows) {
        QTreeWidgetItem *row = channelItem(channel);
        // A row is checked exactly when its channel is in named; rows already in the wanted state
        // are left untouched.
        const Qt::CheckState want = std::binary_search(named.cbegin(), named.cend(), channel)
                                        ? Qt::Checked
                                        : Qt::Unchecked;
        if (row->checkState(ColScan) != want)
            row->setCheckState(ColScan, want);
    }
    for (QTreeWidgetItem *moduleRow : qAsConst(m_moduleRows))
        updateModuleCheckState(moduleRow);
    m_channelTree->blockSignals(wasBlocked);
    collectScanChannels();
    // The tree can hold fewer channels than the answer named; then the
    // instrument is told the list the tree shows.
    *treeList = scanChannelUnits.keys().toVector();
    // treeList holds ascending channel numbers, the same form as named, so the two are compared
    // element by element.
    return *treeList != named || !ScanListText::namesOnlyRows(reply, rows);
}

void MainWidget::syncScanList()
{
    if (!instrumentConnected)
        return;
    // The event register's answer is dropped; under SCPI, reading an event register also clears
    // it.
    visaDevice->sendCommand(QStringLiteral("STAT:OPER:EVEN?"), kTimeoutMs);
    const QString answer = visaDevice->sendCommand(QStringLiteral("ROUT:SCAN?"), kTimeoutMs);
    const ScanListText::Reply reply = ScanListText::parse(answer);
    // An unread list is shown as an empty one; it is not sent, so the
    // instrument keeps whatever it holds.
    if (reply.status == ScanListText::Reply::Failed)
        qWarning() << "扫描列表读取失败，通道显示为未选择:" << answer << visaDevice->lastError();
    bool resend = false;
    QVector<int> treeList;
    // showScanList runs on the GUI thread, and its result decides whether the tree's list is sent
    // back.
    runOnGuiThread([this, &reply, &resend, &treeList] { resend = showScanList(reply, &treeList); });
    if (resend)
        sendScanList(treeList);

    // The rows to read back, taken on the GUI thread: those of the slots that hold a module.
    QVector<int> channels;
    runOnGuiThread([this, &channels] {
        for (const int channel : channelRows()) {
            // A channel is kept when its slot holds a module and its child index, channel % 100 -
            // 1, is within the slot's last index: with last index 19, 220 is read and 221 is not.
            const int slot = channel / 100;
            if (slotPresent[slot] && channel % 100 - 1 <= slotLastChannelIndex[slot])
                channels.append(channel);
        }
    });

    // Two channels in a row without a function answer leave the rest of their
    // slot. A silent instrument would hold every channel for its timeouts: the
    // read-back ends once the connection is lost or the silence runs on into
    // the next slot.
    int skippedSlot = 0;
    // skippedSlot 0 marks no skipped slot, since slots start at 1. quiet counts failed channels in
    // the current slot and resets with each new slot; silent counts timeouts in a row across
    // slots.
    int slot = 0;
    int quiet = 0;
    int silent = 0;
    for (const int channel : qAsConst(channels)) {
        // Checked before each channel, so closing ends the read-back between two channels.
        if (m_closing)
            return;
        if (channel / 100 == skippedSlot)
            continue;
        if (channel / 100 != slot) {
            slot = channel / 100;
            quiet = 0;
        }
        // A channel that answers clears both counters.
        if (refreshChannel(channel)) {
            quiet = silent = 0;
            continue;
        }
        const CDeviceVisa::Failure failure = visaDevice->lastFailure();
        // Any failure other than a timeout breaks the run of timeouts.
        silent = failure == CDeviceVisa::Failure::Timeout ? silent + 1 : 0;
        // For example, 101 and 102 time out, which skips the rest of slot 1 with silent at 2; a
        // timeout at 201 then takes silent to 3 and ends the read-back.
        if (failure == CDeviceVisa::Failure::ConnectionLost || silent > 2) {
            qWarning() << "仪器无应答，停止读取通道设置，自通道" << channel;
            return;
        }
        // The second failure within one slot marks that slot, and its later channels are passed
        // over at the top of the loop.
        if (++quiet == 2) {
            qWarning() << "通道未应答功能查询，跳过槽位" << slot << "的其余通道，自通道" << channel + 1;
            skippedSlot = slot;
        }
    }
}
