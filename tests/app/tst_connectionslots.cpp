// The per-slot tables after each connection of the real main window to the
// simulated instrument: they describe that connection only, by slot number.

#include "app/mainwidget.h"
#include "app/rundatadirectory.h"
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
    void failedSlotQueryKeepsTheSlot_data();
    void failedSlotQueryKeepsTheSlot();
    void makerWithABlank();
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
    const int before = received(QStringLiteral("ROUT:SCAN?"));
    // a worker still busy from the last connection ignores the button, so press until one starts
    const QDeadlineTimer deadline(30000);
    while (received(QStringLiteral("SYST:CTYP? 1")) <= before) {
        if (deadline.hasExpired())
            return false;
        QMetaObject::invokeMethod(m_window.get(), "recvLoadBtnSlot");
        QTest::qWait(200);
    }
    // The read-back asks for the scan list once the GUI thread holds the
    // connection's tables (the worker waits for it to take them).
    if (!QTest::qWaitFor([&] { return received(QStringLiteral("ROUT:SCAN?")) > before; }, 40000))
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

void TestConnectionSlots::failedSlotQueryKeepsTheSlot_data()
{
    QTest::addColumn<QString>("answer"); // "none": no answer at all
    QTest::newRow("empty answer") << QString();
    QTest::newRow("no answer") << QStringLiteral("none");
    QTest::newRow("not a module answer") << QStringLiteral("+0");
}

// A passing fault at a reconnection: slot 1 does not say what it holds. The
// module it held stays, and its rows are read back.
void TestConnectionSlots::failedSlotQueryKeepsTheSlot()
{
    QFETCH(QString, answer);
    const QMap<int, Module> known{{1, {true, 8, 39}}, {2, {true, 14, 7}}};
    compareSlots(known);
    const QString readBack = QStringLiteral("ROUT:CHAN:LAB? (@101)");
    const int readBefore = received(readBack);
    if (answer == QLatin1String("none"))
        QVERIFY(m_sim->withholdReply(QStringLiteral("SYST:CTYP?"), 1));
    else
        QVERIFY(m_sim->overrideReply(QStringLiteral("SYST:CTYP?"), answer, 1));
    QVERIFY(reconnect());
    QCOMPARE(m_sim->replyOverrideRemaining(QStringLiteral("SYST:CTYP?")), 0);
    compareSlots(known);
    // The read-back of its channels goes on.
    QTRY_VERIFY_WITH_TIMEOUT(received(readBack) > readBefore, 60000);
}

void TestConnectionSlots::makerWithABlank()
{
    QVERIFY(m_sim->overrideReply(QStringLiteral("*IDN?"), QStringLiteral("Acme Labs,LGX6085E,FS0001,9.9"), 1));
    QVERIFY(reconnect());
    QCOMPARE(dataDirectoryName(instrumentIdn), QStringLiteral("FS0001_Data"));
    QCOMPARE(idnField(instrumentIdn, 1), QStringLiteral("LGX6085E"));
    QCOMPARE(idnField(instrumentIdn, 3), QStringLiteral("9.9"));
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
