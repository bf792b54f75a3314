// The simulated instrument on a real loopback socket: run engine, reading
// format, settings read-back and each fault switched on and off.
#include "support/simulatedinstrument.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A plain client connection, subject to the simulator's faults.
class Client
{
public:
    // Blocks up to 3 s for the connection; false means it was not made in that time, which the
    // refusing case below relies on.
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(3000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Appends the newline that ends each command line; flush hands the bytes to the socket now,
    // since these tests block in waits rather than return to an event loop.
    void send(const QString &line)
    {
        m_socket.write(line.toUtf8() + '\n');
        m_socket.flush();
    }
    // The next reply line; a null string when none came within the time.
    QString readLine(int timeoutMs = 3000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        // Keeps reading until at least one whole line is buffered; anything received past that
        // newline stays in m_buffer, so two replies that arrive together come out one call at a
        // time.
        while (!m_buffer.contains('\n')) {
            if (deadline.hasExpired())
                return QString();
            // Waits in slices of at least 1 ms and at most 50 ms, so the deadline and the
            // connection state are checked often while a slow reply trickles in.
            m_socket.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
            m_buffer += m_socket.readAll();
            // A peer that closed without finishing a line ends the wait at once with a null string
            // instead of running out the deadline.
            if (!isConnected() && !m_buffer.contains('\n'))
                return QString();
        }
        // The newline is dropped with the line: for a buffer holding "+2\n+0\n" this returns "+2"
        // and leaves "+0\n" for the next call.
        const int nl = m_buffer.indexOf('\n');
        const QString line = QString::fromUtf8(m_buffer.left(nl));
        m_buffer.remove(0, nl + 1);
        // An empty reply line comes back as an empty but non-null string, so callers can tell an
        // empty answer from none, as the silent and empty fault rows do.
        return line.isNull() ? QStringLiteral("") : line;
    }
    // Waits this long, then says how many bytes have come that no line took yet.
    int bytesAfter(int waitMs)
    {
        // Unlike readLine it never returns early: it always waits out the whole time, then counts
        // every buffered byte, leftovers from earlier reads included, so a partly sent reply shows
        // how far it has got.
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            m_socket.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 20)));
            m_buffer += m_socket.readAll();
        }
        return m_buffer.size();
    }
    // Any unread line queued earlier would be returned first, so callers keep each query paired
    // with its reply.
    QString query(const QString &line, int timeoutMs = 3000)
    {
        send(line);
        return readLine(timeoutMs);
    }

private:
    QTcpSocket m_socket;
    // Bytes received but not yet returned as a line, shared by readLine and bytesAfter.
    QByteArray m_buffer;
};

// Splits an "R?" reply into its block payload and nine-field groups.
QStringList blockPayload(const QString &reply)
{
    // Expects "#", one digit giving how many length digits follow, the length, then the data:
    // "#16(@508)" has 1 length digit, length 6 and data "(@508)". A missing "#" or a length that
    // differs from the data's UTF-8 byte count gives an empty list, which the callers' size checks
    // then report.
    if (!reply.startsWith(QLatin1Char('#')) || reply.size() < 2)
        return {};
    const int digits = reply.at(1).digitValue();
    const int length = reply.mid(2, digits).toInt();
    const QString data = reply.mid(2 + digits);
    if (data.toUtf8().size() != length)
        return {};
    // Readings are joined by commas too, so the list is flat: reading i starts at index i times
    // the fields per reading.
    return data.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Turns on every optional reading field with absolute time; the tests then count nine comma fields
// per reading, index 0 holding value and unit, 1 to 6 the date and time, and 7 the channel.
const QString kAllFormats = QStringLiteral(
    "FORM:READ:ALAR ON;FORM:READ:CHAN ON;FORM:READ:TIME ON;FORM:READ:TIME:TYPE ABS;FORM:READ:UNIT ON");

} // namespace

// Every test gets a freshly started simulator and client from init(); m_sim->control() sends lines
// by a separate path which, as the fault and reply-override tests check, those client-side effects
// leave alone.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void identityAndSlots();
    void countedImmediateScan();
    void timerSweeps();
    void triggeredSweeps_data();
    void triggeredSweeps();
    void abortStopsEndlessScan();
    void readingFormat_data();
    void readingFormat();
    void settingsReadBack_data();
    void settingsReadBack();
    void fixedRangeTurnsAutorangeOff_data();
    void fixedRangeTurnsAutorangeOff();
    void transducerType_data();
    void transducerType();
    void functionOffer_data();
    void functionOffer();
    void functionFollowsModule();
    void faults_data();
    void faults();
    void replyOverride_data();
    void replyOverride();
    void replyOverrideCommands();
    void slowDrip();
    void wideChannelRanges_data();
    void wideChannelRanges();
    void badNumbers();
    void overlongLines();
    void badStartArguments_data();
    void badStartArguments();
    void logAndCleanExit();

private:
    void startSim(const SimulatedInstrument::Options &options = SimulatedInstrument::Options());
    QStringList fetchAll(Client &client, int expected);
    // What the log holds for client connections from line `from` on, as "RX|TX|EV text".
    QStringList logOrder(int from) const;

    std::unique_ptr<SimulatedInstrument> m_sim;
    // Non-owning alias of m_clientHolder that the tests use; null after cleanup().
    Client *m_client = nullptr;
    // Owns the client so startSim can drop the old connection before replacing the simulator.
    std::unique_ptr<Client> m_clientHolder;
};

// Log lines are tab separated: a timestamp, a connection tag, the direction and the text. Only
// lines whose tag starts with 'c' count, and tabs inside the text are restored by rejoining the
// fields from index 3.
QStringList TestSimulator::logOrder(int from) const
{
    QStringList order;
    const QStringList log = m_sim->logLines();
    for (int i = from; i < log.size(); ++i) {
        const QStringList f = log.at(i).split(QLatin1Char('\t'));
        if (f.size() >= 4 && f.at(1).startsWith(QLatin1Char('c')))
            order << f.at(2) + QLatin1Char(' ') + f.mid(3).join(QLatin1Char('\t'));
    }
    return order;
}

void TestSimulator::init()
{
    SimulatedInstrument::Options options;
    // Slots 1, 2 and 5 hold modules of types 8, 1 and 14 as "slot:type" pairs; several tests count
    // channels from this layout.
    options.modules = QStringLiteral("1:8,2:1,5:14");
    // One millisecond per channel keeps scans short and sets the 1 ms step between readings that
    // timerSweeps checks.
    options.channelTimeMs = 1;
    startSim(options);
}

void TestSimulator::startSim(const SimulatedInstrument::Options &options)
{
    // The old client goes first so its connection closes while the old simulator still runs;
    // assigning m_sim then destroys the previous simulator.
    m_clientHolder.reset();
    m_sim = std::make_unique<SimulatedInstrument>(options);
    // A failed check here returns only from this helper, after the test has been marked failed.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_clientHolder = std::make_unique<Client>();
    m_client = m_clientHolder.get();
    QVERIFY(m_client->connectTo(m_sim->port()));
}

void TestSimulator::cleanup()
{
    // Client before simulator, the same order as in startSim.
    m_clientHolder.reset();
    m_client = nullptr;
    m_sim.reset();
}

QStringList TestSimulator::fetchAll(Client &client, int expected)
{
    // Polls the reading count every 5 ms for up to 5 s until it equals the expected number
    // exactly, then fetches that many with R?. A timeout gives an empty list, so the caller's size
    // check fails.
    const QString want = QStringLiteral("+%1").arg(expected);
    const QDeadlineTimer deadline(5000);
    while (client.query(QStringLiteral("DATA:POIN?")) != want) {
        if (deadline.hasExpired())
            return {};
        QTest::qWait(5);
    }
    return blockPayload(client.query(QStringLiteral("R? %1").arg(expected)));
}

void TestSimulator::identityAndSlots()
{
    // Identity is compared whole; the slot queries below compare only field 1 of the four comma
    // fields, the module's model.
    QCOMPARE(m_client->query(QStringLiteral("*idn?")), QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0"));
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 1")).section(QLatin1Char(','), 1, 1),
             QStringLiteral("LGX6008"));
    // An empty slot answers four zeros.
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 3")), QStringLiteral("0,0,0,0"));
    QCOMPARE(m_client->query(QStringLiteral("syst:ctyp? 5")).section(QLatin1Char(','), 1, 1),
             QStringLiteral("LGX6014"));
    // a module's channels exist, the next one does not
    m_client->send(QStringLiteral("ROUT:SCAN (@508)"));
    // Channel 508 is the last of the 8 channels of the slot 5 module, so setting it leaves the
    // error queue empty.
    QCOMPARE(m_client->query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
    m_client->send(QStringLiteral("ROUT:SCAN (@509)"));
    // Channel 509 is past that module and is refused with a -224 error.
    QVERIFY(m_client->query(QStringLiteral("SYST:ERR?")).startsWith(QLatin1String("-224")));
    // The refused list left the earlier one in place; the reply comes in block form, 1 length
    // digit and 6 data bytes.
    QCOMPARE(m_client->query(QStringLiteral("ROUT:SCAN?")), QStringLiteral("#16(@508)"));

    // modules put in and taken out between connections
    m_sim->control(QStringLiteral("SIM:MODULE 3,2"));
    // The module put in by the control line shows up on the client connection that is already
    // open.
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 3")).section(QLatin1Char(','), 1, 1), QStringLiteral("LGX6002"));
    m_client->send(QStringLiteral("ROUT:SCAN (@316)"));
    // Channel 316 lies within the new 16-channel module, so it is accepted.
    QCOMPARE(m_client->query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
    m_sim->control(QStringLiteral("SIM:MODULE 5,NONE"));
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 5")), QStringLiteral("0,0,0,0"));
    // The control side reports an emptied slot as -1.
    QCOMPARE(m_sim->control(QStringLiteral("SIM:MODULE? 5")), QStringLiteral("-1"));
    // Slots 0 and 16, type 17, a negative type and non-numbers are each refused and leave slot 3
    // at type 2.
    for (const QString &bad : {QStringLiteral("0,2"), QStringLiteral("16,2"), QStringLiteral("3,17"),
                               QStringLiteral("3,-1"), QStringLiteral("3,x"), QStringLiteral("x,2")}) {
        m_sim->control(QStringLiteral("SIM:MODULE ") + bad);
        QCOMPARE(m_sim->control(QStringLiteral("SIM:MODULE? 3")), QStringLiteral("2"));
    }

    // A nine-slot frame makes slot 9 valid, while slot 10 answers like an empty one.
    SimulatedInstrument::Options nine;
    nine.slotCount = 9;
    nine.modules = QStringLiteral("9:5");
    startSim(nine);
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 9")).section(QLatin1Char(','), 1, 1),
             QStringLiteral("LGX6005"));
    QCOMPARE(m_client->query(QStringLiteral("SYST:CTYP? 10")), QStringLiteral("0,0,0,0"));
}

void TestSimulator::countedImmediateScan()
{
    Client &c = *m_client;
    // Three channels and a count of 2 give six readings in sweep order.
    c.send(QStringLiteral("ROUT:SCAN (@101:103)"));
    c.send(QStringLiteral("TRIG:SOUR IMM;TRIG:COUN 2"));
    // Before INIT the condition reads +256, the value these tests also expect once a scan has
    // ended.
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    c.send(QStringLiteral("INIT"));
    // The format is set after INIT, yet the fetch below still expects nine fields per reading.
    c.send(kAllFormats);
    QTRY_COMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    const QStringList fields = fetchAll(c, 6);
    QCOMPARE(fields.size(), 6 * 9);
    for (int i = 0; i < 6; ++i) {
        // Reading i belongs to channel 101 + i % 3 in sweep i / 3: reading 4 is channel 102 of
        // sweep 1.
        const int channel = 101 + i % 3;
        const int sweep = i / 3;
        QCOMPARE(fields.at(i * 9 + 7).toInt(), channel);
        const QString first = fields.at(i * 9);
        QCOMPARE(first.section(QLatin1Char(' '), 1), QStringLiteral("VDC"));
        QCOMPARE(first.section(QLatin1Char(' '), 0, 0).toDouble(), SimulatedInstrument::expectedValue(channel, sweep));
    }
    // Fetching every reading leaves the memory empty.
    QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+0"));
    QCOMPARE(m_sim->control(QStringLiteral("SIM:SWEEPS?")), QStringLiteral("2"));
}

void TestSimulator::timerSweeps()
{
    Client &c = *m_client;
    c.send(QStringLiteral("ROUT:SCAN (@201,202)"));
    // Three sweeps have two 150 ms intervals between them, so finishing takes at least 300 ms from
    // INIT.
    c.send(QStringLiteral("TRIG:SOUR TIM;TRIG:TIM 0.15;TRIG:COUN 3"));
    c.send(kAllFormats);
    QElapsedTimer elapsed;
    elapsed.start();
    c.send(QStringLiteral("INIT"));
    // Right after INIT the condition reads +16: the scan is running.
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+16"));
    QTRY_COMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    QVERIFY(elapsed.elapsed() >= 300);
    const QStringList fields = fetchAll(c, 6);
    QCOMPARE(fields.size(), 6 * 9);
    // Builds a reading's time from fields 1 to 6; the seconds field is split at the dot, the part
    // after it passed to QTime as milliseconds, or 0 when there is no dot.
    auto stamp = [&fields](int reading) {
        const int o = reading * 9;
        const QStringList s = fields.at(o + 6).split(QLatin1Char('.'));
        return QDateTime(QDate(fields.at(o + 1).toInt(), fields.at(o + 2).toInt(), fields.at(o + 3).toInt()),
                         QTime(fields.at(o + 4).toInt(), fields.at(o + 5).toInt(), s.at(0).toInt(),
                               s.value(1).toInt()));
    };
    // sweeps 150 ms apart, channels 1 ms apart within a sweep
    QCOMPARE(stamp(0).msecsTo(stamp(1)), 1);
    // Readings alternate channels 201 and 202, so readings 2 and 4 open the second and third
    // sweeps.
    QCOMPARE(stamp(0).msecsTo(stamp(2)), 150);
    QCOMPARE(stamp(0).msecsTo(stamp(4)), 300);
}

void TestSimulator::triggeredSweeps_data()
{
    // Each row names a trigger source, the control line that fires it and another control line
    // that must not.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("fire");
    QTest::addColumn<QString>("wrongFire");
    QTest::newRow("external") << "EXT" << "SIM:TRIG:EXT" << "SIM:TRIG:BUS";
    QTest::newRow("bus") << "BUS" << "*TRG" << "SIM:TRIG:EXT";
    QTest::newRow("alarm") << "ALAR2" << "SIM:TRIG:ALAR 2" << "SIM:TRIG:ALAR 1";
}

void TestSimulator::triggeredSweeps()
{
    QFETCH(QString, source);
    QFETCH(QString, fire);
    QFETCH(QString, wrongFire);
    Client &c = *m_client;
    c.send(QStringLiteral("ROUT:SCAN (@101)"));
    c.send(QStringLiteral("TRIG:SOUR %1;TRIG:COUN 2").arg(source));
    // The source reads back as it was set, ALAR2 included.
    QCOMPARE(c.query(QStringLiteral("TRIG:SOUR?")), source);
    c.send(QStringLiteral("INIT"));
    m_sim->control(wrongFire);
    QTest::qWait(50);
    // After the wrong trigger and 50 ms, no reading is taken and the scan still waits.
    QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+0"));
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+16"));
    m_sim->control(fire);
    // One firing gives one sweep of the single channel; with a count of 2 the scan keeps waiting.
    QTRY_COMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+1"));
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+16"));
    m_sim->control(fire);
    // The second firing completes the count and the scan ends.
    QTRY_COMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+2"));
}

void TestSimulator::abortStopsEndlessScan()
{
    Client &c = *m_client;
    // An endless count: the scan runs until ABOR.
    c.send(QStringLiteral("ROUT:SCAN (@101:105);TRIG:SOUR IMM;TRIG:COUN INF;INIT"));
    // The reply's leading sign is cut off before the number is read; waits for more than 20
    // readings.
    QTRY_VERIFY(c.query(QStringLiteral("DATA:POIN?")).mid(1).toInt() > 20);
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+16"));
    c.send(QStringLiteral("ABOR"));
    // ABOR takes effect before the next reply, and the count then stays the same 30 ms later.
    QCOMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    const QString points = c.query(QStringLiteral("DATA:POIN?"));
    QTest::qWait(30);
    QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), points);
    // a new INIT starts from an empty memory and sweep 0
    c.send(QStringLiteral("TRIG:COUN 1;INIT"));
    QTRY_COMPARE(c.query(QStringLiteral("STAT:OPER:COND?")), QStringLiteral("+256"));
    // Five channels and one sweep give exactly +5, so no readings from the aborted scan remain.
    QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+5"));
}

void TestSimulator::readingFormat_data()
{
    // Rows give the format setup, the fields per reading it should yield, the unit after the value
    // and the scaling expected on channel 101.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("fieldsPerReading");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offset");

    QTest::newRow("all flags") << kAllFormats << 9 << "VDC" << 1.0 << 0.0;
    // With no setup a reading is a bare value with no unit.
    QTest::newRow("none") << "" << 1 << "" << 1.0 << 0.0;
    QTest::newRow("relative time and channel")
        << "FORM:READ:TIME ON;FORM:READ:TIME:TYPE REL;FORM:READ:CHAN ON" << 3 << "" << 1.0 << 0.0;
    QTest::newRow("scaled") << kAllFormats + QStringLiteral(";CALC:SCAL:GAIN 2,(@101);CALC:SCAL:OFFS -1.5,(@101)"
                                                            ";CALC:SCAL:UNIT \"PSI\",(@101);CALC:SCAL:STAT ON,(@101)")
                            << 9 << "PSI" << 2.0 << -1.5;
}

void TestSimulator::readingFormat()
{
    QFETCH(QString, setup);
    QFETCH(int, fieldsPerReading);
    QFETCH(QString, unit);
    QFETCH(double, gain);
    QFETCH(double, offset);
    Client &c = *m_client;
    c.send(QStringLiteral("ROUT:SCAN (@101);TRIG:COUN 3"));
    // An empty setup is not sent at all, leaving the defaults.
    if (!setup.isEmpty())
        c.send(setup);
    c.send(QStringLiteral("INIT"));
    const QStringList fields = fetchAll(c, 3);
    QCOMPARE(fields.size(), 3 * fieldsPerReading);
    SimChannelConfig config;
    // Scaling counts as on only where the gain differs from 1, true for the scaled row alone.
    config.scaling = gain != 1.0;
    config.gain = gain;
    config.offset = offset;
    config.scaleUnit = unit;
    for (int sweep = 0; sweep < 3; ++sweep) {
        const QString first = fields.at(sweep * fieldsPerReading);
        // The unit is whatever follows the first space; a bare value gives an empty section.
        QCOMPARE(first.section(QLatin1Char(' '), 1), unit);
        QCOMPARE(first.section(QLatin1Char(' '), 0, 0).toDouble(),
                 SimulatedInstrument::expectedValue(101, sweep, 1, config));
    }
    if (fieldsPerReading == 3)
        QCOMPARE(fields.at(2), QStringLiteral("101"));
    // No setup line may leave an error behind.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::settingsReadBack_data()
{
    // Each row sets one setting and reads it back; "before" is the default read first and "after"
    // the value once the command has run. Rows mix short and long headers, letter case and
    // argument forms.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("nplc written short, read with DC") << "VOLT:NPLC 10,(@101)" << "VOLT:DC:NPLC? (@101)"
                                                      << "+1.00000000E+00" << "+1.00000000E+01";
    QTest::newRow("frequency band is its lower limit") << "FREQ:VOLT:BAND 3,(@102)" << "FREQ:RANG:LOW? (@102)"
                                                       << "+2.00000000E+01" << "+3.00000000E+00";
    // Asking for 5 reads back as 10, the next range up, which here is also the default.
    QTest::newRow("range snaps up") << "VOLT:DC:RANG 5,(@101)" << "VOLT:DC:RANG? (@101)" << "+1.00000000E+01"
                                    << "+1.00000000E+01";
    QTest::newRow("auto range off") << "RES:RANG:AUTO OFF,(@103)" << "RES:RANG:AUTO? (@103)" << "1" << "0";
    QTest::newRow("function quoted") << "FUNC \"TEMP:TC\",(@204)" << "FUNC? (@204)" << "\"VOLT\""
                                     << "\"TEMP:TC\"";
    QTest::newRow("thermocouple type") << "TEMP:TRAN:TC:TYPE K,(@104)" << "TEMP:TRAN:TC:TYPE? (@104)" << "J" << "K";
    QTest::newRow("thermistor 4w, any case") << "TEMP:TRAN:FTH:TYPE +2252,(@105)" << "TEMP:TRAN:fth:TYPE? (@105)"
                                             << "+5000" << "+2252";
    QTest::newRow("scaled unit") << "CALC:SCAL:UNIT \"#F\",(@101)" << "CALC:SCAL:UNIT? (@101)" << "\"\""
                                 << "\"#F\"";
    QTest::newRow("scaling state") << "CALC:SCAL:STAT ON,(@101)" << "CALC:SCAL:STAT? (@101)" << "0" << "1";
    QTest::newRow("delay") << "ROUT:CHAN:DEL 0.25,(@101)" << "ROUT:CHAN:DEL? (@101)" << "+0.00000000E+00"
                           << "+2.50000000E-01";
    // An endless count reads back as +9.9E+37.
    QTest::newRow("trigger count endless") << "TRIG:COUN INF" << "TRIG:COUN?" << "+1" << "+9.9E+37";
    QTest::newRow("trigger alarm") << "TRIG:SOUR ALAR3" << "TRIG:SOUR?" << "IMM" << "ALAR3";
    QTest::newRow("trigger timer") << "TRIG:TIM 0.5" << "TRIG:TIM?" << "+1.00000000E+00" << "+5.00000000E-01";
    QTest::newRow("usb logging") << "MMEM:LOG:ENAB ON" << "MMEM:LOG:ENAB?" << "0" << "1";
    QTest::newRow("stored state") << "*SAV 2" << "MEM:STAT:VAL? 2" << "+0" << "+1";
    // A null "before" skips the first read, since the clock's current date is not fixed.
    QTest::newRow("clock date") << "SYST:DATE 2024,02,29" << "SYST:DATE?" << QString() << "+2024,+02,+29";
}

void TestSimulator::settingsReadBack()
{
    QFETCH(QString, command);
    QFETCH(QString, query);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Client &c = *m_client;
    // Null, not merely empty: only the clock row skips the first read.
    if (!before.isNull())
        QCOMPARE(c.query(query), before);
    c.send(command);
    QCOMPARE(c.query(query), after);
    // The command must not have queued an error.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::fixedRangeTurnsAutorangeOff_data()
{
    // Each row picks a function, its header for range settings, a fixed range and a channel in
    // slot 1.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("prefix"); // the function's settings header
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("channel");
    QTest::newRow("dc voltage") << "VOLT" << "VOLT:DC" << "10" << 111;
    QTest::newRow("ac voltage") << "VOLT:AC" << "VOLT:AC" << "1" << 112;
    QTest::newRow("2-wire ohms") << "RES" << "RES" << "1000" << 113;
    QTest::newRow("capacitance") << "CAP" << "CAP" << "1e-07" << 114;
}

void TestSimulator::fixedRangeTurnsAutorangeOff()
{
    QFETCH(QString, function);
    QFETCH(QString, prefix);
    QFETCH(QString, range);
    QFETCH(int, channel);
    Client &c = *m_client;
    const QString list = QStringLiteral("(@%1)").arg(channel);
    const QString autoQuery = prefix + QStringLiteral(":RANG:AUTO? ") + list;
    // The neighbour is channel + 5, e.g. 116 for 111, still within the 40-channel slot 1.
    const QString neighbourQuery = prefix + QStringLiteral(":RANG:AUTO? (@%1)").arg(channel + 5);
    c.send(QStringLiteral("FUNC \"%1\",%2").arg(function, list));
    // A freshly set function starts on autorange.
    QCOMPARE(c.query(autoQuery), QStringLiteral("1"));

    c.send(prefix + QStringLiteral(":RANG ") + range + QLatin1Char(',') + list);
    // Setting a fixed range switches autorange off for that channel only, as the neighbour shows
    // below.
    QCOMPARE(c.query(autoQuery), QStringLiteral("0"));
    // Compared as numbers, since the reply comes in exponent form such as +1.00000000E+01.
    QCOMPARE(c.query(prefix + QStringLiteral(":RANG? ") + list).toDouble(), range.toDouble());
    QCOMPARE(c.query(neighbourQuery), QStringLiteral("1"));

    // Turning autorange back on is accepted without error.
    c.send(prefix + QStringLiteral(":RANG:AUTO ON,") + list);
    QCOMPARE(c.query(autoQuery), QStringLiteral("1"));
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::transducerType_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("transducer");
    QTest::addColumn<int>("channel");
    // the first bank of the 22-channel module offers every one of them
    QTest::newRow("thermocouple") << "TEMP:TC" << "TC" << 206;
    QTest::newRow("2-wire RTD") << "TEMP:RTD" << "RTD" << 207;
    QTest::newRow("4-wire RTD") << "TEMP:FRTD" << "FRTD" << 208;
    QTest::newRow("2-wire thermistor") << "TEMP:THER" << "THER" << 209;
    // Both thermistor functions report THER.
    QTest::newRow("4-wire thermistor") << "TEMP:FTH" << "THER" << 210;
}

void TestSimulator::transducerType()
{
    QFETCH(QString, function);
    QFETCH(QString, transducer);
    QFETCH(int, channel);
    Client &c = *m_client;
    const QString list = QStringLiteral("(@%1)").arg(channel);
    c.send(QStringLiteral("FUNC \"%1\",%2").arg(function, list));
    // The transducer is read from the function just set, e.g. TC for TEMP:TC.
    QCOMPARE(c.query(QStringLiteral("TEMP:TRAN:TYPE? ") + list), transducer);
    // asking changes nothing: the function stays as set
    QCOMPARE(c.query(QStringLiteral("FUNC? ") + list), QStringLiteral("\"%1\"").arg(function));
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::functionOffer_data()
{
    // modules here: slot 1 type 8, slot 2 type 1 (its 21 and 22 current only), slot 5 type 14 (current only)
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("setup");
    // Optional line sent first, to put a channel on a function other than its default.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("before"); // "FUNC?" of the list
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("error"); // the first "SYST:ERR?" after the command

    const QString none = QStringLiteral("+0,\"No error\"");
    const QString conflict = QStringLiteral("-221,\"Settings conflict; function not offered on this channel\"");
    // Rows with a conflict expect the function to stay as it was.
    QTest::newRow("current module: dc voltage refused") << "(@301)" << "" << "FUNC \"VOLT\"" << "\"CURR\""
                                                        << "\"CURR\"" << conflict;
    QTest::newRow("current module: thermocouple refused") << "(@308)" << "" << "FUNC \"TEMP\"" << "\"CURR\""
                                                          << "\"CURR\"" << conflict;
    QTest::newRow("current module: ac current taken") << "(@302)" << "" << "FUNC \"CURR:AC\"" << "\"CURR\""
                                                      << "\"CURR:AC\"" << none;
    QTest::newRow("current module: dc current with its node") << "(@303)" << "FUNC \"CURR:AC\",(@303)"
                                                              << "FUNC \"CURR:DC\"" << "\"CURR:AC\""
                                                           << "\"CURR\"" << none;
    QTest::newRow("current channel of a voltage module") << "(@221)" << "" << "FUNC \"VOLT\"" << "\"CURR\""
                                                         << "\"CURR\"" << conflict;
    QTest::newRow("voltage module: dc voltage taken") << "(@101)" << "FUNC \"RES\",(@101)"
                                                      << "FUNC \"VOLT\"" << "\"RES\"" << "\"VOLT\"" << none;
    QTest::newRow("voltage module: no current") << "(@201)" << "" << "FUNC \"CURR\"" << "\"VOLT\""
                                                << "\"VOLT\"" << conflict;
    QTest::newRow("no thermocouple on the 40-channel module") << "(@104)" << "" << "FUNC \"TEMP:TC\""
                                                              << "\"VOLT\"" << "\"VOLT\"" << conflict;
    QTest::newRow("no four-wire function on a second bank") << "(@211)" << "" << "FUNC \"FRES\""
                                                            << "\"VOLT\"" << "\"VOLT\"" << conflict;
    // Refusal is all or nothing: one channel that does not offer the function keeps every channel
    // in the list as it was.
    QTest::newRow("one refusing channel leaves the list as it was")
        << "(@201,221,301)" << "" << "FUNC \"RES\"" << "\"VOLT\",\"CURR\",\"CURR\""
        << "\"VOLT\",\"CURR\",\"CURR\"" << conflict;
    // Setting a thermocouple type on an RTD channel that lacks thermocouples is refused, and the
    // function stays TEMP:RTD.
    QTest::newRow("thermocouple type on an RTD channel without thermocouples")
        << "(@116)" << "FUNC \"TEMP:RTD\",(@116)" << "TEMP:TRAN:TYPE TC" << "\"TEMP:RTD\"" << "\"TEMP:RTD\""
        << conflict;
}

void TestSimulator::functionOffer()
{
    QFETCH(QString, list);
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, error);
    // a current-only module in slot 3, as the project's example has it
    m_sim->control(QStringLiteral("SIM:MODULE 3,14"));
    Client &c = *m_client;
    if (!setup.isEmpty())
        c.send(setup);
    QCOMPARE(c.query(QStringLiteral("FUNC? ") + list), before);
    // The setup must leave no error, so the one read after the command belongs to the command
    // alone.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
    // The list is appended as the command's last argument.
    c.send(command + QLatin1Char(',') + list);
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), error);
    QCOMPARE(c.query(QStringLiteral("FUNC? ") + list), after);
    // Reading the error took it off the queue, which is empty again.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::functionFollowsModule()
{
    Client &c = *m_client;
    // readings are tagged by what the channel measures: current on the current channels
    c.send(QStringLiteral("ROUT:SCAN (@101,221,501);TRIG:COUN 1;FORM:READ:UNIT ON;FORM:READ:CHAN ON;INIT"));
    // UNIT and CHAN alone give two fields per reading: "value unit", then the channel.
    const QStringList fields = fetchAll(c, 3);
    QCOMPARE(fields.size(), 3 * 2);
    QCOMPARE(fields.at(0).section(QLatin1Char(' '), 1) + QLatin1Char(' ') + fields.at(1), QStringLiteral("VDC 101"));
    // Channel 221 of the type 1 module and 501 of the type 14 module read as current.
    QCOMPARE(fields.at(2).section(QLatin1Char(' '), 1) + QLatin1Char(' ') + fields.at(3), QStringLiteral("ADC 221"));
    QCOMPARE(fields.at(4).section(QLatin1Char(' '), 1) + QLatin1Char(' ') + fields.at(5), QStringLiteral("ADC 501"));

    // a reset, or another module in the slot, starts the channels from the module's first function
    c.send(QStringLiteral("FUNC \"CURR:AC\",(@501)"));
    c.send(QStringLiteral("*RST"));
    // *RST puts 501 back on CURR after it was set to CURR:AC.
    QCOMPARE(c.query(QStringLiteral("FUNC? (@501)")), QStringLiteral("\"CURR\""));
    c.send(QStringLiteral("FUNC \"CURR:AC\",(@501)"));
    m_sim->control(QStringLiteral("SIM:MODULE 5,15"));
    // Swapping in type 15 starts the channel at VOLT; swapping back to type 14 starts it at CURR
    // again, whatever was set before.
    QCOMPARE(c.query(QStringLiteral("FUNC? (@501)")), QStringLiteral("\"VOLT\""));
    c.send(QStringLiteral("FUNC \"VOLT:AC\",(@501)"));
    m_sim->control(QStringLiteral("SIM:MODULE 5,14"));
    QCOMPARE(c.query(QStringLiteral("FUNC? (@501)")), QStringLiteral("\"CURR\""));
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

void TestSimulator::faults_data()
{
    // Each row exercises one fault; faults() ends by checking that every fault is off again.
    QTest::addColumn<QString>("fault");
    QTest::newRow("event 2048") << "EVEN2048";
    QTest::newRow("silent") << "SILENT";
    QTest::newRow("empty") << "EMPTY";
    QTest::newRow("delay") << "DELAY";
    QTest::newRow("drop") << "DROP";
    QTest::newRow("refuse") << "REFUSE";
    QTest::newRow("big batch") << "BIGBATCH";
    QTest::newRow("wrong field count") << "MALFORMED FIELDS";
    QTest::newRow("bad value") << "MALFORMED VALUE";
    QTest::newRow("bad date") << "MALFORMED DATE";
    QTest::newRow("extra line") << "EXTRA";
}

void TestSimulator::faults()
{
    QFETCH(QString, fault);
    Client &c = *m_client;
    const QString idn = QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0");
    // Runs one sweep over two channels and waits until both readings are in memory.
    auto scanTwo = [&c]() {
        c.send(QStringLiteral("ROUT:SCAN (@101,102);TRIG:COUN 1;INIT;") + kAllFormats);
        QTRY_COMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+2"));
    };

    if (fault == QLatin1String("EVEN2048")) {
        // A count of 2: the next two client status queries get +2048, then the plain value
        // returns.
        m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 2"));
        QCOMPARE(c.query(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+2048"));
        QCOMPARE(m_sim->control(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+0")); // control is exempt
        QCOMPARE(c.query(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+2048"));
        // After two client answers the count is spent.
        QCOMPARE(c.query(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+0"));
        // ON holds until OFF, with no count.
        m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 ON"));
        QCOMPARE(c.query(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+2048"));
        m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 OFF"));
        QCOMPARE(c.query(QStringLiteral("STAT:OPER:EVEN?")), QStringLiteral("+0"));
    } else if (fault == QLatin1String("SILENT") || fault == QLatin1String("EMPTY")) {
        m_sim->control(QStringLiteral("SIM:FAULT:%1 ON").arg(fault));
        // 300 ms is enough to see that no line came.
        const QString reply = c.query(QStringLiteral("*IDN?"), 300);
        // SILENT sends no line, so readLine times out with null; EMPTY sends an empty line.
        if (fault == QLatin1String("SILENT"))
            QVERIFY(reply.isNull());
        else
            QCOMPARE(reply, QStringLiteral(""));
        // The control connection still gets the real identity.
        QCOMPARE(m_sim->control(QStringLiteral("*IDN?")), idn);
        m_sim->control(QStringLiteral("SIM:FAULT:%1 OFF").arg(fault));
        QCOMPARE(c.query(QStringLiteral("*IDN?")), idn);
    } else if (fault == QLatin1String("DELAY")) {
        m_sim->control(QStringLiteral("SIM:FAULT:DELAY 600"));
        QElapsedTimer t;
        t.start();
        c.send(QStringLiteral("*IDN?"));
        // Both queries go out before either reply is read.
        c.send(QStringLiteral("SYST:ERR?"));
        QCOMPARE(c.readLine(), idn);
        // 590 leaves 10 ms of slack under the 600 ms set.
        QVERIFY(t.elapsed() >= 590);
        QCOMPARE(c.readLine(), QStringLiteral("+0,\"No error\"")); // order kept
        m_sim->control(QStringLiteral("SIM:FAULT:DELAY 0"));
        // Off again: the reply goes out as its line is read, before the mark
        // that came in the same write; a delayed one would follow the mark.
        const int from = m_sim->logLines().size();
        c.send(QStringLiteral("*IDN?\nSIM:LOG:MARK delay off"));
        QCOMPARE(c.readLine(), idn);
        QStringList order;
        // The mark's event can be logged after the reply arrives, so this polls until it appears.
        QTRY_VERIFY((order = logOrder(from)).contains(QStringLiteral("EV MARK delay off")));
        QCOMPARE(order, QStringList({QStringLiteral("RX *IDN?"), QStringLiteral("TX ") + idn,
                                     QStringLiteral("RX SIM:LOG:MARK delay off"), QStringLiteral("EV MARK delay off")}));
    } else if (fault == QLatin1String("DROP")) {
        // Only the client from init is connected before the drop.
        QCOMPARE(m_sim->clientCount(), 1);
        m_sim->control(QStringLiteral("SIM:FAULT:DROP"));
        // The next query gets no reply and the connection is closed.
        QVERIFY(c.query(QStringLiteral("*IDN?"), 500).isNull());
        QVERIFY(!c.isConnected());
        // The simulator's count falls to 0 once it has seen the close; a new connection then
        // works.
        QTRY_COMPARE(m_sim->clientCount(), 0);
        Client again;
        QVERIFY(again.connectTo(m_sim->port()));
        QCOMPARE(again.query(QStringLiteral("*IDN?")), idn);
    } else if (fault == QLatin1String("REFUSE")) {
        m_sim->control(QStringLiteral("SIM:FAULT:REFUSE ON"));
        Client refused;
        // While refusing, a new connection is not made within connectTo's 3 s.
        QVERIFY(!refused.connectTo(m_sim->port()));
        QCOMPARE(c.query(QStringLiteral("*IDN?")), idn); // established ones stay
        m_sim->control(QStringLiteral("SIM:FAULT:REFUSE OFF"));
        Client accepted;
        QVERIFY(accepted.connectTo(m_sim->port()));
        QCOMPARE(accepted.query(QStringLiteral("*IDN?")), idn);
    } else if (fault == QLatin1String("BIGBATCH")) {
        // With a count of 1 the next R? 1 brings more than 40959 bytes, still in whole nine-field
        // readings.
        m_sim->control(QStringLiteral("SIM:FAULT:BIGBATCH 1"));
        scanTwo();
        const QString big = c.query(QStringLiteral("R? 1"));
        QVERIFY(big.toUtf8().size() > 40959);
        QCOMPARE(blockPayload(big).size() % 9, 0);
        // The fault is spent: the next R? 1 returns one plain reading.
        QCOMPARE(blockPayload(c.query(QStringLiteral("R? 1"))).size(), 9);
    } else if (fault.startsWith(QLatin1String("MALFORMED"))) {
        const QString kind = fault.section(QLatin1Char(' '), 1);
        // The kind is the row's second word, e.g. FIELDS, and the count 1 corrupts one reply.
        m_sim->control(QStringLiteral("SIM:FAULT:MALFORMED %1,1").arg(kind));
        scanTwo();
        const QStringList bad = blockPayload(c.query(QStringLiteral("R? 1")));
        if (kind == QLatin1String("FIELDS")) {
            // FIELDS drops one of the nine fields.
            QCOMPARE(bad.size(), 8);
        } else if (kind == QLatin1String("VALUE")) {
            QCOMPARE(bad.size(), 9);
            // VALUE leaves no space, and so no unit, in the first field.
            QVERIFY(!bad.at(0).contains(QLatin1Char(' ')));
        } else {
            QCOMPARE(bad.size(), 9);
            // DATE puts an invalid date into fields 1 to 3.
            QVERIFY(!QDate(bad.at(1).toInt(), bad.at(2).toInt(), bad.at(3).toInt()).isValid());
        }
        // The reading after the corrupted one is whole again.
        const QStringList good = blockPayload(c.query(QStringLiteral("R? 1")));
        QCOMPARE(good.size(), 9);
        QVERIFY(good.at(0).contains(QLatin1Char(' ')));
        QVERIFY(QDate(good.at(1).toInt(), good.at(2).toInt(), good.at(3).toInt()).isValid());
    } else if (fault == QLatin1String("EXTRA")) {
        // One extra line "+99" follows the next client reply.
        m_sim->control(QStringLiteral("SIM:FAULT:EXTRA 1,\"+99\""));
        QCOMPARE(c.query(QStringLiteral("*IDN?")), idn);
        // The extra line is taken as the answer to this query; the real +0 comes after it, and
        // nothing further.
        QCOMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+99")); // the spurious line
        QCOMPARE(c.readLine(), QStringLiteral("+0"));
        QVERIFY(c.readLine(200).isNull());
    }
    // Every row must leave all faults off, whether spent by a count or switched off; MALFORMED
    // reads back as kind and count.
    QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT?")),
             QStringLiteral("SILENT=0,EMPTY=0,DELAY=0,REFUSE=0,EXTRA=0,DRIP=0,REPLY=0,EVEN2048=0,BIGBATCH=0,MALFORMED=NONE:0"));
}

void TestSimulator::replyOverride_data()
{
    QTest::addColumn<QString>("target");   // the header given to SIM:REPLY
    QTest::addColumn<QString>("answer");   // its second argument
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("query");    // what the client sends
    QTest::addColumn<QString>("expected"); // null: no reply line at all
    // Headers match in whatever form is given or asked: short or long, any letter case, with or
    // without channel arguments.
    QTest::newRow("scan list, long form asked") << "ROUT:SCAN?" << "\"(@101,102)\"" << 2 << "ROUTE:SCAN?"
                                                << "(@101,102)";
    // An empty quoted text answers with an empty line.
    QTest::newRow("function, empty line") << "FUNC?" << "\"\"" << 1 << "FUNC? (@101)" << "";
    // NONE withholds the reply, here for three queries.
    QTest::newRow("identity withheld") << "*IDN?" << "NONE" << 3 << "*IDN?" << QString();
    // A doubled quote inside the text stands for one quote.
    QTest::newRow("trigger count, doubled quote") << "TRIG:COUN?" << "\"+1\"\"2\"" << 1 << "trig:coun?"
                                                  << "+1\"2";
    // Single quotes also mark the text.
    QTest::newRow("condition, long form given") << "STATUS:OPERATION:CONDITION?" << "'+16'" << 2
                                                << "STAT:OPER:COND?" << "+16";
}

void TestSimulator::replyOverride()
{
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(int, times);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    Client &c = *m_client;
    // The real answer comes from the control connection, which overrides never touch.
    const QString real = m_sim->control(query);
    QVERIFY(!real.isEmpty());

    // An accepted SIM:REPLY answers the control line with an empty string.
    QCOMPARE(m_sim->control(QStringLiteral("SIM:REPLY %1,%2,%3").arg(target, answer).arg(times)), QString());
    // The remaining count is found by the client's form of the header.
    QCOMPARE(m_sim->replyOverrideRemaining(query), times);
    for (int i = 0; i < times; ++i) {
        // 300 ms is enough to see that a withheld reply stays away.
        const QString reply = c.query(query, 300);
        if (expected.isNull())
            QVERIFY2(reply.isNull(), qPrintable(reply));
        else
            QCOMPARE(reply, expected);
        QCOMPARE(m_sim->control(query), real); // the control connection is exempt
    }
    QCOMPARE(m_sim->replyOverrideRemaining(query), 0);
    // Once the count is spent the real answer returns.
    QCOMPARE(c.query(query), real);
    QVERIFY(c.readLine(200).isNull()); // nothing stray behind it
}

void TestSimulator::replyOverrideCommands()
{
    Client &c = *m_client;
    const QString idn = QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0");
    const QString func = c.query(QStringLiteral("FUNC? (@101)"));

    // No count given: the override holds for any number of queries, five here, and its remaining
    // count reads -1.
    QVERIFY(m_sim->overrideReply(QStringLiteral("FUNC?"), QStringLiteral("\"TEMP\"")));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(c.query(QStringLiteral("FUNC? (@101)")), QStringLiteral("\"TEMP\""));
    QCOMPARE(m_sim->replyOverrideRemaining(QStringLiteral("FUNC?")), -1);
    // per segment of a compound line
    QCOMPARE(c.query(QStringLiteral("FUNC? (@101);*IDN?")), QStringLiteral("\"TEMP\";") + idn);
    // a withheld segment takes the whole line's reply with it
    QVERIFY(m_sim->withholdReply(QStringLiteral("*IDN?")));
    // The compound line gets no reply at all, though only its second segment is withheld.
    QVERIFY(c.query(QStringLiteral("FUNC? (@101);*IDN?"), 300).isNull());
    // Field 6 of the fault read-back counts the overrides in force, FUNC? and *IDN? here.
    QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT?")).section(QLatin1Char(','), 6, 6), QStringLiteral("REPLY=2"));

    // Clearing one header leaves the other in force; clearing with no argument removes every
    // override.
    m_sim->clearReplyOverride(QStringLiteral("*IDN?"));
    QCOMPARE(c.query(QStringLiteral("*IDN?")), idn);
    QCOMPARE(c.query(QStringLiteral("FUNC? (@101)")), QStringLiteral("\"TEMP\""));
    m_sim->clearReplyOverride();
    QCOMPARE(c.query(QStringLiteral("FUNC? (@101)")), func);

    QVERIFY(m_sim->overrideReply(QStringLiteral("*IDN?"), QString(), 4));
    // SIM:FAULT:CLEAR also removes reply overrides, here one set with a count of 4.
    m_sim->control(QStringLiteral("SIM:FAULT:CLEAR"));
    QCOMPARE(c.query(QStringLiteral("*IDN?")), idn);

    const QStringList bad = {
        QStringLiteral("SIM:REPLY FUNC,\"x\""),       // not a query
        QStringLiteral("SIM:REPLY FUNC?,\"x"),         // unclosed text
        QStringLiteral("SIM:REPLY FUNC?,x"),           // neither text nor NONE
        QStringLiteral("SIM:REPLY FUNC?,\"x\",0"),     // no answers due
        QStringLiteral("SIM:REPLY FUNC?,\"x\",many"),
        QStringLiteral("SIM:REPLY FUNC?"),
    };
    // Each bad line must be logged as a bad simulator command and leave no override on FUNC?.
    for (const QString &line : bad) {
        m_sim->control(line);
        const QString logged = QStringLiteral("\tEV\tbad simulator command: ") + line;
        auto isLogged = [&]() {
            const QStringList log = m_sim->logLines(); // written just after the reply
            return std::any_of(log.cbegin(), log.cend(), [&](const QString &l) { return l.endsWith(logged); });
        };
        // Polled, since the log line is written just after the reply.
        QTRY_VERIFY2(isLogged(), qPrintable(line));
        QCOMPARE(m_sim->replyOverrideRemaining(QStringLiteral("FUNC?")), 0);
    }
    // After all the bad lines, FUNC? still gives the real answer.
    QCOMPARE(c.query(QStringLiteral("FUNC? (@101)")), func);
}

void TestSimulator::slowDrip()
{
    Client &c = *m_client;
    const int readings = 200;
    const QString idn = QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0");
    // Eight channels and 50 sweeps put 400 readings in memory, enough for two fetches of 200.
    c.send(QStringLiteral("ROUT:SCAN (@101:108);TRIG:COUN 50;INIT;") + kAllFormats);
    QTRY_COMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+%1").arg(2 * readings));

    // the first piece comes at once and the next not before the pause: with a
    // minute between pieces exactly one has come, and no whole line
    const int piece = 512;
    // 512-byte pieces a minute apart; the first goes at once.
    QVERIFY(m_sim->setSlowDrip(piece, 60000, 1));
    c.send(QStringLiteral("R? %1").arg(readings));
    c.send(QStringLiteral("*IDN?"));
    // Polls in 10 ms windows for up to 10 s until the first piece is in.
    QTRY_VERIFY_WITH_TIMEOUT(c.bytesAfter(10) >= piece, 10000);
    // A further 100 ms adds nothing: exactly one piece and no line end.
    QCOMPARE(c.bytesAfter(100), piece);
    // switching off lets the rest go at once, the reply behind it in order
    m_sim->stopSlowDrip();
    // Once drip is off, the whole fetch arrives as one line of 200 nine-field readings, with the
    // identity after it.
    QCOMPARE(blockPayload(c.readLine(10000)).size(), readings * 9);
    QCOMPARE(c.readLine(10000), idn);
    QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT:DRIP?")), QStringLiteral("0,0,0"));

    // paced: a reply of many pieces takes at least their pauses
    const int pauseMs = 40;
    QVERIFY(m_sim->setSlowDrip(piece, pauseMs, 1));
    QElapsedTimer t;
    t.start();
    c.send(QStringLiteral("R? %1").arg(readings));
    c.send(QStringLiteral("*IDN?"));
    const QString reply = c.readLine(20000);
    const qint64 took = t.elapsed();
    const QStringList fields = blockPayload(reply);
    QCOMPARE(fields.size(), readings * 9);
    // Pieces needed for the reply plus its newline, rounded up: a 9000-byte line gives (9000 + 1 +
    // 511) / 512 = 18.
    const int pieces = (reply.toUtf8().size() + 1 + piece - 1) / piece;
    QVERIFY2(pieces >= 15, qPrintable(QString::number(pieces)));
    qInfo("%d pieces in %lld ms", pieces, static_cast<long long>(took));
    // The first piece goes at once, so n pieces take at least n - 1 pauses, less 50 ms of slack:
    // 18 pieces need 630 ms.
    QVERIFY2(took >= (pieces - 1) * pauseMs - 50, qPrintable(QStringLiteral("%1 pieces in %2 ms").arg(pieces).arg(took)));
    // the reply after it is neither overtaken nor counted as a dripped one
    QCOMPARE(c.readLine(10000), idn);
    // The one dripped reply is spent: piece size and pause remain, and the third field is 0.
    QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT:DRIP?")), QStringLiteral("512,40,0"));

    // until switched off, every reply drips; switching off lets the rest go at
    // once (the next piece would come a minute later)
    QVERIFY(m_sim->setSlowDrip(4, 60000));
    c.send(QStringLiteral("*IDN?"));
    // 4-byte pieces a minute apart cannot complete the identity line within 300 ms.
    QVERIFY(c.readLine(300).isNull());
    m_sim->stopSlowDrip();
    QCOMPARE(c.readLine(10000), idn);
    QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT:DRIP?")), QStringLiteral("0,0,0"));
    // A query form with arguments, a missing pause, a negative pause and a count of 0 are each
    // refused, leaving drip off.
    for (const QString &line : {QStringLiteral("SIM:FAULT:DRIP? 0,10"), QStringLiteral("SIM:FAULT:DRIP 64"),
                                QStringLiteral("SIM:FAULT:DRIP 64,-1"), QStringLiteral("SIM:FAULT:DRIP 64,10,0")}) {
        m_sim->control(line);
        QCOMPARE(m_sim->control(QStringLiteral("SIM:FAULT:DRIP?")), QStringLiteral("0,0,0"));
    }
}

void TestSimulator::wideChannelRanges_data()
{
    // modules here: slot 1 type 8 (40 channels), slot 2 type 1 (22), slot 5 type 14 (8)
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("copies"); // the range this many times in the list
    QTest::addColumn<int>("channels");
    // Only installed channels count: 40 + 22 + 8 = 70 over the whole range.
    QTest::newRow("to the largest int") << "101:2147483647" << 1 << 70;
    // Gives channels 101 to 105.
    QTest::newRow("from the smallest int") << "-2147483648:105" << 1 << 5;
    // A reversed range counts the same channels.
    QTest::newRow("reversed") << "2147483647:-2147483648" << 1 << 70;
    // Channels 140 and 201, the last of slot 1 and the first of slot 2.
    QTest::newRow("between slots") << "140:201" << 1 << 2;
    // Nothing is installed from slot 15 on.
    QTest::newRow("past the last slot") << "1501:99999" << 1 << 0;
    QTest::newRow("last channel of slot 5") << "508:508" << 1 << 1;
    // walked by its span this is 4e11 steps, hours; by the slots, microseconds
    QTest::newRow("a hundred whole ints") << "-2147483648:2147483647" << 100 << 70;
}

void TestSimulator::wideChannelRanges()
{
    QFETCH(QString, range);
    QFETCH(int, copies);
    QFETCH(int, channels);
    Client &c = *m_client;
    QStringList ranges;
    for (int i = 0; i < copies; ++i)
        ranges << range;
    const QString list = ranges.join(QLatin1Char(','));
    QElapsedTimer t;
    t.start();
    // The reply times are hang bounds: a range walked by its span never answers.
    c.send(QStringLiteral("ROUT:SCAN (@%1)").arg(list));
    QCOMPARE(c.query(QStringLiteral("ROUT:SCAN:SIZE?"), 10000), QStringLiteral("+%1").arg(channels));
    // FUNC? answers once per listed channel, duplicates included: 100 copies give 7000 entries,
    // while SIZE? counted 70 distinct channels.
    if (channels > 0)
        QCOMPARE(c.query(QStringLiteral("FUNC? (@%1)").arg(list), 10000).split(QLatin1Char(',')).size(), channels * copies);
    qInfo("%lld ms", static_cast<long long>(t.elapsed()));
}

void TestSimulator::badNumbers()
{
    Client &c = *m_client;
    // a channel time that is not a number is refused and the scan still runs
    for (const QString &ms : {QStringLiteral("nan"), QStringLiteral("inf"), QStringLiteral("-1"), QStringLiteral("1e300")}) {
        m_sim->control(QStringLiteral("SIM:CHANTIME ") + ms);
        // Each bad channel time is refused and the 1 ms from init stays.
        QCOMPARE(m_sim->control(QStringLiteral("SIM:CHANTIME?")), QStringLiteral("1"));
    }
    c.send(QStringLiteral("ROUT:SCAN (@101:103);TRIG:COUN 2;INIT"));
    // The scan still runs: three channels by two sweeps give six readings.
    QTRY_COMPARE(c.query(QStringLiteral("DATA:POIN?")), QStringLiteral("+6"));

    // a time whose rounding reaches the next minute stays in this one: no jump back a day
    c.send(QStringLiteral("SYST:DATE 2026,3,14;SYST:TIME 23,59,59.9999"));
    // The two replies are joined by ';' with comma fields, so splitting on both gives year, month,
    // day, hour, minute, seconds.
    const QStringList f = c.query(QStringLiteral("SYST:DATE?;SYST:TIME?")).split(QRegularExpression(QStringLiteral("[,;]")));
    QCOMPARE(f.size(), 6);
    const QDateTime clock(QDate(f.at(0).toInt(), f.at(1).toInt(), f.at(2).toInt()),
                          QTime(f.at(3).toInt(), f.at(4).toInt()).addMSecs(int(f.at(5).toDouble() * 1000)));
    const QDateTime set(QDate(2026, 3, 14), QTime(23, 59, 59, 999));
    // Set to 23:59:59.9999, the clock must read from 23:59:59.999 to under two seconds later;
    // anything below would mean the rounding wrapped back to the start of the same day.
    QVERIFY2(clock >= set && clock < set.addSecs(2), qPrintable(clock.toString(Qt::ISODateWithMs)));
    // Seconds that are not a number, 60 seconds and hour 24 are each out of range.
    for (const QString &bad : {QStringLiteral("12,0,nan"), QStringLiteral("12,0,60"), QStringLiteral("24,0,0")}) {
        c.send(QStringLiteral("SYST:TIME ") + bad);
        QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("-222,\"Data out of range\""));
    }
}

void TestSimulator::overlongLines()
{
    // a sanitizer build keeps freed memory back for a while, which would read as growth here
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    // Set only around startSim; afterwards the earlier value is restored, or the variable removed
    // if there was none.
    qputenv("ASAN_OPTIONS", (asan.isEmpty() ? QByteArray() : asan + ':') + "quarantine_size_mb=0");
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:8,2:1,5:14");
    options.channelTimeMs = 1;
    startSim(options);
    if (asan.isEmpty())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", asan);
    Client &c = *m_client;
    const QString idn = QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0");
    auto rssKb = [this]() {
        // Resident size of the simulator's process in kB from /proc; -1 when the file or its VmRSS
        // line cannot be read, which fails the check on before.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_sim->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toInt();
        }
        return -1;
    };
    const int before = rssKb();
    QVERIFY(before > 0);

    // A hang bound: megabytes of junk ahead of the query take a while under the sanitizers on a busy core.
    const int kJunkReplyMs = 30000;
    // distinct junk headers of 4 MiB each, with and without a line end, then a query that must still work
    for (int i = 0; i < 8; ++i) {
        // 4 << 20 bytes is 4 MiB of one letter, different each round; even rounds end with '?'.
        QByteArray junk(4 << 20, char('A' + i));
        if (i % 2 == 0)
            junk.append('?');
        c.send(QString::fromLatin1(junk));
        // The identity must still come, within the long bound, after each overlong line.
        QCOMPARE(c.query(QStringLiteral("*IDN?"), kJunkReplyMs), idn);
        // Each overlong line leaves a -223 error, read here so errors do not pile up.
        QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("-223,\"Too much data\""));
    }
    // distinct unknown headers below the limit are answered with an error, not kept
    for (int i = 0; i < 100; ++i) {
        // An "H" header numbered 0 to 99 followed by 512 KiB of X, so no two lines share a header.
        c.send(QStringLiteral("H%1").arg(i) + QString(512 * 1024, QLatin1Char('X')));
        // Every twentieth line, the connection is checked with an identity query.
        if (i % 20 == 19)
            QCOMPARE(c.query(QStringLiteral("*IDN?"), kJunkReplyMs), idn);
    }
    // The last error is for an unknown header.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("-113,\"Undefined header\""));
    // Empties the error queue before the next check.
    c.send(QStringLiteral("*CLS"));
    // a line just within the limit is carried out
    c.send(QStringLiteral("*CLS;") + QString(1000, QLatin1Char(' ')) + QStringLiteral(";*CLS"));
    // The 1000 spaces between two *CLS stay within the limit, so no error results.
    QCOMPARE(c.query(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
    const int after = rssKb();
    // Growth must stay under 64 MiB, written in kB as 64 * 1024.
    QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    QCOMPARE(c.query(QStringLiteral("*IDN?")), idn);
}

void TestSimulator::badStartArguments_data()
{
    // Each row is a start argument the simulator must refuse, from bad slot layouts and start
    // lines to bad numbers, unknown flags and stray words.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("slot twice") << QStringList{"--slots", "1:2,1:3"};
    QTest::newRow("slot past the end") << QStringList{"--slots", "10:2", "--slot-count", "9"};
    QTest::newRow("module type") << QStringList{"--slots", "1:17"};
    QTest::newRow("unknown control line") << QStringList{"--exec", "SIM:FAULT:BOGUS"};
    QTest::newRow("unknown SCPI header") << QStringList{"--exec", "BOGUS:HEADER 1"};
    QTest::newRow("setting out of range") << QStringList{"--exec", "TRIG:COUN -5"};
    QTest::newRow("channel time nan") << QStringList{"--chan-time", "nan"};
    QTest::newRow("channel time negative") << QStringList{"--chan-time", "-1"};
    QTest::newRow("seed") << QStringList{"--seed", "x"};
    QTest::newRow("port") << QStringList{"--port", "70000"};
    QTest::newRow("slot count") << QStringList{"--slot-count", "10"};
    QTest::newRow("unknown flag") << QStringList{"--bogus"};
    QTest::newRow("stray argument") << QStringList{"stray"};
}

void TestSimulator::badStartArguments()
{
    QFETCH(QStringList, arguments);
    QProcess p;
    // Port 0 goes first, then the row's arguments.
    p.start(SimulatedInstrument::executablePath(), QStringList{"--port", "0"} + arguments);
    QVERIFY(p.waitForFinished(5000));
    // A refusal is a normal exit with code 2, no LISTENING line on stdout, and stderr starting
    // with the program's prefix.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardOutput().contains("LISTENING"));
    QVERIFY(p.readAllStandardError().startsWith("instrument-sim: "));
}

void TestSimulator::logAndCleanExit()
{
    m_client->send(QStringLiteral("*CLS"));
    QCOMPARE(m_client->query(QStringLiteral("*IDN?")), QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0"));
    // Waits until the simulator has recorded the last line before reading its lists.
    QVERIFY(m_sim->waitForReceived(QStringLiteral("*IDN?")));
    // *CLS is received but answers nothing, so sent holds only the identity.
    QCOMPARE(m_sim->received(), QStringList({QStringLiteral("*CLS"), QStringLiteral("*IDN?")}));
    QCOMPARE(m_sim->sent(), QStringList({QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0")}));
    const QStringList log = m_sim->logLines();
    QVERIFY(!log.isEmpty());
    // The first tab field of each log line is a timestamp to the millisecond.
    QVERIFY(QDateTime::fromString(log.first().section(QLatin1Char('\t'), 0, 0), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                .isValid());
    QVERIFY(m_sim->stop());
    // Stopping writes a last log line ending in "terminated".
    QVERIFY(m_sim->logLines().last().endsWith(QLatin1String("terminated")));
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
