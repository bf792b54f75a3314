/*
 * Talks to a USB instrument through the kernel usbtmc character device, where each read and write
 * blocks inside the driver. Before every call, setDriverTimeout turns the time left on the
 * VisaDeadline into the driver's timeout, so repeated partial transfers still end near the
 * deadline. read takes the end of a message from the driver's message-in attributes when that
 * ioctl works. ioError maps errno, turning the driver's ETIMEDOUT into VI_ERROR_TMO.
 */
#include "visa/usbtmctransport.h"

#include "visa/visastatus.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The driver refuses timeouts below 100 ms.
constexpr int kMinDriverTimeoutMs = 100;

} // namespace

UsbtmcTransport::UsbtmcTransport(int fd)
    : m_fd(fd)
{
}

// The descriptor is always valid here, since open constructs the object only after a successful
// open.
UsbtmcTransport::~UsbtmcTransport()
{
    ::close(m_fd);
}

ViStatus UsbtmcTransport::open(const std::string &path, std::unique_ptr<VisaTransport> *transport)
{
    // Opened in blocking mode, unlike the tty and socket transports, because the driver enforces
    // the timeout itself.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return visaFail(error == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND,
                        path + ": " + visaErrnoText(error));
    }
    transport->reset(new UsbtmcTransport(fd));
    return VI_SUCCESS;
}

void UsbtmcTransport::setDriverTimeout(const VisaDeadline &deadline)
{
    const int left = deadline.pollMs();
    // A negative time left (no limit) becomes the largest timeout, and 0 to 99 ms is raised to
    // 100, so with 40 ms left a call may run up to 100 ms.
    __u32 ms = left < 0 ? 0xFFFFFFFFu : static_cast<__u32>(left < kMinDriverTimeoutMs ? kMinDriverTimeoutMs : left);
    // Older drivers lack the ioctl and keep their fixed timeout.
    ::ioctl(m_fd, USBTMC_IOCTL_SET_TIMEOUT, &ms);
}

ViStatus UsbtmcTransport::write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                                std::size_t *written)
{
    std::size_t done = 0;
    while (done < length) {
        setDriverTimeout(deadline);
        const ssize_t n = ::write(m_fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        *written = done;
        // A write that returns zero is treated as EIO.
        return ioError(n < 0 ? errno : EIO, "write");
    }
    *written = done;
    return VI_SUCCESS;
}

ViStatus UsbtmcTransport::read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline,
                               std::size_t *received, bool *end)
{
    *received = 0;
    *end = false;
    for (;;) {
        setDriverTimeout(deadline);
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            __u8 attributes = 0;
            // Without this ioctl, a short read is taken as the end of the message and a read that
            // fills the buffer as more to come.
            if (::ioctl(m_fd, USBTMC_IOCTL_MSG_IN_ATTR, &attributes) == 0)
                *end = (attributes & 0x01) != 0; // EOM of the last transfer
            else
                *end = static_cast<std::size_t>(n) < capacity;
            return VI_SUCCESS;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte read is retried until no time is left, and only then becomes a timeout.
        if (n == 0) {
            if (deadline.pollMs() == 0)
                return visaFail(VI_ERROR_TMO, "read timed out");
            continue;
        }
        return ioError(errno, "read");
    }
}

ViStatus UsbtmcTransport::ioError(int error, const char *what) const
{
    // ETIMEDOUT here is the driver's own timeout, so it maps to VI_ERROR_TMO rather than to a lost
    // connection as in FdTransport.
    if (error == ETIMEDOUT)
        return visaFail(VI_ERROR_TMO, std::string(what) + " timed out");
    if (error == ENODEV || error == ESHUTDOWN || error == ENXIO || error == EPIPE)
        return visaFail(VI_ERROR_CONN_LOST, std::string(what) + ": " + visaErrnoText(error));
    return visaFail(VI_ERROR_IO, std::string(what) + ": " + visaErrnoText(error));
}
