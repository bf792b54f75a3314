#ifndef VISATRANSPORT_H
#define VISATRANSPORT_H

#include "visa/visa.h"
#include "visa/visadeadline.h"

#include <cstddef>

// One way of moving bytes to and from an instrument. A session owns one and
// serialises every call to it.
class VisaTransport
{
public:
    virtual ~VisaTransport() = default;

    // Writes every byte before the deadline; *written counts what went out.
    virtual ViStatus write(const ViByte *data, std::size_t length, const VisaDeadline &deadline,
                           std::size_t *written) = 0;

    // Waits until some bytes have arrived or the deadline has passed (one
    // attempt even when it already has). *end is set where the transport marks
    // the end of a message.
    virtual ViStatus read(ViByte *buffer, std::size_t capacity, const VisaDeadline &deadline,
                          std::size_t *received, bool *end) = 0;

    // Interface-specific attributes.
    virtual ViStatus setAttribute(ViAttr attribute, ViAttrState value)
    {
        (void)attribute;
        (void)value;
        return VI_ERROR_NSUP_ATTR;
    }
};

#endif
