/*
 * Builds a graph window's content: a vertical splitter with the plot and its offset strip on top
 * and a foldable channel table beneath. Each row's cell widgets are made lazily by ensureRows and
 * registered in m_widgetRows, so slots can map the widget that sent a signal back to its row.
 * Choosing a channel in a row runs updateCurves, which makes curves from channelCurveSeries, keeps
 * them by channel number in m_channelCurves and links each to its row's offset field through
 * m_curveSpinBoxes. Offsets travel both ways: a field edit sets the plot and the label, and a
 * label drag returns through setOffset into the field and the plot.
 */
#include "display/plot/barchartwidget.h"

#include "display/plot/ccurveplot.h"
#include "display/plot/curveoffsetcontroller.h"
#include "display/plot/curveseriesdata.h"
#include "display/widgets/colorselectbutton.h"
#include "display/widgets/customcombobox.h"
#include "instrument/sharedstate.h"

#include <qwt_plot_curve.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Column indices of the channel table; ColumnCount is the number of columns the table is created
// with.
enum Column { NumberColumn, ColorColumn, ChannelColumn, AxisColumn, UnitsColumn, OffsetColumn, ColumnCount };

// The offsets a row's field holds, and so the offsets a drag of a label may set.
constexpr double kMinOffset = -1000;
constexpr double kMaxOffset = 1000;

// Colour given to a new curve and its label; linkToRow replaces it straight away with the row's
// swatch colour.
const QColor kNewCurveColor(QStringLiteral("#b793e6"));
const char *const kHeaderStyle =
    "QHeaderView::section {    background-color: #5D5D5D;    border: 0px solid #ddd;    padding: 4px;    "
    "font-weight: bold;}";

// "%1(%2)": the channel number is the text before the first "(".
bool channelOfText(const QString &text, int *channel)
{
    bool ok = false;
    *channel = text.section(QLatin1Char('('), 0, 0).toInt(&ok);
    return ok;
}
}

BarChartWidget::BarChartWidget(QWidget *parent)
    : QWidget(parent)
{
    initUi();
}

BarChartWidget::~BarChartWidget()
{
    // Plot area and table go before the maps that point into them.
    delete m_splitter;
}

void BarChartWidget::initUi()
{
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 10, 1, 0);

    QWidget *plotArea = buildPlotArea();

    m_tableContainer = new QWidget;
    m_tableContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *tableLayout = new QVBoxLayout(m_tableContainer);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    // The arrow prefix of this text is swapped between down and up by hideTableWidget, which the
    // button's clicked signal calls.
    m_toggleButton = new QPushButton(tr("▼选择通道"), m_tableContainer);
    m_toggleButton->setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
    connect(m_toggleButton, &QPushButton::clicked, this, &BarChartWidget::hideTableWidget);
    tableLayout->addWidget(m_toggleButton);
    buildTable();
    tableLayout->addWidget(m_channelTable);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(plotArea);
    m_splitter->addWidget(m_tableContainer);
    m_splitter->setOpaqueResize(true);
    // Neither pane can be collapsed to nothing. Stretch 7:2 gives the plot about 78% of any extra
    // height.
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 7);
    m_splitter->setStretchFactor(1, 2);

    mainLayout->addWidget(m_splitter);
    mainLayout->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);
}

QWidget *BarChartWidget::buildPlotArea()
{
    auto *plotArea = new QWidget;
    auto *areaLayout = new QVBoxLayout(plotArea);

    auto *plotRow = new QHBoxLayout;
    m_plot = new CCurvePlot(plotArea);
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The controller sits left of the plot and is limited to the same range as every row's offset
    // field.
    m_offsetController = new CurveOffsetController(m_plot, plotArea);
    m_offsetController->setOffsetLimits(kMinOffset, kMaxOffset);
    // A label drag arrives in setOffset, which updates the linked field and the plot.
    connect(m_offsetController, &CurveOffsetController::offsetChanged, this, &BarChartWidget::setOffset);
    plotRow->addWidget(m_offsetController);
    plotRow->addWidget(m_plot);
    areaLayout->addLayout(plotRow);

    auto *controlRow = new QHBoxLayout;
    controlRow->addStretch();
    auto *liveButton = new QPushButton(tr("实时显示"), plotArea);
    liveButton->setStyleSheet(QStringLiteral("background:#171717;"));
    connect(liveButton, &QPushButton::clicked, this, &BarChartWidget::onCurrDisPlot);
    controlRow->addWidget(liveButton);
    auto *zoomCombo = new CustomComboBox(plotArea);
    // The combo's indices 0 to 2 become zoom modes 1 to 3 in onPlotZoomTypeChanged.
    zoomCombo->addItems({tr("水平"), tr("垂直"), tr("双向")});
    connect(zoomCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BarChartWidget::onPlotZoomTypeChanged);
    controlRow->addWidget(zoomCombo);
    areaLayout->addLayout(controlRow);
    return plotArea;
}

void BarChartWidget::buildTable()
{
    // Only the number column is filled here; every other cell's widget comes from ensureRows.
    m_channelTable = new QTableWidget(rowCount, ColumnCount, m_tableContainer);
    m_channelTable->setHorizontalHeaderLabels(
        {QString(), tr("颜色"), tr("通道"), tr("图表 Y轴"), tr("单位/Div"), tr("偏移量")});
    QHeaderView *header = m_channelTable->horizontalHeader();
    header->setStyleSheet(QString::fromUtf8(kHeaderStyle));
    m_channelTable->verticalHeader()->hide();
    m_channelTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_channelTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_channelTable->setColumnWidth(NumberColumn, 50);
    m_channelTable->setColumnWidth(ColorColumn, 80);
    m_channelTable->setColumnWidth(AxisColumn, 100);
    for (const int column : {ChannelColumn, UnitsColumn, OffsetColumn})
        header->setSectionResizeMode(column, QHeaderView::Stretch);

    for (int row = 0; row < rowCount; ++row) {
        auto *number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        number->setFlags(number->flags() & ~Qt::ItemIsEditable);
        m_channelTable->setItem(row, NumberColumn, number);
    }
}

// The rows' widgets are made once the window has its place (at its first polish), or
// when something asks for them first. Made before the window is put into its frame,
// every one of them would be styled again under the program's sheet when it moves
// there, and each combo box would build its list popup for it: most of the time a
// graph window took to open. They are made in the table's viewport for the same reason.
void BarChartWidget::ensureRows()
{
    // The flag is set before building because connectRow calls the accessors, which call
    // ensureRows again; with the flag already set those calls return at once instead of recursing.
    if (m_rowsBuilt)
        return;
    m_rowsBuilt = true;
    QWidget *cells = m_channelTable->viewport();
    for (int row = 0; row < rowCount; ++row) {
        auto *colorCell = new QWidget(cells);
        auto *colorLayout = new QHBoxLayout(colorCell);
        colorLayout->setContentsMargins(2, 2, 2, 2);
        colorLayout->addWidget(new ColorSelectButton(colorCell), 0, Qt::AlignCenter);
        m_channelTable->setCellWidget(row, ColorColumn, colorCell);

        auto *channel = new QComboBox(cells);
        // Until setChannelList fills the combo, index 0 is the only entry, and every slot treats
        // index 0 as no channel.
        channel->addItem(tr("无"));
        m_channelTable->setCellWidget(row, ChannelColumn, channel);

        auto *axis = new QLabel(QStringLiteral("---"), cells);
        axis->setAlignment(Qt::AlignCenter);
        m_channelTable->setCellWidget(row, AxisColumn, axis);

        auto *units = new QComboBox(cells);
        units->addItems({QStringLiteral("1/"), QStringLiteral("2/"), QStringLiteral("5/"), QStringLiteral("10/")});
        // Units and offset stay disabled until the row picks a channel in onChannelTypeChange.
        units->setEnabled(false);
        m_channelTable->setCellWidget(row, UnitsColumn, units);

        auto *offsetCell = new QWidget(cells);
        auto *offsetLayout = new QHBoxLayout(offsetCell);
        offsetLayout->setContentsMargins(0, 0, 0, 0);
        auto *field = new QDoubleSpinBox(offsetCell);
        field->setRange(kMinOffset, kMaxOffset);
        // Five decimals: setOffset rounds incoming offsets to this precision.
        field->setDecimals(5);
        field->setSuffix(QStringLiteral(" Vdc"));
        field->setValue(0);
        field->setEnabled(false);
        offsetLayout->addWidget(field);
        m_channelTable->setCellWidget(row, OffsetColumn, offsetCell);

        connectRow(row);
    }
}

// Builds the rows first, so callers always find the cell widgets in place.
QTableWidget *BarChartWidget::channelTable()
{
    ensureRows();
    return m_channelTable;
}

// Polish arrives before the widget is first shown, which triggers the lazy row build if nothing
// asked for the rows earlier.
bool BarChartWidget::event(QEvent *event)
{
    if (event->type() == QEvent::Polish)
        ensureRows();
    return QWidget::event(event);
}

void BarChartWidget::connectRow(int row)
{
    ColorSelectButton *color = colorButton(row);
    QComboBox *channel = channelCombo(row);
    QDoubleSpinBox *field = offsetField(row);
    // All three signal sources map back to the row, which the slots recover from sender() through
    // rowOf.
    m_widgetRows.insert(color, row);
    m_widgetRows.insert(channel, row);
    m_widgetRows.insert(field, row);
    connect(color, &ColorSelectButton::colorChanged, this, &BarChartWidget::onColorChanged);
    connect(channel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BarChartWidget::onChannelTypeChange);
    connect(field, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &BarChartWidget::onOffsetChanged);
}

QComboBox *BarChartWidget::channelCombo(int row)
{
    ensureRows();
    // Null when the cell is empty, holds another widget type or the row is out of range.
    return qobject_cast<QComboBox *>(m_channelTable->cellWidget(row, ChannelColumn));
}

QComboBox *BarChartWidget::unitsCombo(int row)
{
    ensureRows();
    return qobject_cast<QComboBox *>(m_channelTable->cellWidget(row, UnitsColumn));
}

QDoubleSpinBox *BarChartWidget::offsetField(int row)
{
    ensureRows();
    QWidget *cell = m_channelTable->cellWidget(row, OffsetColumn);
    // The offset and colour widgets sit inside wrapper cells, so they are looked up as children of
    // the cell.
    return cell ? cell->findChild<QDoubleSpinBox *>() : nullptr;
}

ColorSelectButton *BarChartWidget::colorButton(int row)
{
    ensureRows();
    QWidget *cell = m_channelTable->cellWidget(row, ColorColumn);
    return cell ? cell->findChild<ColorSelectButton *>() : nullptr;
}

int BarChartWidget::rowOf(QObject *widget) const
{
    // Gives -1 for a widget never registered or a row beyond the table's current row count.
    const int row = m_widgetRows.value(widget, -1);
    return row >= 0 && row < m_channelTable->rowCount() ? row : -1;
}

void BarChartWidget::setChannelList(const QStringList &channels)
{
    // An empty list leaves every row's entries as they were.
    if (channels.isEmpty())
        return;
    for (int row = 0; row < m_channelTable->rowCount(); ++row) {
        QComboBox *combo = channelCombo(row);
        // With signals blocked, clearing and refilling does not run onChannelTypeChange. Each row
        // silently ends on the new list's first entry, and the curves are not updated here.
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(channels);
    }
}

void BarChartWidget::clearCurves()
{
    // The controller's labels go first and the plot deletes its curves last. The two maps are
    // emptied in between, so no curve pointer outlives its curve.
    m_offsetController->clearCurves();
    m_channelCurves.clear();
    m_curveSpinBoxes.clear();
    m_plot->clearCurves();
}

void BarChartWidget::followTime(qint64 ms)
{
    m_plot->onNewDataTime(ms);
}

void BarChartWidget::onCurrDisPlot()
{
    m_plot->resumeRealTime();
}

void BarChartWidget::onPlotZoomTypeChanged(int index)
{
    // Index -1, given when the combo is empty, is ignored. Otherwise index 0 becomes mode 1.
    if (index >= 0)
        m_plot->setZoomMode(index + 1);
}

void BarChartWidget::hideTableWidget()
{
    // Folding pins the container to the button's height so the splitter cannot give it more.
    // Unfolding lifts the maximum to 2000 and the minimum to 0 and restores the 7:2 stretch.
    if (!m_channelTable->isHidden()) {
        m_channelTable->hide();
        m_toggleButton->setText(tr("▲选择通道"));
        const int folded = m_toggleButton->height();
        m_tableContainer->setMinimumHeight(folded);
        m_tableContainer->setMaximumHeight(folded);
        m_splitter->setStretchFactor(0, 9);
        m_splitter->setStretchFactor(1, 1);
    } else {
        m_channelTable->show();
        m_toggleButton->setText(tr("▼选择通道"));
        m_tableContainer->setMaximumHeight(2000);
        m_tableContainer->setMinimumHeight(0);
        m_splitter->setStretchFactor(0, 7);
        m_splitter->setStretchFactor(1, 2);
    }
}

// One field drives at most one curve: whatever the row showed before loses
// its link as soon as the row's channel changes.
void BarChartWidget::unlinkField(QDoubleSpinBox *field)
{
    // The map is searched by value, so the whole map is walked. erase returns the next iterator,
    // which keeps the loop valid while entries are removed.
    for (auto it = m_curveSpinBoxes.begin(); it != m_curveSpinBoxes.end();) {
        if (it.value() == field)
            it = m_curveSpinBoxes.erase(it);
        else
            ++it;
    }
}

// The row that selects a curve, new or shown again, owns it: its field drives
// the curve and its swatch colours it.
void BarChartWidget::linkToRow(QwtPlotCurve *curve, int row)
{
    QDoubleSpinBox *field = offsetField(row);
    unlinkField(field);
    m_curveSpinBoxes.insert(curve, field);
    // The row's swatch colour replaces the curve's previous pen, for example kNewCurveColor on a
    // fresh curve, and is also given to the label.
    const QColor color = colorButton(row)->color();
    curve->setPen(color, 1.0, Qt::SolidLine);
    m_offsetController->setCurveColor(curve, color);
}

void BarChartWidget::onChannelTypeChange(int index)
{
    auto *combo = qobject_cast<QComboBox *>(sender());
    // sender() is null when the slot is called directly rather than by a signal; then nothing
    // happens.
    if (index < 0 || !combo)
        return;
    const int row = rowOf(combo);
    if (row < 0)
        return;
    QDoubleSpinBox *field = offsetField(row);
    // The field is detached first, so even a change to no channel stops it from driving its former
    // curve.
    unlinkField(field);

    if (index > 0) {
        int channel = 0;
        // If the text holds no number, channel stays 0 and is looked up as channel 0.
        channelOfText(combo->currentText(), &channel);
        QwtPlotCurve *curve = m_channelCurves.value(channel);
        unitsCombo(row)->setEnabled(true);
        {
            // With signals blocked, showing the curve's current offset in the field does not write
            // it back through onOffsetChanged.
            const QSignalBlocker blocker(field);
            field->setEnabled(true);
            field->setValue(curve ? m_plot->curveOffset(curve) : 0.0);
            // The suffix comes from scanChannelUnits; a channel with no entry gets just a space.
            field->setSuffix(QLatin1Char(' ') + scanChannelUnits.value(channel));
        }
        // A visible curve means another row already draws this channel. Setting index 0 re-enters
        // this slot with index 0, which disables the field and runs updateCurves before this call
        // returns.
        if (curve && curve->isVisible()) {
            // Another row draws it already; this row goes back to none.
            combo->setCurrentIndex(0);
            return;
        }
    } else {
        const QSignalBlocker blocker(field);
        field->setEnabled(false);
        field->setValue(0);
    }
    updateCurves(row);
}

// Each curve goes with the row that selects it, whichever row changed.
void BarChartWidget::updateCurves(int /*row*/)
{
    // Each selected channel with the first row that selects it.
    QMap<int, int> selected;
    // Example: rows 0 and 3 both select channel 5. Only row 0 is recorded, so row 0 is the one
    // linked to the curve.
    for (int r = 0; r < m_channelTable->rowCount(); ++r) {
        QComboBox *combo = channelCombo(r);
        int channel = 0;
        if (combo->currentIndex() > 0 && channelOfText(combo->currentText(), &channel) && !selected.contains(channel))
            selected.insert(channel, r);
    }

    for (auto it = selected.cbegin(); it != selected.cend(); ++it) {
        const int channel = it.key();
        if (QwtPlotCurve *curve = m_channelCurves.value(channel)) {
            // A curve is linked again only when it was hidden. A visible curve stays with the row
            // it already had.
            if (!curve->isVisible()) {
                curve->show();
                m_offsetController->showCurveLabel(curve);
                linkToRow(curve, it.value());
            }
            continue;
        }
        const auto found = channelCurveSeries.constFind(channel);
        // With no series for the channel, no curve is made and the row draws nothing.
        if (found == channelCurveSeries.cend() || !found.value())
            continue;
        CurveSeriesData *series = found.value().data();
        const QString name = QString::number(channel);
        QwtPlotCurve *curve = m_plot->addCurve(series, kNewCurveColor, name);
        m_channelCurves.insert(channel, curve);
        m_offsetController->addCurve(name, curve, kNewCurveColor, series->average());
        linkToRow(curve, it.value());
        curve->show();
    }

    // In this pass curves are only hidden, never deleted. A row that picks the channel again shows
    // the same curve, with the offset the plot still holds for it.
    for (auto it = m_channelCurves.cbegin(); it != m_channelCurves.cend(); ++it) {
        if (!selected.contains(it.key())) {
            it.value()->hide();
            m_offsetController->hideCurveLabel(it.value());
        }
    }
    m_plot->replot();
}

// The curve of the channel a row shows; null for a row without a channel or
// a channel without a curve.
QwtPlotCurve *BarChartWidget::curveOfRow(int row)
{
    if (row < 0)
        return nullptr;
    QComboBox *combo = channelCombo(row);
    int channel = 0;
    if (combo->currentIndex() <= 0 || !channelOfText(combo->currentText(), &channel))
        return nullptr;
    return m_channelCurves.value(channel);
}

void BarChartWidget::onColorChanged(QColor newColor)
{
    // The sender's row decides the curve. A swatch in a row with no channel, or with no curve yet,
    // changes nothing.
    QwtPlotCurve *curve = curveOfRow(rowOf(sender()));
    if (!curve)
        return;
    curve->setPen(newColor, 1.0, Qt::SolidLine);
    m_plot->replot();
    m_offsetController->setCurveColor(curve, newColor);
}

void BarChartWidget::onOffsetChanged(double value)
{
    // The field's value goes to both the plot offset and the label position of the row's curve.
    QwtPlotCurve *curve = curveOfRow(rowOf(sender()));
    if (!curve)
        return;
    m_plot->setCurveOffset(curve, value);
    m_offsetController->setCurveOffset(curve, value);
}

void BarChartWidget::setOffset(QwtPlotCurve *curve, double offset)
{
    if (!curve)
        return;
    // The curve and the label take the offset as the field holds it (its decimals), so
    // that all three show one value and the field's next edit goes on from it.
    if (QDoubleSpinBox *field = m_curveSpinBoxes.value(curve)) {
        const QSignalBlocker blocker(field);
        // Example: a drag to 1.2345678 is held by the field as 1.23457, and that value then goes
        // to the label and the plot. Values beyond ±1000 are clamped in the same way.
        field->setValue(offset);
        if (field->value() != offset) {
            offset = field->value();
            m_offsetController->setCurveOffset(curve, offset);
        }
    }
    m_plot->setCurveOffset(curve, offset);
}
