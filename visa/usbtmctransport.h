#ifndef USBTMCTRANSPORT_H
#define USBTMCTRANSPORT_H

#include "visa/visatransport.h"

#include <memory>
#include <string>

// A USB instrument through the kernel's usbtmc driver (/dev/usbtmc*). The
// driver blocks each read and write until its own timeout, set per call.
class UsbtmcTransport : public VisaTransport
{
public:
    // path must already have passed DeviceNode::check.
    static ViStatus open(const std::string &path, std::unique_ptr<VisaTransport> *transport);
    ~UsbtmcTransport() override;

    UsbtmcTransport(const UsbtmcTransport &) = delete;
    UsbtmcTransport &operator=(const UsbtmcTransport &) = delete;

    ViStatus write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                   std::size_t *written) override;
    ViStatus read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline, std::size_t *received,
                  bool *end) override;

private:
    explicit UsbtmcTransport(int fd);
    void setDriverTimeout(const VisaDeadline &deadline);
    ViStatus ioError(int error, const char *what) const;

    int m_fd;
};

#endif
