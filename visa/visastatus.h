#ifndef VISASTATUS_H
#define VISASTATUS_H

#include "visa/visa.h"

#include <string>

// Why the last call on this thread failed, beyond its status code. viStatusDesc
// adds it to the status text when asked about that same status.
ViStatus visaFail(ViStatus status, const std::string &detail);
void visaClearDetail();

// Writes the text of status (with the detail, when it matches) into out,
// VI_FIND_BUFLEN bytes at most; VI_WARN_UNKNOWN_STATUS for codes it does not know.
ViStatus visaDescribe(ViStatus status, ViChar *out);

// errno as text, for details.
std::string visaErrnoText(int error);

#endif
