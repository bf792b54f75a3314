/*
 * Keeps a fixed grid of rows. Each row has a row number, a channel combo and five text cells that
 * show the picked channel's newest reading, its time, minimum, maximum and average. The figures
 * come from the shared channelCurveSeries map, keyed by the channel number that is parsed back out
 * of the combo text. The owning page fills the combos through setChannelList and calls
 * updateAllRows after each batch of readings, while a combo change refreshes only its own row. The
 * figure cells are created once and only their texts change afterwards.
 */
#include "display/plot/datanetwork.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSizeGrip>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/plot/curveseriesdata.h"
#include "instrument/sharedstate.h"

namespace {

// Column 0 holds the row number, column 1 the combo widget and columns 2 to 6 the figures;
// kColumnCount must match the seven header labels.
constexpr int kChannelColumn = 1;
constexpr int kFirstFigureColumn = 2;
constexpr int kColumnCount = 7;

// Fixed five decimals: 3.14159265 becomes "3.14159".
QString figure(double value)
{
    return QString::number(value, 'f', 5);
}

} // namespace

DataNetwork::DataNetwork(QWidget* parent)
    : QWidget(parent)
{
    initTable();
}

DataNetwork::~DataNetwork() = default;

void DataNetwork::initTable()
{
    m_table = new QTableWidget(this);
    m_table->setColumnCount(kColumnCount);
    m_table->setHorizontalHeaderLabels({tr(" "), tr("通道"), tr("读数"), tr("时间"), tr("最小值"), tr("最大值"),
                                        tr("平均值")});
    m_table->setRowCount(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        // Only the row number is made read-only here.
        number->setFlags(number->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, 0, number);
        addChannelCombo(row);
        // Empty items are created now so that setFigures finds an item to write into; a cell
        // without one is skipped there.
        for (int column = kFirstFigureColumn; column < kColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(QString()));
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 0);
    layout->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
}

void DataNetwork::addChannelCombo(int row)
{
    auto* combo = new QComboBox;
    combo->addItem(tr("无"));
    // Fires on every index change, except while setChannelList holds the signals blocked.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DataNetwork::onChannelChanged);
    m_table->setCellWidget(row, kChannelColumn, combo);
}

void DataNetwork::setChannelList(const QStringList& list)
{
    // An empty list leaves every combo as it is.
    if (!m_table || list.isEmpty())
        return;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, kChannelColumn));
        if (!combo)
            continue;
        // Blocking keeps clear() and addItems() from firing onChannelChanged once per row; the
        // earlier blocked state is restored rather than forced off.
        const bool wasBlocked = combo->blockSignals(true);
        combo->clear();
        combo->addItems(list);
        combo->blockSignals(wasBlocked);
    }
}

void DataNetwork::updateAllRows()
{
    if (!m_table)
        return;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, kChannelColumn));
        // Rows whose combo sits on the first entry are not touched.
        if (combo && combo->currentIndex() > 0)
            updateRow(row);
    }
}

void DataNetwork::onChannelChanged(int index)
{
    if (index < 0 || !m_table)
        return;
    // The combo does not carry its row, so the row is found by scanning column 1 for this sender.
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->cellWidget(row, kChannelColumn) == combo) {
            updateRow(row);
            return;
        }
    }
}

void DataNetwork::updateRow(int row)
{
    if (!m_table)
        return;
    auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, kChannelColumn));
    if (!combo)
        return;
    const QString text = combo->currentText();
    // For "12(V)" the text before '(' gives channel 12; a text with no number gives 0.
    if (text == tr("无")) {
        setFigures(row, {});
        return;
    }
    // "%1(%2)": channel number, then its unit.
    const int channel = text.section(QLatin1Char('('), 0, 0).toInt();
    // An unknown channel yields a null pointer, and the row keeps whatever it showed.
    const QSharedPointer<CurveSeriesData> series = channelCurveSeries.value(channel);
    if (!series)
        return;
    // Before the first reading the series' statistics are placeholders (the
    // extreme doubles), which would print hundreds of digits.
    if (series->sampleCount() == 0) {
        setFigures(row, {});
        return;
    }
    // Order matches columns 2 to 6: reading, time, minimum, maximum, average.
    setFigures(row, {figure(series->lastValue()), series->lastTimeText(), figure(series->minValue()),
                     figure(series->maxValue()), figure(series->average())});
}

// Writes columns 2 to 6 of a row in place; missing texts empty their cells.
void DataNetwork::setFigures(int row, const QStringList& texts)
{
    // Column 2 takes texts[0] and column 6 takes texts[4], so an empty list blanks all five cells.
    for (int column = kFirstFigureColumn; column < kColumnCount; ++column) {
        if (QTableWidgetItem* item = m_table->item(row, column))
            item->setText(texts.value(column - kFirstFigureColumn));
    }
}
