// Throughput of instrument-sim on loopback: generated readings fetched per
// second (a 40-channel scan at a 1 us channel time, fetched in batches that
// fit the program's 40959-byte replies) and "DATA:POIN?" round trips per
// second, one query in flight at a time. Optional argument: "--log" runs the
// simulator with its exchange log on.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A bare blocking POSIX client, so the figure is the simulator's and not a
// client library's.
class Line
{
public:
    // Closes the socket only if one was created; m_fd stays -1 when socket() failed.
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
               && ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    }
    // Appends the newline terminator and loops because write may take fewer bytes than asked; a
    // zero or negative return ends it with false.
    bool send(const QByteArray &line)
    {
        const QByteArray data = line + '\n';
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Sends one line and returns the next reply without its newline. Bytes read past that newline
    // stay in m_buffer for the next call, so a read that brings two replies loses neither. A send
    // or read failure returns an empty array, which callers cannot tell from an empty reply.
    QByteArray query(const QByteArray &line)
    {
        if (!send(line))
            return QByteArray();
        // The buffer is checked first because an earlier read may already hold this reply.
        int nl = m_buffer.indexOf('\n');
        while (nl < 0) {
            char buf[65536];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return QByteArray();
            m_buffer.append(buf, int(n));
            nl = m_buffer.indexOf('\n');
        }
        const QByteArray reply = m_buffer.left(nl);
        // Drops the reply and its newline, keeping any bytes that follow.
        m_buffer.remove(0, nl + 1);
        return reply;
    }

private:
    int m_fd = -1;
    QByteArray m_buffer;
};

// Expects '#', one digit giving how many length digits follow, then the data. It counts nine
// comma-separated fields per reading: n readings hold 9n-1 commas, and (9n-1)/9+1 gives n in
// integer division, e.g. 2 readings have 17 commas, 17/9+1 = 2. Returns -1 for a reply that is not
// such a block and 0 for empty data.
int readingsIn(const QByteArray &block)
{
    if (!block.startsWith('#') || block.size() < 2)
        return -1;
    const int digits = block.at(1) - '0';
    const QByteArray data = block.mid(2 + digits);
    return data.isEmpty() ? 0 : data.count(',') / 9 + 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool withLog = app.arguments().contains(QStringLiteral("--log"));
    QTemporaryDir dir;
    // Port 0 lets the simulator pick a free port, which it reports on its first line of standard
    // output.
    QStringList args = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--slots"),
                        QStringLiteral("1:8,2:8")};
    if (withLog)
        args << QStringLiteral("--log") << dir.filePath(QStringLiteral("sim.log"));

    QProcess sim;
    sim.start(QStringLiteral(DL_SIM_PATH), args);
    // waitForReadyRead waits for that first line, not just for the process to start.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "sim_bench: instrument-sim did not start\n");
        return 1;
    }
    const QByteArray first = sim.readLine().trimmed();
    // mid(10) skips the ten characters of "LISTENING "; a missing or unparsable number gives port
    // 0, which is rejected below.
    const quint16 port = quint16(first.mid(10).toUInt());
    Line line;
    if (!first.startsWith("LISTENING ") || port == 0 || !line.open(port)) {
        std::fprintf(stderr, "sim_bench: no connection (%s)\n", first.constData());
        return 1;
    }

    // round trips
    const int trips = 40000;
    QElapsedTimer t;
    t.start();
    // Each query waits for its reply before the next is sent, so only one is in flight.
    for (int i = 0; i < trips; ++i) {
        if (line.query("DATA:POIN?").isEmpty()) {
            std::fprintf(stderr, "sim_bench: round trip %d failed\n", i);
            return 1;
        }
    }
    const double tripsPerS = trips / (t.nsecsElapsed() / 1e9);

    // readings: 40 channels x 2000 sweeps, fetched 700 at a time
    const int channels = 40;
    const int sweeps = 2000;
    const qint64 total = qint64(channels) * sweeps;
    const QByteArray setup = "FORM:READ:ALAR ON;FORM:READ:CHAN ON;FORM:READ:TIME ON;"
                             "FORM:READ:UNIT ON;ROUT:SCAN (@101:140);TRIG:SOUR IMM;TRIG:COUN "
                             + QByteArray::number(sweeps);
    // The setup and SYST:ERR? go on one line so a single reply shows whether any setup command
    // raised an error; SIM:CHANTIME is sent without reading a reply.
    if (!line.send("SIM:CHANTIME 0.001") || line.query(setup + ";SYST:ERR?") != "+0,\"No error\"") {
        std::fprintf(stderr, "sim_bench: setup failed\n");
        return 1;
    }
    // The clock restarts before INIT, so the rate includes the simulator generating the readings,
    // not only fetching them.
    t.restart();
    if (!line.send("INIT")) {
        std::fprintf(stderr, "sim_bench: INIT failed\n");
        return 1;
    }
    qint64 fetched = 0;
    // Bounds the loop at 120 s in case the simulator stops producing readings.
    const QDeadlineTimer deadline(120000);
    while (fetched < total && !deadline.hasExpired()) {
        // The reply's first character is dropped before parsing. A failed query also parses as 0,
        // so the loop keeps polling until the deadline.
        const int waiting = line.query("DATA:POIN?").mid(1).toInt();
        if (waiting == 0)
            continue;
        // At most 700 readings per fetch; the check below rejects any block over 40959 bytes.
        const QByteArray block = line.query("R? " + QByteArray::number(qMin(waiting, 700)));
        const int n = readingsIn(block);
        if (n <= 0 || block.size() > 40959) {
            std::fprintf(stderr, "sim_bench: bad batch of %d bytes\n", int(block.size()));
            return 1;
        }
        fetched += n;
    }
    const double readingsPerS = fetched / (t.nsecsElapsed() / 1e9);

    sim.terminate();
    sim.waitForFinished(5000);
    std::printf("round trips: %d in %.0f ms%s\n", trips, trips / tripsPerS * 1000, withLog ? " (log on)" : "");
    std::printf("readings: %lld fetched, scan of %d channels x %d sweeps\n", fetched, channels, sweeps);
    std::printf("sim_bench readings_per_s=%.0f roundtrips_per_s=%.0f\n", readingsPerS, tripsPerS);
    // Success needs every reading fetched and the simulator exiting with code 0 after terminate.
    return fetched == total && sim.exitCode() == 0 ? 0 : 1;
}
