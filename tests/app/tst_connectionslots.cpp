// The per-slot tables after each connection of the real main window to the
// simulated instrument: they describe that connection only, by slot number.

#include "app/mainwidget.h"
#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"

#include <QtTest>

#include <memory>

namespace {

struct Module
{
    bool present;
    int type;
    int lastChannelIndex;
};

} // namespace

class TestConnectionSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstConnection();
    void moduleTakenOutBetweenConnections();
    void moduleWithoutChannels();

private:
    // Runs the connection step again, as the reconnect button does, and
    // waits until the tables hold its outcome.
    bool reconnect();
    void compareSlots(const QMap<int, Module> &expected);
    int received(const QString &line) const { return m_sim->received().count(line); }

    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
};

void TestConnectionSlots::initTestCase()
{
    SimulatedInstrument::Options options;
    options.slotCount = SLOT_COUNT;
    options.modules = QStringLiteral("1:8,%1:1").arg(SLOT_COUNT);
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    instrumentResource = m_sim->resource();
    m_window = std::make_unique<MainWidget>();
    QVERIFY(instrumentConnected);
}

void TestConnectionSlots::cleanupTestCase()
{
    m_window.reset();
    m_sim.reset();
}

void TestConnectionSlots::compareSlots(const QMap<int, Module> &expected)
{
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        const Module m = expected.value(slot, Module{false, 0, 0});
        QVERIFY2(slotPresent[slot] == m.present, qPrintable(QStringLiteral("slot %1").arg(slot)));
        if (!m.present)
            continue;
        QCOMPARE(slotModuleType[slot], m.type);
        QCOMPARE(slotLastChannelIndex[slot], m.lastChannelIndex);
    }
}

bool TestConnectionSlots::reconnect()
{
    const QString last = QStringLiteral("SYST:CTYP? %1").arg(SLOT_COUNT);
    const int before = received(last);
    // a worker still busy from the last connection ignores the button, so press until one starts
    const QDeadlineTimer deadline(30000);
    while (received(QStringLiteral("SYST:CTYP? 1")) <= before) {
        if (deadline.hasExpired())
            return false;
        QMetaObject::invokeMethod(m_window.get(), "recvLoadBtnSlot");
        QTest::qWait(200);
    }
    if (!QTest::qWaitFor([&] { return received(last) > before; }, 20000))
        return false;
    // The worker hands the tables to the GUI thread and waits until they are
    // set; only then does it read the scan list back, once per connection.
    auto tablesSet = [&] { return received(QStringLiteral("ROUT:SCAN?")) >= received(QStringLiteral("SYST:CTYP? 1")); };
    if (!QTest::qWaitFor(tablesSet, 20000))
        return false;
    return instrumentConnected;
}

void TestConnectionSlots::firstConnection()
{
    compareSlots({{1, {true, 8, 39}}, {SLOT_COUNT, {true, 1, 21}}});
    QCOMPARE(CommFunc::lastChannelIndex(8), 39);
    // every channel of both modules was asked (the connection asks, then the
    // settings read-back asks again), and none beyond them
    for (const int channel : {101, 140, SLOT_COUNT * 100 + 1, SLOT_COUNT * 100 + 22})
        QVERIFY(received(QStringLiteral("FUNC? (@%1)").arg(channel)) >= 1);
    for (const int channel : {141, SLOT_COUNT * 100 + 23, 201})
        QCOMPARE(received(QStringLiteral("FUNC? (@%1)").arg(channel)), 0);
}

void TestConnectionSlots::moduleTakenOutBetweenConnections()
{
    m_sim->control(QStringLiteral("SIM:MODULE %1,NONE").arg(SLOT_COUNT));
    m_sim->control(QStringLiteral("SIM:MODULE 2,14"));
    QCOMPARE(m_sim->control(QStringLiteral("SIM:MODULE? %1").arg(SLOT_COUNT)), QStringLiteral("-1"));
    QVERIFY(reconnect());
    QTRY_VERIFY(!slotPresent[SLOT_COUNT]);
    compareSlots({{1, {true, 8, 39}}, {2, {true, 14, 7}}});
    // the last slot's channels no longer offer anything of the module that left
    QCOMPARE(CommFunc::pairedChannelOffset(quint8(SLOT_COUNT)), 0);
}

void TestConnectionSlots::moduleWithoutChannels()
{
    // a model text without digits in slot 1: type -1, last channel index -1, no channel asked
    QCOMPARE(CommFunc::lastChannelIndex(-1), -1);
    QVERIFY(m_sim->overrideReply(QStringLiteral("SYST:CTYP?"), QStringLiteral("LGX,LGXMUX,100001,1.00"), 1));
    QVERIFY(reconnect());
    QTRY_COMPARE(slotModuleType[1], -1);
    compareSlots({{1, {true, -1, -1}}, {2, {true, 14, 7}}});
    // nothing of slot 1 was asked since this connection began
    const QStringList lines = m_sim->received();
    const QStringList sinceConnection = lines.mid(lines.lastIndexOf(QStringLiteral("SYST:CTYP? 1")));
    QVERIFY(!sinceConnection.isEmpty());
    QVERIFY(!sinceConnection.contains(QStringLiteral("FUNC? (@101)")));
    QCOMPARE(m_sim->replyOverrideRemaining(QStringLiteral("SYST:CTYP?")), 0);
}

QTEST_MAIN(TestConnectionSlots)
#include "tst_connectionslots.moc"
