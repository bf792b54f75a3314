#ifndef DEVICENODE_H
#define DEVICENODE_H

#include "visa/visa.h"

#include <cstdint>
#include <string>

// Device nodes the library may open: it never opens a path only because a
// resource string names it.
namespace DeviceNode {

enum class Kind { Serial, Usbtmc };

// Resolves path (symbolic links such as /dev/serial/by-id/... allowed) and
// accepts only a character device under /dev of the given kind. Virtual
// consoles and /dev/tty, /dev/console, /dev/ptmx are not serial ports.
ViStatus check(const std::string &path, Kind kind, const std::string &sysRoot, std::string *resolved,
               std::string *why);

// Finds the /dev/usbtmc* node of the USB device with these ids and serial
// number (and interface, unless interfaceNumber is -1) through sysfs.
ViStatus findUsbtmc(const std::string &sysRoot, std::uint16_t vendorId, std::uint16_t productId,
                    const std::string &serialNumber, int interfaceNumber, std::string *devicePath,
                    std::string *why);

} // namespace DeviceNode

#endif
