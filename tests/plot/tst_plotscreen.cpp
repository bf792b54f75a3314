// The live plot on a real X server: three curves, one drawn 5 higher, and the tracker's
// box once the pointer rests on a reading. The screenshot is kept for a human to see.
#include "support/xvfbdisplay.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
QString buildDir()
{
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    return dir.isEmpty() ? QStringLiteral(DL_BUILD_DIR) : dir;
}

bool near(QRgb pixel, const QColor &color, int tolerance)
{
    return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green())
        + std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}
} // namespace

class TestPlotScreen : public QObject
{
    Q_OBJECT
private slots:
    void trackerBoxOverLiveCurves()
    {
        XvfbDisplay x;
        if (!x.start())
            QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + x.errorString()));
        QProcess show;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        show.setProcessEnvironment(env);
        show.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        show.start(QDir(buildDir()).filePath(QStringLiteral("tests/plotshow")), QStringList());
        QVERIFY(show.waitForStarted(5000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += show.readAllStandardOutput()).contains('\n'), 15000);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("SAMPLE (\\d+) (\\d+)")).match(QString::fromLatin1(out));
        QVERIFY(m.hasMatch());
        const QPoint at(m.captured(1).toInt(), m.captured(2).toInt());

        QByteArray id;
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                           QStringLiteral("plot-show")}, &id), 0);
        const QString wid = QString::fromLatin1(id).split('\n').first().trimmed();
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x() - 3),
                                                           QString::number(at.y() - 3)}), 0);
        QTest::qWait(200);
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                           QString::number(at.y())}), 0);
        QTest::qWait(600);
        const QString shotDir = QDir(buildDir()).filePath(QStringLiteral("e2e-shots"));
        QDir().mkpath(shotDir);
        const QString shot = QDir(shotDir).filePath(QStringLiteral("plot-tracker.png"));
        QCOMPARE(x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), wid, shot}), 0);
        const QImage image = QImage(shot).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!image.isNull());
        show.terminate();
        show.waitForFinished(3000);

        // The window sits at the screen's origin (no window manager).
        const QColor curveColors[] = {QColor(230, 60, 60), QColor(40, 160, 60), QColor(40, 90, 220)};
        for (const QColor &c : curveColors) {
            int count = 0;
            for (int py = 0; py < image.height(); ++py) {
                for (int px = 0; px < image.width(); ++px)
                    count += image.pixel(px, py) == c.rgb() ? 1 : 0;
            }
            QVERIFY2(count > 100, qPrintable(c.name()));
        }
        // The box: black, with text in channel 101's colour, near the pointer.
        const QRect around = QRect(at - QPoint(150, 150), QSize(300, 300)).intersected(image.rect());
        int black = 0;
        int text = 0;
        for (int py = around.top(); py <= around.bottom(); ++py) {
            for (int px = around.left(); px <= around.right(); ++px) {
                const QRgb p = image.pixel(px, py);
                black += p == qRgb(0, 0, 0) ? 1 : 0;
                text += near(p, curveColors[0], 90) && image.pixel(qMax(0, px - 3), py) == qRgb(0, 0, 0) ? 1 : 0;
            }
        }
        QVERIFY2(black > 1500, qPrintable(QString::number(black)));
        QVERIFY2(text > 10, qPrintable(QString::number(text)));
    }
};

QTEST_GUILESS_MAIN(TestPlotScreen)
#include "tst_plotscreen.moc"
