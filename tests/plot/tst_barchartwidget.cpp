// The graph window: its channel table, curves picked per row, colours and
// offsets between rows, strip and plot, and the table's fold. Real Qwt, real
// series on a store in a temporary directory.
#include "display/plot/barchartwidget.h"
#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"
#include "display/plot/curveoffsetcontroller.h"
#include "display/plot/curveseriesdata.h"
#include "display/widgets/colorselectbutton.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

// Registers the curve pointer type with Qt's meta-type system at compile time; together with
// qRegisterMetaType in initTestCase it lets QSignalSpy record signal arguments of this type.
Q_DECLARE_METATYPE(QwtPlotCurve *)

namespace {
// Fixed start time for every series in this file: reading i of a series sits at T + i * 1000 ms.
const qint64 T = StoreTestTools::localMs(2024, 1, 5, 10, 0);
// Index 0 is the entry a row shows when no channel is picked, and channel n sits at index n - 100,
// which init relies on when it names series with kChannels.at(channel - 100).
const QStringList kChannels{"无", "101(VDC)", "102(Ω)", "103(°C)"};

// Column 2 holds the channel combo directly as the cell widget; qobject_cast gives null if that
// cell holds some other widget.
QComboBox *channelCombo(BarChartWidget &w, int row)
{
    return qobject_cast<QComboBox *>(w.channelTable()->cellWidget(row, 2));
}

// Column 4 holds the units-per-division combo directly as the cell widget.
QComboBox *unitsCombo(BarChartWidget &w, int row)
{
    return qobject_cast<QComboBox *>(w.channelTable()->cellWidget(row, 4));
}

// Column 5 holds a container widget, so the spin box is found among its children rather than taken
// as the cell widget itself.
QDoubleSpinBox *offsetField(BarChartWidget &w, int row)
{
    return w.channelTable()->cellWidget(row, 5)->findChild<QDoubleSpinBox *>();
}

// Column 1 is also a container; the colour button is searched for inside it.
ColorSelectButton *colorButton(BarChartWidget &w, int row)
{
    return w.channelTable()->cellWidget(row, 1)->findChild<ColorSelectButton *>();
}

// updateAxes runs first so the scale division reflects any autoscale or setAxisScale since the
// last replot; reading axisScaleDiv without it can return the previous bounds.
QPair<double, double> bounds(CCurvePlot *plot, int axis)
{
    plot->updateAxes();
    const QwtScaleDiv &div = plot->axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

// Drags a label by dy pixels with the left button, as a user would.
void dragLabel(CurveLabel *label, int dy)
{
    // Events go through sendEvent, so each one is handled synchronously before send returns, with
    // no event loop needed; the global point is converted to label coordinates for the local
    // positions.
    auto send = [label](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint global) {
        const QPointF local = label->mapFromGlobal(global);
        QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    // The drag starts at the label's centre in global coordinates, so it works wherever the strip
    // has placed the label.
    const QPoint from = label->mapToGlobal(label->rect().center());
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    // A move reports no button of its own but LeftButton held, as Qt does for a real drag; move
    // and release share the end point, so the whole drag is one step of dy pixels.
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(0, dy));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, from + QPoint(0, dy));
}
}

// Each test slot gets a fresh window and a fresh fixture through init and cleanup, so picks,
// offsets and colours never carry over between tests.
class TestBarChartWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tableAsBuilt();
    void rowsPickShowHideCurves();
    void reshownCurveBelongsToItsNewRow();
    void typedOffsetMovesLabelAndCurve();
    void longDragKeepsFieldLabelAndCurveTogether();
    void channelWithoutSeriesDrawsNothing();
    void listAndClear();
    void toggleFoldsTable();
    void verticalZoomScalesYOnly();

private:
    // Owned raw pointer: created in init, deleted and nulled in cleanup.
    BarChartWidget *m_window = nullptr;
    // Supplies the store the series are written to; replaced before each test.
    QScopedPointer<LiveSeriesFixture> m_live;
};

void TestBarChartWidget::initTestCase()
{
    // Runtime half of the registration declared above, done once before any spy is made.
    qRegisterMetaType<QwtPlotCurve *>();
    // Set once for the whole run, before any fixture opens a store.
    ConnectionPool::setClosePauseMs(1);
}

void TestBarChartWidget::init()
{
    // A new fixture per test, started at T.
    m_live.reset(new LiveSeriesFixture(T));
    QVERIFY(m_live->isValid());
    // The window reads units from this global map; this is why a row picking 101 shows the suffix
    // " VDC" while an unpicked row shows the default " Vdc".
    scanChannelUnits = {{101, QStringLiteral("VDC")}, {102, QStringLiteral("Ω")}, {103, QStringLiteral("°C")}};
    // Series for 101 and 102 only: 103 is listed but no run made its series.
    for (const int channel : {101, 102}) {
        // For 101 this names the series "101(VDC)", the same text the row's combo shows.
        auto series = QSharedPointer<CurveSeriesData>::create(kChannels.at(channel - 100), m_live->store());
        QVector<QPointF> points;
        for (int i = 0; i < 50; ++i)
            points << QPointF(double(T + i * 1000), channel == 101 ? 2.0 + (i % 3) : -1.0);
        series->appendPoints(points);
        // Global channel-to-series map the window looks up when a row picks a channel; channel 103
        // is left out on purpose.
        channelCurveSeries.insert(channel, series);
    }
    m_window = new BarChartWidget;
    // A fixed size gives the strip and canvas a known layout for the pixel checks in the drag and
    // offset tests.
    m_window->resize(700, 600);
    // Fills every row's channel combo with the four entries.
    m_window->setChannelList(kChannels);
    m_window->show();
    // Waits for a real show, so label positions and canvas heights read later come from the actual
    // layout.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestBarChartWidget::cleanup()
{
    // The window goes before the fixture, while the store its series write to still exists.
    delete m_window;
    m_window = nullptr;
    m_live.reset();
}

void TestBarChartWidget::tableAsBuilt()
{
    QTableWidget *table = m_window->channelTable();
    // Forty rows of six columns: number, colour, channel, axis, units, offset.
    QCOMPARE(table->rowCount(), 40);
    QCOMPARE(table->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"", "颜色", "通道", "图表 Y轴", "单位/Div", "偏移量"}));
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(table->columnWidth(0), 50);
    QCOMPARE(table->columnWidth(1), 80);
    QCOMPARE(table->columnWidth(3), 100);
    for (int c = 0; c < 6; ++c)
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch, c == 2 || c == 4 || c == 5);
    QVERIFY(table->horizontalHeader()->styleSheet().contains(QStringLiteral("background-color: #5D5D5D;")));

    // The first and the last row are checked as representatives of all forty.
    for (const int row : {0, 39}) {
        // Row numbers are 1-based: row 0 shows 1, row 39 shows 40.
        QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
        QCOMPARE(table->item(row, 0)->textAlignment(), int(Qt::AlignCenter));
        QVERIFY(!(table->item(row, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(colorButton(*m_window, row));
        QCOMPARE(channelCombo(*m_window, row)->currentText(), QStringLiteral("无"));
        auto *axis = qobject_cast<QLabel *>(table->cellWidget(row, 3));
        QVERIFY(axis && axis->text() == QStringLiteral("---"));
        QComboBox *units = unitsCombo(*m_window, row);
        QCOMPARE(units->count(), 4);
        QCOMPARE(units->itemText(3), QStringLiteral("10/"));
        // Units and offset stay disabled until a row picks a channel.
        QVERIFY(!units->isEnabled());
        QDoubleSpinBox *field = offsetField(*m_window, row);
        QCOMPARE(field->minimum(), -1000.0);
        QCOMPARE(field->maximum(), 1000.0);
        QCOMPARE(field->decimals(), 5);
        QCOMPARE(field->suffix(), QStringLiteral(" Vdc"));
        QVERIFY(!field->isEnabled());
    }
    // 40 successive colours of the rotation.
    const QList<QColor> &presets = ColorSelectButton::defaultCurveColors();
    // Assumes a rotation of 18 colours starting wherever row 0 lands: if row 0 has preset 5, row
    // 39 must have preset (5 + 39) % 18 = 8.
    const int first = presets.indexOf(colorButton(*m_window, 0)->color());
    QCOMPARE(colorButton(*m_window, 39)->color(), presets.at((first + 39) % 18));
}

// 101 in row 1; 101 in row 2 goes back to none; row 1 to none hides the curve;
// 101 picked again shows the same curve.
void TestBarChartWidget::rowsPickShowHideCurves()
{
    CurveOffsetController *strip = m_window->offsetController();
    // Index 1 is "101(VDC)", so this picks channel 101 and draws its curve.
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    QwtPlotCurve *curve = m_window->curveOfChannel(101);
    QVERIFY(curve && curve->isVisible());
    QCOMPARE(curve->title().text(), QStringLiteral("101"));
    QCOMPARE(curve->pen().color(), colorButton(*m_window, 0)->color());
    QCOMPARE(curve->pen().widthF(), 1.0);
    QCOMPARE(curve->pen().style(), Qt::SolidLine);
    // The strip holds one draggable label per curve, found by curve pointer.
    CurveLabel *label = strip->labelFor(curve);
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->name(), QStringLiteral("101"));
    QCOMPARE(label->color(), colorButton(*m_window, 0)->color());
    QVERIFY(unitsCombo(*m_window, 0)->isEnabled());
    QVERIFY(offsetField(*m_window, 0)->isEnabled());
    QCOMPARE(offsetField(*m_window, 0)->suffix(), QStringLiteral(" VDC"));
    // linkedField ties the curve to the offset field of the row that shows it.
    QCOMPARE(m_window->linkedField(curve), offsetField(*m_window, 0));

    // A channel already shown by another row is refused: the combo falls back to index 0 and no
    // second curve is made.
    channelCombo(*m_window, 1)->setCurrentIndex(1);
    QCOMPARE(channelCombo(*m_window, 1)->currentIndex(), 0);
    QVERIFY(!offsetField(*m_window, 1)->isEnabled());
    QCOMPARE(m_window->plot()->curves().size(), 1);
    QVERIFY(curve->isVisible());

    // Offset set before the row is cleared, to check later that the curve keeps it while hidden.
    m_window->setOffset(curve, 1.5);
    // Going back to none hides curve and label but keeps the curve; the field is reset and
    // disabled, the units combo is not, and the curve loses its linked field.
    channelCombo(*m_window, 0)->setCurrentIndex(0);
    QVERIFY(!curve->isVisible());
    QVERIFY(!label->isVisible());
    QVERIFY(!offsetField(*m_window, 0)->isEnabled());
    QCOMPARE(offsetField(*m_window, 0)->value(), 0.0);
    QVERIFY(unitsCombo(*m_window, 0)->isEnabled());
    QVERIFY(!m_window->linkedField(curve));

    // A second pick reuses the same curve object instead of adding one.
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    QCOMPARE(m_window->curveOfChannel(101), curve);
    QCOMPARE(m_window->plot()->curves().size(), 1);
    QVERIFY(curve->isVisible() && label->isVisible());
    // The field shows the offset the curve kept.
    QCOMPARE(offsetField(*m_window, 0)->value(), 1.5);
    QCOMPARE(m_window->linkedField(curve), offsetField(*m_window, 0));
}

// Row 1 goes from A straight to B, then row 2 picks A: A is row 2's now. A
// drag of A's label reaches row 2's field only, and B stays where it is.
void TestBarChartWidget::reshownCurveBelongsToItsNewRow()
{
    QComboBox *row1 = channelCombo(*m_window, 0);
    row1->setCurrentIndex(1);
    QwtPlotCurve *a = m_window->curveOfChannel(101);
    // Switching row 1 straight from 101 to 102 hides A without removing it, so both curves exist
    // and only B is linked to row 1.
    row1->setCurrentIndex(2);
    QwtPlotCurve *b = m_window->curveOfChannel(102);
    QVERIFY(a && b && !a->isVisible() && b->isVisible());
    QCOMPARE(m_window->linkedField(b), offsetField(*m_window, 0));
    QVERIFY(!m_window->linkedField(a));

    // Row 2 is recoloured before it picks A; the reshown curve and its label take the colour of
    // the row that now shows it.
    colorButton(*m_window, 1)->setColor(QColor(QStringLiteral("#e42525")));
    channelCombo(*m_window, 1)->setCurrentIndex(1);
    QVERIFY(a->isVisible());
    QCOMPARE(m_window->linkedField(a), offsetField(*m_window, 1));
    QCOMPARE(a->pen().color(), QColor(QStringLiteral("#e42525")));
    QCOMPARE(m_window->offsetController()->labelFor(a)->color(), QColor(QStringLiteral("#e42525")));

    CurveOffsetController *strip = m_window->offsetController();
    strip->setYRange(-10, 10);  // the two labels well apart
    const int bTop = strip->labelFor(b)->y();
    const double bOffset = m_window->plot()->curveOffset(b);
    // Spies on both fields prove below that the drag reaches row 2's field without emitting
    // valueChanged on either.
    QSignalSpy field1(offsetField(*m_window, 0), QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    QSignalSpy field2(offsetField(*m_window, 1), QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    QSignalSpy moved(strip, &CurveOffsetController::offsetChanged);
    // Dragging A's label 40 px up gives a positive offset on the range set above.
    dragLabel(strip->labelFor(a), -40);

    QCOMPARE(moved.count(), 1);
    // The second argument of offsetChanged carries the new offset.
    const double offset = moved.at(0).at(1).toDouble();
    QVERIFY(offset != 0.0);
    // Field, curve and label: the dragged offset as the field holds it.
    QVERIFY(qAbs(offsetField(*m_window, 1)->value() - offset) < 1e-5);
    // Curve and strip equal the field exactly: the offset as the field holds it is what reaches
    // both.
    QCOMPARE(m_window->plot()->curveOffset(a), offsetField(*m_window, 1)->value());
    QCOMPARE(strip->curveOffset(a), offsetField(*m_window, 1)->value());
    QCOMPARE(field2.count(), 0);   // shown without its handler running
    QCOMPARE(field1.count(), 0);
    QCOMPARE(offsetField(*m_window, 0)->value(), 0.0);
    // B's offset and label position are checked against values taken before the drag.
    QCOMPARE(m_window->plot()->curveOffset(b), bOffset);
    QCOMPARE(strip->labelFor(b)->y(), bTop);

    // Row 1's field drives B alone.
    offsetField(*m_window, 0)->setValue(3.0);
    // Setting row 1's field moves only B.
    QCOMPARE(m_window->plot()->curveOffset(b), 3.0);
    QCOMPARE(m_window->plot()->curveOffset(a), offsetField(*m_window, 1)->value());
}

void TestBarChartWidget::typedOffsetMovesLabelAndCurve()
{
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    QwtPlotCurve *curve = m_window->curveOfChannel(101);
    CurveLabel *label = m_window->offsetController()->labelFor(curve);
    CurveOffsetController *strip = m_window->offsetController();
    // A range of 20 units, so a typed offset of 5 is a known fraction of the canvas height.
    strip->setYRange(-10, 10);
    const int before = label->y();

    QDoubleSpinBox *field = offsetField(*m_window, 0);
    // Typing goes into the spin box's line edit: select all, type, then Enter commits the value.
    QLineEdit *edit = field->findChild<QLineEdit *>();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("5"));
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(field->value(), 5.0);
    QCOMPARE(m_window->plot()->curveOffset(curve), 5.0);
    QCOMPARE(label->offset(), 5.0);
    // 5 on a range of 20 over the canvas's height (shorter than the strip by the time
    // axis): a quarter of it higher.
    const double canvasHeight = m_window->plot()->canvasMap(QwtPlot::yLeft).pDist();
    QVERIFY(canvasHeight < strip->height() - 20);
    // Label y grows downward, so moving up makes before minus after positive; e.g. a 400 px canvas
    // gives 5 / 20 * 400 = 100 px, with 1 px allowed for rounding.
    QVERIFY2(qAbs((before - label->y()) - canvasHeight / 4) <= 1,
             qPrintable(QStringLiteral("%1 -> %2 of %3").arg(before).arg(label->y()).arg(canvasHeight)));

    // The recolour of a drawn row reaches pen and label.
    colorButton(*m_window, 0)->setColor(QColor(QStringLiteral("#43dc1d")));
    // Recolouring a row that shows a curve updates pen and label at once.
    QCOMPARE(curve->pen().color(), QColor(QStringLiteral("#43dc1d")));
    QCOMPARE(label->color(), QColor(QStringLiteral("#43dc1d")));
}

// On a wide y range a drag could go far beyond what the field holds: it stops at the
// field's limits, and field, label and curve show one offset all along.
void TestBarChartWidget::longDragKeepsFieldLabelAndCurveTogether()
{
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    QwtPlotCurve *curve = m_window->curveOfChannel(101);
    CurveOffsetController *strip = m_window->offsetController();
    CurveLabel *label = strip->labelFor(curve);
    QDoubleSpinBox *field = offsetField(*m_window, 0);
    // A range of 2e5 over a few hundred pixels, so one pixel of drag is worth hundreds of units.
    strip->setYRange(-1e5, 1e5);  // hundreds per pixel
    // Exact equality, not a tolerance: all three must hold the same double.
    const auto together = [&] {
        return field->value() == m_window->plot()->curveOffset(curve) && label->offset() == field->value();
    };

    // 150 px up asks for far more than the field's maximum of 1000, so the offset stops there.
    dragLabel(label, -150);
    QVERIFY2(together(), qPrintable(QStringLiteral("field %1, curve %2, label %3")
                                        .arg(field->value())
                                        .arg(m_window->plot()->curveOffset(curve))
                                        .arg(label->offset())));
    QCOMPARE(field->value(), field->maximum());
    // The next edit of the field goes on from there.
    field->stepBy(-1);
    QCOMPARE(m_window->plot()->curveOffset(curve), field->maximum() - 1);
    QVERIFY(together());
    // 300 px down from 999 passes the minimum of -1000 and stops there.
    dragLabel(label, 300);
    QVERIFY(together());
    QCOMPARE(field->value(), field->minimum());
    dragLabel(label, -1);  // a small drag inside the limits
    QVERIFY(together());
    // One pixel up from -1000 moves by hundreds at most, so the value lands strictly inside the
    // limits.
    QVERIFY(field->value() > field->minimum() && field->value() < field->minimum() + 1000);
}

void TestBarChartWidget::channelWithoutSeriesDrawsNothing()
{
    // Row 3 picks channel 103, which has no series.
    channelCombo(*m_window, 2)->setCurrentIndex(3);
    QVERIFY(!m_window->curveOfChannel(103));
    QVERIFY(m_window->plot()->curves().isEmpty());
    QCOMPARE(m_window->offsetController()->labelCount(), 0);
    // The suffix still follows the channel's unit even though nothing is drawn.
    QCOMPARE(offsetField(*m_window, 2)->suffix(), QStringLiteral(" °C"));
    colorButton(*m_window, 2)->setColor(Qt::white);
    // Recolouring and offsetting a row without a curve make no curve either.
    offsetField(*m_window, 2)->setValue(4);
    QVERIFY(m_window->plot()->curves().isEmpty());
    QVERIFY(!channelCurveSeries.contains(103));   // the lookup adds nothing
}

void TestBarChartWidget::listAndClear()
{
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    channelCombo(*m_window, 1)->setCurrentIndex(2);
    QCOMPARE(m_window->plot()->curves().size(), 2);
    // Spy on row 1's combo, used below to show that refilling the lists runs no row handler.
    QSignalSpy picked(channelCombo(*m_window, 0), QOverload<int>::of(&QComboBox::currentIndexChanged));

    // An empty list is ignored: every combo keeps its four entries and its current pick.
    m_window->setChannelList({});
    QCOMPARE(channelCombo(*m_window, 0)->count(), 4);
    QCOMPARE(channelCombo(*m_window, 0)->currentIndex(), 1);

    // clearCurves removes curves and labels only; the rows keep their pick and their enabled
    // field.
    m_window->clearCurves();
    QVERIFY(m_window->plot()->curves().isEmpty());
    QCOMPARE(m_window->offsetController()->labelCount(), 0);
    QVERIFY(!m_window->curveOfChannel(101));
    // The rows stay as they are until the new list comes.
    QCOMPARE(channelCombo(*m_window, 0)->currentIndex(), 1);
    QVERIFY(offsetField(*m_window, 0)->isEnabled());

    // A two-entry list refills all forty rows, including the last, and resets each to index 0
    // silently.
    m_window->setChannelList({"无", "101(VDC)"});
    for (const int row : {0, 1, 39}) {
        QCOMPARE(channelCombo(*m_window, row)->count(), 2);
        QCOMPARE(channelCombo(*m_window, row)->currentIndex(), 0);
    }
    QCOMPARE(picked.count(), 0);   // refilled without running the row handlers
    // The field stays enabled although the row now shows none, which only holds because the row
    // handlers did not run.
    QVERIFY(offsetField(*m_window, 0)->isEnabled());
    QVERIFY(m_window->plot()->curves().isEmpty());

    // A fresh pick after the clear makes a fresh curve.
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    // Exactly one curve, made fresh, since clearCurves dropped the old one.
    QCOMPARE(m_window->plot()->curves().size(), 1);
}

void TestBarChartWidget::toggleFoldsTable()
{
    QPushButton *toggle = m_window->toggleButton();
    QCOMPARE(toggle->text(), QStringLiteral("▼选择通道"));
    QCOMPARE(toggle->styleSheet(), QStringLiteral("text-align: left; padding-left: 8px;"));
    QSplitter *splitter = m_window->splitter();
    // Plot and table share the splitter vertically at 7 to 2.
    QCOMPARE(splitter->widget(0)->sizePolicy().verticalStretch(), 7);
    QCOMPARE(splitter->widget(1)->sizePolicy().verticalStretch(), 2);
    QVERIFY(!splitter->isCollapsible(0) && !splitter->isCollapsible(1));

    // Folding flips the arrow, hides the table, pins the container to the button's height and
    // shifts the stretch to 9 to 1.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("▲选择通道"));
    QVERIFY(!m_window->channelTable()->isVisible());
    QCOMPARE(m_window->tableContainer()->maximumHeight(), toggle->height());
    QCOMPARE(m_window->tableContainer()->minimumHeight(), toggle->height());
    QCOMPARE(splitter->widget(0)->sizePolicy().verticalStretch(), 9);
    QCOMPARE(splitter->widget(1)->sizePolicy().verticalStretch(), 1);
    // QTRY because the splitter applies the new height through a later layout pass.
    QTRY_COMPARE(m_window->tableContainer()->height(), toggle->height());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("▼选择通道"));
    QVERIFY(m_window->channelTable()->isVisible());
    // Unfolding lifts the pins to 0 and 2000 and restores the 7 to 2 stretch.
    QCOMPARE(m_window->tableContainer()->maximumHeight(), 2000);
    QCOMPARE(m_window->tableContainer()->minimumHeight(), 0);
    QCOMPARE(splitter->widget(0)->sizePolicy().verticalStretch(), 7);
}

void TestBarChartWidget::verticalZoomScalesYOnly()
{
    channelCombo(*m_window, 0)->setCurrentIndex(1);
    CCurvePlot *plot = m_window->plot();
    // A fixed y scale, so any change by the wheel is detectable.
    plot->setAxisScale(QwtPlot::yLeft, 0, 10);
    plot->replot();
    // The zoom-mode combo is found by its contents: three entries with a known text at index 1.
    QComboBox *zoom = nullptr;
    for (QComboBox *c : m_window->findChildren<QComboBox *>())
        if (c->count() == 3 && c->itemText(1) == QStringLiteral("垂直"))
            zoom = c;
    QVERIFY(zoom);
    QCOMPARE(zoom->itemText(0), QStringLiteral("水平"));
    QCOMPARE(zoom->itemText(2), QStringLiteral("双向"));
    // Index 1 is the mode the test name calls vertical.
    zoom->setCurrentIndex(1);

    const auto x = bounds(plot, QwtPlot::xBottom);
    const auto y = bounds(plot, QwtPlot::yLeft);
    QWidget *canvas = plot->canvas();
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    // One wheel notch of 120 at the canvas centre, delivered synchronously.
    QWheelEvent wheel(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    // x must come back unchanged exactly while y has moved.
    QCOMPARE(bounds(plot, QwtPlot::xBottom), x);
    QVERIFY(bounds(plot, QwtPlot::yLeft) != y);
}

// Creates the QApplication and runs each private slot in order, wrapped by init and cleanup.
QTEST_MAIN(TestBarChartWidget)
#include "tst_barchartwidget.moc"
