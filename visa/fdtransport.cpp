/*
 * Gives reads and writes that keep to a VisaDeadline over a non-blocking descriptor, waiting with
 * poll. write loops until every byte is accepted, polling for POLLOUT only when the kernel answers
 * EAGAIN. read polls for POLLIN first and returns after one successful read. ioError maps errno to
 * a VISA status, treating signs of a vanished peer as VI_ERROR_CONN_LOST. The object owns the
 * descriptor and closes it when destroyed.
 */
#include "visa/fdtransport.h"

#include "visa/visastatus.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FdTransport::FdTransport(int fd, Kind kind)
    : m_fd(fd)
    , m_kind(kind)
{
}

FdTransport::~FdTransport()
{
    // A negative descriptor means there is nothing to close.
    if (m_fd >= 0)
        ::close(m_fd);
}

ViStatus FdTransport::write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                            std::size_t *written)
{
    // done is reported through *written on every exit, including errors, so a partial write stays
    // visible.
    std::size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL: a peer that went away is a status, never a SIGPIPE
        const ssize_t n = m_kind == Kind::Socket
                              ? ::send(m_fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(m_fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const ViStatus waited = waitFor(POLLOUT, deadline, "write");
            if (waited != VI_SUCCESS) {
                *written = done;
                return waited;
            }
            continue;
        }
        *written = done;
        // A write that returns zero is treated as EPIPE, that is, a lost connection.
        return ioError(n < 0 ? errno : EPIPE, "write");
    }
    *written = done;
    return VI_SUCCESS;
}

ViStatus FdTransport::read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline,
                           std::size_t *received, bool *end)
{
    *received = 0;
    *end = false;
    for (;;) {
        // Waiting first: a reply is rarely there yet when a read starts.
        const ViStatus waited = waitFor(POLLIN, deadline, "read");
        if (waited != VI_SUCCESS)
            return waited;
        // Reads at most capacity bytes; this transport never sets *end, so it marks no message
        // boundary.
        const ssize_t n = m_kind == Kind::Socket ? ::recv(m_fd, buffer, capacity, MSG_DONTWAIT)
                                                 : ::read(m_fd, buffer, capacity);
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            return VI_SUCCESS;
        }
        // Zero bytes after poll reported readiness means end of file.
        if (n == 0)
            return visaFail(VI_ERROR_CONN_LOST, m_kind == Kind::Socket ? "the peer closed the connection"
                                                                     : "the serial line hung up");
        // EAGAIN after a readiness report loops back to poll with the same deadline.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return ioError(errno, "read");
    }
}

ViStatus FdTransport::waitFor(short events, const VisaDeadline &deadline, const char *what)
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        // The timeout is fetched again on every pass, so a retry after EINTR only gets the time
        // that is left.
        const int ready = ::poll(&p, 1, deadline.pollMs());
        if (ready > 0)
            return VI_SUCCESS; // the next read or write reports any error or hang-up
        if (ready == 0)
            return visaFail(VI_ERROR_TMO, std::string(what) + " timed out");
        if (errno != EINTR)
            return ioError(errno, "poll");
    }
}

ViStatus FdTransport::ioError(int error, const char *what) const
{
    // Errors meaning the other end is gone become VI_ERROR_CONN_LOST; anything else, including EIO
    // on a socket, is VI_ERROR_IO.
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENODEV:
    case ENXIO:
        return visaFail(VI_ERROR_CONN_LOST, std::string(what) + ": " + visaErrnoText(error));
    case EIO:
        // a tty whose other end is gone (unplugged adapter, closed pty master)
        if (m_kind == Kind::Tty)
            return visaFail(VI_ERROR_CONN_LOST, std::string(what) + ": " + visaErrnoText(error));
        break;
    default:
        break;
    }
    return visaFail(VI_ERROR_IO, std::string(what) + ": " + visaErrnoText(error));
}
