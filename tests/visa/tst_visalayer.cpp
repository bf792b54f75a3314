/*
 * Qt Test cases for the VISA layer: resource-name parsing, status texts, reads and writes against
 * a scripted TCP peer, message-end handling through a scripted transport, handle checks,
 * device-node and USBTMC sysfs lookups, and serial line settings on a pseudo-terminal. Most tests
 * open a real session through the C API using the Session helper, which ties a resource manager
 * and one session to a scope. Each such test declares its LoopbackPeer or PtyPair before the
 * Session, so the session is destroyed first and the peer outlives it. messageEnds skips sockets
 * entirely and drives VisaSession with a ScriptedTransport, so message ends can be placed exactly.
 */
#include "visa/devicenode.h"
#include "visa/serialtransport.h"
#include "visa/visa.h"
#include "visa/visaresource.h"
#include "visa/visasession.h"
#include "tests/visa/loopbackpeer.h"
#include "tests/visa/ptypair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// Registers these types so QFETCH can carry them as test-data columns.
Q_DECLARE_METATYPE(VisaResource::Kind)
Q_DECLARE_METATYPE(std::string)

namespace {

QString describe(ViStatus status)
{
    ViChar text[VI_FIND_BUFLEN];
    // Filling with 'x' first means a description that is not NUL-terminated would show up as
    // trailing x's instead of reading past the buffer; qstrnlen caps the length at the buffer
    // size.
    std::memset(text, 'x', sizeof text);
    viStatusDesc(VI_NULL, status, text);
    return QString::fromUtf8(text, int(qstrnlen(text, sizeof text)));
}

// A resource manager and one session, closed at the end of the test.
struct Session
{
    // rm stays VI_NULL if the resource manager cannot be opened, in which case opened keeps its
    // initial error and no close is attempted.
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    ViStatus opened = VI_ERROR_SYSTEM_ERROR;

    explicit Session(const std::string &resource)
    {
        if (viOpenDefaultRM(&rm) == VI_SUCCESS)
            opened = viOpen(rm, resource.c_str(), VI_NO_LOCK, 0, &vi);
    }
    // Only the resource manager is closed; the handles test shows that closing it also closes its
    // sessions.
    ~Session()
    {
        if (rm != VI_NULL)
            viClose(rm);
    }

    ViStatus write(const std::string &data) const
    {
        ViUInt32 written = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(data.data()), ViUInt32(data.size()), &written);
    }

    ViStatus read(ViUInt32 count, std::string *data) const
    {
        // The buffer is sized to count and then cut to the number of bytes actually read, so a
        // timeout or lost connection still yields the partial data.
        std::string buffer(count, '\0');
        ViUInt32 got = 0;
        const ViStatus status = viRead(vi, reinterpret_cast<ViPBuf>(&buffer[0]), count, &got);
        *data = buffer.substr(0, got);
        return status;
    }
};

// Answers "SEND <text>" with <text>, "\n" written as "|".
LoopbackPeer::Handler sendsWhatItIsTold()
{
    // A '|' in the command stands for a newline. For example, "SEND one|two|" makes the peer send
    // "one\ntwo\n".
    return [](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line.compare(0, 5, "SEND ") == 0) {
            std::string data = line.substr(5);
            for (char &c : data) {
                if (c == '|')
                    c = '\n';
            }
            connection.send(data);
        }
    };
}

// Hands out scripted chunks, each with or without a message end, as USBTMC
// and VXI-11 deliver them.
class ScriptedTransport : public VisaTransport
{
public:
    explicit ScriptedTransport(QList<QPair<QByteArray, bool>> chunks) : m_chunks(std::move(chunks)) {}

    // Discards the data and reports every byte written; these tests only exercise reads.
    ViStatus write(const ViByte *, std::size_t length, const VisaDeadline &, std::size_t *written) override
    {
        *written = length;
        return VI_SUCCESS;
    }
    ViStatus read(ViByte *buffer, std::size_t capacity, const VisaDeadline &, std::size_t *received,
                  bool *end) override
    {
        // Once the script is used up, every read reports a timeout; the "nothing more" row depends
        // on this.
        if (m_chunks.isEmpty())
            return VI_ERROR_TMO;
        const QPair<QByteArray, bool> chunk = m_chunks.takeFirst();
        // Each chunk must fit in the capacity the session offers, so the scripts keep their chunks
        // small.
        Q_ASSERT(std::size_t(chunk.first.size()) <= capacity);
        std::memcpy(buffer, chunk.first.constData(), std::size_t(chunk.first.size()));
        *received = std::size_t(chunk.first.size());
        *end = chunk.second;
        return VI_SUCCESS;
    }

private:
    QList<QPair<QByteArray, bool>> m_chunks;
};

} // namespace

using Chunks = QList<QPair<QByteArray, bool>>;
// The alias is needed because the comma inside the template arguments would split the macro
// argument.
Q_DECLARE_METATYPE(Chunks)

class TestVisaLayer : public QObject
{
    Q_OBJECT

private slots:
    void parseResource_data();
    void parseResource();
    void statusTexts();
    void failureDetailInText();
    void reads_data();
    void reads();
    void messageEnds_data();
    void messageEnds();
    void readTimesOut();
    void peerClosed();
    void writeToVanishedPeerIsNoSignal();
    void handles();
    void deviceNodes_data();
    void deviceNodes();
    void usbtmcLookup_data();
    void usbtmcLookup();
    void lineSettings_data();
    void lineSettings();
    void serialPort_data();
    void serialPort();
    void serialExchangeAndHangUp();
};

void TestVisaLayer::parseResource_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<ViStatus>("status");
    QTest::addColumn<VisaResource::Kind>("kind");
    // The kind and where columns are checked only for rows that parse; rejected rows carry values
    // that are never compared.
    QTest::addColumn<QString>("where"); // host:port / host/device / path / vid:pid:serial:intf

    using K = VisaResource::Kind;
    QTest::newRow("socket") << "TCPIP0::192.168.1.5::5025::SOCKET" << VI_SUCCESS << K::Socket << "192.168.1.5:5025";
    QTest::newRow("socket lower case") << "tcpip::lab-dmm.local::5025::socket" << VI_SUCCESS << K::Socket
                                       << "lab-dmm.local:5025";
    // The brackets around an IPv6 literal are not part of the stored host.
    QTest::newRow("socket IPv6") << "TCPIP0::[fe80::1]::5025::SOCKET" << VI_SUCCESS << K::Socket << "fe80::1:5025";
    QTest::newRow("vxi-11") << "TCPIP0::10.0.0.2::INSTR" << VI_SUCCESS << K::Vxi11 << "10.0.0.2/inst0";
    // Without a device name and INSTR suffix, the VXI-11 device defaults to inst0.
    QTest::newRow("vxi-11 short") << "TCPIP::10.0.0.2" << VI_SUCCESS << K::Vxi11 << "10.0.0.2/inst0";
    QTest::newRow("vxi-11 device") << "TCPIP1::10.0.0.2::gpib0,5::INSTR" << VI_SUCCESS << K::Vxi11
                                   << "10.0.0.2/gpib0,5";
    // The ASRL board number counts from 1, while ttyS counts from 0: ASRL3 gives /dev/ttyS2, and
    // ASRL0 is rejected below.
    QTest::newRow("serial number") << "ASRL3::INSTR" << VI_SUCCESS << K::Serial << "/dev/ttyS2";
    QTest::newRow("serial lower case") << "asrl1" << VI_SUCCESS << K::Serial << "/dev/ttyS0";
    QTest::newRow("serial path") << "ASRL/dev/ttyUSB0::INSTR" << VI_SUCCESS << K::Serial << "/dev/ttyUSB0";
    QTest::newRow("usb") << "USB0::0x1AB1::0x0588::DS1ED1419::INSTR" << VI_SUCCESS << K::Usb
                         << "1ab1:588:DS1ED1419:-1";
    // Decimal IDs are accepted: 6833 is 0x1AB1 and 1416 is 0x588. The interface number is 0 here;
    // when it is left out, as in the row above, it is -1.
    QTest::newRow("usb decimal, interface") << "USB::6833::1416::SN1::0::INSTR" << VI_SUCCESS << K::Usb
                                            << "1ab1:588:SN1:0";

    QTest::newRow("empty") << "" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("garbage") << "hello" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("port not a number") << "TCPIP0::h::http::SOCKET" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    // 70000 does not fit in a 16-bit TCP port.
    QTest::newRow("port too large") << "TCPIP0::h::70000::SOCKET" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("no host") << "TCPIP0::::5025::SOCKET" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("serial port 0") << "ASRL0::INSTR" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("usb id too large") << "USB0::0x12345::0x1::S::INSTR" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    QTest::newRow("usb without serial") << "USB0::0x1::0x2::INSTR" << VI_ERROR_INV_RSRC_NAME << K::Socket << "";
    // GPIB and HiSLIP names are reported as not found rather than as malformed names.
    QTest::newRow("gpib") << "GPIB0::5::INSTR" << VI_ERROR_RSRC_NFOUND << K::Socket << "";
    QTest::newRow("hislip") << "TCPIP0::h::hislip0::INSTR" << VI_ERROR_RSRC_NFOUND << K::Socket << "";
}

void TestVisaLayer::parseResource()
{
    QFETCH(QString, resource);
    QFETCH(ViStatus, status);
    QFETCH(VisaResource::Kind, kind);
    QFETCH(QString, where);

    VisaResource parsed;
    std::string why;
    // Every rejection must also fill in why, whichever of the two error statuses it returns.
    QCOMPARE(parseVisaResource(resource.toUtf8().constData(), &parsed, &why), status);
    if (status != VI_SUCCESS) {
        QVERIFY2(!why.empty(), "a rejected resource says why");
        return;
    }
    QCOMPARE(parsed.kind, kind);
    QString actual;
    switch (kind) {
    case VisaResource::Kind::Socket:
        actual = QString::fromStdString(parsed.host + ":" + parsed.port);
        break;
    case VisaResource::Kind::Vxi11:
        actual = QString::fromStdString(parsed.host + "/" + parsed.deviceName);
        break;
    case VisaResource::Kind::Serial:
        actual = QString::fromStdString(parsed.serialPath);
        break;
    case VisaResource::Kind::Usb:
        // The IDs are printed in lower-case hex without leading zeros, so 0x0588 is compared as
        // "588".
        actual = QStringLiteral("%1:%2:%3:%4")
                     .arg(parsed.vendorId, 0, 16)
                     .arg(parsed.productId, 0, 16)
                     .arg(QString::fromStdString(parsed.serialNumber))
                     .arg(parsed.interfaceNumber);
        break;
    }
    QCOMPARE(actual, where);
}

void TestVisaLayer::statusTexts()
{
    const ViStatus known[] = {VI_SUCCESS, VI_SUCCESS_TERM_CHAR, VI_SUCCESS_MAX_CNT, VI_ERROR_TMO,
                              VI_ERROR_CONN_LOST, VI_ERROR_RSRC_NFOUND, VI_ERROR_INV_RSRC_NAME, VI_ERROR_IO,
                              VI_ERROR_INV_OBJECT, VI_ERROR_NSUP_ATTR, VI_ERROR_NSUP_ATTR_STATE};
    QSet<QString> texts;
    for (ViStatus status : known) {
        const QString text = describe(status);
        // Each known status must have its own text that starts with "VI_" and is longer than a
        // bare constant name would be.
        QVERIFY2(text.startsWith(QStringLiteral("VI_")) && text.size() > 20, qPrintable(text));
        texts.insert(text);
    }
    // The set collapses duplicates, so its size equals the number of statuses only if every text
    // is distinct.
    QCOMPARE(texts.size(), int(sizeof known / sizeof known[0]));

    ViChar text[VI_FIND_BUFLEN];
    // A status outside the known list gives the unknown-status warning, and its text still
    // contains the value in hex.
    QCOMPARE(viStatusDesc(VI_NULL, ViStatus(0xBFFF7777u), text), VI_WARN_UNKNOWN_STATUS);
    QVERIFY2(QString::fromUtf8(text).contains(QStringLiteral("BFFF7777")), text);
}

// The text of a failure says what failed, and never overruns the caller's buffer.
void TestVisaLayer::failureDetailInText()
{
    {
        // Port 1 on loopback is expected to refuse the connection, and the failure text names the
        // host and port that were tried.
        Session refused("TCPIP0::127.0.0.1::1::SOCKET");
        QCOMPARE(refused.opened, VI_ERROR_RSRC_NFOUND);
        const QString text = describe(refused.opened);
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:1")), qPrintable(text));
    }
    {
        // A 600-byte serial number makes the detail longer than the buffer. describe() counts at
        // most VI_FIND_BUFLEN bytes, so a size below that proves the text was cut and terminated
        // inside the buffer.
        Session longName("USB0::0x1::0x2::" + std::string(600, 'S') + "::INSTR");
        QCOMPARE(longName.opened, VI_ERROR_RSRC_NFOUND);
        QVERIFY(describe(longName.opened).size() < VI_FIND_BUFLEN);
    }
}

void TestVisaLayer::reads_data()
{
    QTest::addColumn<std::string>("peerSends");
    QTest::addColumn<bool>("termCharEnabled");
    QTest::addColumn<char>("termChar");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<ViStatus>>("statuses");
    QTest::addColumn<QStringList>("pieces");

    // Each read stops at the term char and returns VI_SUCCESS_TERM_CHAR, so two lines take two
    // reads.
    QTest::newRow("one line at a time") << std::string("one|two|") << true << '\n' << 100
                                        << QList<ViStatus>{VI_SUCCESS_TERM_CHAR, VI_SUCCESS_TERM_CHAR}
                                        << QStringList{"one\n", "two\n"};
    // With count 4, "abcdefgh\n" comes back as "abcd" and "efgh" (count reached), then "\n". Bytes
    // beyond count stay buffered for the next read.
    QTest::newRow("count fills, rest kept") << std::string("abcdefgh|") << true << '\n' << 4
                                            << QList<ViStatus>{VI_SUCCESS_MAX_CNT, VI_SUCCESS_MAX_CNT,
                                                               VI_SUCCESS_TERM_CHAR}
                                            << QStringList{"abcd", "efgh", "\n"};
    // "abc\n" with count 4 fills the count and ends on the term char at once; the term-char status
    // wins.
    QTest::newRow("term char is the last counted byte") << std::string("abc|x|") << true << '\n' << 4
                                                        << QList<ViStatus>{VI_SUCCESS_TERM_CHAR, VI_SUCCESS_TERM_CHAR}
                                                        << QStringList{"abc\n", "x\n"};
    QTest::newRow("other term char") << std::string("1;2;|") << true << ';' << 100
                                     << QList<ViStatus>{VI_SUCCESS_TERM_CHAR, VI_SUCCESS_TERM_CHAR}
                                     << QStringList{"1;", "2;"};
    // With the term char off, the whole answer arrives in one read that ends with plain
    // VI_SUCCESS.
    QTest::newRow("term char disabled") << std::string("a|b|") << false << '\n' << 100
                                        << QList<ViStatus>{VI_SUCCESS} << QStringList{"a\nb\n"};
}

void TestVisaLayer::reads()
{
    QFETCH(std::string, peerSends);
    QFETCH(bool, termCharEnabled);
    QFETCH(char, termChar);
    QFETCH(int, count);
    QFETCH(QList<ViStatus>, statuses);
    QFETCH(QStringList, pieces);

    LoopbackPeer peer(sendsWhatItIsTold());
    Session session(peer.socketResource());
    QCOMPARE(session.opened, VI_SUCCESS);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    // termChar passes through ViByte so that a negative char is not sign-extended into an
    // out-of-range attribute value.
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_TERMCHAR, ViAttrState(ViByte(termChar))), VI_SUCCESS);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_TERMCHAR_EN, termCharEnabled ? VI_TRUE : VI_FALSE), VI_SUCCESS);
    QCOMPARE(session.write("SEND " + peerSends + "\n"), VI_SUCCESS);
    // Waiting until the peer has seen the command, plus the 100 ms pause below, gives the whole
    // answer time to arrive before a read that has no term char to stop on.
    if (!termCharEnabled)
        QTRY_COMPARE(peer.receivedLines().size(), size_t(1)); // so the whole answer is on its way

    for (int i = 0; i < statuses.size(); ++i) {
        std::string data;
        if (!termCharEnabled)
            QTest::qWait(100);
        QCOMPARE(session.read(ViUInt32(count), &data), statuses.at(i));
        QCOMPARE(QString::fromStdString(data), pieces.at(i));
    }
}

void TestVisaLayer::messageEnds_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<bool>("termCharEnabled");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<ViStatus>>("statuses");
    QTest::addColumn<QStringList>("pieces");

    // An end that closed a message read up to its term char must not end the next read early.
    QTest::newRow("end after term char") << Chunks{{"id\n", true}, {"abc", false}, {"def\n", true}} << true << 100
                                         << QList<ViStatus>{VI_SUCCESS_TERM_CHAR, VI_SUCCESS_TERM_CHAR}
                                         << QStringList{"id\n", "abcdef\n"};
    // An end stops a read without a term char ("1234", VI_SUCCESS). The next read begins with the
    // following chunk.
    QTest::newRow("end without term char") << Chunks{{"12", false}, {"34", true}, {"5\n", true}} << true << 100
                                           << QList<ViStatus>{VI_SUCCESS, VI_SUCCESS_TERM_CHAR}
                                           << QStringList{"1234", "5\n"};
    // With the term char off, the '\n' inside the chunk does not stop the read; only the end does.
    QTest::newRow("end with term char off") << Chunks{{"a\nb", true}} << false << 100
                                            << QList<ViStatus>{VI_SUCCESS} << QStringList{"a\nb"};
    // Count 4 stops the first read at "abcd". The remaining "ef" is returned by the next read with
    // VI_SUCCESS, because the chunk's end applies to it.
    QTest::newRow("count reached before end") << Chunks{{"abcdef", true}} << true << 4
                                              << QList<ViStatus>{VI_SUCCESS_MAX_CNT, VI_SUCCESS}
                                              << QStringList{"abcd", "ef"};
    // The second read finds the script empty and times out with nothing read.
    QTest::newRow("nothing more") << Chunks{{"x\n", true}} << true << 100
                                  << QList<ViStatus>{VI_SUCCESS_TERM_CHAR, VI_ERROR_TMO} << QStringList{"x\n", ""};
}

void TestVisaLayer::messageEnds()
{
    QFETCH(Chunks, chunks);
    QFETCH(bool, termCharEnabled);
    QFETCH(int, count);
    QFETCH(QList<ViStatus>, statuses);
    QFETCH(QStringList, pieces);

    // The session takes ownership of the transport through the unique_ptr.
    VisaSession session(VI_NULL, std::unique_ptr<VisaTransport>(new ScriptedTransport(chunks)));
    QCOMPARE(session.setAttribute(VI_ATTR_TERMCHAR_EN, termCharEnabled ? VI_TRUE : VI_FALSE), VI_SUCCESS);
    for (int i = 0; i < statuses.size(); ++i) {
        // The buffer is sized to count, and only the first got bytes are compared.
        QByteArray buffer(count, '\0');
        ViUInt32 got = 0;
        QCOMPARE(session.read(reinterpret_cast<ViByte *>(buffer.data()), ViUInt32(count), &got), statuses.at(i));
        QCOMPARE(QString::fromLatin1(buffer.left(int(got))), pieces.at(i));
    }
}

void TestVisaLayer::readTimesOut()
{
    LoopbackPeer peer(sendsWhatItIsTold());
    Session session(peer.socketResource());
    QCOMPARE(session.opened, VI_SUCCESS);
    // The term char is enabled, but with no command sent the peer never answers, so the first read
    // can only time out.
    viSetAttribute(session.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_TMO_VALUE, 150), VI_SUCCESS);

    QElapsedTimer clock;
    clock.start();
    std::string data;
    QCOMPARE(session.read(100, &data), VI_ERROR_TMO);
    // A 150 ms timeout must take at least about that long, allowing 10 ms for timer granularity,
    // and far less than two seconds.
    QVERIFY2(clock.elapsed() >= 140 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    // A partial line is handed over with the timeout; its rest comes with the next read.
    QCOMPARE(session.write("SEND half\n"), VI_SUCCESS);
    // "half" arrives without its newline, so the read times out but still hands back the four
    // bytes it got.
    QCOMPARE(session.read(100, &data), VI_ERROR_TMO);
    QCOMPARE(data, std::string("half"));
    QCOMPARE(session.write("SEND -line|\n"), VI_SUCCESS);
    QCOMPARE(session.read(100, &data), VI_SUCCESS_TERM_CHAR);
    QCOMPARE(data, std::string("-line\n"));
}

void TestVisaLayer::peerClosed()
{
    // On the first line the peer sends a partial answer and then closes, so the session sees data
    // followed by a disconnect.
    LoopbackPeer peer([](LoopbackPeer::Connection &connection, const std::string &) {
        connection.send("par");
        connection.close();
    });
    Session session(peer.socketResource());
    QCOMPARE(session.opened, VI_SUCCESS);
    viSetAttribute(session.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    QCOMPARE(session.write("Q?\n"), VI_SUCCESS);
    std::string data;
    // The lost connection is reported together with the bytes that arrived before it.
    QCOMPARE(session.read(100, &data), VI_ERROR_CONN_LOST);
    QCOMPARE(data, std::string("par"));
    // After the loss, both writes and reads keep failing with VI_ERROR_CONN_LOST.
    QCOMPARE(session.write("Q?\n"), VI_ERROR_CONN_LOST);
    QCOMPARE(session.read(100, &data), VI_ERROR_CONN_LOST);
}

// Without MSG_NOSIGNAL the second or third write would kill the test with SIGPIPE.
void TestVisaLayer::writeToVanishedPeerIsNoSignal()
{
    LoopbackPeer peer([](LoopbackPeer::Connection &connection, const std::string &) { connection.close(); });
    Session session(peer.socketResource());
    QCOMPARE(session.opened, VI_SUCCESS);
    QCOMPARE(session.write("BYE\n"), VI_SUCCESS);
    // Waits until the peer has really closed its side before the writes begin.
    QTRY_COMPARE(peer.disconnected(), 1);
    ViStatus status = VI_SUCCESS;
    // The first writes after the close can still succeed because the kernel buffers them. Up to 50
    // writes of 1000 bytes give the reset time to come back, and the loop stops at the first
    // failure.
    for (int i = 0; i < 50 && status == VI_SUCCESS; ++i)
        status = session.write(std::string(1000, 'x'));
    QCOMPARE(status, VI_ERROR_CONN_LOST);
}

void TestVisaLayer::handles()
{
    LoopbackPeer peer(sendsWhatItIsTold());
    ViSession rm = VI_NULL;
    QCOMPARE(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession vi = VI_NULL;
    QCOMPARE(viOpen(rm, peer.socketResource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);

    // Set to a non-null value so the check below proves the failed open writes VI_NULL back.
    ViSession other = 1234;
    // A session handle cannot open further sessions; only the resource manager can.
    QCOMPARE(viOpen(vi, peer.socketResource().c_str(), VI_NO_LOCK, 0, &other), VI_ERROR_INV_OBJECT);
    QCOMPARE(other, ViSession(VI_NULL));
    // An unknown attribute ID is refused, which is a different error from an allowed attribute
    // given a bad value.
    QCOMPARE(viSetAttribute(vi, 0x3FFF0001u, 1), VI_ERROR_NSUP_ATTR);
    // 300 does not fit in the byte a term char must be.
    QCOMPARE(viSetAttribute(vi, VI_ATTR_TERMCHAR, 300), VI_ERROR_NSUP_ATTR_STATE);

    // Closing the resource manager closes its sessions.
    QCOMPARE(viClose(rm), VI_SUCCESS);
    ViUInt32 written = 0;
    // After the resource manager is closed, the session handle is unknown; closing either handle a
    // second time is refused the same way.
    QCOMPARE(viWrite(vi, reinterpret_cast<ViConstBuf>("X\n"), 2, &written), VI_ERROR_INV_OBJECT);
    QCOMPARE(viClose(vi), VI_ERROR_INV_OBJECT);
    QCOMPARE(viClose(rm), VI_ERROR_INV_OBJECT);
    // The peer sees the socket close as soon as the session is closed with its manager.
    QTRY_COMPARE(peer.disconnected(), 1);
    ViByte byte = 0;
    // A handle that was never issued is refused with VI_ERROR_INV_OBJECT, even with a null count
    // pointer.
    QCOMPARE(viRead(0xDEAD, &byte, 1, nullptr), VI_ERROR_INV_OBJECT);
}

void TestVisaLayer::deviceNodes_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("accepted");

    // "PTY" is replaced in deviceNodes by the real slave path of a fresh pty. The same node is
    // accepted as a serial port but not as a USBTMC device.
    QTest::newRow("pty slave") << std::string("PTY") << true << true;
    QTest::newRow("pty slave is no usbtmc") << std::string("PTY") << false << false;
    QTest::newRow("outside /dev") << std::string("/etc/hostname") << true << false;
    QTest::newRow("missing") << std::string("/dev/ttyNOPE7") << true << false;
    // /dev/null lies under /dev but is not a terminal, so it is refused as a serial port.
    QTest::newRow("not a tty") << std::string("/dev/null") << true << false;
    QTest::newRow("controlling tty") << std::string("/dev/tty") << true << false;
    // The path begins with /dev but leads outside it, and is refused like the path outside /dev
    // above.
    QTest::newRow("escape through ..") << std::string("/dev/../etc/hostname") << true << false;
}

void TestVisaLayer::deviceNodes()
{
    QFETCH(std::string, path);
    QFETCH(bool, serial);
    QFETCH(bool, accepted);
    PtyPair pty;
    QVERIFY(pty.isValid());
    if (path == "PTY")
        path = pty.slavePath();

    std::string resolved;
    std::string why;
    // "/sys" is passed as the sysfs root to look in; only the status and the reason are checked,
    // not the resolved path.
    const ViStatus status = DeviceNode::check(path, serial ? DeviceNode::Kind::Serial : DeviceNode::Kind::Usbtmc,
                                              "/sys", &resolved, &why);
    QCOMPARE(status == VI_SUCCESS, accepted);
    if (!accepted)
        QVERIFY(!why.empty());
}

void TestVisaLayer::usbtmcLookup_data()
{
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<QString>("node");
    QTest::newRow("first unit") << "DM3R1" << -1 << "/dev/usbtmc0";
    QTest::newRow("second unit") << "DM3R2" << -1 << "/dev/usbtmc1";
    // The interface number -1 matches any interface; 0 matches the "00" written to
    // bInterfaceNumber, and 1 matches nothing.
    QTest::newRow("interface given") << "DM3R2" << 0 << "/dev/usbtmc1";
    QTest::newRow("wrong interface") << "DM3R2" << 1 << QString();
    QTest::newRow("unknown serial") << "DM3R9" << -1 << QString();
}

// A sysfs tree as the kernel lays it out for two units of one model.
void TestVisaLayer::usbtmcLookup()
{
    QFETCH(QString, serialNumber);
    QFETCH(int, interfaceNumber);
    QFETCH(QString, node);

    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    const QDir root(sys.path());
    // Returns false if the file cannot be created or is not written in full, so QVERIFY catches a
    // broken fixture.
    auto writeFile = [&root](const QString &path, const QByteArray &text) {
        QFile file(root.filePath(path));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // Unit 0 gets serial DM3R1 and class entry usbtmc0; unit 1 gets DM3R2 and usbtmc1. Each class
    // entry's device link points at the interface directory, whose parent holds the IDs and the
    // serial.
    for (int unit = 0; unit < 2; ++unit) {
        const QString device = QStringLiteral("devices/usb1/1-%1").arg(unit + 1);
        const QString intf = device + QStringLiteral("/1-%1:1.0").arg(unit + 1);
        QVERIFY(root.mkpath(intf));
        QVERIFY(writeFile(device + "/idVendor", "1ab1\n"));
        // The product file holds "09c4" with a leading zero, while the lookup below passes the
        // number 0x09C4.
        QVERIFY(writeFile(device + "/idProduct", "09c4\n"));
        QVERIFY(writeFile(device + "/serial", QStringLiteral("DM3R%1\n").arg(unit + 1).toUtf8()));
        QVERIFY(writeFile(intf + "/bInterfaceNumber", "00\n"));
        const QString classEntry = QStringLiteral("class/usbmisc/usbtmc%1").arg(unit);
        QVERIFY(root.mkpath(classEntry));
        QVERIFY(QFile::link(root.filePath(intf), root.filePath(classEntry + "/device")));
    }

    std::string found;
    std::string why;
    const ViStatus status = DeviceNode::findUsbtmc(sys.path().toStdString(), 0x1AB1, 0x09C4,
                                                   serialNumber.toStdString(), interfaceNumber, &found, &why);
    if (node.isEmpty()) {
        QCOMPARE(status, VI_ERROR_RSRC_NFOUND);
        // When nothing matches, the reason names the serial number that was asked for.
        QVERIFY2(QString::fromStdString(why).contains(serialNumber), why.c_str());
    } else {
        QCOMPARE(status, VI_SUCCESS);
        QCOMPARE(QString::fromStdString(found), node);
    }
}

void TestVisaLayer::lineSettings_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    // Each expected value lists only the flags it sets within its mask; everything else in the
    // mask must be clear.
    QTest::addColumn<uint>("cflags"); // of CSIZE, PARENB, PARODD, CMSPAR, CSTOPB, CRTSCTS
    QTest::addColumn<uint>("iflags"); // of IXON, IXOFF

    QTest::newRow("8N1") << 8 << VI_ASRL_PAR_NONE << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_NONE << uint(CS8) << 0u;
    QTest::newRow("7E2") << 7 << VI_ASRL_PAR_EVEN << VI_ASRL_STOP_TWO << VI_ASRL_FLOW_NONE
                         << uint(CS7 | PARENB | CSTOPB) << 0u;
    QTest::newRow("8O1") << 8 << VI_ASRL_PAR_ODD << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_NONE
                         << uint(CS8 | PARENB | PARODD) << 0u;
    // Mark parity is PARENB with PARODD and CMSPAR; space parity below is PARENB with CMSPAR but
    // without PARODD.
    QTest::newRow("7M1") << 7 << VI_ASRL_PAR_MARK << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_NONE
                         << uint(CS7 | PARENB | PARODD | CMSPAR) << 0u;
    QTest::newRow("6S1") << 6 << VI_ASRL_PAR_SPACE << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_NONE
                         << uint(CS6 | PARENB | CMSPAR) << 0u;
    // With five data bits, 1.5 stop bits are selected through CSTOPB.
    QTest::newRow("5N1.5") << 5 << VI_ASRL_PAR_NONE << VI_ASRL_STOP_ONE5 << VI_ASRL_FLOW_NONE
                           << uint(CS5 | CSTOPB) << 0u;
    QTest::newRow("RTS/CTS") << 8 << VI_ASRL_PAR_NONE << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_RTS_CTS
                             << uint(CS8 | CRTSCTS) << 0u;
    QTest::newRow("XON/XOFF") << 8 << VI_ASRL_PAR_NONE << VI_ASRL_STOP_ONE << VI_ASRL_FLOW_XON_XOFF << uint(CS8)
                              << uint(IXON | IXOFF);
}

// Every form of line; a pty keeps only some of them (Linux forces it to 8 bits
// without parity), so the forms are checked here and the port below.
void TestVisaLayer::lineSettings()
{
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(uint, cflags);
    QFETCH(uint, iflags);

    termios tio{};
    // Starting from conflicting flags proves that lineSettings clears what it must, rather than
    // passing only because the flags began at zero.
    tio.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS | CS5; // whatever was there before
    tio.c_iflag = IXON | IXOFF | ICRNL;
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_oflag = OPOST;
    QCOMPARE(SerialTransport::lineSettings(&tio, 57600, dataBits, parity, stopBits, flow), VI_SUCCESS);
    QCOMPARE(uint(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflags);
    QCOMPARE(uint(tio.c_iflag & (IXON | IXOFF)), iflags);
    // The line is also set raw: the receiver is enabled and modem control is ignored, while CR
    // translation, canonical input, echo, signals and output processing are all turned off.
    QCOMPARE(uint(tio.c_cflag & (CLOCAL | CREAD)), uint(CLOCAL | CREAD));
    QCOMPARE(uint(tio.c_iflag & ICRNL), 0u);
    QCOMPARE(uint(tio.c_lflag & (ICANON | ECHO | ISIG)), 0u);
    QCOMPARE(uint(tio.c_oflag & OPOST), 0u);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B57600));

    // Each call is valid except for one value: a baud rate with no termios speed, then nine data
    // bits.
    QCOMPARE(SerialTransport::lineSettings(&tio, 12345, 8, 0, 10, 0), VI_ERROR_NSUP_ATTR_STATE);
    QCOMPARE(SerialTransport::lineSettings(&tio, 9600, 9, 0, 10, 0), VI_ERROR_NSUP_ATTR_STATE);
}

void TestVisaLayer::serialPort_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("cstopb");
    QTest::newRow("57600 8N1") << 57600 << VI_ASRL_STOP_ONE << uint(B57600) << false;
    QTest::newRow("9600 8N2") << 9600 << VI_ASRL_STOP_TWO << uint(B9600) << true;
    QTest::newRow("115200 8N1") << 115200 << VI_ASRL_STOP_ONE << uint(B115200) << false;
}

void TestVisaLayer::serialPort()
{
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    QFETCH(uint, speed);
    QFETCH(bool, cstopb);

    PtyPair pty;
    QVERIFY(pty.isValid());
    // The slave path is embedded after "ASRL", the path form of a serial resource.
    Session session("ASRL" + pty.slavePath() + "::INSTR");
    QCOMPARE(session.opened, VI_SUCCESS);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_BAUD, ViAttrState(baud)), VI_SUCCESS);
    // Only 8 data bits without parity are used here, since those are the only forms a pty keeps.
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_DATA_BITS, 8), VI_SUCCESS);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE), VI_SUCCESS);
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_STOP_BITS, ViAttrState(stopBits)), VI_SUCCESS);
    // Settings the line cannot take are refused and leave it as it was.
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_BAUD, 12345), VI_ERROR_NSUP_ATTR_STATE);
    // The two refused calls must leave the baud rate and stop bits from this row unchanged, which
    // the reads from the master below confirm.
    QCOMPARE(viSetAttribute(session.vi, VI_ATTR_ASRL_STOP_BITS, 30), VI_ERROR_NSUP_ATTR_STATE);

    termios line{};
    // The settings are read back from the master, which shares them with the slave.
    QVERIFY(pty.lineSettings(&line));
    QCOMPARE(uint(cfgetispeed(&line)), speed);
    QCOMPARE(uint(cfgetospeed(&line)), speed);
    QCOMPARE(uint(line.c_cflag & CSIZE), uint(CS8));
    QCOMPARE(bool(line.c_cflag & CSTOPB), cstopb);
    QCOMPARE(uint(line.c_cflag & PARENB), 0u);
    QCOMPARE(uint(line.c_lflag & (ICANON | ECHO | ISIG)), 0u);
    QCOMPARE(uint(line.c_oflag & OPOST), 0u);
}

void TestVisaLayer::serialExchangeAndHangUp()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Session session("ASRL" + pty.slavePath() + "::INSTR");
    QCOMPARE(session.opened, VI_SUCCESS);
    viSetAttribute(session.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    viSetAttribute(session.vi, VI_ATTR_TMO_VALUE, 2000);

    QCOMPARE(session.write("MEAS?\n"), VI_SUCCESS);
    QCOMPARE(pty.readLine(2000), std::string("MEAS?\n"));
    // The answer ends in "\r\n". The read stops at the '\n' and returns the '\r' untouched.
    QVERIFY(pty.write("+1.5\r\n"));
    std::string data;
    QCOMPARE(session.read(100, &data), VI_SUCCESS_TERM_CHAR);
    QCOMPARE(data, std::string("+1.5\r\n"));

    pty.closeMaster(); // the adapter is gone
    // Noticed at once, not as a timeout: with a minute to wait, a read that
    // waited it out would pass the hang bound many times over.
    viSetAttribute(session.vi, VI_ATTR_TMO_VALUE, 60000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(session.read(100, &data), VI_ERROR_CONN_LOST);
    qInfo("hang-up noticed after %lld ms", static_cast<long long>(clock.elapsed()));
    // The bound is a third of the 60-second timeout, so a read that only ended by timing out would
    // fail here.
    QVERIFY(clock.elapsed() < 20000);
}

QTEST_GUILESS_MAIN(TestVisaLayer)
#include "tst_visalayer.moc"
