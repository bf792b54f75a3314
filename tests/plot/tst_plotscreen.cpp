// The live plot on a real X server: three curves, one drawn 5 higher, and the tracker's
// box once the pointer rests on a reading. The screenshot is kept for a human to see.
#include "support/xvfbdisplay.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {
// The DL_BUILD_DIR environment variable, when set and not empty, wins over the DL_BUILD_DIR path
// compiled in as a macro, so the same test binary can run against another build tree.
QString buildDir()
{
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    return dir.isEmpty() ? QStringLiteral(DL_BUILD_DIR) : dir;
}

// Adds up the absolute differences of the red, green and blue channels and accepts a sum up to the
// tolerance, inclusive; for example (200, 80, 90) against (230, 60, 60) gives 30 + 20 + 30 = 80,
// which passes with 90.
bool near(QRgb pixel, const QColor &color, int tolerance)
{
    return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green())
        + std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}
} // namespace

// Before each test function, init starts a fresh Xvfb and the plotshow program on it, and cleanup
// stops both, so no test sees another's pointer or windows.
class TestPlotScreen : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Without a working Xvfb the test is skipped rather than failed.
        if (!m_x.start())
            QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + m_x.errorString()));
        // The child gets the display's environment and the xcb platform, so it draws on this X
        // server where xdotool and import can reach it.
        QProcessEnvironment env = m_x.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_show.setProcessEnvironment(env);
        // Only stderr is forwarded; stdout stays in the pipe, because the tests parse the SAMPLE,
        // AXIS, PANNED and RELEASED lines from it.
        m_show.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_show.start(QDir(buildDir()).filePath(QStringLiteral("tests/plotshow")), QStringList());
        QVERIFY(m_show.waitForStarted(5000));
        m_out.clear();
        // QTRY re-evaluates the whole expression on every poll, so each try appends whatever
        // output has arrived to m_out before looking for SAMPLE.
        QTRY_VERIFY_WITH_TIMEOUT((m_out += m_show.readAllStandardOutput()).contains("SAMPLE"), 15000);
        // Then waits until the buffer ends with a newline, so the two numbers after SAMPLE are not
        // cut off mid-line.
        QTRY_VERIFY_WITH_TIMEOUT((m_out += m_show.readAllStandardOutput()).endsWith('\n'), 20000);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("SAMPLE (\\d+) (\\d+)")).match(QString::fromLatin1(m_out));
        QVERIFY(m.hasMatch());
        // The screen point the child reports; the tracker test puts the pointer there and the drag
        // test starts 30 px below it.
        m_sample = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    }
    void cleanup()
    {
        // The child is asked to end and given up to 3 s before its X server is stopped under it.
        m_show.terminate();
        m_show.waitForFinished(3000);
        m_x.stop();
    }

    void trackerBoxOverLiveCurves()
    {
        XvfbDisplay &x = m_x;
        const QPoint at = m_sample;

        QByteArray id;
        // search --sync waits until a visible window with that name exists; the ids come back one
        // per line and only the first is used.
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                           QStringLiteral("plot-show")}, &id), 0);
        const QString wid = QString::fromLatin1(id).split('\n').first().trimmed();
        // The pointer first goes 3 px up and left, then onto the reading, so the last move changes
        // the position.
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x() - 3),
                                                           QString::number(at.y() - 3)}), 0);
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                           QString::number(at.y())}), 0);
        // Shots go to e2e-shots in the build tree; mkpath creates it if needed and its result is
        // not checked.
        const QString shotDir = QDir(buildDir()).filePath(QStringLiteral("e2e-shots"));
        QDir().mkpath(shotDir);
        const QString shot = QDir(shotDir).filePath(QStringLiteral("plot-tracker.png"));

        // The window sits at the screen's origin (no window manager). Pictures
        // are taken until the box is drawn: every curve, and near the pointer a
        // black box with text in channel 101's colour.
        const QColor curveColors[] = {QColor(230, 60, 60), QColor(40, 160, 60), QColor(40, 90, 220)};
        QString missing;
        // Polled by qWaitFor: each call takes a new screenshot of the window with ImageMagick's
        // import and returns false on any failure, leaving in missing the reason of the latest try
        // for the failure message.
        auto boxShown = [&] {
            if (x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), wid, shot}) != 0)
                return false;
            // RGB32 pixels carry full alpha, so they can be compared exactly with QColor::rgb().
            const QImage image = QImage(shot).convertToFormat(QImage::Format_RGB32);
            if (image.isNull())
                return false;
            // Every curve colour must appear exactly in more than 100 pixels; the first one short
            // of that ends the try.
            for (const QColor &c : curveColors) {
                int count = 0;
                for (int py = 0; py < image.height(); ++py) {
                    for (int px = 0; px < image.width(); ++px)
                        count += image.pixel(px, py) == c.rgb() ? 1 : 0;
                }
                if (count <= 100) {
                    missing = QStringLiteral("curve %1").arg(c.name());
                    return false;
                }
            }
            // A 300 by 300 square centred on the reading, clipped to the image; a reading at (100,
            // 400) gives a square whose left edge is cut to 0.
            const QRect around = QRect(at - QPoint(150, 150), QSize(300, 300)).intersected(image.rect());
            int black = 0;
            int text = 0;
            for (int py = around.top(); py <= around.bottom(); ++py) {
                for (int px = around.left(); px <= around.right(); ++px) {
                    const QRgb p = image.pixel(px, py);
                    black += p == qRgb(0, 0, 0) ? 1 : 0;
                    // A text pixel is near channel 101's colour within 90 and has pure black 3 px
                    // to its left, which marks coloured writing on the black box; qMax keeps that
                    // look-up inside column 0.
                    text += near(p, curveColors[0], 90) && image.pixel(qMax(0, px - 3), py) == qRgb(0, 0, 0) ? 1 : 0;
                }
            }
            missing = QStringLiteral("box: %1 black, %2 text pixels").arg(black).arg(text);
            // The box counts once it has more than 1500 black pixels and more than 10 text pixels.
            return black > 1500 && text > 10;
        };
        QVERIFY2(QTest::qWaitFor(boxShown, 20000), qPrintable(missing + QStringLiteral("; see plot-tracker.png")));
    }

    // A real drag with the button held, one pixel per motion event: the axis goes back
    // by whole steps, no farther than the drag plus one step, and stays there while
    // readings keep arriving.
    void dragOnX11()
    {
        // The captures are the axis's lower bound, upper bound and a width in pixels.
        const QRegularExpression axisLine(QStringLiteral("AXIS (\\S+) (\\S+) (\\d+)"));
        // Reads new output into m_out and returns the last AXIS line in the whole buffer, or a
        // match without hasMatch when there is none yet.
        auto lastAxis = [&] {
            m_out += m_show.readAllStandardOutput();
            QRegularExpressionMatch last;
            auto it = axisLine.globalMatch(QString::fromLatin1(m_out));
            while (it.hasNext())
                last = it.next();
            return last;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lastAxis().hasMatch(), 20000);
        const QRegularExpressionMatch before = lastAxis();
        const double lo = before.captured(1).toDouble();
        const double hi = before.captured(2).toDouble();
        const int width = before.captured(3).toInt();
        // The drag starts 30 px below the reading.
        const QPoint from = m_sample + QPoint(0, 30);
        QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(from.x()),
                                                             QString::number(from.y()), QStringLiteral("mousedown"),
                                                             QStringLiteral("1")}), 0);
        // Thirty-one separate xdotool calls, each moving the held pointer one pixel to the right.
        for (int i = 1; i <= 31; ++i) {
            QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                                 QString::number(from.x() + i),
                                                                 QString::number(from.y())}), 0);
        }
        QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
        // Every motion has been handled once the release has; then a whole axis line.
        const QRegularExpression axisAfterRelease(QStringLiteral("RELEASED\n[\\s\\S]*AXIS [^\n]*\n"));
        // Waits for a RELEASED line followed anywhere later by a complete AXIS line.
        QTRY_VERIFY_WITH_TIMEOUT(axisAfterRelease.match(QString::fromLatin1(m_out += m_show.readAllStandardOutput())).hasMatch(),
                                 20000);
        // The negative look-ahead picks the last PANNED line in the buffer; its third field is
        // taken as the pan step.
        const QRegularExpressionMatch panned =
            QRegularExpression(QStringLiteral("PANNED (\\S+) (\\S+) (\\S+)\n(?![\\s\\S]*PANNED)")).match(QString::fromLatin1(m_out));
        QVERIFY2(panned.hasMatch(), m_out.right(400).constData());
        const double step = panned.captured(3).toDouble();
        const QRegularExpressionMatch after = lastAxis();
        // Positive when the lower bound went back, as dragging to the right should do.
        const double moved = lo - after.captured(1).toDouble();
        QVERIFY(step > 0);
        const double steps = moved / step;
        // The movement must be at least one step and a whole number of steps within 1e-4; moving
        // 2.4 with a step of 1.2 gives 2.
        QVERIFY2(steps >= 1 - 1e-4 && std::fabs(steps - std::round(steps)) < 1e-4, qPrintable(QString::number(steps, 'f', 9) + QString::fromLatin1(m_out.right(700))));
        // The 31 dragged pixels in axis units: with lo 0, hi 60000 and width 600 that is 3100, so
        // moved may reach 3100 plus one step.
        const double dragged = 31.0 * (hi - lo) / width;
        QVERIFY2(moved <= dragged + step + 1e-6, qPrintable(QStringLiteral("%1 > %2 step %3 ").arg(moved).arg(dragged).arg(step) + QString::fromLatin1(m_out.right(600))));
        // The visible span is unchanged by the pan, compared as exact doubles.
        QCOMPARE(after.captured(2).toDouble() - after.captured(1).toDouble(), hi - lo);
        // Readings keep coming; three axis reports later the axis is still where the drag left it.
        const int reports = m_out.count("AXIS");
        QTRY_VERIFY_WITH_TIMEOUT((m_out += m_show.readAllStandardOutput()).count("AXIS") >= reports + 3, 15000);
        // Compared as text, so the lower bound must be reported exactly as before.
        QCOMPARE(lastAxis().captured(1), after.captured(1));
    }

private:
    XvfbDisplay m_x;
    QProcess m_show;
    // All of the child's stdout since init, cleared at the start of each test.
    QByteArray m_out;
    QPoint m_sample;
};

// The test process itself shows no window; all drawing is done by the child program.
QTEST_GUILESS_MAIN(TestPlotScreen)
#include "tst_plotscreen.moc"
