// The real program on a private X server against a preset simulator: the
// instrument page and the channel tree as a user sees them, a click on a
// module's check box and a click on a row's "..." button.

#include "support/e2eshots.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "windowtesttools.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

QString buildDir()
{
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    return dir.isEmpty() ? QStringLiteral(DL_BUILD_DIR) : dir;
}

// Screenshots are kept for a human to look at.
QString shotPath(const QString &name)
{
    const QString dir = QDir(buildDir()).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Under the sanitizers every allocation is costly and the program takes
// minutes to build a 22-channel tree: a 4-channel module stands in there.
#if defined(__SANITIZE_ADDRESS__)
const QString kModule = QStringLiteral("1:7");
const QString kWholeModule = QStringLiteral("ROUT:SCAN (@101:104)");
#else
const QString kModule = QStringLiteral("1:1");
const QString kWholeModule = QStringLiteral("ROUT:SCAN (@101:122)");
#endif

// Window size after widening; the positions below are in window coordinates.
constexpr int kWidth = 1280;
constexpr int kHeight = 900;
// What the program's pictures are waited for, at most.
constexpr int kPictureMs = 20000;

// The share of the pixels in `area` that differ from `background`.
double coveredShare(const QImage &image, const QRect &area, QRgb background)
{
    int covered = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            covered += image.pixel(x, y) != background ? 1 : 0;
    }
    return double(covered) / (area.width() * area.height());
}

} // namespace

class TestMainWindowE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void instrumentPage();
    void treeWithExpandedModule();
    void moduleCheckSendsOneList();
    void popupOpensBesideButton();

private:
    int xdo(const QStringList &args) { return m_x.runClient(QStringLiteral("xdotool"), args); }
    void click(int x, int y, int button = 1);
    QImage shot(const QString &name);
    // Takes pictures until `shows` holds for one (true) or kPictureMs has passed.
    bool waitForPicture(const QString &name, const std::function<bool(const QImage &)> &shows, QImage *picture = nullptr);
    // The program's visible windows.
    QStringList visibleWindows();
    QRect geometryOf(const QString &window);
    // The scan-list commands the program sent since `from`.
    QStringList scanCommandsSince(int from);

    XvfbDisplay m_x;
    std::unique_ptr<SimulatedInstrument> m_sim;
    QProcess m_program;
    quint64 m_wid = 0;
};

void TestMainWindowE2e::initTestCase()
{
    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
    SimulatedInstrument::Options options;
    options.modules = kModule;
    options.startupLines = QStringList{
        QStringLiteral("ROUT:SCAN (@101,102)"),
        QStringLiteral("FUNC \"VOLT:AC\",(@102)"),
        QStringLiteral("FUNC \"TEMP:TC\",(@103);TEMP:TRAN:TC:TYPE K,(@103);UNIT:TEMP F,(@103)"),
        QStringLiteral("FUNC \"RES\",(@104);CALC:SCAL:STAT ON,(@104);CALC:SCAL:GAIN 2.5,(@104)"),
    };
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));

    m_program.setProcessEnvironment(m_x.environment());
    m_program.start(QDir(buildDir()).filePath(QStringLiteral("app/datalogger")), {m_sim->resource()});
    QVERIFY(m_program.waitForStarted(5000));
    QByteArray out;
    static const QRegularExpression widLine(QStringLiteral("^WID:(\\d+);COLOR:#2b2b2b$"));
    QElapsedTimer timer;
    timer.start();
    while (m_wid == 0 && timer.elapsed() < 120000) {
        m_program.waitForReadyRead(100);
        out += m_program.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            const QRegularExpressionMatch match = widLine.match(QString::fromLatin1(line));
            if (match.hasMatch())
                m_wid = match.captured(1).toULongLong();
        }
    }
    QVERIFY2(m_wid != 0, out.constData());
    // Widened as a parent would lay it out; the busy view goes after two seconds.
    QCOMPARE(xdo({"windowsize", QString::number(m_wid), QString::number(kWidth), QString::number(kHeight)}), 0);
    QCOMPARE(xdo({"windowmove", QString::number(m_wid), "0", "0"}), 0);
    QVERIFY2(waitForPicture(QStringLiteral("start.png"),
                            [](const QImage &image) { return image.width() == kWidth && busyViewGone(image, image.rect()); }),
             "the busy view stays; see start.png");
}

void TestMainWindowE2e::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.write("exit\n");
        if (!m_program.waitForFinished(5000)) {
            m_program.kill();
            m_program.waitForFinished(3000);
        }
    }
    m_sim.reset();
    m_x.stop();
}

void TestMainWindowE2e::click(int x, int y, int button)
{
    QCOMPARE(xdo({"mousemove", "--window", QString::number(m_wid), QString::number(x), QString::number(y)}), 0);
    QTest::qWait(100);
    QCOMPARE(xdo({"click", QString::number(button)}), 0);
}

QImage TestMainWindowE2e::shot(const QString &name)
{
    const QString path = shotPath(name);
    m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(m_wid), path});
    return QImage(path);
}

bool TestMainWindowE2e::waitForPicture(const QString &name, const std::function<bool(const QImage &)> &shows,
                                       QImage *picture)
{
    QImage image;
    const bool shown = QTest::qWaitFor([&] { image = shot(name); return !image.isNull() && shows(image); }, kPictureMs);
    if (picture)
        *picture = image;
    return shown;
}

QStringList TestMainWindowE2e::visibleWindows()
{
    QByteArray out;
    m_x.runClient(QStringLiteral("xdotool"),
                  {"search", "--onlyvisible", "--pid", QString::number(m_program.processId()), "--name", ""}, &out);
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QRect TestMainWindowE2e::geometryOf(const QString &window)
{
    // "X=…", "Y=…", "WIDTH=…", "HEIGHT=…"; without a window manager X and Y are absolute.
    QByteArray out;
    QRect r;
    m_x.runClient(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window}, &out);
    for (const QByteArray &line : out.split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            r.moveLeft(value);
        else if (line.startsWith("Y="))
            r.moveTop(value);
        else if (line.startsWith("WIDTH="))
            r.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            r.setHeight(value);
    }
    return r;
}

QStringList TestMainWindowE2e::scanCommandsSince(int from)
{
    return programLinesSince(*m_sim, from).filter(QRegularExpression(QStringLiteral("^ROUT:SCAN ")));
}

void TestMainWindowE2e::instrumentPage()
{
    // The first settings tab, at the top left.
    click(40, 14);
    // The settings column is 320 wide and lighter than the tree's background.
    QImage image;
    QVERIFY2(waitForPicture(QStringLiteral("instrument-page.png"),
                            [](const QImage &i) { return i.size() == QSize(kWidth, kHeight) && i.pixelColor(160, 300).red() > 50; },
                            &image),
             qPrintable(image.pixelColor(160, 300).name()));
}

void TestMainWindowE2e::treeWithExpandedModule()
{
    // Under the collapsed module's row the tree is empty; expanded, its channel
    // rows (four at least) fill it.
    const QRect underModule(340, 125, 900, 130);
    const QImage before = shot(QStringLiteral("tree-collapsed.png"));
    QCOMPARE(before.size(), QSize(kWidth, kHeight));
    const QRgb background = before.pixel(800, 500);
    QVERIFY(coveredShare(before, underModule, background) < 0.02);
    // The decoration of the first module row.
    click(330, 110);
    QImage image;
    QVERIFY2(waitForPicture(QStringLiteral("tree-expanded.png"),
                            [&](const QImage &i) { return coveredShare(i, underModule, background) > 0.3; }, &image),
             qPrintable(QStringLiteral("%1 of the rows' place covered; see tree-expanded.png")
                            .arg(coveredShare(image, underModule, background))));
}

void TestMainWindowE2e::moduleCheckSendsOneList()
{
    const int before = receivedCount(*m_sim);
    click(345, 110);
    QTRY_COMPARE_WITH_TIMEOUT(scanCommandsSince(before).size(), 1, 20000);
    QTest::qWait(500);
    QCOMPARE(scanCommandsSince(before), QStringList{kWholeModule});
}

void TestMainWindowE2e::popupOpensBesideButton()
{
    const QStringList before = visibleWindows();
    QVERIFY(!before.isEmpty());
    // The "..." button of the second row: the popup is a window of its own, its
    // top left at the button's top right (the click is inside the button, which
    // is 60 x 34).
    click(1015, 170);
    QStringList popups;
    auto newWindows = [&] {
        popups = visibleWindows();
        for (const QString &window : before)
            popups.removeAll(window);
        return !popups.isEmpty();
    };
    QVERIFY(QTest::qWaitFor(newWindows, kPictureMs));
    QCOMPARE(popups.size(), 1);
    const QRect popup = geometryOf(popups.first());
    QVERIFY2(popup.left() > 1015 && popup.left() <= 1015 + 60 && popup.top() <= 170 && popup.top() > 170 - 34,
             qPrintable(QStringLiteral("popup at %1,%2").arg(popup.left()).arg(popup.top())));
    const QString path = shotPath(QStringLiteral("popup-open.png"));
    QCOMPARE(m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), path}), 0);
    QVERIFY(!QImage(path).isNull());
}

QTEST_MAIN(TestMainWindowE2e)
#include "tst_mainwindowe2e.moc"
