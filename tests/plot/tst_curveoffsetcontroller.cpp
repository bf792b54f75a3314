// The offset strip and its curve markers: value to height and back, drags,
// limits, broken values and ranges, following the plot's y range.
#include "display/plot/ccurveplot.h"
#include "display/plot/curvelabel.h"
#include "display/plot/curveoffsetcontroller.h"

#include <qwt_plot_curve.h>

#include <QHBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(QwtPlotCurve *)

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mouse events with explicit screen positions, as the label reads them.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint global)
{
    const QPointF local = w->mapFromGlobal(global);
    QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Drags a label by dy pixels in steps of at most 5, left button.
void dragLabel(CurveLabel *label, int dy)
{
    QPoint at = label->mapToGlobal(label->rect().center());
    sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    for (int moved = 0; moved != dy;) {
        const int step = qBound(-5, dy - moved, 5);
        moved += step;
        at.ry() += step;
        sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at);
    }
    sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}
}

class TestCurveOffsetController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QwtPlotCurve *>(); }
    void init();
    void cleanup();
    void placesAndDrags_data();
    void placesAndDrags();
    void limits_data();
    void limits();
    void labelSignalsAndButtons();
    void brokenValuesStayInside_data();
    void brokenValuesStayInside();
    void followsPlotAndSize();
    void labelsLevelWithTheirCurves_data();
    void labelsLevelWithTheirCurves();
    void nearbyLabelsStandApart_data();
    void nearbyLabelsStandApart();
    void draggedLabelPushesOthersAside();
    void dragStopsAtTheOffsetLimits();
    void curvesAddedHiddenColouredCleared();
    void labelLooks();

private:
    QWidget *m_window = nullptr;
    CurveOffsetController *m_strip = nullptr;
    QwtPlotCurve m_a;
    QwtPlotCurve m_b;
    QwtPlotCurve m_c;
};

void TestCurveOffsetController::init()
{
    m_window = new QWidget;
    m_window->resize(200, 260);
    m_strip = new CurveOffsetController(nullptr, m_window);
    m_strip->setGeometry(0, 30, 45, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_strip->height(), 200);
}

void TestCurveOffsetController::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestCurveOffsetController::placesAndDrags_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("top");      // label's top for base + offset on [0, 10] over 200 px
    QTest::addColumn<int>("dragBy");
    QTest::addColumn<int>("topAfter");
    QTest::addColumn<double>("offsetAfter");
    // Centre 200 - trunc(0.5 * 200) = 100; up 20: centre 80, (1 - 80/200) * 10 - 4 = 2.
    QTest::newRow("base 4, offset 1, up 20") << 4.0 << 1.0 << 90 << -20 << 70 << 2.0;
    QTest::newRow("base 0, offset 2.5, down 30") << 0.0 << 2.5 << 140 << 30 << 170 << 0.0;
    // 3.25 on [0, 10] is 65 px up: centre 135, top 125.
    QTest::newRow("base 3, offset 0.25, down 6") << 3.0 << 0.25 << 125 << 6 << 131 << 0.0;
    QTest::newRow("below the range") << -2.0 << 0.0 << 180 << 0 << 180 << 0.0;
}

void TestCurveOffsetController::placesAndDrags()
{
    QFETCH(double, base);
    QFETCH(double, offset);
    QFETCH(int, top);
    QFETCH(int, dragBy);
    QFETCH(int, topAfter);
    QFETCH(double, offsetAfter);
    m_strip->setYRange(0, 10);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, base);
    CurveLabel *label = m_strip->labelFor(&m_a);
    QVERIFY(label && label->isVisible());
    m_strip->setCurveOffset(&m_a, offset);
    QCOMPARE(label->pos(), QPoint(0, top));
    QCOMPARE(m_strip->curveOffset(&m_a), offset);
    if (dragBy == 0)
        return;

    QSignalSpy changed(m_strip, &CurveOffsetController::offsetChanged);
    dragLabel(label, dragBy);
    QCOMPARE(label->pos(), QPoint(0, topAfter));
    QVERIFY(!changed.isEmpty());
    const double emitted = changed.last().at(1).toDouble();
    QCOMPARE(changed.last().at(0).value<QwtPlotCurve *>(), &m_a);
    // The value at the label's centre, less the base.
    const double expected = (1.0 - (topAfter + 10) / 200.0) * 10 - base;
    QVERIFY2(qAbs(emitted - expected) < 1e-9, qPrintable(QString::number(emitted)));
    if (offsetAfter != 0.0)
        QVERIFY(qAbs(emitted - offsetAfter) < 1e-9);
    QCOMPARE(label->offset(), emitted);
}

void TestCurveOffsetController::limits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("dragBy");
    QTest::addColumn<int>("top");
    QTest::addColumn<double>("offset");   // after the drag, base 4
    QTest::newRow("above yMax, pushed up") << 25.0 << -50 << 0 << 5.5;           // centre 10: 9.5 - 4
    QTest::newRow("below yMin, pushed down") << -3.0 << 50 << 180 << -3.5;       // centre 190: 0.5 - 4
    QTest::newRow("dragged past the top") << 4.0 << -400 << 0 << 5.5;
    QTest::newRow("dragged past the bottom") << 4.0 << 400 << 180 << -3.5;
}

// A label never leaves the strip; its offset is the one of the limit position.
void TestCurveOffsetController::limits()
{
    QFETCH(double, value);
    QFETCH(int, dragBy);
    QFETCH(int, top);
    QFETCH(double, offset);
    m_strip->setYRange(0, 10);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, 4.0);
    CurveLabel *label = m_strip->labelFor(&m_a);
    m_strip->setCurveOffset(&m_a, value - 4.0);
    QCOMPARE(label->y(), value > 10 ? 0 : value < 0 ? 180 : 110);

    QSignalSpy changed(m_strip, &CurveOffsetController::offsetChanged);
    dragLabel(label, dragBy);
    QCOMPARE(label->y(), top);
    QVERIFY(qAbs(changed.last().at(1).toDouble() - offset) < 1e-9);
}

void TestCurveOffsetController::labelSignalsAndButtons()
{
    m_strip->setYRange(0, 10);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, 5.0);
    CurveLabel *label = m_strip->labelFor(&m_a);
    QStringList order;
    connect(label, &CurveLabel::labelPressed, this, [&](CurveLabel *l) {
        QCOMPARE(l, label);
        order << QStringLiteral("pressed");
    });
    connect(label, &CurveLabel::dragStarted, this, [&] { order << QStringLiteral("started"); });
    connect(label, &CurveLabel::dragEnded, this, [&] { order << QStringLiteral("ended"); });
    QSignalSpy dragged(label, &CurveLabel::dragged);
    QSignalSpy changed(m_strip, &CurveOffsetController::offsetChanged);
    const QPoint at = label->mapToGlobal(label->rect().center());

    // A move without a drag, and a right-button drag, do nothing.
    sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at + QPoint(0, 5));
    sendMouse(label, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, at + QPoint(0, -10));
    sendMouse(label, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at + QPoint(0, -10));
    QVERIFY(order.isEmpty());
    QCOMPARE(dragged.count(), 0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!label->isDragging());
    QCOMPARE(label->y(), 90);

    // Left: pressed, then started; each move reports its own step in whole pixels.
    sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    QVERIFY(label->isDragging());
    sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at + QPoint(3, -4));
    sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at + QPoint(0, -10));
    sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at + QPoint(0, -10));
    QCOMPARE(order, QStringList({"pressed", "started", "ended"}));
    QCOMPARE(dragged.count(), 2);
    QCOMPARE(dragged.at(0).at(0).toInt(), -4);
    QCOMPARE(dragged.at(1).at(0).toInt(), -6);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(label->y(), 80);

    // After the release, moves drag nothing.
    sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at + QPoint(0, 20));
    QCOMPARE(dragged.count(), 2);
}

void TestCurveOffsetController::brokenValuesStayInside_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<int>("top");   // -1: only inside
    QTest::newRow("base NaN counts as 0") << kNaN << 0.0 << 10.0 << 180;
    QTest::newRow("base infinite counts as 0") << kInf << -10.0 << 10.0 << 90;
    QTest::newRow("base an overload") << 9.9e37 << 0.0 << 10.0 << 0;
    QTest::newRow("negative overload") << -9.9e37 << 0.0 << 10.0 << 180;
    QTest::newRow("range [5, 5]") << 5.0 << 5.0 << 5.0 << 180;
    QTest::newRow("range up to infinity") << 5.0 << 0.0 << kInf << 180;
    QTest::newRow("range NaN") << 5.0 << kNaN << kNaN << 180;
    QTest::newRow("huge range") << 1e300 << -1.7e308 << 1.7e308 << -1;
}

// Overloads and NaN reach the strip through the series' average, a flat or
// broken y range through the plot: nothing may overflow, the label stays
// inside, and a drag hands on a finite offset.
void TestCurveOffsetController::brokenValuesStayInside()
{
    QFETCH(double, base);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(int, top);
    m_strip->setYRange(yMin, yMax);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, base);
    m_strip->setYRange(yMin, yMax);
    CurveLabel *label = m_strip->labelFor(&m_a);
    QVERIFY(label->y() >= 0 && label->y() <= 180);
    if (top >= 0)
        QCOMPARE(label->y(), top);

    QSignalSpy changed(m_strip, &CurveOffsetController::offsetChanged);
    dragLabel(label, -30);
    dragLabel(label, 12);
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant> &args : changed)
        QVERIFY2(std::isfinite(args.at(1).toDouble()), qPrintable(QString::number(args.at(1).toDouble())));
    QVERIFY(label->y() >= 0 && label->y() <= 180);
    QVERIFY(std::isfinite(label->offset()));
    m_strip->setCurveOffset(&m_a, label->offset());
    QVERIFY(label->y() >= 0 && label->y() <= 180);
}

void TestCurveOffsetController::followsPlotAndSize()
{
    CCurvePlot plot(m_window);
    plot.setAxisScale(QwtPlot::yLeft, -20, 20);
    plot.updateAxes();
    CurveOffsetController strip(&plot, m_window);
    QCOMPARE(strip.minimumSizeHint(), QSize(40, 80));
    QCOMPARE(strip.minimumWidth(), 45);
    QCOMPARE(strip.maximumWidth(), 45);
    QCOMPARE(strip.yMin(), -20.0);
    QCOMPARE(strip.yMax(), 20.0);

    strip.setGeometry(0, 0, 45, 400);
    strip.show();
    strip.addCurve(QStringLiteral("101"), &m_a, Qt::red, 0.0);
    strip.setYRange(-20, 20);
    CurveLabel *label = strip.labelFor(&m_a);
    QCOMPARE(label->y(), 190);   // centre 200

    emit plot.yAxisRangeChanged(0, 40);
    QCOMPARE(strip.yMin(), 0.0);
    QCOMPARE(label->y(), 380);   // centre 400, limited to 400 - 20

    strip.resize(45, 100);
    emit plot.yAxisRangeChanged(-10, 10);
    QCOMPARE(label->y(), 40);    // centre 50
    strip.resize(45, 300);
    QCOMPARE(label->y(), 140);   // re-placed at the resize: centre 150
    // The container of the labels covers the whole strip.
    QCOMPARE(label->parentWidget()->geometry(), strip.rect());
}

void TestCurveOffsetController::curvesAddedHiddenColouredCleared()
{
    m_strip->setYRange(0, 10);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, 5.0);
    CurveLabel *label = m_strip->labelFor(&m_a);
    m_strip->addCurve(QStringLiteral("again"), &m_a, Qt::blue, 1.0);
    m_strip->addCurve(QStringLiteral("null"), nullptr, Qt::blue, 1.0);
    QCOMPARE(m_strip->labelCount(), 1);
    QCOMPARE(m_strip->labelFor(&m_a), label);
    QCOMPARE(label->name(), QStringLiteral("101"));
    QCOMPARE(label->color(), QColor(Qt::red));
    QCOMPARE(label->y(), 90);

    // Curves without a label are ignored.
    m_strip->setCurveColor(&m_b, Qt::green);
    m_strip->hideCurveLabel(&m_b);
    m_strip->setCurveOffset(&m_b, 3);
    QCOMPARE(m_strip->curveOffset(&m_b), 0.0);

    m_strip->setCurveColor(&m_a, Qt::yellow);
    QCOMPARE(label->color(), QColor(Qt::yellow));
    m_strip->hideCurveLabel(&m_a);
    QVERIFY(!label->isVisible());
    m_strip->showCurveLabel(&m_a);
    QVERIFY(label->isVisible());

    m_strip->addCurve(QStringLiteral("102"), &m_b, Qt::blue, 2.0);
    QPointer<CurveLabel> first = label;
    QPointer<CurveLabel> second = m_strip->labelFor(&m_b);
    m_strip->clearCurves();
    QCOMPARE(m_strip->labelCount(), 0);
    QVERIFY(!m_strip->labelFor(&m_a));
    QTRY_VERIFY(!first && !second);
}

void TestCurveOffsetController::labelsLevelWithTheirCurves_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("dragBy");
    QTest::newRow("high, dragged down") << 7.0 << 1.5 << 37;
    QTest::newRow("middle, dragged up") << 4.0 << 1.0 << -53;
    QTest::newRow("low, dragged up") << 0.5 << 0.25 << -121;
}

// Laid out as in a graph window: the strip beside the plot, whose canvas is shorter
// than the strip by the time axis. A label's centre is on the row its curve is drawn
// on, and a drag sets the offset that draws the curve on the label's new row.
void TestCurveOffsetController::labelsLevelWithTheirCurves()
{
    QFETCH(double, base);
    QFETCH(double, offset);
    QFETCH(int, dragBy);
    QWidget window;
    window.resize(600, 420);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto *plot = new CCurvePlot;
    auto *strip = new CurveOffsetController(plot);
    row->addWidget(strip);
    row->addWidget(plot);
    const QColor color(200, 0, 0);
    auto *curve = new QwtPlotCurve;  // the plot deletes it
    curve->setPen(color, 1.0);
    curve->attach(plot);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plot->setAxisScale(QwtPlot::xBottom, 0, 1000);
    plot->setAxisScale(QwtPlot::yLeft, 0, 10);
    plot->replot();
    strip->setYRange(0, 10);
    QVERIFY(plot->canvas()->height() < strip->height() - 20);

    // The row the curve is drawn on, at the canvas's middle column.
    const auto drawnRow = [&](double value) {
        curve->setSamples(QVector<QPointF>{QPointF(0, value), QPointF(1000, value)});
        plot->replot();
        const QImage canvas = plot->canvas()->grab().toImage();
        for (int y = 0; y < canvas.height(); ++y) {
            if (QColor(canvas.pixel(canvas.width() / 2, y)) == color)
                return y;
        }
        return -1;
    };
    const auto labelRow = [&](CurveLabel *label) {
        return plot->canvas()->mapFromGlobal(label->mapToGlobal(QPoint(0, CurveLabel::fixedHeight / 2))).y();
    };
    strip->addCurve(QStringLiteral("101"), curve, color, base);
    strip->setCurveOffset(curve, offset);
    CurveLabel *label = strip->labelFor(curve);
    int drawn = drawnRow(base + offset);
    QVERIFY(drawn >= 0);
    QCOMPARE(labelRow(label), drawn);

    QSignalSpy changed(strip, &CurveOffsetController::offsetChanged);
    dragLabel(label, dragBy);
    QVERIFY(!changed.isEmpty());
    const double dragged = changed.last().at(1).toDouble();
    QCOMPARE(strip->curveOffset(curve), dragged);
    drawn = drawnRow(base + dragged);
    QCOMPARE(labelRow(label), drawn);
    // The curve moved as far as the label.
    QVERIFY(qAbs(plot->canvasMap(QwtPlot::yLeft).transform(base + offset) + dragBy
                 - plot->canvasMap(QwtPlot::yLeft).transform(base + dragged)) < 1.0);
}

void TestCurveOffsetController::nearbyLabelsStandApart_data()
{
    QTest::addColumn<QVector<double>>("values");  // offsets of curves a, b, c on a base of 0
    QTest::addColumn<QVector<int>>("tops");       // where their labels go, 20 px per unit
    QTest::newRow("far apart: at their levels") << QVector<double>{2, 8} << QVector<int>{150, 30};
    QTest::newRow("5 px apart: each half of the rest") << QVector<double>{5, 5.25} << QVector<int>{98, 78};
    QTest::newRow("three at one level: the first on top") << QVector<double>{5, 5, 5} << QVector<int>{70, 90, 110};
    QTest::newRow("a chain 15 px apart") << QVector<double>{5, 5.75, 6.5} << QVector<int>{95, 75, 55};
    QTest::newRow("two at the top: both inside") << QVector<double>{10, 9.9} << QVector<int>{0, 20};
}

// Labels that would cover one another are stacked apart, each moved as little as the
// others allow; the curves' offsets stay as they are.
void TestCurveOffsetController::nearbyLabelsStandApart()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, tops);
    m_strip->setYRange(0, 10);
    QwtPlotCurve *curves[] = {&m_a, &m_b, &m_c};
    for (int i = 0; i < values.size(); ++i) {
        m_strip->addCurve(QString::number(101 + i), curves[i], Qt::red, 0.0);
        m_strip->setCurveOffset(curves[i], values[i]);
    }
    for (int i = 0; i < values.size(); ++i) {
        QCOMPARE(m_strip->labelFor(curves[i])->y(), tops[i]);
        QCOMPARE(m_strip->curveOffset(curves[i]), values[i]);
    }
    // Hidden, a label leaves the others to their own levels.
    if (values.size() == 2) {
        m_strip->hideCurveLabel(&m_b);
        QCOMPARE(m_strip->labelFor(&m_a)->y(), qBound(0, m_strip->levelOf(values[0]) - CurveLabel::fixedHeight / 2, 180));
    }
}

// The dragged label stays under the pointer; the label it comes over stands aside
// and keeps its offset.
void TestCurveOffsetController::draggedLabelPushesOthersAside()
{
    m_strip->setYRange(0, 10);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, 5.0);   // centre 100
    m_strip->addCurve(QStringLiteral("102"), &m_b, Qt::blue, 3.0);  // centre 140
    CurveLabel *a = m_strip->labelFor(&m_a);
    CurveLabel *b = m_strip->labelFor(&m_b);
    QCOMPARE(a->y(), 90);
    QCOMPARE(b->y(), 130);

    QPoint at = a->mapToGlobal(a->rect().center());
    sendMouse(a, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    for (int i = 0; i < 8; ++i) {
        at.ry() += 5;
        sendMouse(a, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at);
    }
    QCOMPARE(a->y(), 130);  // 40 px down, onto b's level
    QCOMPARE(b->y(), 150);
    QVERIFY(qAbs(m_strip->curveOffset(&m_a) - (3.0 - 5.0)) < 1e-9);
    QCOMPARE(m_strip->curveOffset(&m_b), 0.0);
    sendMouse(a, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    // Let go, both share the way: the first added on top.
    QCOMPARE(a->y(), 120);
    QCOMPARE(b->y(), 140);
}

// A drag sets no offset beyond the limits, and the label stops where the limit is.
void TestCurveOffsetController::dragStopsAtTheOffsetLimits()
{
    m_strip->setYRange(0, 10);
    m_strip->setOffsetLimits(-1, 1);
    m_strip->addCurve(QStringLiteral("101"), &m_a, Qt::red, 4.0);  // centre 120
    CurveLabel *label = m_strip->labelFor(&m_a);
    QSignalSpy changed(m_strip, &CurveOffsetController::offsetChanged);
    dragLabel(label, -100);
    QCOMPARE(changed.last().at(1).toDouble(), 1.0);
    QCOMPARE(m_strip->curveOffset(&m_a), 1.0);
    QCOMPARE(label->y(), 90);  // the level of 5
    dragLabel(label, 20);      // back down at once
    QVERIFY(qAbs(changed.last().at(1).toDouble()) < 1e-9);
    QCOMPARE(label->y(), 110);
    dragLabel(label, 300);
    QCOMPARE(changed.last().at(1).toDouble(), -1.0);
    QCOMPARE(label->y(), 130);
}

// The curve's name and ">" in its colour, centred in the 40 x 20 label.
void TestCurveOffsetController::labelLooks()
{
    QWidget back;
    back.setStyleSheet(QStringLiteral("background: black;"));
    back.resize(100, 50);
    auto *label = new CurveLabel(QStringLiteral("1"), &m_a, &back);
    label->move(30, 15);
    label->setColor(QColor(0, 255, 0));
    back.show();
    QVERIFY(QTest::qWaitForWindowExposed(&back));
    QCOMPARE(label->size(), QSize(40, 20));
    QVERIFY(label->hasMouseTracking());

    const QImage shot = label->grab().toImage();
    QRect inked;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 128 && c.red() < 80 && c.blue() < 80)
                inked |= QRect(x, y, 1, 1);
        }
    QVERIFY(!inked.isEmpty());
    QVERIFY2(qAbs(inked.center().x() - 20) <= 2 && qAbs(inked.center().y() - 10) <= 2,
             qPrintable(QStringLiteral("ink %1,%2 %3x%4").arg(inked.x()).arg(inked.y()).arg(inked.width()).arg(inked.height())));
}

QTEST_MAIN(TestCurveOffsetController)
#include "tst_curveoffsetcontroller.moc"
