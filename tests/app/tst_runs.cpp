// Logging runs of the real main window against the simulated instrument: the
// start exchange, the looks, the four endings, and that the day files hold
// exactly the readings the instrument served.

#include "app/mainwidget.h"
#include "display/plot/barchartwidget.h"
#include "display/plot/curveseriesdata.h"
#include "display/plot/graphicsettingwidget.h"
#include "display/widgets/imagebutton.h"
#include "display/widgets/timepicker.h"
#include "display/widgets/windowlockmanager.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "store/curvedatadb.h"
#include "runtesttools.h"
#include "support/simulatedinstrument.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace RunTestTools;

namespace {

const QString kSerial = QStringLiteral("RUNS0001");
constexpr int kDrainMs = 30000;

// The press: the instrument takes the run before anything of the last one is removed.
const QStringList kPressExchange{"*IDN?", "ROUT:SCAN?", "MMEM:LOG:ENAB?", "*CLS", "INIT", "SYST:ERR?"};
// Once the store is cleared and the series are rebuilt.
const QStringList kStartExchange{"*IDN?",
                                 "FORM:READ:ALAR ON",
                                 "FORM:READ:CHAN ON",
                                 "FORM:READ:TIME ON",
                                 "FORM:READ:TIME:TYPE ABS",
                                 "FORM:READ:UNIT ON",
                                 "SYST:ERR?",
                                 "ROUT:SCAN?",
                                 "SYST:TIME:SCAN?",
                                 "SYST:TIME:SCAN?"};

QString dataDir(const QString &serial = kSerial)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/") + serial + QStringLiteral("_Data");
}

// A null image for an icon that failed to load: it compares equal to any other
// such icon, so the looks below require a picture.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(60, 40)).toImage();
}

QImage startIcon()
{
    return iconImage(QIcon(QStringLiteral(":/image/start.png")));
}

QImage stopIcon()
{
    return iconImage(QIcon(QStringLiteral(":/image/stop.png")));
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void overlongSerialStartsNothing();
    void startExchangeLooksAndDataDirectory();
    void endings_data();
    void endings();
    void emptyScanListStartsNothing();
    void startThatCannotRunKeepsTheLastRun_data();
    void startThatCannotRunKeepsTheLastRun();
    void symlinkedDataDirectoryKeepsItsTarget();
    void graphWindowFollowsARun();

private:
    ImageButton *startButton() const;
    ImageButton *exportButton() const;
    QLabel *runningLabel() const;
    WindowLockManager *lockManager() const { return m_window->findChild<WindowLockManager *>(); }
    // Received lines since log line `from`, only those of the start exchange.
    QStringList startLinesSince(int from) const;
    QStringList receivedSince(int from) const;
    // Simulator times (ms) of the received lines equal to `line` since log line `from`.
    QList<qint64> receivedAtMs(int from, const QString &line) const;
    bool isIdleLook() const;
    bool isRunningLook() const;
    // Presses Start and waits until the run is on (the lock set, the flag up).
    bool startRun();
    // Waits until the simulator has received `line` `count` times since log line `from`.
    bool waitReceived(int from, const QString &line, int count = 1) const;
    bool waitDrained(int timeoutMs = kDrainMs);
    // The day files hold exactly what the simulator served since `from`.
    void verifyStoredEqualsServed(int from);

    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
};

void TestRuns::initTestCase()
{
    ReadData::Timing timing;
    timing.startDelayMs = 100;
    timing.passDelayMs = 250;
    ReadData::instance()->setTiming(timing);

    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,%1,1.0.0").arg(kSerial);
    options.modules = QStringLiteral("1:2");
    options.startupLines = QStringList{"ROUT:SCAN (@101:103)", "TRIG:SOUR TIM", "TRIG:TIM 0.2", "TRIG:COUN INF"};
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    instrumentResource = m_sim->resource();
    QDir(dataDir()).removeRecursively();
    m_window = std::make_unique<MainWidget>();
    QVERIFY(instrumentConnected);
    QVERIFY(startButton());
    QVERIFY(exportButton());
    // The looks tell the button's two pictures apart.
    QVERIFY(!startIcon().isNull());
    QVERIFY(!stopIcon().isNull());
    QVERIFY(startIcon() != stopIcon());
}

void TestRuns::cleanupTestCase()
{
    m_window.reset();
    m_sim.reset();
}

void TestRuns::init()
{
    clearMessage();
    m_sim->control(QStringLiteral("SIM:REPLY:CLEAR"));
    m_sim->control(QStringLiteral("TRIG:COUN INF"));
    // The run's channels, as the channel tree and the instrument both hold them.
    m_sim->control(QStringLiteral("ROUT:SCAN (@101:103)"));
    scanChannelUnits = {{101, "Vdc"}, {102, "Vdc"}, {103, "Vdc"}};
}

void TestRuns::cleanup()
{
    // A failed case must not leave its run to the next one.
    if (acquisitionRunning) {
        if (startButton()->text() == QStringLiteral("停止"))
            startButton()->click();
        QVERIFY(waitDrained());
    }
}

ImageButton *TestRuns::startButton() const
{
    return qobject_cast<ImageButton *>(RunTestTools::startButton(m_window.get()));
}

ImageButton *TestRuns::exportButton() const
{
    return qobject_cast<ImageButton *>(RunTestTools::exportButton(m_window.get()));
}

QLabel *TestRuns::runningLabel() const
{
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("数据记录正在运行.."))
            return label;
    }
    return nullptr;
}

QStringList TestRuns::receivedSince(int from) const
{
    QStringList lines;
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX"))
            lines << f.mid(3).join(QLatin1Char('\t'));
    }
    return lines;
}

QList<qint64> TestRuns::receivedAtMs(int from, const QString &line) const
{
    QList<qint64> times;
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX") && f.at(3) == line)
            times << QDateTime::fromString(f.at(0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toMSecsSinceEpoch();
    }
    return times;
}

QStringList TestRuns::startLinesSince(int from) const
{
    QStringList lines;
    for (const QString &line : receivedSince(from)) {
        if (kPressExchange.contains(line) || kStartExchange.contains(line))
            lines << line;
    }
    return lines;
}

bool TestRuns::isIdleLook() const
{
    return startButton()->text() == QStringLiteral("开始") && !startIcon().isNull()
        && iconImage(startButton()->icon()) == startIcon()
        && exportButton()->isEnabled() && (!runningLabel() || runningLabel()->isHidden());
}

bool TestRuns::isRunningLook() const
{
    QLabel *label = runningLabel();
    auto *bar = qobject_cast<QHBoxLayout *>(startButton()->parentWidget()->layout());
    return startButton()->text() == QStringLiteral("停止") && !stopIcon().isNull()
        && iconImage(startButton()->icon()) == stopIcon()
        && !exportButton()->isEnabled() && label && !label->isHidden() && bar && bar->indexOf(label) == 1
        && bar->indexOf(startButton()) == 0;
}

bool TestRuns::waitReceived(int from, const QString &line, int count) const
{
    return QTest::qWaitFor([&] { return receivedSince(from).count(line) >= count; }, 5000)
        && receivedSince(from).count(line) == count;
}

bool TestRuns::startRun()
{
    startButton()->click();
    return QTest::qWaitFor([] { return acquisitionRunning.load(); }, 20000);
}

bool TestRuns::waitDrained(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !acquisitionRunning && isIdleLook(); }, timeoutMs);
}

void TestRuns::verifyStoredEqualsServed(int from)
{
    // The last readings reach the store on the GUI thread after the ending.
    QVector<Reading> served;
    QVector<Reading> stored;
    QStringList names;
    bool ok = false;
    const bool equal = QTest::qWaitFor(
        [&] {
            served = servedReadings(*m_sim, from);
            names.clear();
            stored = storedReadings(dataDir(), &names, &ok);
            return ok && !served.isEmpty() && stored == served;
        },
        5000);
    QVERIFY(ok);
    QVERIFY(!served.isEmpty());
    QCOMPARE(duplicateCount(stored), 0);
    QVERIFY2(equal && stored == served, qPrintable(difference(served, stored)));
    QCOMPARE(names, (QStringList{"101(Vdc)", "102(Vdc)", "103(Vdc)"}));
}

void TestRuns::overlongSerialStartsNothing()
{
    // A name of 300 bytes cannot be a directory: nothing is wiped, nothing started.
    const QString idn = instrumentIdn;
    instrumentIdn = QStringLiteral("LGX LGX6085E %1 1.0.0").arg(QString(300, QLatin1Char('S')));
    const int from = m_sim->logLines().size();
    startButton()->click();
    instrumentIdn = idn;
    QVERIFY2(messageText().startsWith(QStringLiteral("数据目录不可用: ")), qPrintable(messageText()));
    QVERIFY(messageText().contains(QString(300, QLatin1Char('S'))));
    QCOMPARE(messageKind(), QStringLiteral("错误"));
    QVERIFY(isIdleLook());
    QVERIFY(!acquisitionRunning);
    QTest::qWait(300);
    QVERIFY(!receivedSince(from).contains(QStringLiteral("INIT")));
    QVERIFY(!receivedSince(from).contains(QStringLiteral("MMEM:LOG:ENAB?")));
}

void TestRuns::startExchangeLooksAndDataDirectory()
{
    // Files a user left in the data directory stay; the last run's day files go.
    QVERIFY(QDir().mkpath(dataDir()));
    QVERIFY(touch(dataDir() + QStringLiteral("/keep.txt")));
    QVERIFY(touch(dataDir() + QStringLiteral("/20200101.db")));
    QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/sub")));
    QVERIFY(touch(dataDir() + QStringLiteral("/sub/20200101.db")));

    // An error left in the queue by an earlier command is not INIT's.
    m_sim->control(QStringLiteral("BOGUS:HEADER 1"));
    const int from = m_sim->logLines().size();
    QVERIFY(startRun());
    QVERIFY(isRunningLook());
    // The press asks "*IDN?" and the scan list, and INIT is taken, before anything is
    // removed; the start exchange follows.
    QCOMPARE(startLinesSince(from), kPressExchange + kStartExchange);
    // The start time is the computer's clock (in whole seconds) between the answer to
    // "MMEM:LOG:ENAB?" and "INIT", both stamped by the simulator on the same clock.
    const QDateTime start = QDateTime::fromString(scanStartTime, QStringLiteral("yyyy MM dd hh mm ss"));
    QVERIFY(start.isValid());
    const QList<qint64> asked = receivedAtMs(from, QStringLiteral("MMEM:LOG:ENAB?"));
    const QList<qint64> init = receivedAtMs(from, QStringLiteral("INIT"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(init.size(), 1);
    QVERIFY2(start.toMSecsSinceEpoch() >= asked.first() / 1000 * 1000 && start.toMSecsSinceEpoch() <= init.first(),
             qPrintable(QStringLiteral("%1 outside %2 .. %3")
                            .arg(scanStartTime,
                                 QDateTime::fromMSecsSinceEpoch(asked.first()).toString(Qt::ISODateWithMs),
                                 QDateTime::fromMSecsSinceEpoch(init.first()).toString(Qt::ISODateWithMs))));
    QVERIFY(QFileInfo::exists(dataDir() + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(dataDir() + QStringLiteral("/sub/20200101.db")));
    QVERIFY(!QFileInfo::exists(dataDir() + QStringLiteral("/20200101.db")));

    // Polling follows: readings are fetched while the run is on.
    QVERIFY(m_sim->waitForReceived(QStringLiteral("DATA:POIN?"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!servedReadings(*m_sim, from).isEmpty(), 10000);

    startButton()->click();
    QVERIFY(waitDrained());
    verifyStoredEqualsServed(from);
}

void TestRuns::endings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("count reached") << "count";
    QTest::newRow("user stop") << "stop";
    QTest::newRow("elapsed time") << "elapsed";
    QTest::newRow("unlock") << "unlock";
    QTest::newRow("unlock after the end") << "unlockAfterEnd";
}

void TestRuns::endings()
{
    QFETCH(QString, ending);
    const bool byCount = ending == QLatin1String("count") || ending == QLatin1String("unlockAfterEnd");
    if (byCount)
        m_sim->control(QStringLiteral("TRIG:COUN 5"));
    QRadioButton *elapsedRadio = nullptr;
    if (ending == QLatin1String("elapsed")) {
        for (QRadioButton *radio : m_window->findChildren<QRadioButton *>()) {
            if (radio->text() == QStringLiteral("已用时间之后:"))
                elapsedRadio = radio;
        }
        TimePicker *picker = nullptr;
        for (TimePicker *p : m_window->findChildren<TimePicker *>()) {
            if (p->maximumWidth() == 136)
                picker = p;
        }
        QVERIFY(elapsedRadio && picker);
        elapsedRadio->setChecked(true);
        picker->setTime(0, 0, 0, 3, 0);
        QCOMPARE(picker->value(), 3.0);
    }
    const int from = m_sim->logLines().size();
    QVERIFY(startRun());
    QVERIFY(isRunningLook());
    if (elapsedRadio) {
        // The run's timer was started with "INIT", before the run came on. A timer of
        // the same 3 s started now falls due after it, in the same thread: by then
        // the run has ended, however long the start took.
        bool endedInTime = false;
        bool checked = false;
        QTimer::singleShot(3000, Qt::PreciseTimer, this, [&] {
            endedInTime = isIdleLook();
            checked = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return checked; }, 10000));
        QVERIFY2(endedInTime, "the run was still on 3 s after it came on");
        QVERIFY(QTest::qWaitFor([&] { return receivedSince(from).contains(QStringLiteral("ABOR")); }, 10000));
        // Not before its time: the timer started after the answer to "MMEM:LOG:ENAB?"
        // (both stamped by the simulator, to the millisecond).
        const QList<qint64> asked = receivedAtMs(from, QStringLiteral("MMEM:LOG:ENAB?"));
        const QList<qint64> abort = receivedAtMs(from, QStringLiteral("ABOR"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(abort.size(), 1);
        qInfo("\"ABOR\" %lld ms after \"MMEM:LOG:ENAB?\"", static_cast<long long>(abort.first() - asked.first()));
        QVERIFY2(abort.first() - asked.first() >= 3000 - 1, qPrintable(QString::number(abort.first() - asked.first())));
        QVERIFY(isIdleLook());
        QVERIFY(waitDrained());
        verifyStoredEqualsServed(from);
        // Back to a stop by the button, for the cases that follow.
        for (QRadioButton *radio : m_window->findChildren<QRadioButton *>()) {
            if (radio->text() == QStringLiteral("使用“停止”按钮立即停止"))
                radio->setChecked(true);
        }
        QVERIFY(!elapsedRadio->isChecked());
        return;
    }
    // Let some readings come in first.
    QTRY_VERIFY_WITH_TIMEOUT(servedReadings(*m_sim, from).size() >= 6, 10000);

    if (byCount) {
        QVERIFY(waitDrained());
        QVERIFY(!receivedSince(from).contains(QStringLiteral("ABOR")));
        QCOMPARE(servedReadings(*m_sim, from).size(), 15);
    } else if (ending == QLatin1String("stop")) {
        startButton()->click();
        QVERIFY(isIdleLook());
        QVERIFY(waitReceived(from, QStringLiteral("ABOR")));
        // Draining: a second press stops again instead of starting.
        if (acquisitionRunning) {
            startButton()->click();
            QVERIFY(waitReceived(from, QStringLiteral("ABOR"), 2));
            QCOMPARE(receivedSince(from).count(QStringLiteral("INIT")), 1);
        }
        QVERIFY(waitDrained());
    } else {
        QVERIFY(QMetaObject::invokeMethod(lockManager(), "unlocked"));
        // The run looks on until the instrument's last readings are in.
        QVERIFY(isRunningLook());
        QVERIFY(waitReceived(from, QStringLiteral("ABOR")));
        QVERIFY(waitDrained());
    }
    verifyStoredEqualsServed(from);

    if (ending == QLatin1String("unlockAfterEnd")) {
        const QString ended = scanStopTime;
        QTest::qWait(1100);
        QVERIFY(QMetaObject::invokeMethod(lockManager(), "unlocked"));
        QVERIFY(waitReceived(from, QStringLiteral("ABOR")));
        QVERIFY(scanStopTime > ended);
        QVERIFY(isIdleLook());
        QVERIFY(!acquisitionRunning);
    }
}

void TestRuns::emptyScanListStartsNothing()
{
    scanChannelUnits.clear();
    const int from = m_sim->logLines().size();
    startButton()->click();
    QCOMPARE(messageText(), QStringLiteral("未选择扫描通道"));
    QCOMPARE(messageKind(), QStringLiteral("信息"));
    QVERIFY(isIdleLook());
    QTest::qWait(300);
    QVERIFY(startLinesSince(from).isEmpty());
}

void TestRuns::startThatCannotRunKeepsTheLastRun_data()
{
    QTest::addColumn<QStringList>("before"); // control lines before the press
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("sent"); // the press's lines
    QTest::newRow("instrument silent at the press")
        << QStringList{"SIM:REPLY *IDN?,\"\",1"} << "机器已断开" << "错误" << QStringList{"*IDN?"};
    // Lost behind the program's back: the tree shows it, nothing is started.
    QTest::newRow("instrument holds no scan list")
        << QStringList{"ROUT:SCAN (@)"} << "未选择扫描通道" << "信息" << QStringList{"*IDN?", "ROUT:SCAN?"};
    QTest::newRow("INIT refused") << QStringList{"SIM:REPLY ROUT:SCAN?,\"#14(@101)\",1", "ROUT:SCAN (@)"}
                                  << "-221,\"Settings conflict; empty scan list\"" << "错误" << kPressExchange;
    // Whether INIT was taken is not known: a scan it may have started is stopped.
    QTest::newRow("INIT unanswered") << QStringList{"SIM:REPLY SYST:ERR?,\"\",1"} << "机器已断开" << "错误"
                                     << kPressExchange + QStringList{"ABOR"};
}

void TestRuns::startThatCannotRunKeepsTheLastRun()
{
    QFETCH(QStringList, before);
    QFETCH(QString, message);
    QFETCH(QString, kind);
    QFETCH(QStringList, sent);
    m_sim->control(QStringLiteral("TRIG:COUN 2"));
    int from = m_sim->logLines().size();
    QVERIFY(startRun());
    QVERIFY(waitDrained());
    verifyStoredEqualsServed(from);
    const QVector<Reading> lastRun = storedReadings(dataDir());
    const QString startedAt = scanStartTime;

    for (const QString &line : before)
        m_sim->control(line);
    from = m_sim->logLines().size();
    startButton()->click();
    QCOMPARE(messageText(), message);
    QCOMPARE(messageKind(), kind);
    QVERIFY(isIdleLook());
    QVERIFY(!acquisitionRunning);
    QCOMPARE(scanStartTime, startedAt);
    // The acquisition thread's polling aside; a last command without a reply may still be on its way.
    QStringList lines;
    const bool arrived = QTest::qWaitFor(
        [&] {
            lines = receivedSince(from).filter(QRegularExpression(QStringLiteral("^(?!STAT:OPER:|DATA:POIN\\?)")));
            return lines == sent;
        },
        5000);
    QCOMPARE(lines, sent);
    QVERIFY(arrived);
    QVERIFY(!CurveDataDB::instance(kSerial + QStringLiteral("_Data"))->isClearing());
    QCOMPARE(storedReadings(dataDir()), lastRun);
    if (message == QLatin1String("未选择扫描通道"))
        QVERIFY(scanChannelUnits.isEmpty());
}

void TestRuns::symlinkedDataDirectoryKeepsItsTarget()
{
    QTemporaryDir target;
    QVERIFY(target.isValid());
    QVERIFY(touch(target.filePath(QStringLiteral("sentinel"))));
    QVERIFY(touch(target.filePath(QStringLiteral("20200101.db"))));
    const QString link = dataDir(QStringLiteral("RUNSLINK"));
    QFile::remove(link);
    QVERIFY(QFile::link(target.path(), link));

    const QString idn = instrumentIdn;
    instrumentIdn = QStringLiteral("LGX LGX6085E RUNSLINK 1.0.0");
    m_sim->control(QStringLiteral("TRIG:COUN 1"));
    const bool started = startRun();
    instrumentIdn = idn;
    QVERIFY(started);
    QVERIFY(waitDrained());
    QFile::remove(link);
    QVERIFY(QFileInfo::exists(target.filePath(QStringLiteral("sentinel"))));
    QVERIFY(QFileInfo::exists(target.filePath(QStringLiteral("20200101.db"))));
}

void TestRuns::graphWindowFollowsARun()
{
    // A data grid and a graph window on the graphics page, three curves chosen in the graph.
    m_window->resize(1000, 640);
    m_window->show();
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("myTabWidget1"));
    QVERIFY(tabs);
    tabs->setCurrentIndex(1);
    auto *page = m_window->findChild<GraphicSettingWidget *>();
    QVERIFY(page);
    for (QPushButton *tool : page->findChildren<QPushButton *>()) {
        if (!tool->icon().isNull() && tool->text().isEmpty())
            tool->click();
    }
    const int from = m_sim->logLines().size();
    QVERIFY(startRun());
    auto *graph = page->findChild<BarChartWidget *>();
    QVERIFY(graph);
    int chosen = 0;
    for (QComboBox *combo : graph->findChildren<QComboBox *>()) {
        const int index = combo->findText(QStringLiteral("%1(Vdc)").arg(101 + chosen));
        if (index > 0 && chosen < 3) {
            combo->setCurrentIndex(index);
            ++chosen;
        }
    }
    QCOMPARE(chosen, 3);
    QTRY_VERIFY_WITH_TIMEOUT(servedReadings(*m_sim, from).size() >= 30, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(channelCurveSeries.value(101) && channelCurveSeries.value(101)->sampleCount() >= 10, 15000);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../e2e-shots");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/run-graph.png")));
    startButton()->click();
    QVERIFY(waitDrained());
    verifyStoredEqualsServed(from);
    m_window->hide();
}

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
