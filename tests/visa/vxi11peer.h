#ifndef VXI11PEER_H
#define VXI11PEER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A VXI-11 instrument on loopback: a minimal portmapper on 127.0.0.1:111 (TCP
// and UDP) that points at a VXI-11 core channel on a free port. Each line
// written to the device goes to the handler; what it returns is the reply.
// Needs port 111 free and the right to bind it.
class Vxi11Peer
{
public:
    using Handler = std::function<std::string(const std::string &line)>;

    explicit Vxi11Peer(Handler handler);
    ~Vxi11Peer();

    Vxi11Peer(const Vxi11Peer &) = delete;
    Vxi11Peer &operator=(const Vxi11Peer &) = delete;

    // Empty when the peer runs, else why it could not start.
    const std::string &startError() const { return m_startError; }
    std::vector<std::string> devicesLinked() const;

private:
    void run();
    std::string dispatch(const std::string &call, bool *ok);

    Handler m_handler;
    std::string m_startError;
    int m_portmapTcp = -1;
    int m_portmapUdp = -1;
    int m_core = -1;
    std::uint16_t m_corePort = 0;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    std::string m_pendingReply;
    mutable std::mutex m_devicesMutex;
    std::vector<std::string> m_devices;
    std::atomic<bool> m_stopping{false};
};

#endif
