// End-to-end runs of the real programs as a parent would run them: on a
// private X server, against the simulated instrument over loopback.

#include "support/programrun.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

QString buildDir()
{
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    return dir.isEmpty() ? QStringLiteral(DL_BUILD_DIR) : dir;
}

QString programPath(const QString &name)
{
    const QString folder = name == QLatin1String("parent-host") ? QStringLiteral("parent") : QStringLiteral("app");
    return QDir(buildDir()).filePath(folder + QLatin1Char('/') + name);
}

// Screenshots are kept for a human to look at.
QString shotPath(const QString &name)
{
    const QString dir = QDir(buildDir()).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}


const QRegularExpression widLine(QStringLiteral("^WID:(\\d+);COLOR:#2b2b2b$"));

bool isWidLine(const QString &line)
{
    return widLine.match(line).hasMatch();
}

quint64 widOf(const QString &line)
{
    return widLine.match(line).captured(1).toULongLong();
}

int countIf(const QStringList &lines, const std::function<bool(const QString &)> &match)
{
    return int(std::count_if(lines.begin(), lines.end(), match));
}

// Times of the lines the program sent that equal `text`.
QList<QDateTime> receivedAt(const SimulatedInstrument &sim, const QString &text)
{
    QList<QDateTime> times;
    for (const QString &line : sim.logLines()) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX") && f.at(3) == text)
            times << QDateTime::fromString(f.at(0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    return times;
}

bool waitForCount(const std::function<int()> &count, int wanted, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (count() < wanted) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

const QString kPoll = QStringLiteral("STAT:OPER:EVEN?");

#if defined(__SANITIZE_ADDRESS__)
// An instrumented program runs its leak check after main returns, which
// alone can take a second or two with the whole window on a loaded machine.
constexpr qint64 kExitBudgetMs = 4000;
constexpr qint64 kSlack = 2000;
#else
constexpr qint64 kExitBudgetMs = 1000;
constexpr qint64 kSlack = 0;
#endif
// From start to the window shown: the connection, the pages and the style sheet,
// which an instrumented build takes several times longer over.
constexpr int kStartMs = 10000 + 10 * int(kSlack);
// "exit" (or SIGTERM, SIGINT) ends the program within this, whatever it is doing.
constexpr qint64 kAnyStateExitMs = 2000 + kSlack;

bool isEcho(const QString &line)
{
    return line.startsWith(QLatin1String("receive msg:"));
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectAnnounceEchoExit_data();
    void connectAnnounceEchoExit();
    void unreachableThenResumed();
    void lossAndReconnection();
    void parentStopsReading();
    void parentEmbedsChild();
    void exitWhileInstrumentSilent();
    void exitDuringReconnection();
    void exitBeforeFirstConnection_data();
    void exitBeforeFirstConnection();
    void exitWhileWindowBuilds_data();
    void exitWhileWindowBuilds();
    void sigtermDuringRunClosesStore();
    void terminationSignals_data();
    void terminationSignals();
    void nulBytePartOfLine();
    void ctrlCOnParentGroup();

private:
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometryOf(quint64 wid);
    bool clickResume(quint64 wid);
    bool finishWithExit(ProgramRun &run);
    // Starts the simulator and the program on it; returns once it polls.
    void startConnected(SimulatedInstrument &sim, ProgramRun &run, quint64 *wid = nullptr);
    // Runs `trigger`, then expects status 0 within budgetMs and no thread left behind.
    void endsPromptly(ProgramRun &run, const std::function<void()> &trigger, qint64 budgetMs = kAnyStateExitMs);

    XvfbDisplay m_x;
};

void TestChildProcess::initTestCase()
{
    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
    for (const QString &name : {QStringLiteral("datalogger"), QStringLiteral("datalogger-9slot"), QStringLiteral("parent-host")})
        QVERIFY2(QFileInfo(programPath(name)).isExecutable(), qPrintable(programPath(name)));
}

void TestChildProcess::cleanupTestCase()
{
    m_x.stop();
}

TestChildProcess::Geometry TestChildProcess::geometryOf(quint64 wid)
{
    QByteArray out;
    Geometry g;
    if (m_x.runClient(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(wid)}, &out) != 0)
        return g;
    const QString text = QString::fromLocal8Bit(out);
    auto field = [&text](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(text).captured(1).toInt();
    };
    g.x = field("Absolute upper-left X");
    g.y = field("Absolute upper-left Y");
    g.width = field("Width");
    g.height = field("Height");
    return g;
}

bool TestChildProcess::clickResume(quint64 wid)
{
    // The resume button sits in the middle of the window, its top at half height.
    const Geometry g = geometryOf(wid);
    if (g.width <= 0)
        return false;
    return m_x.runClient(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(g.x + g.width / 2),
                          QString::number(g.y + g.height / 2 + 12), QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

bool TestChildProcess::finishWithExit(ProgramRun &run)
{
    run.writeLine("exit");
    const bool clean = run.process().waitForFinished(5000) && run.process().exitStatus() == QProcess::NormalExit
        && run.process().exitCode() == 0;
    if (!clean)
        qWarning().noquote() << "the program did not end cleanly:\n" << run.errorText();
    return clean;
}

void TestChildProcess::startConnected(SimulatedInstrument &sim, ProgramRun &run, quint64 *wid)
{
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")), {sim.resource()}, m_x.environment()));
    const int widIndex = run.waitForLine(isWidLine, kStartMs);
    QVERIFY(widIndex >= 0);
    if (wid)
        *wid = widOf(run.lines().at(widIndex));
    QVERIFY(sim.waitForReceived(kPoll, kStartMs));
}

void TestChildProcess::endsPromptly(ProgramRun &run, const std::function<void()> &trigger, qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    trigger();
    QVERIFY2(run.process().waitForFinished(int(budgetMs) + 5000), qPrintable(run.errorText()));
    const qint64 took = clock.elapsed();
    qInfo().noquote() << QStringLiteral("ended %1 ms after the request").arg(took);
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.process().exitCode() == 0, qPrintable(run.errorText()));
    QVERIFY2(took < budgetMs, qPrintable(QStringLiteral("ended %1 ms after the request").arg(took)));
    QVERIFY2(!run.errorText().contains(QStringLiteral("线程未能按时结束")), qPrintable(run.errorText()));
}

void TestChildProcess::connectAnnounceEchoExit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<bool>("picture");
    QTest::newRow("15 slots") << QStringLiteral("datalogger") << 15 << true;
    QTest::newRow("9 slots") << QStringLiteral("datalogger-9slot") << 9 << false;
}

void TestChildProcess::connectAnnounceEchoExit()
{
    QFETCH(QString, program);
    QFETCH(int, slotCount);
    QFETCH(bool, picture);

    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:8,2:1,5:14");
    options.slotCount = slotCount;
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    ProgramRun run;
    QVERIFY(run.start(programPath(program), {sim.resource() + QStringLiteral(";extra;text")}, m_x.environment()));
    const int widIndex = run.waitForLine(isWidLine, kStartMs);
    QVERIFY2(widIndex >= 0, qPrintable(run.lines().join(QLatin1Char('\n'))));
    const quint64 wid = widOf(run.lines().at(widIndex));
    // The line comes with the show event, a moment before the server maps the window.
    auto viewable = [this, wid] {
        QByteArray info;
        return m_x.runClient(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(wid)}, &info) == 0
            && info.contains("Map State: IsViewable");
    };
    QVERIFY(waitForCount([&viewable] { return viewable() ? 1 : 0; }, 1, 3000));

    // The connection exchange, in order, before anything else is asked.
    QVERIFY(sim.waitForReceived(kPoll, kStartMs));
    QStringList expected = {QStringLiteral("*CLS"), QStringLiteral("*IDN?")};
    for (int slot = 1; slot <= slotCount; ++slot)
        expected << QStringLiteral("SYST:CTYP? %1").arg(slot);
    QStringList others;
    QSet<int> asked;
    for (const QString &line : sim.received()) {
        if (line.startsWith(QLatin1String("FUNC? (@")))
            asked.insert(line.mid(8).chopped(1).toInt());
        else
            others << line;
    }
    QCOMPARE(others.mid(0, expected.size()), expected);
    // One "FUNC?" per channel of the modules present: 40, 22 and 8 channels.
    QSet<int> channels;
    for (const auto &[slot, count] : {std::pair{1, 40}, std::pair{2, 22}, std::pair{5, 8}})
        for (int n = 1; n <= count; ++n)
            channels.insert(slot * 100 + n);
    QCOMPARE(asked, channels);

    // The connected window: frameless, 600 x 400; pictured once the busy view is gone.
    const Geometry g = geometryOf(wid);
    QCOMPARE(QSize(g.width, g.height), QSize(600, 400));
    if (picture) {
        // The busy view goes 2 s after the window is built, just before the second poll.
        QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, 2, 5000));
        QTest::qWait(300);
        const QString shot = shotPath(QStringLiteral("main-connected.png"));
        QCOMPARE(m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(wid), shot}), 0);
        QCOMPARE(QImage(shot).size(), QSize(600, 400));
    }

    run.writeLine("hello");
    run.writeLine("");
    run.writeLine("EXIT");
    QVERIFY(run.waitForLine(QStringLiteral("receive msg: EXIT"), 5000) >= 0);
    run.writeLine("exit");
    QElapsedTimer exitTimer;
    exitTimer.start();
    QVERIFY(run.process().waitForFinished(5000));
    const qint64 exitMs = exitTimer.elapsed();
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(exitMs < kExitBudgetMs, qPrintable(QStringLiteral("ended %1 ms after \"exit\"").arg(exitMs)));

    const QStringList out = run.lines();
    QCOMPARE(countIf(out, isWidLine), 1);
    QStringList echoes;
    for (const QString &line : out)
        if (!isWidLine(line))
            echoes << line;
    QCOMPARE(echoes, QStringList({QStringLiteral("receive msg: hello"), QStringLiteral("receive msg: EXIT"),
                                  QStringLiteral("receive msg: exit")}));
    QVERIFY(!sim.received().contains(QStringLiteral("ABOR")));
}

void TestChildProcess::unreachableThenResumed()
{
    const quint16 port = unusedPort();
    QVERIFY(port != 0);
    ProgramRun run;
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")),
                      {QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port)}, m_x.environment()));
    const int firstWid = run.waitForLine(isWidLine, kStartMs);
    QVERIFY(firstWid >= 0);
    const quint64 wid = widOf(run.lines().at(firstWid));
    QVERIFY(geometryOf(wid).width > 0);

    // Not connected yet: only "exit" acts; another line is dropped, never kept for later.
    run.writeLine("hello");
    QCOMPARE(run.waitForLine(isEcho, 1500), -1);

    // Resuming while the instrument is still away fails and brings the prompt back.
    auto failures = [&run] { return int(run.errorText().count(QStringLiteral("仪器连接失败"))); };
    QCOMPARE(failures(), 1);
    auto picture = [this, wid](const QString &name) {
        const QString shot = shotPath(name);
        m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(wid), shot});
        return QImage(shot);
    };
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
    const QImage prompt = picture(QStringLiteral("reconnect-prompt.png"));
    QVERIFY(!prompt.isNull());
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount(failures, 2, 5000));
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
    QVERIFY(waitForCount([&] { return picture(QStringLiteral("reconnect-again.png")) == prompt ? 1 : 0; }, 1, 5000));

    SimulatedInstrument::Options options;
    options.extraArguments = QStringList{QStringLiteral("--port"), QString::number(port)};
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QCOMPARE(sim.port(), port);
    QVERIFY(clickResume(wid));
    QVERIFY(sim.waitForReceived(QStringLiteral("*IDN?"), 10000));

    // The window is built and shown again, frameless at its working size.
    const int secondWid = run.waitForLine(isWidLine, kStartMs, firstWid + 1);
    QVERIFY(secondWid >= 0);
    QCOMPARE(widOf(run.lines().at(secondWid)), wid);
    const Geometry built = geometryOf(wid);
    QCOMPARE(QSize(built.width, built.height), QSize(600, 400));

    // Polling about once a second.
    QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, 3, 8000));
    const QList<QDateTime> polls = receivedAt(sim, kPoll);
    for (int i = 1; i < polls.size(); ++i) {
        const qint64 gap = polls.at(i - 1).msecsTo(polls.at(i));
        QVERIFY2(gap > 700 && gap < 2000, qPrintable(QStringLiteral("poll gap %1 ms").arg(gap)));
    }

    // Built now: new lines are echoed; the dropped one never comes back.
    run.writeLine("again");
    QVERIFY(run.waitForLine(QStringLiteral("receive msg: again"), 3000) >= 0);
    QVERIFY(finishWithExit(run));
    QCOMPARE(countIf(run.lines(), isEcho), 2);
    QVERIFY(!run.lines().contains(QStringLiteral("receive msg: hello")));
}

void TestChildProcess::lossAndReconnection()
{
    SimulatedInstrument sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    ProgramRun run;
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")), {sim.resource()}, m_x.environment()));
    const int widIndex = run.waitForLine(isWidLine, kStartMs);
    QVERIFY(widIndex >= 0);
    const quint64 wid = widOf(run.lines().at(widIndex));
    auto polls = [&sim] { return int(receivedAt(sim, kPoll).size()); };
    QVERIFY(waitForCount(polls, 1, 8000));

    sim.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    QVERIFY(waitForCount([&sim] { return int(sim.sent().count(QStringLiteral("+2048"))); }, 1, 5000));
    const int atLoss = polls();
    QTest::qWait(2200); // two poll periods
    QCOMPARE(polls(), atLoss);

    // The reconnect view is up: its button connects again and polling resumes.
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount([&sim] { return int(sim.received().count(QStringLiteral("*IDN?"))); }, 2, 10000));
    QVERIFY(waitForCount(polls, atLoss + 1, 8000));
    QVERIFY(finishWithExit(run));
}

void TestChildProcess::parentStopsReading()
{
    SimulatedInstrument sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Nobody reads the program's output: its window line and its echoes all
    // meet a closed pipe, and it still obeys "exit".
    QProcess shell;
    shell.setProcessEnvironment(m_x.environment());
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}"),
                 programPath(QStringLiteral("datalogger")), sim.resource()});
    QVERIFY(shell.waitForStarted(5000));
    shell.write("hello\nagain\nexit\n");
    QVERIFY(shell.waitForFinished(15000));
    QCOMPARE(shell.exitCode(), 0);
}

void TestChildProcess::parentEmbedsChild()
{
    SimulatedInstrument sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    ProgramRun host;
    QVERIFY(host.start(programPath(QStringLiteral("parent-host")),
                       {sim.resource(), programPath(QStringLiteral("datalogger"))}, m_x.environment()));
    const QRegularExpression embedded(QStringLiteral("^parent-host: embedded (\\d+) into (\\d+)$"));
    const int index = host.waitForLine([&embedded](const QString &l) { return embedded.match(l).hasMatch(); }, kStartMs);
    QVERIFY2(index >= 0, qPrintable(host.lines().join(QLatin1Char('\n'))));
    const QRegularExpressionMatch m = embedded.match(host.lines().at(index));
    const quint64 child = m.captured(1).toULongLong();
    const quint64 parent = m.captured(2).toULongLong();
    QCOMPARE(child, widOf(host.lines().at(host.waitForLine(isWidLine, 1000))));

    // The child's window now lives inside the parent's.
    QByteArray tree;
    QCOMPARE(m_x.runClient(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(parent)}, &tree), 0);
    QVERIFY2(tree.contains("0x" + QByteArray::number(child, 16) + ' '), tree.constData());

    // Once the busy view is gone the child's area is dark, the parent's own light.
    QVERIFY(sim.waitForReceived(kPoll, kStartMs));
    QTest::qWait(1500);
    const QString shot = shotPath(QStringLiteral("parent-host.png"));
    QCOMPARE(m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(parent), shot}), 0);
    const QImage image(shot);
    QVERIFY(!image.isNull());
    const Geometry outer = geometryOf(parent);
    const Geometry inner = geometryOf(child);
    const QRect childRect(inner.x - outer.x, inner.y - outer.y, inner.width, inner.height);
    QVERIFY(image.rect().contains(childRect));
    QVERIFY(qGray(image.pixel(childRect.center())) < 80);
    QVERIFY(qGray(image.pixel(image.width() - 3, childRect.center().y())) > 160);

    // A line typed into the parent's input field reaches the child.
    const QString ox = QString::number(outer.x + outer.width / 2);
    const QString oy = QString::number(outer.y + outer.height - 20);
    const QString window = QString::number(parent);
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), ox, oy, QStringLiteral("click"), QStringLiteral("1")}), 0);
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("hello")}), 0);
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("Return")}), 0);
    QVERIFY2(host.waitForLine(QStringLiteral("receive msg: hello"), 5000) >= 0, qPrintable(host.lines().join(QLatin1Char('\n'))));

    // Ending the parent tells the child "exit"; its status becomes the parent's.
    host.process().terminate();
    QVERIFY(host.process().waitForFinished(5000));
    QCOMPARE(host.process().exitCode(), 0);
    QVERIFY(host.lines().contains(QStringLiteral("receive msg: exit")));
    QVERIFY(host.lines().contains(QStringLiteral("parent-host: child exited, status 0")));
}

// The acquisition thread is blocked on a silent instrument: "exit" frees it.
void TestChildProcess::exitWhileInstrumentSilent()
{
    SimulatedInstrument sim;
    ProgramRun run;
    startConnected(sim, run);
    if (QTest::currentTestFailed())
        return;
    sim.control(QStringLiteral("SIM:FAULT:SILENT ON"));
    // Past the unanswered poll (5 s), the first retry (3 s, then 5 s waiting
    // for that poll's reply) and the second retry's wait (3 s): blocked in
    // the second retry's read now.
    const int polls = int(receivedAt(sim, kPoll).size());
    QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, polls + 1, 5000));
    QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, polls + 2, 20000));
    QTest::qWait(1000);
    endsPromptly(run, [&run] { run.writeLine("exit"); });
    QVERIFY(run.lines().contains(QStringLiteral("receive msg: exit")));
}

// The reconnect worker waits for a silent instrument's "*IDN?": "exit" frees it.
void TestChildProcess::exitDuringReconnection()
{
    SimulatedInstrument sim;
    ProgramRun run;
    quint64 wid = 0;
    startConnected(sim, run, &wid);
    if (QTest::currentTestFailed())
        return;
    sim.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    QVERIFY(waitForCount([&sim] { return int(sim.sent().count(QStringLiteral("+2048"))); }, 1, 5000));
    QTest::qWait(1500);

    sim.control(QStringLiteral("SIM:FAULT:SILENT ON"));
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount([&sim] { return int(sim.received().count(QStringLiteral("*IDN?"))); }, 2, 10000));
    QTest::qWait(1000);
    endsPromptly(run, [&run] { run.writeLine("exit"); });
}

void TestChildProcess::exitBeforeFirstConnection_data()
{
    QTest::addColumn<bool>("silent"); // false: nobody listens at the address
    QTest::newRow("no instrument") << false;
    QTest::newRow("silent instrument, still connecting") << true;
}

// Before the first connection only "exit" acts: other lines are dropped and
// not echoed; "exit" ends the program even while the first "*IDN?" waits.
void TestChildProcess::exitBeforeFirstConnection()
{
    QFETCH(bool, silent);
    SimulatedInstrument::Options options;
    options.startupLines = QStringList{QStringLiteral("SIM:FAULT:SILENT ON")};
    SimulatedInstrument sim(options);
    QString resource = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(unusedPort());
    if (silent) {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        resource = sim.resource();
    }
    ProgramRun run;
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")), {resource}, m_x.environment()));
    if (silent)
        QVERIFY(sim.waitForReceived(QStringLiteral("*IDN?"), 10000));
    else
        QVERIFY(run.waitForLine(isWidLine, kStartMs) >= 0);
    run.writeLine("hello");
    run.writeLine("exit now");
    QTest::qWait(silent ? 500 : 1000);
    endsPromptly(run, [&run] { run.writeLine("exit"); });
    const QStringList echoes = run.lines().filter(QRegularExpression(QStringLiteral("^receive msg:")));
    QCOMPARE(echoes, QStringList{QStringLiteral("receive msg: exit")});
}

void TestChildProcess::exitWhileWindowBuilds_data()
{
    QTest::addColumn<bool>("viaSignal");
    QTest::newRow("exit line") << false;
    QTest::newRow("SIGTERM") << true;
}

// Building a 600-channel window lets queued events through before the main loop
// runs; an "exit" or a signal handled then must still end the program.
void TestChildProcess::exitWhileWindowBuilds()
{
    QFETCH(bool, viaSignal);
    SimulatedInstrument::Options options;
    QStringList modules;
    for (int slot = 1; slot <= 15; ++slot)
        modules << QStringLiteral("%1:8").arg(slot);
    options.modules = modules.join(QLatin1Char(','));
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    ProgramRun run;
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")), {sim.resource()}, m_x.environment()));
    // The connection's last query: the window is built right after it.
    QVERIFY(sim.waitForReceived(QStringLiteral("FUNC? (@1540)"), kStartMs));
    const qint64 pid = run.process().processId();
    endsPromptly(run, [&run, pid, viaSignal] {
        if (viaSignal)
            ::kill(pid_t(pid), SIGTERM);
        else
            run.writeLine("exit");
    });
}

void TestChildProcess::terminationSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A system shutdown or Ctrl-C ends the program as "exit" does: status 0, the
// event loop left and everything after it run (the store's clean-up included).
void TestChildProcess::terminationSignals()
{
    QFETCH(int, signal);
    SimulatedInstrument sim;
    ProgramRun run;
    startConnected(sim, run);
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = run.process().processId();
    endsPromptly(run, [pid, signal] { ::kill(pid_t(pid), signal); });
    QVERIFY(run.errorText().contains(QStringLiteral("child app received termination signal")));
}

// SIGTERM in the middle of a run: the day file is closed as at "exit", back
// in DELETE journal mode with nothing left in a write-ahead log.
void TestChildProcess::sigtermDuringRunClosesStore()
{
    const QString serial = QStringLiteral("E2ESIGTERM%1").arg(QCoreApplication::applicationPid());
    QDir dataDir(QDir(buildDir()).filePath(QStringLiteral("app/%1_Data").arg(serial)));
    dataDir.removeRecursively();
    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,%1,1.0.0").arg(serial);
    options.modules = QStringLiteral("1:2");
    options.startupLines = QStringList{QStringLiteral("ROUT:SCAN (@101:103)"), QStringLiteral("TRIG:SOUR TIM"),
                                       QStringLiteral("TRIG:TIM 0.2"), QStringLiteral("TRIG:COUN INF")};
    SimulatedInstrument sim(options);
    ProgramRun run;
    quint64 wid = 0;
    startConnected(sim, run, &wid);
    if (QTest::currentTestFailed())
        return;

    // The busy view goes 2 s after the window is built; then press Start (bottom left).
    QTest::qWait(2500);
    const Geometry g = geometryOf(wid);
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(g.x + 60), QString::number(g.y + g.height - 20),
                            QStringLiteral("click"), QStringLiteral("1")}),
             0);
    auto fetches = [&sim] { return int(sim.received().filter(QRegularExpression(QStringLiteral("^R\\? "))).size()); };
    QVERIFY2(waitForCount(fetches, 3, 20000), qPrintable(run.errorText()));

    // Closing the store's connections at exit must fit the same budget as
    // every other state.
    const qint64 pid = run.process().processId();
    endsPromptly(run, [pid] { ::kill(pid_t(pid), SIGTERM); }, kAnyStateExitMs);

    const QString day = dataDir.filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".db"));
    QVERIFY2(QFileInfo::exists(day), qPrintable(dataDir.entryList().join(QLatin1Char(' '))));
    QVERIFY(!QFileInfo::exists(day + QStringLiteral("-wal")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sigterm-check"));
        db.setDatabaseName(day);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("delete"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sigterm-check"));
    dataDir.removeRecursively();
}

// A NUL byte is part of the line: "exit\0junk" is echoed whole and is not "exit".
void TestChildProcess::nulBytePartOfLine()
{
    SimulatedInstrument sim;
    ProgramRun run;
    startConnected(sim, run);
    if (QTest::currentTestFailed())
        return;
    run.writeLine(QByteArray("exit\0junk", 9));
    const QString echoed = QStringLiteral("receive msg: ") + QString::fromLatin1("exit\0junk", 9);
    QVERIFY2(run.waitForLine(echoed, 5000) >= 0, qPrintable(run.lines().join(QLatin1Char('|'))));
    QTest::qWait(500);
    QCOMPARE(run.process().state(), QProcess::Running);
    QVERIFY(finishWithExit(run));
}

// Ctrl-C in a terminal signals the whole foreground group, parent and child
// alike: the parent tells the child "exit" and the child ends cleanly too.
void TestChildProcess::ctrlCOnParentGroup()
{
    SimulatedInstrument sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    ProgramRun host;
    // setsid: a process group of their own, as a terminal's foreground job has.
    QVERIFY(host.start(QStringLiteral("setsid"),
                       {programPath(QStringLiteral("parent-host")), sim.resource(), programPath(QStringLiteral("datalogger"))},
                       m_x.environment()));
    QVERIFY(host.waitForLine([](const QString &l) { return l.startsWith(QLatin1String("parent-host: embedded")); }, kStartMs) >= 0);
    QVERIFY(sim.waitForReceived(kPoll, kStartMs));
    const qint64 group = host.process().processId();
    QCOMPARE(::getpgid(pid_t(group)), pid_t(group));
    QCOMPARE(::kill(-pid_t(group), SIGINT), 0);
    QVERIFY(host.process().waitForFinished(10000));
    QVERIFY2(host.lines().contains(QStringLiteral("parent-host: child exited, status 0")),
             qPrintable(host.lines().join(QLatin1Char('\n'))));
    QCOMPARE(host.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
