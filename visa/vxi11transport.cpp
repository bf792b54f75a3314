/*
 * Adapts liblxi's VXI-11 calls to VisaTransport. The session's deadline becomes liblxi's per-call
 * millisecond timeout. Writes loop until every byte is sent, while a read makes one receive call.
 * Any failure is classed as a timeout or an I/O error by whether the deadline has passed.
 */
#include "visa/vxi11transport.h"

#include "visa/visastatus.h"

#include <lxi.h>

#include <climits>
#include <mutex>

namespace {

// Whole seconds: liblxi builds its connect deadline wrongly from a
// sub-second remainder.
constexpr int kConnectTimeoutMs = 3000;

// No end maps to INT_MAX, and an expired deadline to 1 ms rather than 0, so a call still makes one
// short attempt.
int lxiTimeout(const VisaDeadline &deadline)
{
    const int left = deadline.pollMs();
    return left < 0 ? INT_MAX : (left == 0 ? 1 : left);
}

} // namespace

Vxi11Transport::Vxi11Transport(int device)
    : m_device(device)
{
}

Vxi11Transport::~Vxi11Transport()
{
    lxi_disconnect(m_device);
}

ViStatus Vxi11Transport::open(const std::string &host, const std::string &deviceName,
                              std::unique_ptr<VisaTransport> *transport)
{
    // lxi_init resets liblxi's session table: once, before the first session.
    static std::once_flag initialised;
    std::call_once(initialised, [] { lxi_init(); });

    // Port 0 is passed to lxi_connect; a negative result means no device answered.
    const int device = lxi_connect(host.c_str(), 0, deviceName.c_str(), kConnectTimeoutMs, VXI11);
    if (device < 0)
        return visaFail(VI_ERROR_RSRC_NFOUND,
                        "no VXI-11 device '" + deviceName + "' answered at " + host);
    transport->reset(new Vxi11Transport(device));
    return VI_SUCCESS;
}

ViStatus Vxi11Transport::write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                               std::size_t *written)
{
    std::size_t done = 0;
    while (done < length) {
        // lxi_send takes an int length, so larger writes go in INT_MAX pieces, each with a freshly
        // computed remaining timeout.
        const std::size_t chunk = length - done > INT_MAX ? INT_MAX : length - done;
        const int n = lxi_send(m_device, reinterpret_cast<const char *>(data + done), static_cast<int>(chunk),
                               lxiTimeout(deadline));
        if (n <= 0) {
            *written = done;
            return failure(deadline, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    *written = done;
    return VI_SUCCESS;
}

ViStatus Vxi11Transport::read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline,
                              std::size_t *received, bool *end)
{
    *received = 0;
    *end = false;
    const int wanted = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    // With capacity 65536, a 100-byte reply is marked as an end, while a full 65536 bytes is not
    // and the session reads again.
    const int n = lxi_receive(m_device, reinterpret_cast<char *>(buffer), wanted, lxiTimeout(deadline));
    if (n <= 0)
        return failure(deadline, "read");
    *received = static_cast<std::size_t>(n);
    // liblxi stops at the device's END or when the request is filled.
    *end = n < wanted;
    return VI_SUCCESS;
}

// liblxi reports every failure alike; one that comes before the timeout is
// not a timeout.
ViStatus Vxi11Transport::failure(const VisaDeadline &deadline, const char *what) const
{
    // pollMs is -1 for an infinite deadline, so such failures are always reported as I/O errors.
    if (deadline.pollMs() == 0)
        return visaFail(VI_ERROR_TMO, std::string(what) + " timed out");
    return visaFail(VI_ERROR_IO, std::string(what) + " failed (VXI-11 link error)");
}
