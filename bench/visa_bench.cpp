// Rate of short query exchanges through CDeviceVisa over loopback, beside a
// bare blocking socket client talking to the same peer in the same run.
// Usage: visa_bench [seconds per round, default 0.5] [rounds, default 4]

#include "instrument/cdevicevisa.h"
#include "tests/visa/loopbackpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

const char kQuery[] = "MEAS:VOLT:DC?";
const char kReply[] = "+1.23456789E+00";

using Clock = std::chrono::steady_clock;

// Runs exchange() for about `seconds`; returns exchanges per second, or -1 on a failed exchange.
double measure(double seconds, const std::function<bool()> &exchange)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long count = 0;
    // The clock is read only after each batch of 64 exchanges, so a round runs a little past
    // `seconds`. The rate therefore divides by the real elapsed time, not the requested one.
    while (Clock::now() < end) {
        for (int i = 0; i < 64; ++i) {
            if (!exchange())
                return -1;
            ++count;
        }
    }
    // Example: 12800 exchanges in 0.51 s gives about 25098 per second.
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

class BareClient
{
public:
    // Any failure to create the socket, connect or set TCP_NODELAY ends the whole process.
    // TCP_NODELAY sends each short query line at once instead of letting the stack hold it back.
    explicit BareClient(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const int on = 1;
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            std::perror("bare client");
            std::exit(1);
        }
    }
    ~BareClient() { ::close(m_fd); }

    // Sends one newline-terminated query, then reads until the gathered reply ends in a newline.
    // The loop is needed because recv may deliver the reply in several pieces.
    bool exchange()
    {
        static const std::string line = std::string(kQuery) + "\n";
        // MSG_NOSIGNAL makes a closed peer give a failed send rather than a SIGPIPE that would end
        // the process.
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return false;
        std::string reply;
        char buffer[256];
        while (reply.empty() || reply.back() != '\n') {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection and a negative value means an error. Both
            // count as a failed exchange.
            if (n <= 0)
                return false;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        // Compares everything except the trailing newline. For example, "+1.23456789E+00\n"
        // matches.
        return reply.compare(0, reply.size() - 1, kReply) == 0;
    }

private:
    int m_fd = -1;
};

} // namespace

int main(int argc, char **argv)
{
    // The defaults apply only when an argument is absent.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;

    // One peer serves both clients, each on its own connection. It writes kReply plus a newline
    // for every received line equal to kQuery.
    LoopbackPeer peer([](LoopbackPeer::Connection &connection, const std::string &line) {
        if (line == kQuery)
            connection.send(std::string(kReply) + "\n");
    });
    if (!peer.listening()) {
        std::fprintf(stderr, "visa_bench: cannot listen on loopback\n");
        return 1;
    }

    CDeviceVisa device;
    if (!device.open(QString::fromStdString(peer.socketResource()))) {
        std::fprintf(stderr, "visa_bench: %s\n", device.lastError().toLocal8Bit().constData());
        return 1;
    }
    // Connected after the session opens, as a second connection to the same peer.
    BareClient bare(peer.port());
    const QString query = QString::fromLatin1(kQuery);
    const QString expected = QString::fromLatin1(kReply);
    // Passes 5000 as sendCommand's second argument. Succeeds only when the returned text equals
    // the expected reply.
    auto sessionExchange = [&] { return device.sendCommand(query, 5000) == expected; };
    auto bareExchange = [&] { return bare.exchange(); };

    // Warm up both paths, then alternate so drift in the machine's load hits both alike.
    measure(0.1, sessionExchange);
    // The warm-up results are discarded, failures included.
    measure(0.1, bareExchange);
    double sessionSum = 0;
    double bareSum = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Bare runs first in every round. A failure in either path ends the run, and the message
        // shows the session's lastError even when the bare client failed.
        const double bareRate = measure(seconds, bareExchange);
        const double sessionRate = measure(seconds, sessionExchange);
        if (bareRate < 0 || sessionRate < 0) {
            std::fprintf(stderr, "visa_bench: an exchange failed: %s\n", device.lastError().toLocal8Bit().constData());
            return 1;
        }
        std::printf("round %d: session %.0f/s bare %.0f/s\n", round, sessionRate, bareRate);
        sessionSum += sessionRate;
        bareSum += bareRate;
    }
    // These are plain means of the per-round rates. A ratio above 1 means the session path
    // completed more exchanges per second than the bare socket.
    const double session = sessionSum / rounds;
    const double bareRate = bareSum / rounds;
    std::printf("visa_bench exchanges_per_s=%.0f bare_per_s=%.0f ratio=%.3f\n", session, bareRate,
                session / bareRate);
    return 0;
}
