#ifndef FDTRANSPORT_H
#define FDTRANSPORT_H

#include "visa/visatransport.h"

// A transport over a non-blocking file descriptor (TCP socket or tty), waiting
// with poll() so every operation keeps to its deadline.
class FdTransport : public VisaTransport
{
public:
    enum class Kind { Socket, Tty };

    FdTransport(int fd, Kind kind);
    ~FdTransport() override;

    FdTransport(const FdTransport &) = delete;
    FdTransport &operator=(const FdTransport &) = delete;

    ViStatus write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                   std::size_t *written) override;
    ViStatus read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline, std::size_t *received,
                  bool *end) override;

protected:
    int fd() const { return m_fd; }

private:
    ViStatus waitFor(short events, const VisaDeadline &deadline, const char *what);
    ViStatus ioError(int error, const char *what) const;

    int m_fd;
    Kind m_kind;
};

#endif
