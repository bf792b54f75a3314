/*
 * Runs a small TCP server on a free loopback port for VISA tests. The constructor binds, reads
 * back the port it got and starts an accept thread; each accepted socket gets its own thread that
 * splits incoming bytes into newline-ended lines, records each one under a mutex and hands it,
 * with its Connection, to the handler, which may reply or close. A self-pipe wakes every poll(),
 * so the destructor can end all threads before it closes descriptors.
 */
#include "tests/visa/loopbackpeer.h"

#include "tests/visa/ioloop.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool LoopbackPeer::Connection::send(const std::string &data)
{
    // transferAll repeats send() until every byte is out; MSG_NOSIGNAL turns a vanished peer into
    // an error instead of SIGPIPE. A closed connection returns false at once.
    return m_fd >= 0 && transferAll(data.size(), [&](std::size_t at, std::size_t left) {
               return ::send(m_fd, data.data() + at, left, MSG_NOSIGNAL);
           });
}

void LoopbackPeer::Connection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // -1 makes a second close() do nothing, and lets serve() see that the handler closed the
        // connection.
        m_fd = -1;
    }
}

LoopbackPeer::LoopbackPeer(Handler handler)
    : m_handler(std::move(handler))
{
    // Any failure during setup returns early, so no accept thread is started.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    // The zeroed port lets the kernel choose one; getsockname() below reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackPeer::~LoopbackPeer()
{
    if (m_wakePipe[1] >= 0) {
        // One byte makes the pipe's read end readable; since nothing reads it, every poll() on it
        // in every thread sees it and leaves its loop.
        const char stop = 'x';
        while (::write(m_wakePipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The accept thread has already been joined, so no entries can be added; the list is taken
        // under the lock and the threads are joined outside it.
        threads.swap(m_connectionThreads);
    }
    for (std::thread &thread : threads)
        thread.join();
    // The listening socket is closed only after every thread that polls on it has ended.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    for (int fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::string LoopbackPeer::socketResource() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
}

std::vector<std::string> LoopbackPeer::receivedLines() const
{
    std::lock_guard<std::mutex> lock(m_linesMutex);
    return m_lines;
}

void LoopbackPeer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before accept, so shutdown wins even while a connection is
        // waiting.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, such as a connection reset before it was taken, is skipped and polling
        // goes on.
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackPeer::serve(int fd)
{
    Connection connection(fd);
    std::string pending;
    char buffer[65536];
    while (!connection.closed()) {
        pollfd fds[2] = {{connection.m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        const ssize_t n = ::recv(connection.m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        // If the handler closes the connection, any lines still buffered are not handled.
        while (!connection.closed() && (newline = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            {
                std::lock_guard<std::mutex> lock(m_linesMutex);
                m_lines.push_back(line);
            }
            // The handler runs on this connection's own thread with no lock held, so handlers for
            // different connections can run at once.
            m_handler(connection, line);
        }
    }
    // Closes the socket when the loop ended through the peer, an error or shutdown rather than
    // through the handler.
    connection.close();
    ++m_disconnected;
}
