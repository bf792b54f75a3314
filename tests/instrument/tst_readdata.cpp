// The acquisition thread against the simulated instrument over a real
// loopback socket: batches, end of scan, loss and recovery, stopping.
#include "instrument/cdevicevisa.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"
#include "visa/loopbackpeer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const QString kEvent = QStringLiteral("STAT:OPER:EVEN?");
const QString kPoints = QStringLiteral("DATA:POIN?");

// Short waits so that the loss rules run in seconds; counts stay as shipped.
ReadData::Timing fastTiming()
{
    ReadData::Timing t;
    t.startDelayMs = 0;
    t.passDelayMs = 40;
    t.fetchRetryDelayMs = 10;
    t.afterFetchDelayMs = 5;
    t.afterConditionDelayMs = 5;
    t.eventRetryDelayMs = 40;
    t.queryTimeoutMs = 3000;
    return t;
}

// What the thread handed to the GUI thread, received there (queued).
class Collector : public QObject
{
public:
    explicit Collector(ReadData *reader)
    {
        connect(reader, &ReadData::sigSendMeasure, this, [this](const QList<MeasurementData> &batch) {
            batches.append(batch);
            readings += batch;
        });
        connect(reader, &ReadData::sigStopScan, this, [this]() {
            ++stops;
            readingsAtStop = readings.size();
            runningAtStop = acquisitionRunning.load();
        });
        connect(reader, &ReadData::sigUseInst, this, [this]() { ++losses; });
    }

    QList<QList<MeasurementData>> batches;
    QList<MeasurementData> readings;
    int stops = 0;
    int readingsAtStop = -1;
    bool runningAtStop = true;
    int losses = 0;
};

// Watches the program's session from inside the acquisition thread (direct
// connection), so that a fault can be switched at an exact point of the
// dialogue, through a fault-exempt session of its own.
class Hook : public QObject
{
public:
    using Action = std::function<void(Hook &, const QString &command, const QString &reply, bool failed)>;

    Hook(const QString &resource, Action action)
        : m_action(std::move(action))
    {
        m_ok = m_control.open(resource);
        m_control.sendCommand(QStringLiteral("SIM:CONTROL"), 2000);
        connect(visaDevice, &CDeviceVisa::commandCompleted, this,
                [this](const QString &command, const QString &reply) {
                    m_action(*this, command, reply, false);
                }, Qt::DirectConnection);
        connect(visaDevice, &CDeviceVisa::errorOccurred, this,
                [this](const QString &) { m_action(*this, QString(), QString(), true); },
                Qt::DirectConnection);
    }
    bool isOpen() const { return m_ok; }

    // Carried out by the simulator before this returns.
    void control(const QString &line)
    {
        m_control.sendCommand(line, 2000);
        m_control.sendCommand(QStringLiteral("SIM:SYNC?"), 2000);
    }

    std::atomic<int> failedEvents{0};
    std::atomic<int> answeredEvents{0};
    std::atomic<bool> lifted{false};

private:
    Action m_action;
    CDeviceVisa m_control;
    bool m_ok = false;
};

QString scanCommand(const QVector<int> &channels)
{
    QStringList list;
    for (int c : channels)
        list.append(QString::number(c));
    return QStringLiteral("ROUT:SCAN (@%1)").arg(list.join(QLatin1Char(',')));
}

} // namespace

class TestReadData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanArrivesInOrder_data();
    void scanArrivesInOrder();
    void failedCountDoesNotEndScan();
    void eventRegister_data();
    void eventRegister();
    void stopIsPrompt_data();
    void stopIsPrompt();
    void slowDripLosesNothing_data();
    void slowDripLosesNothing();
    void fetchRetriedAfterEmptyReply_data();
    void fetchRetriedAfterEmptyReply();
    void lateFetchLosesNothing_data();
    void lateFetchLosesNothing();
    void silenceLostWithinTimes_data();
    void silenceLostWithinTimes();
    void pollsHoweverStarted_data();
    void pollsHoweverStarted();

private:
    bool startSimulator();
    void configureScan(const QVector<int> &channels, int sweeps, double intervalS);
    ReadData *startReader(const ReadData::Timing &timing);

    Hook *makeHook(Hook::Action action);

    std::unique_ptr<SimulatedInstrument> m_sim;
    ReadData *m_reader = nullptr;
    // Called from the reader's thread: it must outlive the reader.
    std::unique_ptr<Hook> m_hook;
};

void TestReadData::init()
{
    acquisitionRunning.store(false);
    QVERIFY(startSimulator());
}

void TestReadData::cleanup()
{
    delete m_reader; // stops and waits
    m_reader = nullptr;
    m_hook.reset();
    visaDevice->close();
    acquisitionRunning.store(false);
    m_sim.reset();
}

bool TestReadData::startSimulator()
{
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:8,2:8");
    options.channelTimeMs = 0.5;
    m_sim = std::make_unique<SimulatedInstrument>(options);
    if (!m_sim->start()) {
        qWarning().noquote() << m_sim->errorString();
        return false;
    }
    return visaDevice->open(m_sim->resource());
}

void TestReadData::configureScan(const QVector<int> &channels, int sweeps, double intervalS)
{
    const QStringList lines = {
        scanCommand(channels),
        intervalS > 0 ? QStringLiteral("TRIG:SOUR TIM") : QStringLiteral("TRIG:SOUR IMM"),
        QStringLiteral("TRIG:TIM %1").arg(intervalS > 0 ? intervalS : 1.0),
        QStringLiteral("TRIG:COUN %1").arg(sweeps),
        QStringLiteral("FORM:READ:ALAR ON"),
        QStringLiteral("FORM:READ:CHAN ON"),
        QStringLiteral("FORM:READ:TIME ON"),
        QStringLiteral("FORM:READ:TIME:TYPE ABS"),
        QStringLiteral("FORM:READ:UNIT ON"),
        QStringLiteral("INIT"),
    };
    for (const QString &line : lines)
        m_sim->control(line);
}

Hook *TestReadData::makeHook(Hook::Action action)
{
    m_hook = std::make_unique<Hook>(m_sim->resource(), std::move(action));
    return m_hook.get();
}

ReadData *TestReadData::startReader(const ReadData::Timing &timing)
{
    m_reader = ReadData::instance();
    m_reader->setTiming(timing);
    m_reader->start();
    return m_reader;
}

void TestReadData::scanArrivesInOrder_data()
{
    QTest::addColumn<QVector<int>>("channels");
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<double>("intervalS");
    QTest::addColumn<bool>("waitForEnd"); // the scan is over before the first pass

    // Finished before the first pass: "+256" arrives while readings wait.
    QTest::newRow("ended scan, readings waiting") << QVector<int>{101, 102, 103} << 4 << 0.0 << true;
    QTest::newRow("timer scan over several passes")
        << QVector<int>{101, 105, 110, 201, 240} << 12 << 0.05 << false;
    // 1200 readings of about 52 bytes: one reply far beyond 40959 bytes.
    QVector<int> both;
    for (int slot = 1; slot <= 2; ++slot) {
        for (int c = 1; c <= 40; ++c)
            both << slot * 100 + c;
    }
    QTest::newRow("one batch beyond the reply buffer") << both << 15 << 0.0 << true;
}

void TestReadData::scanArrivesInOrder()
{
    QFETCH(QVector<int>, channels);
    QFETCH(int, sweeps);
    QFETCH(double, intervalS);
    QFETCH(bool, waitForEnd);

    const int total = channels.size() * sweeps;
    configureScan(channels, sweeps, intervalS);
    if (waitForEnd)
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->control(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"), 10000);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    acquisitionRunning.store(true);
    ReadData *reader = startReader(fastTiming());
    Collector got(reader);

    QTRY_COMPARE_WITH_TIMEOUT(got.stops, 1, 15000);
    QCOMPARE(got.readingsAtStop, total);
    QVERIFY(!got.runningAtStop);
    QVERIFY(!acquisitionRunning.load());
    QCOMPARE(got.losses, 0);

    QCOMPARE(got.readings.size(), total);
    QDateTime previous;
    for (int i = 0; i < total; ++i) {
        const MeasurementData &m = got.readings.at(i);
        const int channel = channels.at(i % channels.size());
        const qint64 sweep = i / channels.size();
        QVERIFY(m.valid);
        QCOMPARE(m.channel, channel);
        QCOMPARE(m.value, SimulatedInstrument::expectedValue(channel, sweep));
        QCOMPARE(m.unit, QStringLiteral("VDC"));
        QCOMPARE(m.alarm, 0);
        QVERIFY(m.timestamp.isValid());
        QVERIFY2(!previous.isValid() || previous <= m.timestamp, qPrintable(QString::number(i)));
        previous = m.timestamp;
    }
    QVERIFY(got.readings.first().timestamp.toMSecsSinceEpoch() >= before - 15000);
    for (const QList<MeasurementData> &batch : qAsConst(got.batches))
        QVERIFY(!batch.isEmpty());

    // The end is recognised once, on a pass whose count was 0.
    const QStringList sent = m_sim->sent();
    const QStringList received = m_sim->received();
    QVERIFY(received.contains(kPoints));
    if (waitForEnd)
        QCOMPARE(got.batches.size(), 1);
    if (channels.size() * sweeps > 1000) {
        bool big = false;
        for (const QString &line : sent)
            big = big || (line.startsWith(QLatin1Char('#')) && line.toUtf8().size() > 40959);
        QVERIFY(big);
    }

    // Still polling, with later replies matched to their queries: no loss,
    // no second end, nothing more fetched.
    const int eventsBefore = received.count(kEvent);
    QTRY_VERIFY(m_sim->received().count(kEvent) >= eventsBefore + 3);
    QCOMPARE(got.losses, 0);
    QCOMPARE(got.stops, 1);
    QCOMPARE(got.readings.size(), total);
    QVERIFY(reader->isRunning());
}

void TestReadData::failedCountDoesNotEndScan()
{
    const QVector<int> channels{101, 102, 103};
    configureScan(channels, 2, 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->control(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"), 10000);

    // The first "DATA:POIN?" gets an empty answer; everything after it is answered.
    m_sim->control(QStringLiteral("SIM:FAULT:EMPTY ON"));
    Hook &hook = *makeHook([](Hook &h, const QString &command, const QString &, bool failed) {
        if (!failed && command == kPoints && !h.lifted.exchange(true))
            h.control(QStringLiteral("SIM:FAULT:EMPTY OFF"));
    });
    QVERIFY(hook.isOpen());

    acquisitionRunning.store(true);
    ReadData *reader = startReader(fastTiming());
    Collector got(reader);

    QTRY_COMPARE_WITH_TIMEOUT(got.stops, 1, 10000);
    QCOMPARE(got.readingsAtStop, 6);
    QCOMPARE(got.readings.size(), 6);
    QVERIFY(hook.lifted.load());

    // The failed count really came with "+256" on the same pass.
    // Less the control sessions' first lines, sent before they became exempt.
    const QStringList received = m_sim->received().filter(QRegularExpression(QStringLiteral("^(?!SIM:)")));
    const QStringList sent = m_sim->sent();
    QVERIFY(received.size() >= 2 && sent.size() >= 2);
    QCOMPARE(received.mid(0, 2).join(QLatin1Char('|')), QStringLiteral("DATA:POIN?|STAT:OPER:COND?"));
    QCOMPARE(sent.mid(0, 2).join(QLatin1Char('|')), QStringLiteral("|+256"));
}

void TestReadData::eventRegister_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failures");   // failed answers before the fault is lifted; 7: never
    QTest::addColumn<bool>("answer2048"); // the first answer after the fault is "+2048"
    QTest::addColumn<bool>("lost");
    QTest::addColumn<int>("timeoutMs");

    QTest::newRow("+2048 on the first answer") << QStringLiteral("EVEN2048") << 0 << false << true << 3000;
    QTest::newRow("empty, then +2048 on a retry") << QStringLiteral("EMPTY") << 1 << true << false << 3000;
    QTest::newRow("empty, answer on the last retry") << QStringLiteral("EMPTY") << 6 << false << false << 3000;
    QTest::newRow("empty through every retry") << QStringLiteral("EMPTY") << 7 << false << true << 3000;
    QTest::newRow("silent, answer on the third retry") << QStringLiteral("SILENT") << 3 << false << false << 150;
    QTest::newRow("silent through every retry") << QStringLiteral("SILENT") << 7 << false << true << 150;
}

void TestReadData::eventRegister()
{
    QFETCH(QString, fault);
    QFETCH(int, failures);
    QFETCH(bool, answer2048);
    QFETCH(bool, lost);
    QFETCH(int, timeoutMs);

    // Idle: every query of the thread is "STAT:OPER:EVEN?".
    Hook &hook = *makeHook([failures, answer2048](Hook &h, const QString &command, const QString &reply,
                                                  bool failed) {
        if (!failed && command != kEvent)
            return;
        if (failed || reply.isEmpty()) {
            if (++h.failedEvents == failures && !h.lifted.exchange(true)) {
                h.control(QStringLiteral("SIM:FAULT:CLEAR"));
                if (answer2048)
                    h.control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
            }
        } else {
            ++h.answeredEvents;
        }
    });
    QVERIFY(hook.isOpen());
    m_sim->control(fault == QLatin1String("EVEN2048") ? QStringLiteral("SIM:FAULT:EVEN2048 1")
                                                      : QStringLiteral("SIM:FAULT:%1 ON").arg(fault));

    ReadData::Timing timing = fastTiming();
    timing.queryTimeoutMs = timeoutMs;
    ReadData *reader = startReader(timing);
    Collector got(reader);

    // A silent instrument owes the reply of each query it swallowed: the retry
    // after one waits for that reply instead of asking again, the next asks.
    const bool silent = fault == QLatin1String("SILENT");
    if (lost) {
        QTRY_COMPARE_WITH_TIMEOUT(got.losses, 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(reader->isFinished(), 1000);
        // The first query and the six retries, and nothing after.
        QCOMPARE(m_sim->received().count(kEvent), failures == 0 ? 1 : silent ? (failures + 1) / 2 : failures);
        QCOMPARE(hook.failedEvents.load(), failures);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(hook.lifted.load(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(hook.answeredEvents.load() >= 3 || got.losses > 0, 10000);
        QCOMPARE(got.losses, 0);
        QVERIFY(reader->isRunning());
        // Lifted after a retry that asked, the next one still waits for its reply.
        QCOMPARE(hook.failedEvents.load(), failures + (silent && failures % 2 == 1 ? 1 : 0));
        if (answer2048)
            QVERIFY(m_sim->sent().contains(QStringLiteral("+2048")));
    }
    QCOMPARE(got.stops, 0);
}

void TestReadData::stopIsPrompt_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("in the first wait") << QStringLiteral("start");
    QTest::newRow("between passes") << QStringLiteral("pass");
    QTest::newRow("in the event-register retries") << QStringLiteral("retry");
}

void TestReadData::stopIsPrompt()
{
    QFETCH(QString, where);
    constexpr int kLongWaitMs = 10 * 60 * 1000;

    ReadData::Timing timing;
    timing.startDelayMs = where == QLatin1String("start") ? kLongWaitMs : 0;
    timing.passDelayMs = kLongWaitMs;
    timing.eventRetryDelayMs = kLongWaitMs;
    if (where == QLatin1String("retry"))
        m_sim->control(QStringLiteral("SIM:FAULT:EMPTY ON"));
    std::atomic<bool> asked{false};
    QObject watcher;
    connect(visaDevice, &CDeviceVisa::commandCompleted, &watcher, [&asked](const QString &command) {
        if (command == kEvent)
            asked = true;
    }, Qt::DirectConnection);
    ReadData *reader = startReader(timing);

    // Its answer is in: the thread goes into its wait.
    if (where != QLatin1String("start"))
        QTRY_VERIFY_WITH_TIMEOUT(asked.load(), 5000);
    QVERIFY(reader->isRunning());
    reader->stop();
    // A hang detector: unwoken, the thread would sleep out its ten minutes.
    QVERIFY(reader->wait(30000));
    QCOMPARE(m_sim->received().count(kEvent), where == QLatin1String("start") ? 0 : 1);
}

void TestReadData::slowDripLosesNothing_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("pieces");
    // The reply keeps coming: the timeout counts from its last byte.
    QTest::newRow("gaps shorter than the timeout") << 300 << 8;
    // Gaps longer than the timeout: the fetch's retries collect the rest of the
    // same reply instead of asking again.
    QTest::newRow("gaps longer than the timeout") << 700 << 4;
}

// A backlog whose "R?" reply trickles in over seconds, past the query timeout:
// every reading arrives, in order, from one "R?".
void TestReadData::slowDripLosesNothing()
{
    QFETCH(int, gapMs);
    QFETCH(int, pieces);
    QVector<int> channels;
    for (int c = 101; c <= 116; ++c)
        channels << c;
    constexpr int sweeps = 20;
    const int total = channels.size() * sweeps;
    configureScan(channels, sweeps, 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->control(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"), 10000);
    // About 52 bytes a reading.
    const int pieceBytes = total * 52 / pieces;

    // The reply after the count is the fetch: that one drips.
    Hook &hook = *makeHook([gapMs, pieceBytes](Hook &h, const QString &command, const QString &, bool failed) {
        if (!failed && command == kPoints && !h.lifted.exchange(true))
            h.control(QStringLiteral("SIM:FAULT:DRIP %1,%2,1").arg(pieceBytes).arg(gapMs));
    });
    QVERIFY(hook.isOpen());

    ReadData::Timing timing = fastTiming();
    timing.queryTimeoutMs = 500;
    acquisitionRunning.store(true);
    ReadData *reader = startReader(timing);
    Collector got(reader);

    QTRY_COMPARE_WITH_TIMEOUT(got.stops, 1, 20000);
    QCOMPARE(got.readings.size(), total);
    QCOMPARE(got.batches.size(), 1);
    for (int i = 0; i < total; ++i) {
        const MeasurementData &m = got.readings.at(i);
        QCOMPARE(m.channel, channels.at(i % channels.size()));
        QCOMPARE(m.value, SimulatedInstrument::expectedValue(m.channel, i / channels.size()));
    }
    QCOMPARE(m_sim->received().count(QStringLiteral("R? %1").arg(total)), 1);
    QCOMPARE(got.losses, 0);
}

void TestReadData::fetchRetriedAfterEmptyReply_data()
{
    QTest::addColumn<int>("emptyReplies");
    QTest::newRow("answered at once") << 0;
    QTest::newRow("answered on the third retry") << 3;
    QTest::newRow("empty through every retry") << 7;
}

// "R? n" answered with an empty line is asked again, up to six times, with the
// same n; the first non-empty reply is the batch.
void TestReadData::fetchRetriedAfterEmptyReply()
{
    QFETCH(int, emptyReplies);
    std::atomic<int> fetches{0};
    std::atomic<int> counts{0};
    LoopbackPeer peer([&](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line == "DATA:POIN?")
            connection.send(counts++ == 0 ? "+2\n" : "+0\n");
        else if (line == "R? 2")
            connection.send(fetches++ < emptyReplies
                                ? "\n"
                                : "+1.5E+00 VDC,2026,12,14,10,00,01.250,101,0,+2.5E+00 VDC,2026,12,14,10,00,02.5,102,0\n");
        else if (line == "STAT:OPER:COND?" || line == kEvent.toStdString())
            connection.send("+0\n");
    });
    QVERIFY(visaDevice->open(QString::fromStdString(peer.socketResource())));
    acquisitionRunning.store(true);
    ReadData *reader = startReader(fastTiming());
    Collector got(reader);

    // Two passes: the fetch and its retries on the first, nothing on the second.
    QTRY_VERIFY_WITH_TIMEOUT(counts.load() >= 2, 5000);
    reader->stop();
    QVERIFY(reader->wait(2000));
    QCoreApplication::processEvents();
    QCOMPARE(fetches.load(), qMin(emptyReplies + 1, 7));
    if (emptyReplies < 7) {
        QCOMPARE(got.batches.size(), 1);
        QCOMPARE(got.readings.size(), 2);
        QCOMPARE(got.readings.at(0).channel, 101);
        QCOMPARE(got.readings.at(0).timestamp.time(), QTime(10, 0, 1, 250));
        QCOMPARE(got.readings.at(1).value, 2.5);
        QCOMPARE(got.readings.at(1).timestamp.time(), QTime(10, 0, 2, 500));
    } else {
        QCOMPARE(got.batches.size(), 0);
    }
    QCOMPARE(got.losses, 0);
    QCOMPARE(got.stops, 0);
}

void TestReadData::lateFetchLosesNothing_data()
{
    QTest::addColumn<bool>("everyFetchLate"); // else only the first
    QTest::addColumn<int>("fetchRetries");
    QTest::addColumn<int>("delivered");      // of the 8 readings handed out
    QTest::newRow("first fetch wholly late, retried") << false << 6 << 8;
    QTest::newRow("every fetch wholly late, retried") << true << 6 << 8;
    // No retry left: another query takes the late reply in, and its readings are counted as lost.
    QTest::newRow("first fetch late, no retry") << false << 0 << 3;
}

// "R? n" answered after its timeout, before the retry's: the retry collects
// that reply instead of fetching again, so no reading the instrument handed
// out goes astray, no other query gets a late answer, and the scan ends only
// once the instrument holds no more.
void TestReadData::lateFetchLosesNothing()
{
    QFETCH(bool, everyFetchLate);
    QFETCH(int, fetchRetries);
    QFETCH(int, delivered);
    constexpr int lateMs = 800;
    constexpr int total = 8;
    // The instrument: 5 readings wait at first, 3 more come while the first fetch is answered.
    std::mutex mutex;
    int available = 5;
    int handedOut = 0;
    int fetches = 0;
    const auto reading = [](int i) {
        return QStringLiteral("%1 VDC,2026,12,14,10,00,%2.000,%3,0").arg(double(i), 0, 'E', 6).arg(i).arg(101 + i).toStdString();
    };
    LoopbackPeer peer([&](LoopbackPeer::Connection &connection, const std::string &line) {
        std::unique_lock<std::mutex> lock(mutex);
        if (line == kPoints.toStdString()) {
            connection.send("+" + std::to_string(available) + "\n");
        } else if (line.compare(0, 3, "R? ") == 0) {
            if (fetches++ == 0 || everyFetchLate) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
                lock.lock();
            }
            const int count = std::min(std::stoi(line.substr(3)), available);
            std::string reply;
            for (int i = 0; i < count; ++i)
                reply += (i ? "," : "") + reading(handedOut++);
            available -= count;
            if (handedOut == count)
                available += total - 5;
            connection.send(reply + "\n");
        } else if (line == "STAT:OPER:COND?") {
            connection.send(handedOut == total ? "+256\n" : "+0\n");
        } else if (line == kEvent.toStdString()) {
            connection.send("+0\n");
        }
    });
    QVERIFY(visaDevice->open(QString::fromStdString(peer.socketResource())));
    if (delivered < total)
        QTest::ignoreMessage(QtWarningMsg, "迟到的回复 (R? 5) 被丢弃: 5 个读数丢失");

    ReadData::Timing timing = fastTiming();
    timing.queryTimeoutMs = 500;
    timing.fetchRetryDelayMs = 100;
    timing.fetchRetries = fetchRetries;
    acquisitionRunning.store(true);
    ReadData *reader = startReader(timing);
    Collector got(reader);

    QTRY_COMPARE_WITH_TIMEOUT(got.stops, 1, 20000);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(handedOut, total);
    }
    QCOMPARE(got.readingsAtStop, delivered);
    QCOMPARE(got.readings.size(), delivered);
    for (int i = 0; i < delivered; ++i) {
        const int index = i + total - delivered;
        QCOMPARE(got.readings.at(i).channel, 101 + index);
        QCOMPARE(got.readings.at(i).value, double(index));
    }
    // Each fetch was asked once: the first for 5, the next for the 3 that came later.
    const std::vector<std::string> lines = peer.receivedLines();
    QCOMPARE(std::count(lines.begin(), lines.end(), std::string("R? 5")), 1);
    QCOMPARE(std::count(lines.begin(), lines.end(), std::string("R? 3")), 1);
    QCOMPARE(got.losses, 0);
    reader->stop();
    QVERIFY(reader->wait(10000));
}

void TestReadData::silenceLostWithinTimes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("acquiring");
    QTest::addColumn<bool>("realTimings");
    QTest::newRow("idle") << QStringLiteral("SILENT") << false << false;
    QTest::newRow("acquiring") << QStringLiteral("SILENT") << true << false;
    QTest::newRow("closed connection") << QStringLiteral("DROP") << false << false;
    // A minute or less each: run as tests of their own (tst_readdata_realtimings_*).
    QTest::newRow("idle at real timings") << QStringLiteral("SILENT") << false << true;
    QTest::newRow("acquiring at real timings") << QStringLiteral("SILENT") << true << true;
    QTest::newRow("closed connection at real timings") << QStringLiteral("DROP") << false << true;
}

// An instrument that stops answering: every query waits out its timeout, and
// nothing more. The loss is reported after one pass's queries plus six
// event-register retries, each a wait and a query: no query waits longer than
// its timeout for the reply of one before it. A closed connection fails every
// query at once, leaving only the retries' waits.
void TestReadData::silenceLostWithinTimes()
{
    QFETCH(QString, fault);
    QFETCH(bool, acquiring);
    QFETCH(bool, realTimings);
    if (realTimings && qEnvironmentVariableIsEmpty("DL_REAL_TIMINGS"))
        QSKIP("up to a minute; run by tst_readdata_realtimings_*");

    ReadData::Timing timing;
    timing.startDelayMs = 0;
    if (!realTimings) {
        timing.queryTimeoutMs = 300;
        timing.eventRetryDelayMs = 200;
        timing.afterConditionDelayMs = 5;
    }
    const bool silent = fault == QLatin1String("SILENT");
    const int timeoutMs = silent ? timing.queryTimeoutMs : 0;
    const int queries = acquiring ? 3 : 1; // before the retries
    const qint64 expected = qint64(queries) * timeoutMs + (acquiring ? timing.afterConditionDelayMs : 0)
        + qint64(timing.eventRetries) * (timing.eventRetryDelayMs + timeoutMs);

    if (silent)
        m_sim->control(QStringLiteral("SIM:FAULT:SILENT ON"));
    else
        m_sim->control(QStringLiteral("SIM:FAULT:DROP"));
    acquisitionRunning.store(acquiring);
    QElapsedTimer clock;
    std::atomic<qint64> lostAt{-1};
    std::atomic<int> failures{0};
    std::atomic<int> failuresAtLoss{-1};
    std::atomic<int> timeouts{0};
    m_reader = ReadData::instance();
    QObject watcher;
    connect(visaDevice, &CDeviceVisa::errorOccurred, &watcher, [&] {
        ++failures;
        if (visaDevice->lastFailure() == CDeviceVisa::Failure::Timeout)
            ++timeouts;
    }, Qt::DirectConnection);
    connect(m_reader, &ReadData::sigUseInst, &watcher, [&] {
        lostAt = clock.elapsed();
        failuresAtLoss = failures.load();
    }, Qt::DirectConnection);
    m_reader->setTiming(timing);
    clock.start();
    m_reader->start();

    // A hang detector, well beyond what the waits and timeouts add up to.
    QTRY_VERIFY_WITH_TIMEOUT(lostAt.load() >= 0, int(expected) + 15000);
    QVERIFY(m_reader->wait(10000));
    qInfo().noquote() << QStringLiteral("instrument lost after %1 ms (%2 ms of waits and timeouts)")
                             .arg(lostAt.load()).arg(expected);
    QVERIFY2(lostAt.load() >= expected, qPrintable(QString::number(lostAt.load())));
    // Each query of the pass and each retry failed once, a silent one by its timeout.
    QCOMPARE(failuresAtLoss.load(), queries + timing.eventRetries);
    QCOMPARE(timeouts.load(), silent ? failuresAtLoss.load() : 0);
    if (silent) {
        // The first query written waits for its reply in vain; the next query
        // waits for that reply rather than being sent, then one is sent again.
        QCOMPARE(m_sim->received().count(kEvent), 4);
        QCOMPARE(m_sim->received().count(kPoints), acquiring ? 1 : 0);
        QCOMPARE(m_sim->received().count(QStringLiteral("STAT:OPER:COND?")), 0);
    }
}

void TestReadData::pollsHoweverStarted_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("QThread::start through a base pointer") << QStringLiteral("pointer");
    QTest::newRow("a connection to QThread::start") << QStringLiteral("connection");
    QTest::newRow("again after a stop") << QStringLiteral("restart");
}

// The loop runs whichever way the thread is started, and a stop made right
// after the start still holds.
void TestReadData::pollsHoweverStarted()
{
    QFETCH(QString, how);
    m_reader = ReadData::instance();
    m_reader->setTiming(fastTiming());
    QThread *thread = m_reader;
    QObject trigger;
    if (how == QLatin1String("connection")) {
        // By name: the slot QThread::start() with its default priority.
        QVERIFY(connect(&trigger, SIGNAL(objectNameChanged(QString)), thread, SLOT(start())));
        trigger.setObjectName(QStringLiteral("go"));
    } else {
        thread->start();
    }
    if (how == QLatin1String("restart")) {
        m_reader->stop();
        QVERIFY(m_reader->wait(2000));
        thread->start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->received().count(kEvent) >= 3, 5000);
    QVERIFY(m_reader->isRunning());

    // Stopped while it may not yet be in its loop: it ends and asks nothing more.
    m_reader->stop();
    QVERIFY(m_reader->wait(2000));
    const int asked = m_sim->received().count(kEvent);
    thread->start();
    m_reader->stop();
    QVERIFY(m_reader->wait(2000));
    QTest::qWait(200);
    QCOMPARE(m_sim->received().count(kEvent), asked);
}

QTEST_GUILESS_MAIN(TestReadData)
#include "tst_readdata.moc"
