#ifndef VISARESOURCE_H
#define VISARESOURCE_H

#include "visa/visa.h"

#include <cstdint>
#include <string>

// A parsed resource string.
struct VisaResource
{
    enum class Kind { Socket, Vxi11, Serial, Usb };

    Kind kind = Kind::Socket;
    std::string host;        // TCPIP
    std::string port;        // SOCKET
    std::string deviceName;  // VXI-11 device, "inst0" unless given
    std::string serialPath;  // ASRL: the tty device path
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    int interfaceNumber = -1; // USB: -1 when not given
};

// VI_SUCCESS, VI_ERROR_INV_RSRC_NAME for a malformed string, VI_ERROR_RSRC_NFOUND
// for an interface this library does not reach; *why says what is wrong.
ViStatus parseVisaResource(const char *name, VisaResource *out, std::string *why);

#endif
