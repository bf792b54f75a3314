#include "visa/visa.h"

#include <cstring>

// First cut: the resource manager exists, no transport yet.
extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi)
{
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    *vi = 1;
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession vi)
{
    if (vi)
        *vi = 0;
    return VI_ERROR_RSRC_NFOUND;
}

ViStatus viClose(ViObject) { return VI_SUCCESS; }
ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) { return VI_ERROR_INV_OBJECT; }

ViStatus viStatusDesc(ViObject, ViStatus status, ViChar desc[])
{
    if (!desc)
        return VI_ERROR_INV_PARAMETER;
    std::strcpy(desc, status == VI_ERROR_RSRC_NFOUND ? "VI_ERROR_RSRC_NFOUND: resource not present" : "VISA status");
    return VI_SUCCESS;
}

ViStatus viRead(ViSession, ViPBuf, ViUInt32, ViPUInt32 retCnt)
{
    if (retCnt)
        *retCnt = 0;
    return VI_ERROR_INV_OBJECT;
}

ViStatus viWrite(ViSession, ViConstBuf, ViUInt32, ViPUInt32 retCnt)
{
    if (retCnt)
        *retCnt = 0;
    return VI_ERROR_INV_OBJECT;
}
}
