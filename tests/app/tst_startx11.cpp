// A start that cannot run, on a private X server (xcb, xdotool) against the
// simulated instrument: an instrument that lost its scan list while the
// connection was down shows an unticked tree after "恢复", and Start then
// removes nothing; an instrument that refuses INIT has its error shown, and
// the window stays idle and unlocked with the last run in place.

#include "app/mainwidget.h"
#include "display/widgets/custommessagedialog.h"
#include "display/widgets/lockabledatacollectionview.h"
#include "display/widgets/loadingview.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "runtesttools.h"
#include "store/curvedatadb.h"
#include "support/e2eshots.h"
#include "support/programstylesheet.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"
#include "windowtesttools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace RunTestTools;

namespace {

const QString kSerial = QStringLiteral("STARTX11");
const QList<int> kTicked = {101, 102};

QString dataDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/") + kSerial + QStringLiteral("_Data");
}

QStringList dayFiles()
{
    return QDir(dataDir()).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

} // namespace

class TestStartX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestStartX11(const XvfbDisplay *x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void reconnectShowsTheInstrumentsScanList_data();
    void reconnectShowsTheInstrumentsScanList();
    void refusedStartKeepsTheLastRun_data();
    void refusedStartKeepsTheLastRun();

private:
    bool xdotool(const QStringList &args) const { return m_x->runClient(QStringLiteral("xdotool"), args) == 0; }
    bool moveTo(QWidget *widget) const { return moveTo(widget, widget->rect().center()); }
    bool moveTo(QWidget *widget, QPoint at) const;
    bool clickOn(QWidget *widget) const;
    QAbstractButton *start() const { return startButton(m_window.get()); }
    LockableDataCollectionView *visibleLock() const;
    // The ticked channel rows, ascending.
    QList<int> tickedRows() const;
    // No row ticked, module rows included.
    bool treeUnticked() const;
    // Ticks the rows of kTicked as a click would, which sends the list.
    void tickRows();
    bool idle() const { return start()->text() == QStringLiteral("开始") && !acquisitionRunning; }
    // The pointer over the channel tree shows no lock.
    bool treeUnlocked();
    // Picture of the screen part holding the main window and the message box.
    bool shoot(const QString &name) const;

    const XvfbDisplay *m_x;
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
    QTreeWidget *m_tree = nullptr;
    QVector<Reading> m_lastRun;
    QStringList m_lastRunFiles;
};

void TestStartX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(applyProgramStyleSheet());
    ReadData::Timing timing;
    timing.startDelayMs = 100;
    timing.passDelayMs = 250;
    timing.eventRetryDelayMs = 200; // a closed connection is noticed within about a second
    ReadData::instance()->setTiming(timing);

    QDir(dataDir()).removeRecursively();
    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,%1,1.0.0").arg(kSerial);
    options.modules = QStringLiteral("1:2");
    options.startupLines = QStringList{"ROUT:SCAN (@101:102)", "TRIG:SOUR TIM", "TRIG:TIM 0.2", "TRIG:COUN 2"};
    QVERIFY(openWindow(options, &m_sim, &m_window));
    m_tree = m_window->findChild<QTreeWidget *>();
    QVERIFY(m_tree);
    m_tree->expandAll();
    m_window->setGeometry(0, 0, 1000, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *busy = m_window->findChild<LoadingView *>();
    QTRY_VERIFY_WITH_TIMEOUT(!busy || !busy->isVisible(), 10000);
    QCOMPARE(tickedRows(), kTicked);
    QCOMPARE(scanChannelUnits.keys(), kTicked);

    // The last run: two sweeps, ended by the instrument, then the panels unlocked by a hold.
    QVERIFY(clickOn(start()));
    QVERIFY(QTest::qWaitFor([] { return acquisitionRunning.load(); }, 20000));
    QVERIFY(QTest::qWaitFor([this] { return idle(); }, 30000));
    QVERIFY(QTest::qWaitFor(
        [this] {
            m_lastRun = storedReadings(dataDir());
            return m_lastRun.size() == 4;
        },
        10000));
    m_lastRunFiles = dayFiles();
    QVERIFY(!m_lastRunFiles.isEmpty());
    const int from = receivedCount(*m_sim);
    QVERIFY(moveTo(m_tree));
    QVERIFY(QTest::qWaitFor([this] { return visibleLock(); }, 5000));
    QVERIFY(xdotool({"mousedown", "1"}));
    const bool aborted = QTest::qWaitFor(
        [&] { return m_sim->received().mid(from).contains(QStringLiteral("ABOR")); }, 10000);
    QVERIFY(xdotool({"mouseup", "1"}));
    QVERIFY(aborted);
    QVERIFY(QTest::qWaitFor([this] { return !visibleLock() && idle(); }, 5000));
}

void TestStartX11::cleanupTestCase()
{
    closeWindow(&m_sim, &m_window);
}

void TestStartX11::init()
{
    clearMessage();
    m_sim->control(QStringLiteral("SIM:REPLY:CLEAR"));
    m_sim->control(QStringLiteral("ABOR"));
    // What a restart of the instrument reset.
    for (const char *line : {"TRIG:SOUR TIM", "TRIG:TIM 0.2", "ROUT:SCAN (@101,102)"})
        m_sim->control(QLatin1String(line));
    if (tickedRows() != kTicked)
        tickRows();
    QCOMPARE(tickedRows(), kTicked);
    QCOMPARE(scanChannelUnits.keys(), kTicked);
}

void TestStartX11::cleanup()
{
    // A failed case must not leave a run to the next one, or to the window's end.
    if (acquisitionRunning) {
        if (start()->text() == QStringLiteral("停止"))
            start()->click();
        QVERIFY(QTest::qWaitFor([this] { return idle(); }, 30000));
    }
}

bool TestStartX11::moveTo(QWidget *widget, QPoint at) const
{
    const QPoint global = widget->mapToGlobal(at);
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
}

bool TestStartX11::clickOn(QWidget *widget) const
{
    return moveTo(widget) && xdotool({"click", "1"});
}

LockableDataCollectionView *TestStartX11::visibleLock() const
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *lock = qobject_cast<LockableDataCollectionView *>(widget);
        if (lock && lock->isVisible())
            return lock;
    }
    return nullptr;
}

QList<int> TestStartX11::tickedRows() const
{
    QList<int> ticked;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *module = m_tree->topLevelItem(i);
        for (int k = 0; k < module->childCount(); ++k) {
            if (module->child(k)->checkState(0) != Qt::Unchecked)
                ticked << (i + 1) * 100 + k + 1;
        }
    }
    return ticked;
}

bool TestStartX11::treeUnticked() const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        if (m_tree->topLevelItem(i)->checkState(0) != Qt::Unchecked)
            return false;
    }
    return m_tree->topLevelItemCount() > 0 && tickedRows().isEmpty();
}

void TestStartX11::tickRows()
{
    QTreeWidgetItem *module = m_tree->topLevelItem(0);
    for (int k = 0; k < module->childCount(); ++k) {
        const int channel = 101 + k;
        module->child(k)->setCheckState(0, kTicked.contains(channel) ? Qt::Checked : Qt::Unchecked);
    }
}

bool TestStartX11::treeUnlocked()
{
    // Low on the left, clear of the message box over the window's middle. The
    // lock manager sees the pointer enter before the tree does.
    return moveTo(m_tree, QPoint(m_tree->width() / 6, m_tree->height() * 5 / 6))
        && QTest::qWaitFor([this] { return m_tree->underMouse(); }, 5000) && !visibleLock();
}

bool TestStartX11::shoot(const QString &name) const
{
    const QString root = e2eShotPath(QStringLiteral("root.png"));
    CustomMessageDialog *box = CustomMessageDialog::instance();
    QLabel *text = nullptr;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (box->isVisible() && !label->text().isEmpty() && label->text() == messageText())
            text = label;
    }
    QImage picture;
    // Until the window shows without a view dimming it, and the message's text is on the screen.
    const bool painted = QTest::qWaitFor(
        [&] {
            if (m_x->runClient(QStringLiteral("/usr/bin/import"), {"-window", "root", root}) != 0)
                return false;
            picture = QImage(root);
            if (!busyViewGone(picture, m_window->frameGeometry()))
                return false;
            if (!text)
                return true;
            const QRect area(text->mapToGlobal(QPoint(0, 0)), text->size());
            int light = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    light += qGray(picture.pixel(x, y)) > 180;
            }
            return light > 20;
        },
        10000);
    QRect area = m_window->frameGeometry();
    if (box->isVisible())
        area = area.united(box->frameGeometry());
    return painted && picture.copy(area).save(e2eShotPath(name));
}

void TestStartX11::reconnectShowsTheInstrumentsScanList_data()
{
    QTest::addColumn<QStringList>("whileLost"); // control lines while the connection is down
    QTest::addColumn<QString>("shot");
    // A power cycle: the instrument comes back with its settings reset and no scan list.
    QTest::newRow("restarted instrument") << QStringList{"*RST"} << "start-reconnect-unticked.png";
    QTest::newRow("empty list read back") << QStringList{"SIM:REPLY ROUT:SCAN?,\"#13(@)\",1"} << QString();
    // A failed query shows nothing ticked and leaves the instrument's list alone.
    QTest::newRow("list not read") << QStringList{"SIM:REPLY ROUT:SCAN?,\"\",1"} << QString();
}

void TestStartX11::reconnectShowsTheInstrumentsScanList()
{
    QFETCH(QStringList, whileLost);
    QFETCH(QString, shot);
    const QString instrumentList = whileLost.first() == QLatin1String("*RST") ? "#13(@)" : "#210(@101,102)";

    // Power off: the connection closes and no new one is taken.
    m_sim->control(QStringLiteral("SIM:FAULT:REFUSE ON"));
    m_sim->control(QStringLiteral("SIM:FAULT:DROP"));
    QVERIFY(QTest::qWaitFor([] { return !instrumentConnected; }, 30000));
    QAbstractButton *resume = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            resume = buttonWithText(m_window.get(), QStringLiteral("恢复"));
            return resume && resume->isVisible();
        },
        10000));
    for (const QString &line : whileLost)
        m_sim->control(line);
    m_sim->control(QStringLiteral("SIM:FAULT:REFUSE OFF"));
    const int from = receivedCount(*m_sim);
    auto *reconnectView = qobject_cast<LoadingView *>(resume->parentWidget());
    QVERIFY(reconnectView);
    QVERIFY(clickOn(resume));
    // The view goes once the read-back is done.
    QVERIFY(QTest::qWaitFor([&] { return instrumentConnected && reconnectView->isHidden(); }, 60000));

    QVERIFY2(treeUnticked(), qPrintable(QStringLiteral("ticked: %1").arg(tickedRows().size())));
    QVERIFY(scanChannelUnits.isEmpty());
    // The tree follows the instrument; nothing is sent back to it.
    for (const QString &line : programLinesSince(*m_sim, from))
        QVERIFY2(!line.startsWith(QLatin1String("ROUT:SCAN ")), qPrintable(line));
    QCOMPARE(m_sim->control(QStringLiteral("ROUT:SCAN?")), instrumentList);
    if (!shot.isEmpty())
        QVERIFY(shoot(shot));

    // Start says why and removes nothing.
    const int pressed = receivedCount(*m_sim);
    QVERIFY(clickOn(start()));
    QVERIFY(QTest::qWaitFor([] { return messageText() == QStringLiteral("未选择扫描通道"); }, 5000));
    QCOMPARE(messageKind(), QStringLiteral("信息"));
    QVERIFY(idle());
    QVERIFY(!programLinesSince(*m_sim, pressed).contains(QStringLiteral("INIT")));
    QVERIFY(!CurveDataDB::instance(kSerial + QStringLiteral("_Data"))->isClearing());
    QCOMPARE(dayFiles(), m_lastRunFiles);
    QCOMPARE(storedReadings(dataDir()), m_lastRun);
}

void TestStartX11::refusedStartKeepsTheLastRun_data()
{
    QTest::addColumn<QStringList>("before"); // control lines before the press
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shot");
    // The front panel started a scan: the instrument ignores INIT.
    QTest::newRow("scan running already") << QStringList{"TRIG:COUN INF", "INIT"} << "-213,\"Init ignored\""
                                          << "start-refused.png";
    // The list goes between the press's look at it and INIT.
    QTest::newRow("list gone at INIT") << QStringList{"SIM:REPLY ROUT:SCAN?,\"#210(@101,102)\",1", "ROUT:SCAN (@)"}
                                       << "-221,\"Settings conflict; empty scan list\"" << "start-refused-empty-list.png";
}

void TestStartX11::refusedStartKeepsTheLastRun()
{
    QFETCH(QStringList, before);
    QFETCH(QString, error);
    QFETCH(QString, shot);
    // Stale errors in the queue are not INIT's.
    m_sim->control(QStringLiteral("BOGUS:HEADER 1"));
    for (const QString &line : before)
        m_sim->control(line);
    const QString startedAt = scanStartTime;

    const int from = receivedCount(*m_sim);
    QVERIFY(clickOn(start()));
    QVERIFY2(QTest::qWaitFor([&] { return messageText() == error; }, 10000), qPrintable(messageText()));
    QCOMPARE(messageKind(), QStringLiteral("错误"));
    auto *busy = m_window->findChild<LoadingView *>();
    QVERIFY(QTest::qWaitFor([&] { return idle() && (!busy || busy->isHidden()); }, 5000));
    const QStringList sent = programLinesSince(*m_sim, from);
    QCOMPARE(sent.count(QStringLiteral("INIT")), 1);
    QCOMPARE(sent.mid(sent.indexOf(QStringLiteral("INIT")) + 1, 1), QStringList{"SYST:ERR?"});
    // The start went no further and stopped nothing of the instrument's.
    QVERIFY(!sent.contains(QStringLiteral("FORM:READ:UNIT ON")));
    QVERIFY(!sent.contains(QStringLiteral("ABOR")));
    QCOMPARE(scanStartTime, startedAt);
    QVERIFY(!CurveDataDB::instance(kSerial + QStringLiteral("_Data"))->isClearing());
    QCOMPARE(dayFiles(), m_lastRunFiles);
    QCOMPARE(storedReadings(dataDir()), m_lastRun);
    if (!shot.isEmpty())
        QVERIFY(shoot(shot));
    QVERIFY(treeUnlocked());
    QVERIFY(!acquisitionRunning);

    m_sim->control(QStringLiteral("ABOR"));
    m_sim->control(QStringLiteral("*CLS"));
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestStartX11>(argc, argv);
}

#include "tst_startx11.moc"
