/*
 * A small VISA library for Linux: the subset of the IVI VISA C interface the
 * datalogger needs, with the numeric values VISA programs are written for.
 *
 * Resources reached:
 *   TCPIP[n]::host::port::SOCKET          raw SCPI over TCP
 *   TCPIP[n]::host[::name][::INSTR]       VXI-11 (through liblxi), name defaults to inst0
 *   ASRL<n>[::INSTR]                      serial port /dev/ttyS<n-1> (ASRL1 is the first port)
 *   ASRL/dev/<tty>[::INSTR]               serial port by its device path
 *   USB[n]::vid::pid::serial[::intf][::INSTR]  USBTMC through the kernel's /dev/usbtmc*
 */
#ifndef DL_VISA_H
#define DL_VISA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef char ViChar;
typedef unsigned char ViByte;
typedef ViUInt16 ViBoolean;

typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
/* Attribute values are pointer-sized, as in 64-bit VISA. */
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef ViUInt64 ViAttrState;
#else
typedef ViUInt32 ViAttrState;
#endif

typedef ViChar *ViString;
typedef const ViChar *ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViByte *ViBuf;
typedef const ViByte *ViConstBuf;
typedef ViByte *ViPBuf;
typedef ViSession *ViPSession;
typedef ViUInt32 *ViPUInt32;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0

/* Size of the text buffer viStatusDesc fills (including the NUL). */
#define VI_FIND_BUFLEN 256

#define VI_TMO_IMMEDIATE 0UL
#define VI_TMO_INFINITE 0xFFFFFFFFUL

#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4

/* Completion and warning codes */
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005L)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006L)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082L)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084L)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085L)

/* Error codes: the high bit set, so every error is negative */
#define _VI_ERROR ((ViStatus)(-2147483647L - 1))
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)(_VI_ERROR + 0x3FFF0000L))
#define VI_ERROR_INV_OBJECT ((ViStatus)(_VI_ERROR + 0x3FFF000EL))
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED ((ViStatus)(_VI_ERROR + 0x3FFF000FL))
#define VI_ERROR_RSRC_NFOUND ((ViStatus)(_VI_ERROR + 0x3FFF0011L))
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)(_VI_ERROR + 0x3FFF0012L))
#define VI_ERROR_INV_ACC_MODE ((ViStatus)(_VI_ERROR + 0x3FFF0013L))
#define VI_ERROR_TMO ((ViStatus)(_VI_ERROR + 0x3FFF0015L))
#define VI_ERROR_CLOSING_FAILED ((ViStatus)(_VI_ERROR + 0x3FFF0016L))
#define VI_ERROR_NSUP_ATTR ((ViStatus)(_VI_ERROR + 0x3FFF001DL))
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)(_VI_ERROR + 0x3FFF001EL))
#define VI_ERROR_ATTR_READONLY ((ViStatus)(_VI_ERROR + 0x3FFF001FL))
#define VI_ERROR_INV_SETUP ((ViStatus)(_VI_ERROR + 0x3FFF003AL))
#define VI_ERROR_ALLOC ((ViStatus)(_VI_ERROR + 0x3FFF003CL))
#define VI_ERROR_IO ((ViStatus)(_VI_ERROR + 0x3FFF003EL))
#define VI_ERROR_NSUP_OPER ((ViStatus)(_VI_ERROR + 0x3FFF0067L))
#define VI_ERROR_ASRL_PARITY ((ViStatus)(_VI_ERROR + 0x3FFF006AL))
#define VI_ERROR_ASRL_FRAMING ((ViStatus)(_VI_ERROR + 0x3FFF006BL))
#define VI_ERROR_ASRL_OVERRUN ((ViStatus)(_VI_ERROR + 0x3FFF006CL))
#define VI_ERROR_USER_BUF ((ViStatus)(_VI_ERROR + 0x3FFF0071L))
#define VI_ERROR_RSRC_BUSY ((ViStatus)(_VI_ERROR + 0x3FFF0072L))
#define VI_ERROR_INV_PARAMETER ((ViStatus)(_VI_ERROR + 0x3FFF0078L))
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)(_VI_ERROR + 0x3FFF009EL))
#define VI_ERROR_CONN_LOST ((ViStatus)(_VI_ERROR + 0x3FFF00A6L))

/* Attributes */
#define VI_ATTR_TERMCHAR 0x3FFF0018UL
#define VI_ATTR_TMO_VALUE 0x3FFF001AUL
#define VI_ATTR_ASRL_BAUD 0x3FFF0021UL
#define VI_ATTR_ASRL_DATA_BITS 0x3FFF0022UL
#define VI_ATTR_ASRL_PARITY 0x3FFF0023UL
#define VI_ATTR_ASRL_STOP_BITS 0x3FFF0024UL
#define VI_ATTR_ASRL_FLOW_CNTRL 0x3FFF0025UL
#define VI_ATTR_TERMCHAR_EN 0x3FFF0038UL
#define VI_ATTR_TCPIP_NODELAY 0x3FFF019AUL

#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4

#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20

#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_FLOW_DTR_DSR 4

ViStatus viOpenDefaultRM(ViPSession vi);
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi);
ViStatus viClose(ViObject vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);

#ifdef __cplusplus
}
#endif

#endif
