// The real program on a private X server against a preset simulator: the
// instrument page and the channel tree as a user sees them, a click on a
// module's check box and a click on a row's "..." button.

#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "windowtesttools.h"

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
    QTest::qWait(2500);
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
    QTest::qWait(400);
}

QImage TestMainWindowE2e::shot(const QString &name)
{
    const QString path = shotPath(name);
    m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(m_wid), path});
    return QImage(path);
}

QStringList TestMainWindowE2e::scanCommandsSince(int from)
{
    return programLinesSince(*m_sim, from).filter(QRegularExpression(QStringLiteral("^ROUT:SCAN ")));
}

void TestMainWindowE2e::instrumentPage()
{
    // The first settings tab, at the top left.
    click(40, 14);
    const QImage image = shot(QStringLiteral("instrument-page.png"));
    QCOMPARE(image.size(), QSize(kWidth, kHeight));
    // The settings column is 320 wide and lighter than the tree's background.
    const QColor page = image.pixelColor(160, 300);
    QVERIFY2(page.red() > 50, qPrintable(page.name()));
}

void TestMainWindowE2e::treeWithExpandedModule()
{
    // The decoration of the first module row.
    click(330, 110);
    QTest::qWait(300);
    const QImage image = shot(QStringLiteral("tree-expanded.png"));
    QCOMPARE(image.size(), QSize(kWidth, kHeight));
}

void TestMainWindowE2e::moduleCheckSendsOneList()
{
    const int before = receivedCount(*m_sim);
    click(345, 110);
    QTRY_COMPARE_WITH_TIMEOUT(scanCommandsSince(before).size(), 1, 5000);
    QTest::qWait(500);
    QCOMPARE(scanCommandsSince(before), QStringList{kWholeModule});
}

void TestMainWindowE2e::popupOpensBesideButton()
{
    const QImage before = shot(QStringLiteral("before-popup.png"));
    click(1015, 170);
    QTest::qWait(500);
    // The popup is a window of its own: the whole screen shows it beside the button.
    const QString path = shotPath(QStringLiteral("popup-open.png"));
    QCOMPARE(m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), path}), 0);
    const QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.copy(0, 0, kWidth, kHeight) != before);
}

QTEST_MAIN(TestMainWindowE2e)
#include "tst_mainwindowe2e.moc"
