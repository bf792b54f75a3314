// End-to-end runs of the real programs as a parent would run them: on a
// private X server, against the simulated instrument over loopback.

#include "support/e2eshots.h"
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
constexpr int kSlack = 2000;
#else
constexpr int kSlack = 0;
#endif
// From start to the window shown: the connection, the pages and the style sheet,
// which an instrumented build takes several times longer over.
constexpr int kStartMs = 10000 + 10 * kSlack;
// "exit" (or SIGTERM, SIGINT) ends the program within 2 s in every state; left
// alone it takes a fraction of that. A program still running this long after
// the request hangs. No verdict on speed below this: what would make an exit
// slow is a wait for an exchange, and the held replies (holdNextReply) last minutes.
constexpr int kHangMs = 15000 + 5 * kSlack;
// How a read cut short by the exit fails, in the program's log.
const QString kCutRead = QStringLiteral("读取响应失败: 通信已中止（程序正在退出）");

// The simulator's lines that make the next reply (the next to `query`) long
// and send it a byte a second, within the program's five seconds between
// bytes: its reader is held in that one read for minutes, until it is cut.
QStringList holdNextReplyLines(const QString &query)
{
    return {QStringLiteral("SIM:REPLY %1,\"%2\",1").arg(query, QString(300, QLatin1Char('0'))),
            QStringLiteral("SIM:FAULT:DRIP 1,1000,1")};
}

void holdNextReply(SimulatedInstrument &sim, const QString &query)
{
    for (const QString &line : holdNextReplyLines(query))
        sim.control(line);
}

// True once the held reply has been asked for: its reader is inside the read.
bool heldReplyAsked(SimulatedInstrument &sim, const QString &query)
{
    return sim.control(QStringLiteral("SIM:REPLY? %1").arg(query)) == QLatin1String("0");
}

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
    void exitWhileInstrumentSilent_data();
    void exitWhileInstrumentSilent();
    void exitDuringReconnection_data();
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
    // A picture of the window, kept under `name` for a person to look at.
    QImage windowPicture(quint64 wid, const QString &name);
    // Starts the simulator and the program on it; returns once it polls.
    void startConnected(SimulatedInstrument &sim, ProgramRun &run, quint64 *wid = nullptr);
    // Runs `trigger`, then expects status 0 before kHangMs with no thread left
    // to its stop timeout; with `readCut`, a read held open at the request was cut.
    void endsPromptly(ProgramRun &run, const std::function<void()> &trigger, bool readCut = false);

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

QImage TestChildProcess::windowPicture(quint64 wid, const QString &name)
{
    const QString shot = shotPath(name);
    if (m_x.runClient(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QString::number(wid), shot}) != 0)
        return QImage();
    return QImage(shot);
}

bool TestChildProcess::finishWithExit(ProgramRun &run)
{
    run.writeLine("exit");
    const bool clean = run.process().waitForFinished(kHangMs) && run.process().exitStatus() == QProcess::NormalExit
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

void TestChildProcess::endsPromptly(ProgramRun &run, const std::function<void()> &trigger, bool readCut)
{
    const int logged = run.errorText().size();
    QElapsedTimer clock;
    clock.start();
    trigger();
    QVERIFY2(run.process().waitForFinished(kHangMs), qPrintable(run.errorText()));
    qInfo().noquote() << QStringLiteral("ended %1 ms after the request").arg(clock.elapsed());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.process().exitCode() == 0, qPrintable(run.errorText()));
    const QString after = run.errorText().mid(logged);
    QVERIFY2(!after.contains(QStringLiteral("线程未能按时结束")), qPrintable(after));
    // The held read was cut, not left to a thread that was killed or abandoned.
    if (readCut)
        QVERIFY2(after.contains(kCutRead), qPrintable(after));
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
    QVERIFY(waitForCount([&viewable] { return viewable() ? 1 : 0; }, 1, 20000));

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
        QImage image;
        QVERIFY2(waitForCount([&] { image = windowPicture(wid, QStringLiteral("main-connected.png"));
                                    return busyViewGone(image, image.rect()) ? 1 : 0; }, 1, 20000),
                 "the busy view stays; see main-connected.png");
        QCOMPARE(image.size(), QSize(600, 400));
    }

    run.writeLine("hello");
    run.writeLine("");
    run.writeLine("EXIT");
    QVERIFY(run.waitForLine(QStringLiteral("receive msg: EXIT"), 15000) >= 0);
    endsPromptly(run, [&run] { run.writeLine("exit"); });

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
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
    const QImage prompt = windowPicture(wid, QStringLiteral("reconnect-prompt.png"));
    QVERIFY(!prompt.isNull());
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount(failures, 2, 20000));
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
    QVERIFY(waitForCount([&] { return windowPicture(wid, QStringLiteral("reconnect-again.png")) == prompt ? 1 : 0; }, 1, 20000));

    SimulatedInstrument::Options options;
    options.extraArguments = QStringList{QStringLiteral("--port"), QString::number(port)};
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QCOMPARE(sim.port(), port);
    QVERIFY(clickResume(wid));
    QVERIFY(sim.waitForReceived(QStringLiteral("*IDN?"), 20000));

    // The window is built and shown again, frameless at its working size.
    const int secondWid = run.waitForLine(isWidLine, kStartMs, firstWid + 1);
    QVERIFY(secondWid >= 0);
    QCOMPARE(widOf(run.lines().at(secondWid)), wid);
    const Geometry built = geometryOf(wid);
    QCOMPARE(QSize(built.width, built.height), QSize(600, 400));

    // Polling about once a second: each poll waits a second after the answer to
    // the one before (stamped by the simulator after it received that one), and
    // none waits out the five seconds of an unanswered exchange, far more than a
    // loaded machine adds.
    QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, 3, 30000));
    const QList<QDateTime> polls = receivedAt(sim, kPoll);
    for (int i = 1; i < polls.size(); ++i) {
        const qint64 gap = polls.at(i - 1).msecsTo(polls.at(i));
        qInfo("poll gap %lld ms", static_cast<long long>(gap));
        QVERIFY2(gap >= 1000 - 1 && gap < 5000, qPrintable(QStringLiteral("poll gap %1 ms").arg(gap)));
    }

    // Built now: new lines are echoed; the dropped one never comes back.
    run.writeLine("again");
    QVERIFY(run.waitForLine(QStringLiteral("receive msg: again"), 15000) >= 0);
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
    QVERIFY(waitForCount(polls, 1, 30000));

    sim.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    QVERIFY(waitForCount([&sim] { return int(sim.sent().count(QStringLiteral("+2048"))); }, 1, 20000));
    const int atLoss = polls();
    QTest::qWait(2200); // two poll periods
    QCOMPARE(polls(), atLoss);

    // The reconnect view is up: its button connects again and polling resumes.
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount([&sim] { return int(sim.received().count(QStringLiteral("*IDN?"))); }, 2, 20000));
    QVERIFY(waitForCount(polls, atLoss + 1, 30000));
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
    QCOMPARE(child, widOf(host.lines().at(host.waitForLine(isWidLine, 10000))));

    // The child's window now lives inside the parent's (once the server has
    // carried out the parent's request, which the line does not wait for).
    QByteArray tree;
    auto embeddedInParent = [&] {
        return m_x.runClient(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(parent)}, &tree) == 0
            && tree.contains("0x" + QByteArray::number(child, 16) + ' ');
    };
    QVERIFY2(waitForCount([&] { return embeddedInParent() ? 1 : 0; }, 1, 20000), tree.constData());

    // Once the busy view is gone the child's area is dark, the parent's own light.
    const Geometry outer = geometryOf(parent);
    const Geometry inner = geometryOf(child);
    const QRect childRect(inner.x - outer.x, inner.y - outer.y, inner.width, inner.height);
    QImage image;
    QVERIFY2(waitForCount([&] { image = windowPicture(parent, QStringLiteral("parent-host.png"));
                                return busyViewGone(image, childRect) ? 1 : 0; }, 1, 20000),
             "the child's busy view stays; see parent-host.png");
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
    QVERIFY2(host.waitForLine(QStringLiteral("receive msg: hello"), 15000) >= 0, qPrintable(host.lines().join(QLatin1Char('\n'))));

    // Ending the parent tells the child "exit"; its status becomes the parent's.
    host.process().terminate();
    QVERIFY(host.process().waitForFinished(kHangMs));
    QCOMPARE(host.process().exitCode(), 0);
    QVERIFY(host.lines().contains(QStringLiteral("receive msg: exit")));
    QVERIFY(host.lines().contains(QStringLiteral("parent-host: child exited, status 0")));
}

void TestChildProcess::exitWhileInstrumentSilent_data()
{
    QTest::addColumn<bool>("held"); // false: the instrument falls silent
    QTest::newRow("silent instrument") << false;
    QTest::newRow("poll's reply held") << true;
}

// The acquisition thread is blocked on the instrument: "exit" frees it.
void TestChildProcess::exitWhileInstrumentSilent()
{
    QFETCH(bool, held);
    SimulatedInstrument sim;
    ProgramRun run;
    startConnected(sim, run);
    if (QTest::currentTestFailed())
        return;
    if (held) {
        holdNextReply(sim, kPoll);
        QVERIFY(waitForCount([&sim] { return heldReplyAsked(sim, kPoll) ? 1 : 0; }, 1, 20000));
    } else {
        sim.control(QStringLiteral("SIM:FAULT:SILENT ON"));
        // Past the unanswered poll (5 s), the first retry (3 s, then 5 s waiting
        // for that poll's reply) and the second retry's wait (3 s): blocked in
        // the second retry's read, most likely.
        const int polls = int(receivedAt(sim, kPoll).size());
        QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, polls + 1, 20000));
        QVERIFY(waitForCount([&sim] { return int(receivedAt(sim, kPoll).size()); }, polls + 2, 40000));
        QTest::qWait(1000);
    }
    endsPromptly(run, [&run] { run.writeLine("exit"); }, held);
    QVERIFY(run.lines().contains(QStringLiteral("receive msg: exit")));
}

void TestChildProcess::exitDuringReconnection_data()
{
    QTest::addColumn<bool>("held"); // false: the instrument falls silent
    QTest::newRow("silent instrument") << false;
    QTest::newRow("\"*IDN?\" reply held") << true;
}

// The reconnect worker waits for the instrument's "*IDN?": "exit" frees it.
void TestChildProcess::exitDuringReconnection()
{
    QFETCH(bool, held);
    SimulatedInstrument sim;
    ProgramRun run;
    quint64 wid = 0;
    startConnected(sim, run, &wid);
    if (QTest::currentTestFailed())
        return;
    sim.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    QVERIFY(waitForCount([&sim] { return int(sim.sent().count(QStringLiteral("+2048"))); }, 1, 20000));
    QTest::qWait(1500);

    if (held)
        holdNextReply(sim, QStringLiteral("*IDN?"));
    else
        sim.control(QStringLiteral("SIM:FAULT:SILENT ON"));
    QVERIFY(clickResume(wid));
    QVERIFY(waitForCount([&sim] { return int(sim.received().count(QStringLiteral("*IDN?"))); }, 2, 20000));
    if (held)
        QVERIFY(waitForCount([&sim] { return heldReplyAsked(sim, QStringLiteral("*IDN?")) ? 1 : 0; }, 1, 10000));
    else
        QTest::qWait(1000);
    endsPromptly(run, [&run] { run.writeLine("exit"); }, held);
}

void TestChildProcess::exitBeforeFirstConnection_data()
{
    QTest::addColumn<QString>("instrument");
    QTest::newRow("no instrument") << "none";
    QTest::newRow("silent instrument, still connecting") << "silent";
    QTest::newRow("\"*IDN?\" reply held, still connecting") << "held";
}

// Before the first connection only "exit" acts: other lines are dropped and
// not echoed; "exit" ends the program even while the first "*IDN?" waits.
void TestChildProcess::exitBeforeFirstConnection()
{
    QFETCH(QString, instrument);
    SimulatedInstrument::Options options;
    options.startupLines = QStringList{QStringLiteral("SIM:FAULT:SILENT ON")};
    if (instrument == QLatin1String("held"))
        options.startupLines = holdNextReplyLines(QStringLiteral("*IDN?"));
    SimulatedInstrument sim(options);
    QString resource = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(unusedPort());
    const bool connecting = instrument != QLatin1String("none");
    if (connecting) {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        resource = sim.resource();
    }
    ProgramRun run;
    QVERIFY(run.start(programPath(QStringLiteral("datalogger")), {resource}, m_x.environment()));
    if (connecting)
        QVERIFY(sim.waitForReceived(QStringLiteral("*IDN?"), kStartMs));
    else
        QVERIFY(run.waitForLine(isWidLine, kStartMs) >= 0);
    if (instrument == QLatin1String("held"))
        QVERIFY(waitForCount([&sim] { return heldReplyAsked(sim, QStringLiteral("*IDN?")) ? 1 : 0; }, 1, 10000));
    run.writeLine("hello");
    run.writeLine("exit now");
    QTest::qWait(connecting ? 500 : 1000);
    endsPromptly(run, [&run] { run.writeLine("exit"); }, instrument == QLatin1String("held"));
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

    // Start (bottom left) once the busy view is gone; the press asks "*IDN?" at once.
    QVERIFY(waitForCount([&] { const QImage image = windowPicture(wid, QStringLiteral("sigterm-before-start.png"));
                               return busyViewGone(image, image.rect()) ? 1 : 0; }, 1, 20000));
    const Geometry g = geometryOf(wid);
    const int asked = int(sim.received().count(QStringLiteral("*IDN?")));
    QCOMPARE(m_x.runClient(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(g.x + 60), QString::number(g.y + g.height - 20),
                            QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QVERIFY(waitForCount([&sim] { return int(sim.received().count(QStringLiteral("*IDN?"))); }, asked + 1, 10000));
    auto fetches = [&sim] { return int(sim.received().filter(QRegularExpression(QStringLiteral("^R\\? "))).size()); };
    QVERIFY2(waitForCount(fetches, 3, 20000), qPrintable(run.errorText()));

    // Closing the store's connections at exit must fit the same budget as
    // every other state.
    const qint64 pid = run.process().processId();
    endsPromptly(run, [pid] { ::kill(pid_t(pid), SIGTERM); });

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
    QVERIFY2(run.waitForLine(echoed, 15000) >= 0, qPrintable(run.lines().join(QLatin1Char('|'))));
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
