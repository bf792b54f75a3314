/*
 * Opens a pseudo-terminal whose master the test holds while the session under test opens the slave
 * by path. The constructor does the setup in order (open, grant, unlock, name the slave), and any
 * failure closes the master and leaves the path empty, so isValid() reports it. readLine and write
 * act only on the master. closeMaster may be called early to simulate an unplugged adapter; the
 * destructor then does nothing more.
 */
#include "tests/visa/ptypair.h"

#include "tests/visa/ioloop.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    // O_NOCTTY keeps the pty from becoming this test process's controlling terminal.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    // The slave cannot be opened until grantpt and unlockpt have both succeeded.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeMaster();
        return;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        closeMaster();
        return;
    }
    m_slavePath = name;
}

PtyPair::~PtyPair()
{
    closeMaster();
}

// Linux shares one set of line settings between both ends of a pty.
bool PtyPair::lineSettings(termios *settings) const
{
    return ::tcgetattr(m_master, settings) == 0;
}

std::string PtyPair::readLine(int timeoutMs) const
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads one byte at a time, so nothing after the '\n' is taken from the master; a timeout, end
    // of file or read error returns whatever has arrived, possibly an empty string.
    while (line.empty() || line.back() != '\n') {
        // The time left is counted against one deadline fixed before the loop, so many short polls
        // still add up to at most timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c = 0;
        const ssize_t n = ::read(m_master, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line += c;
    }
    return line;
}

bool PtyPair::write(const std::string &data) const
{
    // transferAll is given the total size and a callback that writes from offset at the given
    // number of remaining bytes.
    return transferAll(data.size(), [&](std::size_t at, std::size_t left) {
        return ::write(m_master, data.data() + at, left);
    });
}

void PtyPair::closeMaster()
{
    // Resetting to -1 makes a second call, including the one from the destructor, a no-op.
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
