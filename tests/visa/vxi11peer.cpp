/*
 * Runs a loopback RPC server on one background thread. The constructor binds a TCP listener on a
 * free port for the core channel, plus TCP and UDP listeners on port 111, and then starts run().
 * run() polls the wake pipe, the listeners and the accepted clients, reassembles record-marked TCP
 * calls, reads UDP datagrams whole, and hands each call to dispatch(). dispatch() decodes the RPC
 * header with XdrReader and builds the reply with putWord and putBytes; device writes pass each
 * newline-terminated line to the handler and queue its result in m_pendingReply, which later
 * device reads drain. The destructor sets m_stopping and writes to the wake pipe so that run()
 * returns before any descriptor closes.
 */
#include "tests/visa/vxi11peer.h"

#include "tests/visa/ioloop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kCoreProgram = 0x0607AF;
constexpr std::uint32_t kReasonRequestCount = 1;
constexpr std::uint32_t kReasonEnd = 4;

// XDR: big-endian 32-bit words, strings and opaques padded to 4 bytes.
class XdrReader
{
public:
    explicit XdrReader(const std::string &data) : m_data(data) {}
    bool ok() const { return m_ok; }
    // Reads the next 4 bytes as a big-endian word. Past the end it clears m_ok and returns 0, and
    // the failure sticks, so a caller can read a whole header and check ok() once.
    std::uint32_t word()
    {
        if (m_pos + 4 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, m_data.data() + m_pos, 4);
        m_pos += 4;
        return ntohl(value);
    }
    std::string bytes()
    {
        const std::uint32_t length = word();
        // A length running past the buffer fails the reader rather than returning a short string.
        if (!m_ok || m_pos + length > m_data.size()) {
            m_ok = false;
            return std::string();
        }
        std::string value = m_data.substr(m_pos, length);
        // Skips the padding too: a 5-byte opaque advances the position by 8, since (5 + 3) & ~3 =
        // 8.
        m_pos += (length + 3) & ~3u;
        return value;
    }

private:
    // Only a reference is held, so the string passed in must outlive the reader; in dispatch the
    // call string lives for the whole call.
    const std::string &m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

void putWord(std::string *out, std::uint32_t value)
{
    const std::uint32_t net = htonl(value);
    out->append(reinterpret_cast<const char *>(&net), 4);
}

void putBytes(std::string *out, const std::string &value)
{
    putWord(out, static_cast<std::uint32_t>(value.size()));
    out->append(value);
    // Pads to a multiple of 4: a 5-byte value gets 3 zero bytes and a 4-byte value gets none.
    out->append((4 - value.size() % 4) % 4, '\0');
}

int bound(int type, std::uint16_t port, std::string *error)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        *error = "cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool readFully(int fd, char *data, std::size_t length)
{
    // Hands the looping to transferAll from ioloop.h, giving it recv at successive offsets into
    // data; the result is whatever transferAll reports.
    return transferAll(length, [&](std::size_t at, std::size_t left) { return ::recv(fd, data + at, left, 0); });
}

} // namespace

Vxi11Peer::Vxi11Peer(Handler handler)
    : m_handler(std::move(handler))
{
    // Each step runs only if the one before succeeded, so m_startError holds the first failure and
    // the thread starts only when all sockets are open.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_startError = "pipe failed";
        return;
    }
    m_core = bound(SOCK_STREAM, 0, &m_startError);
    if (m_core >= 0)
        m_portmapTcp = bound(SOCK_STREAM, 111, &m_startError);
    if (m_portmapTcp >= 0)
        m_portmapUdp = bound(SOCK_DGRAM, 111, &m_startError);
    // m_portmapUdp stays -1 whenever any earlier step failed, so this one check covers all of
    // them.
    if (m_portmapUdp < 0)
        return;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(m_core, reinterpret_cast<sockaddr *>(&address), &length);
    // Reads back the kernel-chosen port, since the core socket was bound with port 0; dispatch
    // advertises this port.
    m_corePort = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

Vxi11Peer::~Vxi11Peer()
{
    // Set before the wake byte is written, so that a loop between polls also stops at its next
    // check.
    m_stopping = true;
    if (m_wakePipe[1] >= 0) {
        const char stop = 'x';
        while (::write(m_wakePipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so run() never polls a descriptor that is already closed.
    for (int fd : {m_portmapTcp, m_portmapUdp, m_core, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<std::string> Vxi11Peer::devicesLinked() const
{
    // Returns a copy under the lock, since create_link appends to the list on the server thread.
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    return m_devices;
}

// One thread serves everything: the tests talk to one link at a time.
void Vxi11Peer::run()
{
    std::vector<int> clients;
    while (!m_stopping) {
        // The poll set is rebuilt on each turn: index 0 is the wake pipe, 1 and 3 are the TCP
        // listeners, 2 is the UDP socket, and 4 onwards are the accepted clients.
        std::vector<pollfd> fds{{m_wakePipe[0], POLLIN, 0}, {m_portmapTcp, POLLIN, 0},
                                {m_portmapUdp, POLLIN, 0}, {m_core, POLLIN, 0}};
        for (int client : clients)
            fds.push_back({client, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe ends the loop; its byte is never read.
        if (fds[0].revents)
            break;
        for (int listener : {1, 3}) {
            if (fds[size_t(listener)].revents) {
                const int client = ::accept4(fds[size_t(listener)].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    clients.push_back(client);
            }
        }
        if (fds[2].revents) {
            char datagram[1024];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_portmapUdp, datagram, sizeof datagram, 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            bool ok = false;
            // A datagram is one whole call with no record marking, and at most 1024 bytes of it
            // are read; a reply goes out only when dispatch accepts the call.
            const std::string reply = n > 0 ? dispatch(std::string(datagram, size_t(n)), &ok) : std::string();
            if (ok)
                ::sendto(m_portmapUdp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
        // Clients accepted on this turn are in clients but not yet in fds, so they are first
        // polled on the next turn.
        for (std::size_t i = 4; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // Record marking: fragments with a 4-byte header, top bit on the last.
            std::string call;
            bool alive = true;
            // Gathers fragments until one has the top bit set: a header of 0x8000000C is a last
            // fragment of 12 bytes.
            for (bool last = false; alive && !last;) {
                std::uint32_t header = 0;
                alive = readFully(fds[i].fd, reinterpret_cast<char *>(&header), 4);
                header = ntohl(header);
                last = (header & 0x80000000u) != 0;
                std::string fragment(header & 0x7FFFFFFFu, '\0');
                alive = alive && readFully(fds[i].fd, &fragment[0], fragment.size());
                call += fragment;
            }
            bool answered = false;
            // A failed read gives no reply, and the client is dropped below.
            const std::string reply = alive ? dispatch(call, &answered) : std::string();
            if (answered) {
                std::string record;
                // The reply goes out as a single last fragment. MSG_NOSIGNAL stops a closed peer
                // from raising SIGPIPE, and a short send also counts as a dead link.
                putWord(&record, 0x80000000u | static_cast<std::uint32_t>(reply.size()));
                record += reply;
                alive = ::send(fds[i].fd, record.data(), record.size(), MSG_NOSIGNAL) == ssize_t(record.size());
            }
            if (!alive) {
                ::close(fds[i].fd);
                // Removes the descriptor from clients; fds stays as built for this turn, so the
                // loop index still matches.
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
    for (int client : clients)
        ::close(client);
}

std::string Vxi11Peer::dispatch(const std::string &call, bool *ok)
{
    XdrReader in(call);
    // Reads the call header in RPC order: xid, message type, RPC version, program, version and
    // procedure, then the credential and the verifier, each as a flavour word followed by an
    // opaque body.
    const std::uint32_t xid = in.word();
    const std::uint32_t type = in.word();
    in.word(); // RPC version
    const std::uint32_t program = in.word();
    const std::uint32_t version = in.word();
    const std::uint32_t procedure = in.word();
    in.word();
    in.bytes(); // credentials
    in.word();
    in.bytes(); // verifier
    *ok = in.ok() && type == 0;
    if (!*ok)
        return std::string();

    std::string out;
    putWord(&out, xid);
    putWord(&out, 1); // reply
    putWord(&out, 0); // accepted
    // Verifier flavour 0, followed by its empty body; each branch below then starts with an accept
    // status of 0 before its results.
    putWord(&out, 0);
    putWord(&out, 0); // no verifier
    const std::string universalAddress =
        "127.0.0.1." + std::to_string(m_corePort >> 8) + "." + std::to_string(m_corePort & 0xFF);

    if (program == kPortmapProgram && procedure == 0) {
        putWord(&out, 0);
    } else if (program == kPortmapProgram && version == 2 && procedure == 3) { // GETPORT
        const std::uint32_t wanted = in.word();
        in.word();
        const std::uint32_t protocol = in.word();
        putWord(&out, 0);
        putWord(&out, wanted == kCoreProgram && protocol == IPPROTO_TCP ? m_corePort : 0);
    } else if (program == kPortmapProgram && (procedure == 3 || procedure == 9)) { // GETADDR, GETVERSADDR
        const std::uint32_t wanted = in.word();
        in.word();
        const std::string netid = in.bytes();
        putWord(&out, 0);
        putBytes(&out, wanted == kCoreProgram && netid == "tcp" ? universalAddress : std::string());
    } else if (program == kCoreProgram && procedure == 10) { // create_link
        // Skips the three words that come before the device name.
        in.word();
        in.word();
        in.word();
        const std::string device = in.bytes();
        // Locked because devicesLinked() reads the list from the test's thread.
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_devices.push_back(device);
        putWord(&out, 0);
        putWord(&out, 0); // error
        putWord(&out, 1); // link id
        putWord(&out, 0); // abort port
        putWord(&out, 1024 * 1024);
    } else if (program == kCoreProgram && procedure == 11) { // device_write
        in.word();
        in.word();
        in.word();
        in.word();
        const std::string data = in.bytes();
        std::size_t start = 0;
        // Only newline-terminated lines reach the handler: writing "A\nB" calls it once with "A",
        // and the trailing "B" is never passed on. Each result is appended to m_pendingReply.
        for (std::size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
            m_pendingReply += m_handler(data.substr(start, end - start));
        putWord(&out, 0);
        putWord(&out, 0);
        // Reports the whole write as taken, including any unterminated tail.
        putWord(&out, static_cast<std::uint32_t>(data.size()));
    } else if (program == kCoreProgram && procedure == 12) { // device_read
        in.word();
        const std::uint32_t requestSize = in.word();
        putWord(&out, 0);
        // With nothing queued, the reply carries error 15 and no data rather than waiting.
        if (m_pendingReply.empty()) {
            putWord(&out, 15); // I/O timeout
            putWord(&out, 0);
            putBytes(&out, std::string());
        } else {
            // Hands out at most requestSize bytes: with 10 bytes pending and requests of 4, three
            // reads return 4, 4 and 2 bytes, and only the last carries kReasonEnd.
            const std::string chunk = m_pendingReply.substr(0, requestSize);
            m_pendingReply.erase(0, chunk.size());
            putWord(&out, 0);
            putWord(&out, m_pendingReply.empty() ? kReasonEnd : kReasonRequestCount);
            putBytes(&out, chunk);
        }
    } else if (program == kCoreProgram && procedure == 23) { // destroy_link
        putWord(&out, 0);
        putWord(&out, 0);
    } else {
        out.resize(out.size() - 4);
        putWord(&out, program == kPortmapProgram || program == kCoreProgram ? 3 : 1); // no such procedure/program
    }
    return out;
}
