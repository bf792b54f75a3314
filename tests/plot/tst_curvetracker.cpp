// The cross-hair tracker of the live plot: which curve, which sample, and its text.
#include "display/plot/ccurveplot.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/curvetracker.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "support/liveseriesfixture.h"
#include "support/storetesttools.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QtTest>

namespace {
// T is a fixed local time in ms; the expected texts print it as 10:20:30, and a sample at T + 2000
// as 10:20:32.
const qint64 T = StoreTestTools::localMs(2024, 1, 5, 10, 20, 30);

// Asks for the label through the QwtPicker base, the same call Qwt makes while tracking, and keeps
// only the plain string, so an empty result means nothing was close enough.
QString textAt(CCurvePlot &plot, const QPoint &pixel)
{
    return static_cast<QwtPicker *>(plot.tracker())->trackerText(pixel).text();
}

// Converts plot coordinates to canvas pixels with the current scale maps, truncating to int; it is
// only meaningful after show() has set the axes and replotted, because the maps follow the
// laid-out canvas.
QPoint pixelOf(CCurvePlot &plot, double x, double y)
{
    const QwtScaleMap xm = plot.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap ym = plot.canvasMap(QwtPlot::yLeft);
    return QPoint(int(xm.transform(x)), int(ym.transform(y)));
}
} // namespace

class TestCurveTracker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectionPool::setClosePauseMs(1); }
    // Each test starts with a fresh fixture and a unit table that holds exactly 101 and 102. The
    // plot is shown and exposed so the canvas has its real size before any pixel is computed.
    void init()
    {
        m_live.reset(new LiveSeriesFixture(T));
        QVERIFY(m_live->isValid());
        scanChannelUnits.clear();
        scanChannelUnits.insert(101, QStringLiteral("Vdc"));
        scanChannelUnits.insert(102, QStringLiteral("Ω"));
        m_plot.reset(new CCurvePlot);
        m_plot->resize(800, 400);
        m_plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_plot.data()));
    }
    void cleanup()
    {
        // The plot goes first because its curves were given raw pointers into the held series.
        // Those series go before the fixture whose store they were created with.
        m_plot.reset();
        m_keep.clear();
        m_live.reset();
    }

    // Drawn 5 higher, the reading is still shown as read, with the sample's own time.
    void textOfSampleUnderOffset()
    {
        // Both samples are drawn at 6.5 and 7.5 after the offset of 5, but the text must still
        // show 1.50000 and 2.50000 with each sample's own timestamp.
        auto s = series(QStringLiteral("101"), {{double(T), 1.5}, {double(T + 2000), 2.5}});
        QwtPlotCurve *curve = m_plot->addCurve(s.data(), QColor(0, 200, 0), QStringLiteral("101"));
        m_plot->setCurveOffset(curve, 5);
        show(T - 30000, T + 30000, 0, 10);
        QCOMPARE(textAt(*m_plot, pixelOf(*m_plot, T, 6.5)), QStringLiteral("\n101\n 2024:01:05 10:20:30 \n1.50000 Vdc\n"));
        QCOMPARE(textAt(*m_plot, pixelOf(*m_plot, T + 2000, 7.5)),
                 QStringLiteral("\n101\n 2024:01:05 10:20:32 \n2.50000 Vdc\n"));

        // The label style is checked on the first sample: the curve's colour as text colour, then
        // the fixed font size, background, border and radius.
        const QwtText look = static_cast<QwtPicker *>(m_plot->tracker())->trackerText(pixelOf(*m_plot, T, 6.5));
        QCOMPARE(look.color(), QColor(0, 200, 0));
        QCOMPARE(look.font().pointSize(), 10);
        QCOMPARE(look.backgroundBrush(), QBrush(Qt::black));
        QCOMPARE(look.borderPen(), QPen(QBrush(Qt::gray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        QCOMPARE(look.borderRadius(), 3.0);
        // Looking up a unit must not leave behind an entry under key 0.
        QVERIFY(!scanChannelUnits.contains(0));
    }

    // Shifts are in pixels from the sample. The label appears only below 10 px, so exactly 10
    // hides it: (6, 8) gives a hypotenuse of 10 and is hidden, while (6, 7) gives about 9.22 and
    // is shown.
    void distanceLimit_data()
    {
        QTest::addColumn<QPoint>("shift");
        QTest::addColumn<bool>("shown");
        QTest::newRow("on the sample") << QPoint(0, 0) << true;
        QTest::newRow("9 px right") << QPoint(9, 0) << true;
        QTest::newRow("10 px right") << QPoint(10, 0) << false;
        QTest::newRow("9 px up") << QPoint(0, -9) << true;
        QTest::newRow("6 px and 8 px: 10") << QPoint(6, 8) << false;
        QTest::newRow("6 px and 7 px: 9.2") << QPoint(6, 7) << true;
    }
    void distanceLimit()
    {
        QFETCH(QPoint, shift);
        QFETCH(bool, shown);
        auto s = series(QStringLiteral("101"), {{double(T), 5}});
        m_plot->addCurve(s.data(), Qt::red, QStringLiteral("101"));
        show(T - 30000, T + 30000, 0, 10);
        const QPoint at = pixelOf(*m_plot, T, 5) + shift;
        double distance = 0;
        // The pixel is turned back into plot coordinates, because nearestCurve takes a plot
        // position.
        const QPointF pos(m_plot->canvasMap(QwtPlot::xBottom).invTransform(at.x()),
                          m_plot->canvasMap(QwtPlot::yLeft).invTransform(at.y()));
        const QwtPlotItem *nearest = m_plot->tracker()->nearestCurve(pos, &distance);
        QVERIFY(nearest);
        // The reported distance is in pixels, not in ms or volts, so it equals the length of the
        // shift.
        QCOMPARE(distance, std::hypot(shift.x(), shift.y()));
        QCOMPARE(textAt(*m_plot, at).isEmpty(), !shown);
    }

    // Hidden curves and curves of another plot are never tracked, even on the cursor.
    void onlyVisibleCurvesOfThisPlot()
    {
        // The two readings are only 0.2 apart on a 0..10 axis, so both curves lie within the 10 px
        // limit at the cursor.
        auto near = series(QStringLiteral("101"), {{double(T), 5}});
        auto far = series(QStringLiteral("102"), {{double(T), 5.2}});
        CCurvePlot other;
        other.resize(800, 400);
        // The foreign curve shares the series of the hidden one; if it were tracked, its title 103
        // would appear.
        QwtPlotCurve *foreign = other.addCurve(near.data(), Qt::blue, QStringLiteral("103"));
        QwtPlotCurve *hidden = m_plot->addCurve(near.data(), Qt::red, QStringLiteral("101"));
        m_plot->addCurve(far.data(), Qt::green, QStringLiteral("102"));
        show(T - 30000, T + 30000, 0, 10);
        const QPoint on = pixelOf(*m_plot, T, 5);
        // While visible, 101 sits exactly under the cursor and wins over 102.
        QVERIFY(textAt(*m_plot, on).startsWith(QStringLiteral("\n101\n")));
        hidden->hide();
        QList<QwtPlotCurve *> list = m_plot->curves();
        list.prepend(foreign);
        // Even with the foreign curve placed first in an explicit list, only the visible curve of
        // this plot may be chosen.
        m_plot->tracker()->setCurves(list);
        QVERIFY2(textAt(*m_plot, on).startsWith(QStringLiteral("\n102\n")), qPrintable(textAt(*m_plot, on)));
        // The unit comes from the table entry for 102.
        QVERIFY(textAt(*m_plot, on).endsWith(QStringLiteral("5.20000 Ω\n")));

        m_plot->clearCurves();
        // Once the plot has no curves, the label is empty, even though an explicit list was set
        // before.
        QCOMPARE(textAt(*m_plot, on), QString());
    }

    // Large readings: the sample under the cursor, not one chosen by mixing ms and ohms.
    void largeReadingShowsItsOwnSample()
    {
        // The x values are about 1.7e12 ms and the y values about 1e8. Distances must be measured
        // in pixels, or the choice of sample would mix the two units.
        auto s = series(QStringLiteral("102"), {{double(T), 1.0e8}, {double(T + 1000), 1.2e8}, {double(T + 2000), 1.1e8}});
        m_plot->addCurve(s.data(), Qt::red, QStringLiteral("102"));
        show(T - 5000, T + 5000, 0.9e8, 1.3e8);
        QCOMPARE(textAt(*m_plot, pixelOf(*m_plot, T + 1000, 1.2e8)),
                 QStringLiteral("\n102\n 2024:01:05 10:20:31 \n120000000.00000 Ω\n"));
        // A 2 px by 3 px miss still picks the T + 2000 sample, because its neighbours lie one
        // second away, which is far more than 10 px on a 10 s axis.
        QCOMPARE(textAt(*m_plot, pixelOf(*m_plot, T + 2000, 1.1e8) + QPoint(2, 3)),
                 QStringLiteral("\n102\n 2024:01:05 10:20:32 \n110000000.00000 Ω\n"));
    }

    void titleNotANumberHasNoUnit()
    {
        auto s = series(QStringLiteral("x"), {{double(T), 5}});
        m_plot->addCurve(s.data(), Qt::red, QStringLiteral("abc"));
        show(T - 30000, T + 30000, 0, 10);
        // The title "abc" is not a number, so the unit is empty and only the separating space
        // remains after the value.
        QCOMPARE(textAt(*m_plot, pixelOf(*m_plot, T, 5)), QStringLiteral("\nabc\n 2024:01:05 10:20:30 \n5.00000 \n"));
        // QString::toInt gives 0 for "abc", so this check catches a unit lookup that inserts key
        // 0.
        QVERIFY(!scanChannelUnits.contains(0));
    }

private:
    QSharedPointer<CurveSeriesData> series(const QString &name, const QVector<QPointF> &points)
    {
        // Each series is kept in m_keep so it outlives the raw pointer handed to addCurve.
        auto s = QSharedPointer<CurveSeriesData>::create(name, m_live->store());
        for (const QPointF &p : points)
            s->appendPoint(p.x(), p.y());
        m_keep.append(s);
        return s;
    }
    void show(qint64 x0, qint64 x1, double y0, double y1)
    {
        // Axes are fixed first, then the visible data is updated for that range, then the plot is
        // redrawn. Only after this do pixelOf and the tracker see the final maps.
        m_plot->setAxisScale(QwtPlot::xBottom, double(x0), double(x1));
        m_plot->setAxisScale(QwtPlot::yLeft, y0, y1);
        m_plot->updateVisibleData();
        m_plot->replot();
    }

    QScopedPointer<LiveSeriesFixture> m_live;
    QScopedPointer<CCurvePlot> m_plot;
    QVector<QSharedPointer<CurveSeriesData>> m_keep;
};

QTEST_MAIN(TestCurveTracker)
#include "tst_curvetracker.moc"
