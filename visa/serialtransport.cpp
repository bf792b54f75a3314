/*
 * Opens a tty in raw mode and maps the VISA ASRL attributes onto termios. open checks that the
 * descriptor is a terminal, then applies the line held in the member fields. setAttribute changes
 * one setting in local copies, applies the whole line, and stores the copies only if the port
 * accepted them, so the members keep matching the port's last accepted settings. lineSettings
 * builds termios flags from the settings alone, and apply wraps it between tcgetattr and
 * tcsetattr. Reading and writing come from FdTransport.
 */
#include "visa/serialtransport.h"

#include "visa/visastatus.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Only the listed rates map to a termios constant; any other rate, such as 14400, returns false
// and is rejected as unsupported.
bool speedFor(ViUInt32 baud, speed_t *speed)
{
    static const struct
    {
        ViUInt32 baud;
        speed_t speed;
    } kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto &entry : kSpeeds) {
        if (entry.baud == baud) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

} // namespace

SerialTransport::SerialTransport(int fd)
    : FdTransport(fd, Kind::Tty)
{
}

ViStatus SerialTransport::open(const std::string &path, std::unique_ptr<VisaTransport> *transport)
{
    // O_NONBLOCK: never wait for carrier; O_NOCTTY: never become our controlling tty.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only EBUSY maps to busy; every other open failure reads as not found.
        return visaFail(error == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND,
                        path + ": " + visaErrnoText(error));
    }
    // Closed by hand because no transport owns the descriptor yet.
    if (!::isatty(fd)) {
        ::close(fd);
        return visaFail(VI_ERROR_RSRC_NFOUND, path + " is not a serial port");
    }
    // From here the transport owns fd, so any early return closes it through the destructor.
    std::unique_ptr<SerialTransport> serial(new SerialTransport(fd));
    // Any failure to set the initial line, even an unsupported one, is reported as resource not
    // found.
    const ViStatus status = serial->apply(serial->m_baud, serial->m_dataBits, serial->m_parity,
                                          serial->m_stopBits, serial->m_flow);
    if (status != VI_SUCCESS)
        return visaFail(VI_ERROR_RSRC_NFOUND, path + ": cannot set up the port");
    *transport = std::move(serial);
    return VI_SUCCESS;
}

ViStatus SerialTransport::setAttribute(ViAttr attribute, ViAttrState value)
{
    ViUInt32 baud = m_baud;
    int dataBits = m_dataBits;
    int parity = m_parity;
    int stopBits = m_stopBits;
    int flow = m_flow;
    switch (attribute) {
    case VI_ATTR_ASRL_BAUD:
        // ViAttrState may be 64 bits, so values beyond 32 bits are refused before narrowing; a
        // rate missing from the table passes here and is refused by apply.
        if (value > 0xFFFFFFFFu)
            return VI_ERROR_NSUP_ATTR_STATE;
        baud = static_cast<ViUInt32>(value);
        break;
    case VI_ATTR_ASRL_DATA_BITS:
        if (value < 5 || value > 8)
            return VI_ERROR_NSUP_ATTR_STATE;
        dataBits = static_cast<int>(value);
        break;
    case VI_ATTR_ASRL_PARITY:
        // The value is unsigned, so this single bound admits exactly 0 to 4.
        if (value > VI_ASRL_PAR_SPACE)
            return VI_ERROR_NSUP_ATTR_STATE;
        parity = static_cast<int>(value);
        break;
    case VI_ATTR_ASRL_STOP_BITS:
        if (value != VI_ASRL_STOP_ONE && value != VI_ASRL_STOP_ONE5 && value != VI_ASRL_STOP_TWO)
            return VI_ERROR_NSUP_ATTR_STATE;
        stopBits = static_cast<int>(value);
        break;
    case VI_ATTR_ASRL_FLOW_CNTRL:
        // DTR/DSR flow control is not among the accepted values.
        if (value != VI_ASRL_FLOW_NONE && value != VI_ASRL_FLOW_XON_XOFF && value != VI_ASRL_FLOW_RTS_CTS)
            return VI_ERROR_NSUP_ATTR_STATE;
        flow = static_cast<int>(value);
        break;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
    // The port is changed before the members, so a refused setting leaves both as they were.
    const ViStatus status = apply(baud, dataBits, parity, stopBits, flow);
    if (status != VI_SUCCESS)
        return status;
    m_baud = baud;
    m_dataBits = dataBits;
    m_parity = parity;
    m_stopBits = stopBits;
    m_flow = flow;
    return VI_SUCCESS;
}

ViStatus SerialTransport::lineSettings(termios *tio, ViUInt32 baud, int dataBits, int parity, int stopBits,
                                       int flow)
{
    speed_t speed = B9600;
    // Checking the range first keeps kSizes[dataBits - 5] within indexes 0 to 3.
    if (!speedFor(baud, &speed) || dataBits < 5 || dataBits > 8)
        return VI_ERROR_NSUP_ATTR_STATE;
    ::cfmakeraw(tio);
    // CLOCAL ignores the modem lines and CREAD enables the receiver; size, parity, stop and
    // hardware flow bits are then cleared so values from the old line do not linger.
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // For example, 7 data bits picks kSizes[2], which is CS7.
    tio->c_cflag |= kSizes[dataBits - 5];
    switch (parity) {
    case VI_ASRL_PAR_ODD:
        tio->c_cflag |= PARENB | PARODD;
        break;
    case VI_ASRL_PAR_EVEN:
        tio->c_cflag |= PARENB;
        break;
    case VI_ASRL_PAR_MARK:
        // CMSPAR makes parity fixed: with PARODD the bit is always 1 (mark), and without it always
        // 0 (space).
        tio->c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case VI_ASRL_PAR_SPACE:
        tio->c_cflag |= PARENB | CMSPAR;
        break;
    // VI_ASRL_PAR_NONE, and any value not listed, leaves parity off.
    default:
        break;
    }
    // UARTs send 1.5 stop bits for CSTOPB with 5 data bits.
    if (stopBits != VI_ASRL_STOP_ONE)
        tio->c_cflag |= CSTOPB;
    // cfmakeraw does not clear IXOFF or IXANY from the old line, so all three software flow flags
    // are cleared here.
    tio->c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == VI_ASRL_FLOW_XON_XOFF)
        tio->c_iflag |= IXON | IXOFF;
    else if (flow == VI_ASRL_FLOW_RTS_CTS)
        tio->c_cflag |= CRTSCTS;
    // VMIN 1: with O_NONBLOCK an empty line reads as EAGAIN, so 0 means hang-up.
    tio->c_cc[VMIN] = 1;
    tio->c_cc[VTIME] = 0;
    // Input and output run at the same speed.
    if (::cfsetispeed(tio, speed) != 0 || ::cfsetospeed(tio, speed) != 0)
        return VI_ERROR_NSUP_ATTR_STATE;
    return VI_SUCCESS;
}

ViStatus SerialTransport::apply(ViUInt32 baud, int dataBits, int parity, int stopBits, int flow)
{
    termios tio{};
    // Starts from the port's current termios, so fields that lineSettings leaves alone keep their
    // values.
    if (::tcgetattr(fd(), &tio) != 0)
        return visaFail(VI_ERROR_IO, "tcgetattr: " + visaErrnoText(errno));
    if (lineSettings(&tio, baud, dataBits, parity, stopBits, flow) != VI_SUCCESS)
        return visaFail(VI_ERROR_NSUP_ATTR_STATE, std::to_string(baud) + " baud, " + std::to_string(dataBits)
                                                      + " data bits is not supported");
    // TCSANOW applies the change at once, without waiting for pending output to drain.
    if (::tcsetattr(fd(), TCSANOW, &tio) != 0)
        return visaFail(VI_ERROR_NSUP_ATTR_STATE, "the port refuses these settings: " + visaErrnoText(errno));
    return VI_SUCCESS;
}
