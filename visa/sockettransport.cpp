/*
 * Opens TCP connections for raw socket sessions. open resolves the host and numeric port with
 * getaddrinfo, then tries each returned address in order through connectAddress, all under one
 * deadline built from connectTimeoutMs, and stops at the first that connects. The socket stays
 * non-blocking and is handed to FdTransport for reading and writing. setAttribute only toggles
 * TCP_NODELAY.
 */
#include "visa/sockettransport.h"

#include "visa/visastatus.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connects one address; returns the socket or -1 with *error set.
int connectAddress(const addrinfo *address, const VisaDeadline &deadline, int *error)
{
    // Created non-blocking so that connect returns EINPROGRESS instead of blocking past the
    // deadline.
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, deadline.pollMs());
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll timeout is reported as ETIMEDOUT so that open can word its message; the socket is
        // closed on every failure path.
        if (ready <= 0) {
            *error = ready == 0 ? ETIMEDOUT : errno;
            ::close(fd);
            return -1;
        }
        break;
    }
    // Writability only means the attempt has finished; SO_ERROR says whether it succeeded, for
    // example ECONNREFUSED.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno;
    if (soError != 0) {
        *error = soError;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SocketTransport::SocketTransport(int fd)
    : FdTransport(fd, Kind::Socket)
{
}

ViStatus SocketTransport::open(const std::string &host, const std::string &port, int connectTimeoutMs,
                               std::unique_ptr<VisaTransport> *transport)
{
    const std::string where = host + ":" + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV requires a numeric port, so a service name such as "http" fails to resolve.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *addresses = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
    if (resolved != 0)
        return visaFail(VI_ERROR_RSRC_NFOUND, "cannot resolve " + host + ": " + gai_strerror(resolved));

    // One deadline covers every address, so a slow first address leaves less time for the rest.
    const VisaDeadline deadline(static_cast<ViUInt32>(connectTimeoutMs));
    int error = 0;
    int fd = -1;
    // Stops at a connected socket, the end of the list, or a spent deadline; error keeps the most
    // recent failure.
    for (const addrinfo *a = addresses; a && fd < 0 && deadline.pollMs() != 0; a = a->ai_next)
        fd = connectAddress(a, deadline, &error);
    ::freeaddrinfo(addresses);
    if (fd < 0) {
        const std::string reason = error == ETIMEDOUT
                                       ? "no answer within " + std::to_string(connectTimeoutMs) + " ms"
                                       : visaErrnoText(error);
        return visaFail(VI_ERROR_RSRC_NFOUND, "connect to " + where + ": " + reason);
    }
    // Short commands and replies: do not let Nagle hold them back.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Ownership of fd passes to the transport here.
    transport->reset(new SocketTransport(fd));
    return VI_SUCCESS;
}

ViStatus SocketTransport::setAttribute(ViAttr attribute, ViAttrState value)
{
    if (attribute != VI_ATTR_TCPIP_NODELAY)
        return VI_ERROR_NSUP_ATTR;
    // Only exactly 1 or 0 is accepted.
    if (value != VI_TRUE && value != VI_FALSE)
        return VI_ERROR_NSUP_ATTR_STATE;
    const int on = value == VI_TRUE ? 1 : 0;
    if (::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return visaFail(VI_ERROR_NSUP_ATTR_STATE, "TCP_NODELAY: " + visaErrnoText(errno));
    return VI_SUCCESS;
}
