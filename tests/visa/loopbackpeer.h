#ifndef LOOPBACKPEER_H
#define LOOPBACKPEER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted instrument on a loopback TCP port: every line it receives goes to
// the handler on that connection's own thread, which answers as it likes.
class LoopbackPeer
{
public:
    class Connection
    {
    public:
        explicit Connection(int fd) : m_fd(fd) {}
        // Sends all of data (never raises SIGPIPE); false once the socket is gone.
        bool send(const std::string &data);
        // Closes the connection at once; the handler is not called again.
        void close();
        bool closed() const { return m_fd < 0; }

    private:
        friend class LoopbackPeer;
        int m_fd;
    };

    using Handler = std::function<void(Connection &connection, const std::string &line)>;

    explicit LoopbackPeer(Handler handler);
    ~LoopbackPeer();

    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool listening() const { return m_listenFd >= 0; }
    std::uint16_t port() const { return m_port; }
    std::string socketResource() const;

    std::vector<std::string> receivedLines() const;
    int accepted() const { return m_accepted.load(); }
    int disconnected() const { return m_disconnected.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_connectionThreads;
    mutable std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_disconnected{0};
};

#endif
