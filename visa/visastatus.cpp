/*
 * Holds the fixed status texts and a per-thread record of the last failure's reason. visaFail
 * records a status with its detail and returns the status, so callers can return it directly.
 * visaClearDetail drops the record at the start of each API call. visaDescribe looks a status up
 * and appends the detail only when it was recorded for that same status.
 */
#include "visa/visastatus.h"

#include <cstdio>
#include <cstring>

namespace {

struct StatusText
{
    ViStatus status;
    const char *text;
};

// Searched in order by visaDescribe; a status absent from it is described as unknown.
const StatusText kTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The read ended at the termination character."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The read filled the requested count; more data may follow."},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT: The session to close was VI_NULL."},
    {VI_WARN_NSUP_ATTR_STATE, "VI_WARN_NSUP_ATTR_STATE: The attribute value is not supported and was ignored."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code is not known."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: The VISA library could not be started."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The session or object reference is not valid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: The resource is locked by another session."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: The resource is not present or could not be reached."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: The resource string is malformed."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: The access mode is not valid."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: The timeout expired before the operation completed."},
    {VI_ERROR_CLOSING_FAILED, "VI_ERROR_CLOSING_FAILED: The session could not be closed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The attribute is not supported by this session."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The attribute value is not supported by this session."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The attribute is read-only."},
    {VI_ERROR_INV_SETUP, "VI_ERROR_INV_SETUP: The session's settings are inconsistent."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Not enough memory or system resources."},
    {VI_ERROR_IO, "VI_ERROR_IO: An input/output error occurred."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The operation is not supported by this session."},
    {VI_ERROR_ASRL_PARITY, "VI_ERROR_ASRL_PARITY: A parity error occurred on the serial line."},
    {VI_ERROR_ASRL_FRAMING, "VI_ERROR_ASRL_FRAMING: A framing error occurred on the serial line."},
    {VI_ERROR_ASRL_OVERRUN, "VI_ERROR_ASRL_OVERRUN: Received serial data was lost (overrun)."},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF: A buffer argument is not valid."},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY: The resource is in use."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER: A parameter is not valid."},
    {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND: A library this resource needs is missing."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection to the instrument was lost."},
};

struct Detail
{
    // Lets visaClearDetail skip clearing the string when nothing was recorded.
    bool set = false;
    ViStatus status = VI_SUCCESS;
    std::string text;
};

// Per thread, so a failure on one thread never changes the description given on another.
thread_local Detail t_detail;

} // namespace

ViStatus visaFail(ViStatus status, const std::string &detail)
{
    t_detail.set = true;
    t_detail.status = status;
    t_detail.text = detail;
    return status;
}

void visaClearDetail()
{
    if (t_detail.set) {
        t_detail.set = false;
        t_detail.text.clear();
    }
}

ViStatus visaDescribe(ViStatus status, ViChar *out)
{
    const char *text = nullptr;
    for (const StatusText &entry : kTexts) {
        if (entry.status == status) {
            text = entry.text;
            break;
        }
    }
    ViStatus result = VI_SUCCESS;
    char unknown[64];
    // An unknown code is printed in hex, so -1 shows as 0xFFFFFFFF; a text is still written but
    // the warning is returned.
    if (!text) {
        std::snprintf(unknown, sizeof unknown, "Unknown VISA status 0x%08X.", static_cast<unsigned>(status));
        text = unknown;
        result = VI_WARN_UNKNOWN_STATUS;
    }
    // The detail is appended only when it was recorded for this very status and is not empty;
    // snprintf cuts the result to VI_FIND_BUFLEN bytes including the terminating NUL.
    if (t_detail.set && t_detail.status == status && !t_detail.text.empty())
        std::snprintf(out, VI_FIND_BUFLEN, "%s (%s)", text, t_detail.text.c_str());
    else
        std::snprintf(out, VI_FIND_BUFLEN, "%s", text);
    return result;
}

std::string visaErrnoText(int error)
{
    char buffer[128];
    // GNU strerror_r may return a static string instead of filling buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    // A null result falls back to the number, so 5 becomes "errno 5".
    return text ? std::string(text) : std::string("errno ") + std::to_string(error);
}
