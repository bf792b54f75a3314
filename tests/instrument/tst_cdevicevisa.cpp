#include "instrument/cdevicevisa.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "tests/visa/loopbackpeer.h"
#include "tests/visa/ptypair.h"
#include "tests/visa/vxi11peer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

Q_DECLARE_METATYPE(std::string)

// liblxi never frees the small status block of its VXI-11 connect thread; that
// leak is not ours. LeakSanitizer asks for this hook on its own.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:liblxi.so\n";
}

namespace {

constexpr int kTimeoutMs = 2000;

QString resourceOf(const LoopbackPeer &peer)
{
    return QString::fromStdString(peer.socketResource());
}

// Answers each line from a fixed table; lines not in it get no answer.
LoopbackPeer::Handler answersFrom(std::map<std::string, std::string> replies)
{
    return [replies](LoopbackPeer::Connection &connection, const std::string &line) {
        const auto it = replies.find(line);
        if (it != replies.end())
            connection.send(it->second);
    };
}

// "R?" replies of `count` readings: value i, 250 ms apart, channels 101 to 108.
std::string readingsReply(int count)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);
    std::string reply;
    for (int i = 0; i < count; ++i) {
        const QDateTime t = start.addMSecs(qint64(i) * 250);
        reply += QStringLiteral("%1 VDC,%2,%3,%4,%5,%6,%7.%8,%9,0,")
                     .arg(double(i), 0, 'E', 8)
                     .arg(t.date().year())
                     .arg(t.date().month())
                     .arg(t.date().day())
                     .arg(t.time().hour())
                     .arg(t.time().minute())
                     .arg(t.time().second())
                     .arg(t.time().msec(), 3, 10, QLatin1Char('0'))
                     .arg(101 + i % 8)
                     .toStdString();
    }
    reply.back() = '\n';
    return reply;
}

// Every reading of readingsReply(count), in order.
bool isWholeBacklog(const QList<MeasurementData> &readings, int count)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);
    if (readings.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        const MeasurementData &m = readings.at(i);
        if (m.value != double(i) || m.channel != 101 + i % 8 || m.timestamp != start.addMSecs(qint64(i) * 250))
            return false;
    }
    return true;
}

} // namespace

class TestCDeviceVisa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchange_data();
    void exchange();
    void commandLeavesReplyUnread();
    void sendCommandsKeepsOrder();
    void longReplyArrivesWhole_data();
    void longReplyArrivesWhole();
    void lateReplyNeverAnswersNextQuery_data();
    void lateReplyNeverAnswersNextQuery();
    void replyStillArrivingIsNeverCut_data();
    void replyStillArrivingIsNeverCut();
    void lateRepliesInARowNeverCross_data();
    void lateRepliesInARowNeverCross();
    void endlessReplyEndsEveryExchange();
    void serialBacklogAtLineSpeed();
    void abortEndsBlockedExchange();
    void peerClosesMidExchange_data();
    void peerClosesMidExchange();
    void badResource_data();
    void badResource();
    void notConnected();
    void reopenClosesOldSession();
    void serialResource_data();
    void serialResource();
    void vxi11Resource();
    void concurrentExchanges_data();
    void concurrentExchanges();
    void sharedSessionExistsAtStart();
};

void TestCDeviceVisa::initTestCase()
{
    qRegisterMetaType<QVector<QString>>();
}

void TestCDeviceVisa::exchange_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("peerReply");
    QTest::addColumn<QString>("expected");

    QTest::newRow("query") << "*IDN?" << QByteArray("LGX,LGX6085E,SN0001,1.02\n")
                           << "LGX,LGX6085E,SN0001,1.02";
    QTest::newRow("command is not read") << "ROUT:SCAN (@101:105)" << QByteArray() << QString();
    QTest::newRow("'?' inside an argument") << "DISP:TEXT \"WHY?\"" << QByteArray("1\n") << "1";
    QTest::newRow("white space trimmed") << "MEAS:VOLT?" << QByteArray("  +1.2345E+00\r\n") << "+1.2345E+00";
    QTest::newRow("white space only") << "SYST:ERR?" << QByteArray(" \t\r\n") << QString();
    QTest::newRow("utf-8") << "UNIT?" << QByteArray("\xE2\x84\x83\n") << QString::fromUtf8("\xE2\x84\x83");
    QTest::newRow("cut at NUL") << "DATA?" << QByteArray("ab\0cd\n", 6) << "ab";
}

void TestCDeviceVisa::exchange()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, peerReply);
    QFETCH(QString, expected);

    LoopbackPeer peer(answersFrom({{command.toStdString(), peerReply.toStdString()}}));
    QVERIFY(peer.listening());
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy completed(&device, &CDeviceVisa::commandCompleted);
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);

    QCOMPARE(device.sendCommand(command, kTimeoutMs), expected);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toString(), command);
    QCOMPARE(completed.at(0).at(1).toString(), expected);
    QCOMPARE(device.lastError(), QString());
    QTRY_COMPARE(peer.receivedLines().size(), size_t(1));
    QCOMPARE(QString::fromStdString(peer.receivedLines().front()), command);
}

// The peer answers a command too; since the session does not read after a
// command, that answer is what the next query gets.
void TestCDeviceVisa::commandLeavesReplyUnread()
{
    LoopbackPeer peer([](LoopbackPeer::Connection &connection, const std::string &line) {
        connection.send("answer to " + line + "\n");
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));

    QCOMPARE(device.sendCommand(QStringLiteral("INIT"), kTimeoutMs), QString());
    QCOMPARE(device.sendCommand(QStringLiteral("DATA:POIN?"), kTimeoutMs), QStringLiteral("answer to INIT"));
}

void TestCDeviceVisa::sendCommandsKeepsOrder()
{
    LoopbackPeer peer(answersFrom({{"A?", "1\n"}, {"B?", "2\n"}}));
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy batches(&device, &CDeviceVisa::commandsCompleted);

    const QStringList commands{QStringLiteral("A?"), QStringLiteral("CONF"), QStringLiteral("B?")};
    const QVector<QString> expected{QStringLiteral("1"), QString(), QStringLiteral("2")};
    QCOMPARE(device.sendCommands(commands, kTimeoutMs), expected);
    QCOMPARE(batches.count(), 1);
    QCOMPARE(batches.at(0).at(0).toStringList(), commands);
    QCOMPARE(batches.at(0).at(1).value<QVector<QString>>(), expected);
}

void TestCDeviceVisa::longReplyArrivesWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("fills the buffer exactly") << 40958;
    QTest::newRow("one byte over the buffer") << 40959;
    QTest::newRow("100 kB") << 100 * 1000;
    QTest::newRow("1 MB") << 1000 * 1000;
}

void TestCDeviceVisa::longReplyArrivesWhole()
{
    QFETCH(int, size);
    std::string payload;
    payload.reserve(size_t(size));
    for (int i = 0; i < size; ++i)
        payload += char('0' + i % 10);
    payload[size_t(size) - 1] = 'E';

    LoopbackPeer peer(answersFrom({{"R? 100", payload + "\n"}, {"DATA:POIN?", "+0\n"}}));
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);

    const QString reply = device.sendCommand(QStringLiteral("R? 100"), kTimeoutMs);
    QCOMPARE(reply.size(), size);
    QVERIFY(reply == QString::fromStdString(payload));
    QCOMPARE(errors.count(), 0);
    // Nothing of the long reply is left for the next query.
    QCOMPARE(device.sendCommand(QStringLiteral("DATA:POIN?"), kTimeoutMs), QStringLiteral("+0"));
}

void TestCDeviceVisa::lateReplyNeverAnswersNextQuery_data()
{
    QTest::addColumn<std::string>("firstPart");
    QTest::addColumn<std::string>("latePart");
    QTest::newRow("whole reply late") << std::string() << std::string("+5\n");
    QTest::newRow("reply cut by the timeout") << std::string("+1.23") << std::string("4E+00,+1.0\n");
}

void TestCDeviceVisa::lateReplyNeverAnswersNextQuery()
{
    QFETCH(std::string, firstPart);
    QFETCH(std::string, latePart);
    constexpr int timeoutMs = 200;
    LoopbackPeer peer([firstPart, latePart](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line == "DATA:POIN?") {
            connection.send(firstPart);
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs * 3 / 2));
            connection.send(latePart);
        } else if (line == "STAT:OPER:EVEN?") {
            connection.send("+0\n");
        }
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);

    QCOMPARE(device.sendCommand(QStringLiteral("DATA:POIN?"), timeoutMs), QString());
    QCOMPARE(errors.count(), 1);
    QVERIFY2(device.lastError().startsWith(QStringLiteral("读取响应失败: VI_ERROR_TMO")), qPrintable(device.lastError()));
    QCOMPARE(device.lastFailure(), CDeviceVisa::Failure::Timeout);

    QCOMPARE(device.sendCommand(QStringLiteral("STAT:OPER:EVEN?"), timeoutMs), QStringLiteral("+0"));
    QCOMPARE(device.lastFailure(), CDeviceVisa::Failure::None);
    QCOMPARE(device.sendCommand(QStringLiteral("STAT:OPER:EVEN?"), timeoutMs), QStringLiteral("+0"));
    QCOMPARE(errors.count(), 1);
}

void TestCDeviceVisa::replyStillArrivingIsNeverCut_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QString>("next");    // the query made after a failed first one
    QTest::addColumn<bool>("delivered");  // the readings reach a caller
    // The timeout counts from the last byte: pauses shorter than it never cut the reply.
    QTest::newRow("pauses shorter than the timeout") << 200 << QString() << true;
    // A longer pause cuts the exchange; asking again collects the rest of that
    // same reply, without a second "R?" that would fetch more readings behind it.
    QTest::newRow("pause longer, asked again") << 700 << QStringLiteral("R? 40") << true;
    // Another query in between: the rest is dropped, counted in the log, and
    // never taken for the other query's answer.
    QTest::newRow("pause longer, then another query") << 700 << QStringLiteral("STAT:OPER:EVEN?") << false;
}

void TestCDeviceVisa::replyStillArrivingIsNeverCut()
{
    QFETCH(int, pauseMs);
    QFETCH(QString, next);
    QFETCH(bool, delivered);
    constexpr int timeoutMs = 400;
    constexpr int readings = 40;
    const std::string reply = readingsReply(readings);
    LoopbackPeer peer([&reply, pauseMs](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line == "R? 40") {
            // Five pieces, with a pause between each two.
            const size_t piece = reply.size() / 5 + 1;
            for (size_t at = 0; at < reply.size(); at += piece) {
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(at == piece ? pauseMs : 50));
                connection.send(reply.substr(at, piece));
            }
        } else if (line == "STAT:OPER:EVEN?") {
            connection.send("+0\n");
        }
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy dropped(&device, &CDeviceVisa::replyDropped);

    QString got = device.sendCommand(QStringLiteral("R? 40"), timeoutMs);
    if (!next.isEmpty()) {
        QCOMPARE(got, QString());
        QVERIFY(device.lastError().startsWith(QStringLiteral("读取响应失败: VI_ERROR_TMO")));
        if (!delivered) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                "^丢弃迟到的回复 \\(R\\? 40\\): %1 字节$").arg(reply.size())));
        }
        got = device.sendCommand(next, timeoutMs);
        if (!delivered)
            QCOMPARE(got, QStringLiteral("+0"));
    }
    if (delivered) {
        QVERIFY(isWholeBacklog(ReadData::parseReadings(got), readings));
        QCOMPARE(dropped.count(), 0);
    } else {
        // Handed on whole, so that the acquisition thread can count what was lost.
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("R? 40"));
        QVERIFY(isWholeBacklog(ReadData::parseReadings(dropped.at(0).at(1).toString()), readings));
    }
    // Asked once only; afterwards the session is in step again.
    const std::vector<std::string> lines = peer.receivedLines();
    QCOMPARE(std::count(lines.begin(), lines.end(), std::string("R? 40")), 1);
    QCOMPARE(device.sendCommand(QStringLiteral("STAT:OPER:EVEN?"), timeoutMs), QStringLiteral("+0"));
}

void TestCDeviceVisa::lateRepliesInARowNeverCross_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<QStringList>("queries");
    // Every reply comes after its query's timeout (500 ms), each behind the one before.
    QTest::newRow("different queries")
        << 750 << QStringList{"DATA:POIN?", "R? 7", "STAT:OPER:COND?", "STAT:OPER:EVEN?", "DATA:POIN?", "SYST:ERR?"};
    // A query asked again waits for its first copy's reply instead of asking twice.
    QTest::newRow("a query asked again")
        << 750 << QStringList{"R? 5", "R? 5", "DATA:POIN?", "DATA:POIN?", "STAT:OPER:EVEN?"};
}

// The instrument answers every query late, in order, each answer naming its
// query. No query ever gets another's answer, and every answer the instrument
// sent either reaches its query or is handed on as dropped.
void TestCDeviceVisa::lateRepliesInARowNeverCross()
{
    QFETCH(int, lateMs);
    QFETCH(QStringList, queries);
    constexpr int timeoutMs = 500;
    std::atomic<bool> late{true};
    std::atomic<int> answered{0};
    LoopbackPeer peer([&late, &answered, lateMs](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line.find('?') == std::string::npos)
            return;
        if (late)
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        connection.send(std::to_string(++answered) + " for " + line + "\n");
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy dropped(&device, &CDeviceVisa::replyDropped);

    QStringList reached;
    for (const QString &query : queries) {
        const QString reply = device.sendCommand(query, timeoutMs);
        if (reply.isEmpty())
            continue;
        QVERIFY2(reply.endsWith(QStringLiteral(" for ") + query), qPrintable(query + QStringLiteral(" got ") + reply));
        reached << reply;
    }
    // On time again: the next query gets its own answer, once the owed one is in.
    late = false;
    const QString identity = device.sendCommand(QStringLiteral("*IDN?"), 2000);
    QCOMPARE(identity, QStringLiteral("%1 for *IDN?").arg(answered.load()));

    QStringList accounted = reached;
    for (const QList<QVariant> &drop : qAsConst(dropped)) {
        QVERIFY(drop.at(1).toString().endsWith(QStringLiteral(" for ") + drop.at(0).toString()));
        accounted << drop.at(1).toString();
    }
    // Every answer but the last (which *IDN? got) reached its query or was dropped, none twice.
    QCOMPARE(accounted.size(), answered.load() - 1);
    for (int n = 1; n < answered.load(); ++n)
        QCOMPARE(accounted.filter(QRegularExpression(QStringLiteral("^%1 for ").arg(n))).size(), 1);
    // Never asked while an earlier answer was owed: the peer answered no more than it was asked.
    QCOMPARE(int(peer.receivedLines().size()), answered.load());
    if (queries.at(0) == queries.at(1)) {
        const std::vector<std::string> lines = peer.receivedLines();
        QCOMPARE(std::count(lines.begin(), lines.end(), queries.first().toStdString()), 1);
        QVERIFY(reached.contains(QStringLiteral("1 for ") + queries.first()));
    }
}

// A reply that never ends (no line end, bytes as fast as the socket takes
// them) holds no exchange past the reply cap, and a command from another
// thread goes out once the exchange before it has ended.
void TestCDeviceVisa::endlessReplyEndsEveryExchange()
{
    std::atomic<bool> stop{false};
    std::atomic<bool> streaming{false};
    LoopbackPeer peer([&stop, &streaming](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line == "R? 1") {
            streaming = true;
            const std::string chunk(64 * 1024, '7');
            while (!stop && connection.send(chunk)) {
            }
            connection.send("\n");
            streaming = false;
        } else if (line == "*IDN?") {
            connection.send("id\n");
        }
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    std::atomic<int> done{0};
    QString fetched = QStringLiteral("unset");
    QString fetchError;
    QString identity = QStringLiteral("unset");

    // Ends the stream and joins the threads whatever the checks found.
    struct Finish
    {
        std::atomic<bool> &stop;
        std::vector<std::thread> threads;
        ~Finish()
        {
            stop = true;
            for (std::thread &thread : threads)
                thread.join();
        }
    } finish{stop, {}};

    finish.threads.emplace_back([&] {
        fetched = device.sendCommand(QStringLiteral("R? 1"), 1000);
        fetchError = device.lastError();
        ++done;
    });
    QTRY_VERIFY(streaming.load());
    // The GUI's "ABOR" waits only for the exchange in progress to end.
    finish.threads.emplace_back([&] {
        device.sendCommand(QStringLiteral("ABOR"), 1000);
        ++done;
    });
    // A hang detector: each exchange reads at most the reply cap.
    QTRY_VERIFY_WITH_TIMEOUT(done.load() == 2, 60000);
    QVERIFY(streaming.load());
    QCOMPARE(fetched, QString());
    QVERIFY2(fetchError.startsWith(QStringLiteral("读取响应失败: 回复超过")), qPrintable(fetchError));

    // The next query ends at its own limit too, without being sent.
    finish.threads.emplace_back([&] {
        identity = device.sendCommand(QStringLiteral("*IDN?"), 1000);
        ++done;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load() == 3, 60000);
    QVERIFY(streaming.load());
    QCOMPARE(identity, QString());

    // Once the endless line ends, it is thrown away and the session is in step again.
    stop = true;
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), 5000), QStringLiteral("id"));
    const std::vector<std::string> lines = peer.receivedLines();
    QCOMPARE(lines, (std::vector<std::string>{"R? 1", "ABOR", "*IDN?"}));
}

// A backlog of 1,000 readings on a serial line at 57600 baud, 8N1: 5,760 bytes
// a second, so the reply takes about 9 s, far longer than the 5 s timeout.
void TestCDeviceVisa::serialBacklogAtLineSpeed()
{
    constexpr int readings = 1000;
    constexpr int bytesPerSecond = 57600 / 10;
    PtyPair pty;
    QVERIFY(pty.isValid());
    CDeviceVisa device;
    QVERIFY2(device.open(QStringLiteral("ASRL%1::INSTR").arg(QString::fromStdString(pty.slavePath()))),
             qPrintable(device.lastError()));
    const std::string reply = readingsReply(readings);

    std::string received;
    std::thread instrument([&pty, &received, &reply] {
        received = pty.readLine(5000);
        // At line speed: one tenth of a second's worth every 100 ms.
        const auto begin = std::chrono::steady_clock::now();
        for (size_t at = 0; at < reply.size(); at += bytesPerSecond / 10) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(at * 1000 / bytesPerSecond));
            pty.write(reply.substr(at, bytesPerSecond / 10));
        }
    });
    QElapsedTimer clock;
    clock.start();
    const QString got = device.sendCommand(QStringLiteral("R? 1000"), 5000);
    const qint64 took = clock.elapsed();
    instrument.join();

    QCOMPARE(received, std::string("R? 1000\n"));
    QVERIFY2(took > 8000, qPrintable(QString::number(took)));
    const QList<MeasurementData> parsed = ReadData::parseReadings(got);
    QVERIFY2(isWholeBacklog(parsed, readings), qPrintable(QString::number(parsed.size())));
    qInfo().noquote() << QStringLiteral("serialBacklog readings=%1 bytes=%2 ms=%3")
                             .arg(parsed.size()).arg(reply.size()).arg(took);
}

// A thread blocked on a silent instrument is freed by the abort, long before
// its timeout, and nothing is written afterwards: the program can end
// without killing a thread.
void TestCDeviceVisa::abortEndsBlockedExchange()
{
    constexpr int longTimeoutMs = 120000;
    LoopbackPeer peer(answersFrom({{"*IDN?", "id\n"}}));
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), kTimeoutMs), QStringLiteral("id"));

    std::atomic<bool> returned{false};
    std::thread blocked([&] {
        device.sendCommand(QStringLiteral("STAT:OPER:EVEN?"), longTimeoutMs);
        returned = true;
    });
    QTRY_COMPARE(int(peer.receivedLines().size()), 2);
    device.abortExchanges();
    // A hang detector: the exchange would otherwise wait out its two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 30000);
    blocked.join();
    QVERIFY(device.lastError().contains(QStringLiteral("中止")));

    // Answered, had it been sent: it was not.
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), longTimeoutMs), QString());
    QVERIFY(device.lastError().contains(QStringLiteral("中止")));
    QCOMPARE(device.sendCommand(QStringLiteral("ABOR"), longTimeoutMs), QString());
    QVERIFY2(device.lastError().startsWith(QStringLiteral("发送命令失败: ")) && device.lastError().contains(QStringLiteral("中止")),
             qPrintable(device.lastError()));
    QCOMPARE(int(peer.receivedLines().size()), 2);
}

void TestCDeviceVisa::peerClosesMidExchange_data()
{
    QTest::addColumn<std::string>("sentBeforeClosing");
    QTest::newRow("no reply") << std::string();
    QTest::newRow("half a reply") << std::string("+1.2");
}

void TestCDeviceVisa::peerClosesMidExchange()
{
    QFETCH(std::string, sentBeforeClosing);
    LoopbackPeer peer([sentBeforeClosing](LoopbackPeer::Connection &connection, const std::string &) {
        connection.send(sentBeforeClosing);
        connection.close();
    });
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);

    QCOMPARE(device.sendCommand(QStringLiteral("R? 10"), kTimeoutMs), QString());
    QVERIFY2(device.lastError().startsWith(QStringLiteral("读取响应失败: VI_ERROR_CONN_LOST")),
             qPrintable(device.lastError()));
    QCOMPARE(device.lastFailure(), CDeviceVisa::Failure::ConnectionLost);

    // Writing to the closed peer must be an error, not a SIGPIPE.
    QCOMPARE(device.sendCommand(QStringLiteral("ABOR"), kTimeoutMs), QString());
    QVERIFY2(device.lastError().startsWith(QStringLiteral("发送命令失败: VI_ERROR_CONN_LOST")),
             qPrintable(device.lastError()));
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors.at(1).at(0).toString(), device.lastError());
    // The acquisition thread, not the session, decides the instrument is gone.
    QVERIFY(device.isConnected());
}

void TestCDeviceVisa::badResource_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("statusName");
    QTest::newRow("empty") << QString() << "VI_ERROR_INV_RSRC_NAME";
    QTest::newRow("garbage") << "not a resource" << "VI_ERROR_INV_RSRC_NAME";
    QTest::newRow("bad port") << "TCPIP0::127.0.0.1::99999::SOCKET" << "VI_ERROR_INV_RSRC_NAME";
    QTest::newRow("refused") << "TCPIP0::127.0.0.1::1::SOCKET" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("GPIB") << "GPIB0::22::INSTR" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("no such serial port") << "ASRL/dev/ttyNOPE9::INSTR" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("regular file as serial") << "ASRL/etc/hostname::INSTR" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("non-tty device as serial") << "ASRL/dev/null::INSTR" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("no USB instrument") << "USB0::0x0000::0x6085::NONE::INSTR" << "VI_ERROR_RSRC_NFOUND";
    QTest::newRow("no VXI-11 server") << "TCPIP0::127.0.0.1::inst0::INSTR" << "VI_ERROR_RSRC_NFOUND";
}

void TestCDeviceVisa::badResource()
{
    QFETCH(QString, resource);
    QFETCH(QString, statusName);
    CDeviceVisa device;
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!device.open(resource));
    QVERIFY2(clock.elapsed() < 5000, "a bad resource must fail quickly");
    QVERIFY(!device.isConnected());
    QVERIFY2(device.lastError().startsWith(QStringLiteral("连接失败: ") + statusName), qPrintable(device.lastError()));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), device.lastError());
}

void TestCDeviceVisa::notConnected()
{
    CDeviceVisa device;
    QSignalSpy errors(&device, &CDeviceVisa::errorOccurred);
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), kTimeoutMs), QString());
    QCOMPARE(device.lastError(), QStringLiteral("仪器未连接"));
    QCOMPARE(errors.count(), 1);
}

void TestCDeviceVisa::reopenClosesOldSession()
{
    LoopbackPeer peer(answersFrom({{"*IDN?", "id\n"}}));
    CDeviceVisa device;
    QVERIFY2(device.open(resourceOf(peer)), qPrintable(device.lastError()));
    QVERIFY(device.open(resourceOf(peer)));
    QTRY_COMPARE(peer.disconnected(), 1);
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), kTimeoutMs), QStringLiteral("id"));

    QVERIFY(!device.open(QStringLiteral("TCPIP0::127.0.0.1::1::SOCKET")));
    QVERIFY(!device.isConnected());
    QTRY_COMPARE(peer.disconnected(), 2);
}

void TestCDeviceVisa::serialResource_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("ASRL") << "ASRL%1::INSTR";
    QTest::newRow("lower case") << "asrl%1::instr";
}

void TestCDeviceVisa::serialResource()
{
    QFETCH(QString, pattern);
    PtyPair pty;
    QVERIFY(pty.isValid());
    CDeviceVisa device;
    QVERIFY2(device.open(pattern.arg(QString::fromStdString(pty.slavePath()))), qPrintable(device.lastError()));

    termios line{};
    QVERIFY(pty.lineSettings(&line));
    QCOMPARE(cfgetispeed(&line), speed_t(B57600));
    QCOMPARE(cfgetospeed(&line), speed_t(B57600));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(line.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR), tcflag_t(0));
    QCOMPARE(line.c_oflag & OPOST, tcflag_t(0));

    std::string received;
    std::thread instrument([&pty, &received] {
        received = pty.readLine(kTimeoutMs);
        pty.write("LGX,LGX6085E,SN7,2.0\r\n");
    });
    const QString reply = device.sendCommand(QStringLiteral("*IDN?"), kTimeoutMs);
    instrument.join();
    QCOMPARE(received, std::string("*IDN?\n"));
    QCOMPARE(reply, QStringLiteral("LGX,LGX6085E,SN7,2.0"));
}

void TestCDeviceVisa::vxi11Resource()
{
    const std::string longReply(100 * 1000, '7');
    Vxi11Peer peer([&longReply](const std::string &line) -> std::string {
        if (line == "*IDN?")
            return "LGX,LGX6085E,SN11,1.0\n";
        if (line == "R? 100")
            return longReply + "\n";
        return std::string();
    });
    if (!peer.startError().empty())
        QSKIP(qPrintable(QStringLiteral("no VXI-11 peer here: %1").arg(QString::fromStdString(peer.startError()))));

    CDeviceVisa device;
    QVERIFY2(device.open(QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR")), qPrintable(device.lastError()));
    QCOMPARE(device.sendCommand(QStringLiteral("*IDN?"), kTimeoutMs), QStringLiteral("LGX,LGX6085E,SN11,1.0"));
    QCOMPARE(device.sendCommand(QStringLiteral("ROUT:SCAN (@101)"), kTimeoutMs), QString());
    QCOMPARE(device.sendCommand(QStringLiteral("R? 100"), kTimeoutMs), QString::fromStdString(longReply));
    QCOMPARE(device.lastError(), QString());
    QCOMPARE(peer.devicesLinked(), std::vector<std::string>{"inst0"});
}

void TestCDeviceVisa::concurrentExchanges_data()
{
    QTest::addColumn<bool>("sharedSession");
    QTest::newRow("one shared session") << true;
    QTest::newRow("a session per thread") << false;
}

// Every query names its thread and number; the peer echoes them back, so a
// reply that reached the wrong thread or query shows at once.
void TestCDeviceVisa::concurrentExchanges()
{
    QFETCH(bool, sharedSession);
    constexpr int threadCount = 4;
    constexpr int exchanges = 300;
    LoopbackPeer peer([](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line.compare(0, 5, "ECHO?") == 0)
            connection.send(line.substr(5) + "\n");
    });

    std::vector<std::unique_ptr<CDeviceVisa>> devices;
    for (int i = 0; i < (sharedSession ? 1 : threadCount); ++i) {
        devices.emplace_back(new CDeviceVisa);
        QVERIFY2(devices.back()->open(resourceOf(peer)), qPrintable(devices.back()->lastError()));
    }

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        CDeviceVisa *device = devices[sharedSession ? 0 : size_t(t)].get();
        threads.emplace_back([device, t, &wrong] {
            for (int i = 0; i < exchanges; ++i) {
                const QString tag = QStringLiteral(" %1-%2").arg(t).arg(i);
                if (device->sendCommand(QStringLiteral("ECHO?") + tag, kTimeoutMs) != tag.trimmed())
                    ++wrong;
                if (i % 50 == 0)
                    device->sendCommand(QStringLiteral("CONF"), kTimeoutMs); // a command between queries
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestCDeviceVisa::sharedSessionExistsAtStart()
{
    // Created during static initialisation, with its resource manager open.
    QVERIFY(visaDevice != nullptr);
    QCOMPARE(visaDevice, CDeviceVisa::instance());
    QCOMPARE(visaDevice->lastError(), QString());
    QVERIFY(!instrumentConnected.load());
    QVERIFY(!acquisitionRunning.load());
    QCOMPARE(int(slotPresent.size()), SLOT_COUNT);

    LoopbackPeer peer(answersFrom({{"*IDN?", "LGX,LGX6085E,SN1,1.0\n"}}));
    QVERIFY2(visaDevice->open(resourceOf(peer)), qPrintable(visaDevice->lastError()));
    QCOMPARE(visaDevice->sendCommand(QStringLiteral("*IDN?"), kTimeoutMs), QStringLiteral("LGX,LGX6085E,SN1,1.0"));
    visaDevice->close();
    QVERIFY(!visaDevice->isConnected());
}

QTEST_GUILESS_MAIN(TestCDeviceVisa)
#include "tst_cdevicevisa.moc"
