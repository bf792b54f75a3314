/*
 * Turns a VISA resource string into a VisaResource. The text is trimmed, refused if it holds line
 * breaks, and split into fields at "::". The upper-cased first field then selects the TCPIP, ASRL
 * or USB parser. Each parser checks its field count and values and fills the members its kind
 * uses. Malformed strings give VI_ERROR_INV_RSRC_NAME and recognised but unreachable interfaces
 * give VI_ERROR_RSRC_NFOUND, with *why set in both cases.
 */
#include "visa/visaresource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string upper(std::string text)
{
    // Casts through unsigned char because std::toupper on a negative char is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    // "  ASRL1 " followed by a newline becomes "ASRL1"; text of only whitespace becomes empty.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits at "::", keeping a bracketed IPv6 address ("[fe80::1]") whole.
std::vector<std::string> splitFields(const std::string &text)
{
    // "TCPIP0::[fe80::1]::5025::SOCKET" gives TCPIP0, [fe80::1], 5025 and SOCKET; a lone ':' stays
    // inside its field, a trailing "::" yields an empty last field, and the result always holds at
    // least one field.
    std::vector<std::string> fields;
    std::string current;
    bool inBrackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[')
            inBrackets = true;
        else if (c == ']')
            inBrackets = false;
        if (!inBrackets && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            fields.push_back(current);
            current.clear();
            ++i;
            continue;
        }
        current += c;
    }
    fields.push_back(current);
    return fields;
}

bool allDigits(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Interface name followed by an optional board number: "TCPIP0", "USB", "ASRL3".
bool boardPrefix(const std::string &field, const char *interfaceName, std::string *rest)
{
    const std::string name(interfaceName);
    // Matches the name only; the caller decides what the remainder may contain.
    if (field.compare(0, name.size(), name) != 0)
        return false;
    *rest = field.substr(name.size());
    return true;
}

bool parseNumber(const std::string &text, unsigned long max, unsigned long *value)
{
    if (text.empty())
        return false;
    // Accepts decimal, or hex after 0x, made of digits only, so signs and spaces that strtoul
    // would skip are refused; "0x0957" gives 2391, while "0x" alone fails as non-decimal. errno
    // catches values too big for unsigned long.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()
        || !std::all_of(digits.begin(), digits.end(),
                        [hex](unsigned char c) { return hex ? std::isxdigit(c) : std::isdigit(c); }))
        return false;
    errno = 0;
    const unsigned long parsed = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno != 0 || parsed > max)
        return false;
    *value = parsed;
    return true;
}

ViStatus malformed(std::string *why, const std::string &text)
{
    *why = text;
    return VI_ERROR_INV_RSRC_NAME;
}

ViStatus parseTcpip(std::vector<std::string> fields, VisaResource *out, std::string *why)
{
    const std::string last = upper(fields.back());
    if (last == "SOCKET") {
        if (fields.size() != 4)
            return malformed(why, "expected TCPIP[board]::host::port::SOCKET");
        unsigned long port = 0;
        // The digits-only check refuses hex, so "0x1395" fails although parseNumber accepts it;
        // the port is kept as text.
        if (!parseNumber(fields[2], 65535, &port) || port == 0 || !allDigits(fields[2]))
            return malformed(why, "port '" + fields[2] + "' is not a number from 1 to 65535");
        out->kind = VisaResource::Kind::Socket;
        out->port = fields[2];
    } else {
        // fields is a copy, so dropping INSTR here leaves the caller's vector alone.
        if (last == "INSTR")
            fields.pop_back();
        if (fields.size() < 2 || fields.size() > 3)
            return malformed(why, "expected TCPIP[board]::host[::device][::INSTR]");
        out->kind = VisaResource::Kind::Vxi11;
        // Host alone, or host::INSTR, selects device inst0.
        out->deviceName = fields.size() == 3 ? fields[2] : std::string("inst0");
        if (out->deviceName.empty())
            return malformed(why, "empty device name");
        // Any device name starting with HISLIP, in any case, is reported as not found rather than
        // malformed.
        if (upper(out->deviceName).compare(0, 6, "HISLIP") == 0) {
            *why = "HiSLIP is not supported; use the instrument's SOCKET or VXI-11 (inst0) resource";
            return VI_ERROR_RSRC_NFOUND;
        }
    }
    std::string host = fields[1];
    // Brackets around an IPv6 literal are removed, so [fe80::1] is stored as fe80::1; a space,
    // tab, slash or leftover bracket makes the host invalid.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of(" \t/[]") != std::string::npos)
        return malformed(why, "host '" + fields[1] + "' is not valid");
    out->host = host;
    return VI_SUCCESS;
}

ViStatus parseSerial(const std::vector<std::string> &fields, const std::string &rest, VisaResource *out,
                     std::string *why)
{
    if (fields.size() > 2 || (fields.size() == 2 && upper(fields[1]) != "INSTR"))
        return malformed(why, "expected ASRL<n>[::INSTR] or ASRL/dev/<tty>[::INSTR]");
    out->kind = VisaResource::Kind::Serial;
    // A rest starting with '/' is taken as a tty path as written; otherwise it is a 1-based port
    // number, so ASRL3 maps to /dev/ttyS2 and the cap of 256 to /dev/ttyS255.
    if (!rest.empty() && rest[0] == '/') {
        out->serialPath = rest;
        return VI_SUCCESS;
    }
    unsigned long port = 0;
    if (!allDigits(rest) || !parseNumber(rest, 256, &port) || port == 0)
        return malformed(why, "serial port number must be 1 or more (ASRL1 is /dev/ttyS0)");
    out->serialPath = "/dev/ttyS" + std::to_string(port - 1);
    return VI_SUCCESS;
}

ViStatus parseUsb(std::vector<std::string> fields, VisaResource *out, std::string *why)
{
    const std::string last = upper(fields.back());
    // RAW is refused before the field count is checked.
    if (last == "RAW") {
        *why = "USB RAW resources are not supported";
        return VI_ERROR_RSRC_NFOUND;
    }
    if (last == "INSTR")
        fields.pop_back();
    if (fields.size() < 4 || fields.size() > 5)
        return malformed(why, "expected USB[board]::vendor::product::serial[::interface][::INSTR]");
    unsigned long vendor = 0;
    unsigned long product = 0;
    // Ids may be decimal or hex, so 2391 and 0x0957 name the same vendor; the 0xFFFF bound keeps
    // the casts below lossless.
    if (!parseNumber(fields[1], 0xFFFF, &vendor))
        return malformed(why, "vendor id '" + fields[1] + "' is not a 16-bit number");
    if (!parseNumber(fields[2], 0xFFFF, &product))
        return malformed(why, "product id '" + fields[2] + "' is not a 16-bit number");
    if (fields[3].empty())
        return malformed(why, "empty serial number");
    out->kind = VisaResource::Kind::Usb;
    out->vendorId = static_cast<std::uint16_t>(vendor);
    out->productId = static_cast<std::uint16_t>(product);
    out->serialNumber = fields[3];
    // Without a fifth field interfaceNumber stays -1 from the reset of *out.
    if (fields.size() == 5) {
        unsigned long intf = 0;
        if (!parseNumber(fields[4], 255, &intf))
            return malformed(why, "interface number '" + fields[4] + "' is not valid");
        out->interfaceNumber = static_cast<int>(intf);
    }
    return VI_SUCCESS;
}

} // namespace

ViStatus parseVisaResource(const char *name, VisaResource *out, std::string *why)
{
    if (!name)
        return malformed(why, "no resource string");
    const std::string text = trimmed(name);
    if (text.empty())
        return malformed(why, "empty resource string");
    if (text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos)
        return malformed(why, "resource string contains control characters");

    *out = VisaResource();
    // *out was reset just above, so no member from an earlier parse survives; splitFields never
    // returns an empty vector, so fields[0] always exists.
    const std::vector<std::string> fields = splitFields(text);
    const std::string head = upper(fields[0]);
    std::string rest;

    if (boardPrefix(head, "TCPIP", &rest)) {
        if (!allDigits(rest) || fields.size() < 2)
            return malformed(why, "expected TCPIP[board]::host...");
        return parseTcpip(fields, out, why);
    }
    // The remainder gets no digit check here because the serial parser also accepts a path after
    // ASRL; substr(4) skips exactly the four letters of ASRL.
    if (boardPrefix(head, "ASRL", &rest)) {
        // keep the path's own case
        return parseSerial(fields, fields[0].substr(4), out, why);
    }
    if (boardPrefix(head, "USB", &rest)) {
        if (!allDigits(rest))
            return malformed(why, "expected USB[board]::...");
        return parseUsb(fields, out, why);
    }
    // GPIB-VXI comes before GPIB so such a string is reported under its longer name.
    static const char *const kOtherInterfaces[] = {"GPIB-VXI", "GPIB", "VXI", "PXI", "FIREWIRE"};
    for (const char *other : kOtherInterfaces) {
        if (boardPrefix(head, other, &rest)) {
            *why = std::string(other) + " resources are not reachable on this system";
            return VI_ERROR_RSRC_NFOUND;
        }
    }
    return malformed(why, "unknown interface '" + fields[0] + "'");
}
