#ifndef SOCKETTRANSPORT_H
#define SOCKETTRANSPORT_H

#include "visa/fdtransport.h"

#include <memory>
#include <string>

// Raw SCPI over TCP (TCPIP::host::port::SOCKET).
class SocketTransport : public FdTransport
{
public:
    // Connects within connectTimeoutMs, trying every address the host resolves to.
    static ViStatus open(const std::string &host, const std::string &port, int connectTimeoutMs,
                         std::unique_ptr<VisaTransport> *transport);

    ViStatus setAttribute(ViAttr attribute, ViAttrState value) override;

private:
    explicit SocketTransport(int fd);
};

#endif
