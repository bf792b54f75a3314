/*
 * Declares a VisaTransport for VXI-11 instruments whose private constructor leaves the static open
 * factory as the only way to create one, handing it out through a unique_ptr and storing the int
 * device value it was opened with.
 */
#ifndef VXI11TRANSPORT_H
#define VXI11TRANSPORT_H

#include "visa/visatransport.h"

#include <memory>
#include <string>

// VXI-11 (TCPIP::host::inst0::INSTR) through liblxi.
class Vxi11Transport : public VisaTransport
{
public:
    static ViStatus open(const std::string &host, const std::string &deviceName,
                         std::unique_ptr<VisaTransport> *transport);
    ~Vxi11Transport() override;

    // Copying is deleted so two objects never share one device value.
    Vxi11Transport(const Vxi11Transport &) = delete;
    Vxi11Transport &operator=(const Vxi11Transport &) = delete;

    ViStatus write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                   std::size_t *written) override;
    ViStatus read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline, std::size_t *received,
                  bool *end) override;

private:
    explicit Vxi11Transport(int device);
    ViStatus failure(const VisaDeadline &deadline, const char *what) const;

    int m_device;
};

#endif
