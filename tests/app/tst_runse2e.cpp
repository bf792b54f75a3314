// Logging runs end to end: the real program, copied into a directory of its
// own, on a private X server, clicked with xdotool, against the simulated
// instrument. Python's sqlite3 and csv modules read back what it wrote.

#include "instrument/readdata.h"
#include "runtesttools.h"
#include "support/programrun.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace RunTestTools;

namespace {

const QString kSerial = QStringLiteral("E2ERUN01");
const QString kPython = QStringLiteral("/usr/bin/python3");

QString buildDir()
{
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR");
    return dir.isEmpty() ? QStringLiteral(DL_BUILD_DIR) : dir;
}

QString checkScript()
{
    return QDir(qEnvironmentVariable("DL_SOURCE_DIR")).filePath(QStringLiteral("tests/app/run_e2e_check.py"));
}

QString shotPath(const QString &name)
{
    const QString dir = QDir(buildDir()).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

QString curveName(int channel)
{
    return QStringLiteral("%1(Vdc)").arg(channel);
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

} // namespace

class TestRunsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runEndsByItselfAndIsStored();
    void exportHoldsTheRun();
    void stopDrainsAndReplacesTheLastRun();
    void unlockByHoldingDrains();
    void unlockEndsARunTheInstrumentNeverReportsDone();
    void lostInstrumentMidRunLosesNothing();

private:
    bool xdotool(const QStringList &args) const { return m_x.runClient(QStringLiteral("xdotool"), args) == 0; }
    Geometry geometryOf(quint64 wid) const;
    bool click(int x, int y) const;
    bool clickAt(int x, int y) const;
    bool clickStart() const { return click(50, m_window.height - 20); }
    bool clickExport() const { return click(m_window.width - 45, m_window.height - 20); }
    bool screenshot(quint64 wid, const QString &name) const;
    QStringList visibleWindows() const;
    // The window shows the idle look: the Start button's icon is the green start, not the red stop.
    bool showsIdleLook() const;
    QString dataDir() const { return m_dir.filePath(kSerial + QStringLiteral("_Data")); }
    // The day files as Python's sqlite3 reads them, in the form of linesOf.
    QStringList storedLines() const;
    static QStringList linesOf(const QVector<Reading> &readings);
    int logSize() const { return m_sim->logLines().size(); }
    QString programLog() const
    {
        QFile file(m_dir.filePath(QStringLiteral("stderr.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int receivedCount(int from, const QString &line) const;
    // The log line at which the program's connection sent `line` for the first time since `from`; -1 if never.
    int receivedAt(int from, const QString &line) const;
    // Presses the lock's button (over the channel tree) and holds it until the program
    // aborts the scan; a picture of the lock first when shot is given.
    bool holdLockUntilAbort(int from, const QString &shot = QString());
    // The program asked "STAT:OPER:COND?" and the instrument answered "+256".
    bool scanReportedDone(int from) const;
    // Waits until the day files hold exactly what was served since `from`, the
    // instrument reporting its scan done; *served gets those readings.
    bool waitStoredEqualsServed(int from, QVector<Reading> *served, int timeoutMs = 30000);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs) const
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    XvfbDisplay m_x;
    QTemporaryDir m_dir;
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<ProgramRun> m_program;
    quint64 m_wid = 0;
    Geometry m_window;
    QVector<Reading> m_firstRun;
    QStringList m_idleWindows; // the program's visible windows with no message or dialog up
};

void TestRunsEndToEnd::initTestCase()
{
    QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
    QVERIFY(m_dir.isValid());
    // A copy of its own: the data directory lies beside the program.
    const QString program = m_dir.filePath(QStringLiteral("datalogger"));
    QVERIFY(QFile::copy(QDir(buildDir()).filePath(QStringLiteral("app/datalogger")), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));

    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,%1,1.0.0").arg(kSerial);
    options.modules = QStringLiteral("1:2");
    options.startupLines = QStringList{"ROUT:SCAN (@101:103)", "TRIG:SOUR TIM", "TRIG:TIM 0.2", "TRIG:COUN 20"};
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));

    m_program = std::make_unique<ProgramRun>();
    // The program logs a lot; a file never fills up and stalls it as a pipe would.
    m_program->process().setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.log")));
    QVERIFY(m_program->start(program, {m_sim->resource()}, m_x.environment()));
    const QRegularExpression widLine(QStringLiteral("^WID:(\\d+);"));
    const int at = m_program->waitForLine([&](const QString &l) { return widLine.match(l).hasMatch(); }, 60000);
    QVERIFY2(at >= 0, qPrintable(programLog().right(3000)));
    m_wid = widLine.match(m_program->lines().at(at)).captured(1).toULongLong();
    // Wide enough for the screenshots; the busy view of the first two seconds goes first.
    QVERIFY(xdotool({"windowsize", QString::number(m_wid), "1000", "640"}));
    QVERIFY(waitUntil([this] { return geometryOf(m_wid).width == 1000; }, 5000));
    m_window = geometryOf(m_wid);
    QTest::qWait(2500);
    m_idleWindows = visibleWindows();
}

void TestRunsEndToEnd::cleanupTestCase()
{
    if (m_program) {
        m_program->writeLine("exit");
        QVERIFY(m_program->process().waitForFinished(10000));
        QCOMPARE(m_program->process().exitCode(), 0);
    }
    m_program.reset();
    m_sim.reset();
    m_x.stop();
}

Geometry TestRunsEndToEnd::geometryOf(quint64 wid) const
{
    // "X=…", "Y=…", "WIDTH=…", "HEIGHT=…" lines; without a window manager X and Y are absolute.
    QByteArray out;
    Geometry g;
    if (m_x.runClient(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::number(wid)}, &out) != 0)
        return g;
    for (const QByteArray &line : out.split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            g.x = value;
        else if (line.startsWith("Y="))
            g.y = value;
        else if (line.startsWith("WIDTH="))
            g.width = value;
        else if (line.startsWith("HEIGHT="))
            g.height = value;
    }
    return g;
}

bool TestRunsEndToEnd::click(int x, int y) const
{
    return clickAt(m_window.x + x, m_window.y + y);
}

bool TestRunsEndToEnd::clickAt(int x, int y) const
{
    // The pointer settles first: a press that arrives with the motion can miss a
    // button that has not seen the pointer enter yet.
    if (!xdotool({"mousemove", QString::number(x), QString::number(y)}))
        return false;
    QTest::qWait(200);
    return xdotool({"mousedown", "1"}) && xdotool({"mouseup", "1"});
}

bool TestRunsEndToEnd::screenshot(quint64 wid, const QString &name) const
{
    return m_x.runClient(QStringLiteral("/usr/bin/import"),
                         {QStringLiteral("-window"), QString::number(wid), shotPath(name)})
        == 0;
}

bool TestRunsEndToEnd::showsIdleLook() const
{
    if (!screenshot(m_wid, QStringLiteral("look.png")))
        return false;
    const QImage shot(shotPath(QStringLiteral("look.png")));
    if (shot.size() != QSize(m_window.width, m_window.height))
        return false;
    // The icon lies left of the button's text, about 46 px in and 23 px up from the bottom.
    int green = 0;
    int red = 0;
    for (int y = m_window.height - 34; y < m_window.height - 12; ++y) {
        for (int x = 35; x < 57; ++x) {
            const QColor c = shot.pixelColor(x, y);
            green += c.green() > 140 && c.red() < 110;
            red += c.red() > 140 && c.green() < 110;
        }
    }
    return green > 50 && red == 0;
}

QStringList TestRunsEndToEnd::visibleWindows() const
{
    QByteArray out;
    m_x.runClient(QStringLiteral("xdotool"),
                  {"search", "--onlyvisible", "--pid", QString::number(m_program->process().processId()), "--name", ""},
                  &out);
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestRunsEndToEnd::storedLines() const
{
    QProcess python;
    python.start(kPython, {checkScript(), QStringLiteral("db"), dataDir()});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {QStringLiteral("<python failed: %1>").arg(QString::fromUtf8(python.readAllStandardError()))};
    // Python prints the shortest text that reads back as the same double.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        lines << (f.size() == 3 ? QStringLiteral("%1\t%2\t%3").arg(f[0], f[1]).arg(f[2].toDouble(), 0, 'g', 17) : line);
    }
    lines.sort();
    return lines;
}

QStringList TestRunsEndToEnd::linesOf(const QVector<Reading> &readings)
{
    QStringList lines;
    for (const Reading &r : readings)
        lines << QStringLiteral("%1\t%2\t%3").arg(curveName(r.channel)).arg(r.ms).arg(r.value, 0, 'g', 17);
    lines.sort();
    return lines;
}

int TestRunsEndToEnd::receivedCount(int from, const QString &line) const
{
    int n = 0;
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        n += f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX") && f.at(3) == line;
    }
    return n;
}

int TestRunsEndToEnd::receivedAt(int from, const QString &line) const
{
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')) && f.at(2) == QLatin1String("RX") && f.at(3) == line)
            return i;
    }
    return -1;
}

bool TestRunsEndToEnd::holdLockUntilAbort(int from, const QString &shot)
{
    // The lock covers the channel tree once the pointer is over it; its button is in the middle.
    const int x = 320 + (m_window.width - 320) / 2;
    const int y = (m_window.height - 40) / 2;
    if (!xdotool({"mousemove", QString::number(m_window.x + x), QString::number(m_window.y + y)}))
        return false;
    QTest::qWait(500);
    if ((!shot.isEmpty() && !screenshot(m_wid, shot)) || !xdotool({"mousedown", "1"}))
        return false;
    // A full hold opens the lock whether or not the button is still down.
    const bool aborted = waitUntil([&] { return receivedCount(from, QStringLiteral("ABOR")) == 1; }, 10000);
    return xdotool({"mouseup", "1"}) && aborted;
}

bool TestRunsEndToEnd::scanReportedDone(int from) const
{
    // The pass that ends a run: "DATA:POIN?" answers "+0", then "STAT:OPER:COND?" "+256".
    QString lastQuery;
    bool nonePending = false;
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() < 4 || !f.at(1).startsWith(QLatin1Char('c')))
            continue;
        if (f.at(2) == QLatin1String("RX")) {
            if (f.at(3) == QLatin1String("DATA:POIN?"))
                nonePending = false;
            lastQuery = f.at(3);
        } else if (lastQuery == QLatin1String("DATA:POIN?")) {
            nonePending = f.at(3) == QLatin1String("+0");
        } else if (lastQuery == QLatin1String("STAT:OPER:COND?") && nonePending && f.at(3) == QLatin1String("+256")) {
            return true;
        }
    }
    return false;
}

bool TestRunsEndToEnd::waitStoredEqualsServed(int from, QVector<Reading> *served, int timeoutMs)
{
    QStringList stored;
    QStringList expected;
    const bool equal = waitUntil(
        [&] {
            // Done when the instrument said so and the program has stored it all.
            if (!scanReportedDone(from))
                return false;
            *served = servedReadings(*m_sim, from);
            expected = linesOf(*served);
            stored = storedLines();
            return !served->isEmpty() && stored == expected;
        },
        timeoutMs);
    if (!equal)
        qWarning().noquote() << "served" << expected.size() << "stored" << stored.size()
                             << (stored.isEmpty() ? QString() : stored.first());
    // The end of the scan reaches the window just after its last readings: until
    // then a press of the button is another stop.
    QTest::qWait(1000);
    return equal;
}

void TestRunsEndToEnd::runEndsByItselfAndIsStored()
{
    const int from = logSize();
    QVERIFY(clickStart());
    QVERIFY(m_sim->waitForReceived(QStringLiteral("INIT"), 20000));
    QTest::qWait(1500);
    QVERIFY(screenshot(m_wid, QStringLiteral("run-running.png")));
    QVERIFY(waitStoredEqualsServed(from, &m_firstRun));
    // 20 sweeps of three channels, ended by the instrument: no "ABOR".
    QVERIFY2(m_firstRun.size() == 60, qPrintable(QStringLiteral("stored and served %1 of %2 generated")
                                                     .arg(m_firstRun.size())
                                                     .arg(m_sim->control(QStringLiteral("SIM:GENERATED?")))));
    QCOMPARE(receivedCount(from, QStringLiteral("ABOR")), 0);
}

void TestRunsEndToEnd::exportHoldsTheRun()
{
    QVERIFY(!m_firstRun.isEmpty());
    const QStringList before = visibleWindows();
    QVERIFY(clickExport());
    QString dialog;
    QVERIFY(waitUntil(
        [&] {
            for (const QString &w : visibleWindows()) {
                if (!before.contains(w) && geometryOf(w.toULongLong()).width > 250)
                    dialog = w;
            }
            return !dialog.isEmpty();
        },
        5000));
    QTest::qWait(300);
    QVERIFY(screenshot(dialog.toULongLong(), QStringLiteral("export-dialog.png")));
    const Geometry d = geometryOf(dialog.toULongLong());
    // "  导出到文件  " sits left of "  关闭  " in the dialog's bottom right corner.
    QVERIFY(clickAt(d.x + d.width - 122, d.y + d.height - 23));
    // The export has ended when its message shows: the busy view over the window is gone
    // then. Its part is complete before that, while the export still closes its files.
    QStringList parts;
    QString message;
    QVERIFY(waitUntil(
        [&] {
            for (const QString &w : visibleWindows()) {
                if (!m_idleWindows.contains(w) && w != dialog)
                    message = w;
            }
            parts = QDir(m_dir.path()).entryList({kSerial + QStringLiteral("_Trace_*_1.csv")}, QDir::Files);
            return !message.isEmpty() && !parts.isEmpty();
        },
        30000));

    // What Python's csv module must find: every stored reading, row k the k-th of each curve.
    QJsonObject header{{"address", m_sim->resource()},
                       {"instrumentModel", "LGX6085E"},
                       {"instrumentNum", kSerial},
                       {"startTime", QString()},
                       {"endTime", QString()}};
    QJsonArray names;
    for (int channel : {101, 102, 103})
        names.append(curveName(channel));
    QJsonArray rows;
    for (int row = 0; row < 20; ++row) {
        QJsonArray cells{QDateTime::fromMSecsSinceEpoch(m_firstRun.at(row).ms).toString("yyyy-MM-dd hh:mm:ss")};
        for (int curve = 0; curve < 3; ++curve)
            cells.append(m_firstRun.at(curve * 20 + row).value);
        rows.append(cells);
    }
    // The start and stop times are the computer's; read them from the part's own header.
    QFile part(QDir(m_dir.path()).filePath(parts.first()));
    QVERIFY(part.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(part.readAll()).split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 5);
    header["startTime"] = lines.at(3).section(QLatin1Char(','), 1);
    header["endTime"] = lines.at(4).section(QLatin1Char(','), 1);
    QVERIFY(QDateTime::fromString(header["startTime"].toString(), "yyyy MM dd hh mm ss").isValid());
    QVERIFY(QDateTime::fromString(header["endTime"].toString(), "yyyy MM dd hh mm ss").isValid());
    const QString expected = m_dir.filePath(QStringLiteral("expected.json"));
    QFile json(expected);
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(QJsonObject{{"separator", ","}, {"header", header}, {"names", names}, {"rows", rows}})
                   .toJson());
    json.close();
    QProcess python;
    python.start(kPython, {checkScript(), QStringLiteral("csv"), part.fileName(), expected});
    QVERIFY(python.waitForFinished(30000));
    const QString verdict = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    QVERIFY2(python.exitCode() == 0 && verdict == QLatin1String("OK rows=20"),
             qPrintable(verdict + QString::fromUtf8(python.readAllStandardError())));
}

void TestRunsEndToEnd::stopDrainsAndReplacesTheLastRun()
{
    m_sim->control(QStringLiteral("TRIG:COUN INF"));
    // The export before ends with a message over the window; Start is pressed once it is gone.
    QVERIFY2(waitUntil([&] { return visibleWindows() == m_idleWindows; }, 20000),
             qPrintable(visibleWindows().join(QLatin1Char(' ')) + QStringLiteral(" / ") + m_idleWindows.join(QLatin1Char(' '))));
    const int from = logSize();
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("INIT")) == 1; }, 20000));
    QVERIFY(waitUntil([&] { return servedReadings(*m_sim, from).size() >= 6; }, 20000));
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("ABOR")) == 1; }, 5000));
    // Every reading served until the instrument stopped is stored; the first run is gone.
    QVector<Reading> served;
    QVERIFY(waitStoredEqualsServed(from, &served));
    QVERIFY(served.size() >= 6);
}

void TestRunsEndToEnd::unlockByHoldingDrains()
{
    const int from = logSize();
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("INIT")) == 1; }, 20000));
    QVERIFY(waitUntil([&] { return servedReadings(*m_sim, from).size() >= 6; }, 20000));
    QVERIFY(holdLockUntilAbort(from, QStringLiteral("run-locked.png")));
    QVector<Reading> served;
    QVERIFY(waitStoredEqualsServed(from, &served));
    QVERIFY(served.size() >= 6);
}

void TestRunsEndToEnd::unlockEndsARunTheInstrumentNeverReportsDone()
{
    // The condition register never reads "+256", the mark of a finished scan.
    m_sim->control(QStringLiteral("SIM:REPLY STAT:OPER:COND?,\"+288\""));
    const int from = logSize();
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("INIT")) == 1; }, 20000));
    QVERIFY(waitUntil([&] { return servedReadings(*m_sim, from).size() >= 6; }, 20000));
    QVERIFY(!showsIdleLook());
    // While the button is held nothing is fetched, so the instrument holds readings at the unlock.
    m_sim->control(QStringLiteral("SIM:REPLY DATA:POIN?,\"+0\""));
    QVERIFY(holdLockUntilAbort(from));
    m_sim->control(QStringLiteral("SIM:REPLY:CLEAR DATA:POIN?"));
    const int abort = receivedAt(from, QStringLiteral("ABOR"));
    QVERIFY(abort > 0);

    // The run ends although the instrument never said its scan was done ...
    QVERIFY(waitUntil([&] { return showsIdleLook(); }, 30000));
    QVERIFY(screenshot(m_wid, QStringLiteral("run-unlocked-ended.png")));
    // ... with every reading it held fetched and stored.
    QCOMPARE(m_sim->control(QStringLiteral("DATA:POIN?")), QStringLiteral("+0"));
    QVERIFY2(!servedReadings(*m_sim, abort).isEmpty(), "nothing was left to fetch after the unlock");
    const QVector<Reading> served = servedReadings(*m_sim, from);
    QStringList stored;
    QVERIFY2(waitUntil([&] { return (stored = storedLines()) == linesOf(served); }, 10000),
             qPrintable(QStringLiteral("served %1 stored %2").arg(served.size()).arg(stored.size())));

    // The next press starts a new run.
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("INIT")) == 2; }, 20000));
    QCOMPARE(receivedCount(from, QStringLiteral("ABOR")), 1);
    // Stopped as usual, it ends once the instrument reports its scan finished.
    m_sim->control(QStringLiteral("SIM:REPLY:CLEAR"));
    const int secondInit = receivedAt(receivedAt(from, QStringLiteral("INIT")) + 1, QStringLiteral("INIT"));
    QVERIFY(waitUntil([&] { return !servedReadings(*m_sim, secondInit).isEmpty(); }, 20000));
    QVERIFY(clickStart());
    QVector<Reading> secondRun;
    QVERIFY(waitStoredEqualsServed(secondInit, &secondRun));
}

void TestRunsEndToEnd::lostInstrumentMidRunLosesNothing()
{
    const int from = logSize();
    QVERIFY(clickStart());
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("INIT")) == 1; }, 20000));
    QVERIFY(waitUntil([&] { return servedReadings(*m_sim, from).size() >= 6; }, 20000));
    m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    QVERIFY(waitUntil([this] { return programLog().contains(QStringLiteral("仪器通信中断")); }, 30000));
    QTest::qWait(500);
    QVERIFY(screenshot(m_wid, QStringLiteral("run-reconnect.png")));
    // Resume: the button is in the middle of the reconnect view.
    QVERIFY(click(m_window.width / 2, m_window.height / 2 + 12));
    // The read-back of the reconnection aborts the scan; the acquisition drains it.
    QVERIFY(waitUntil([&] { return receivedCount(from, QStringLiteral("ABOR")) == 1; }, 60000));
    QVector<Reading> served;
    QVERIFY(waitStoredEqualsServed(from, &served, 60000));
    QCOMPARE(duplicateCount(served), 0);
}
QTEST_APPLESS_MAIN(TestRunsEndToEnd)
#include "tst_runse2e.moc"
