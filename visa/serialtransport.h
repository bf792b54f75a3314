#ifndef SERIALTRANSPORT_H
#define SERIALTRANSPORT_H

#include "visa/fdtransport.h"

#include <memory>
#include <string>
#include <termios.h>

// A serial port in raw mode; the ASRL attributes set its line at once.
// Opens at 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
class SerialTransport : public FdTransport
{
public:
    // path must already have passed DeviceNode::check.
    static ViStatus open(const std::string &path, std::unique_ptr<VisaTransport> *transport);

    ViStatus setAttribute(ViAttr attribute, ViAttrState value) override;

    // Turns settings into a raw line of that form (without touching a port).
    static ViStatus lineSettings(termios *tio, ViUInt32 baud, int dataBits, int parity, int stopBits, int flow);

private:
    explicit SerialTransport(int fd);
    ViStatus apply(ViUInt32 baud, int dataBits, int parity, int stopBits, int flow);

    ViUInt32 m_baud = 9600;
    int m_dataBits = 8;
    int m_parity = VI_ASRL_PAR_NONE;
    int m_stopBits = VI_ASRL_STOP_ONE;
    int m_flow = VI_ASRL_FLOW_NONE;
};

#endif
