/*
 * Decides whether a device path may be opened and finds USBTMC nodes by reading sysfs. check
 * resolves the path, requires a character device under /dev, and then looks up its major:minor
 * entry under sysRoot/dev/char. From that entry it learns the kernel subsystem and node name, and
 * it accepts the node only if they fit the requested Kind. findUsbtmc scans the usbmisc and usb
 * class directories for usbtmc entries, climbs from each interface to its USB device directory,
 * and compares vendor, product, serial and, optionally, interface number. Both prepend sysRoot to
 * every sysfs path and report failure as VI_ERROR_RSRC_NFOUND with a reason in *why.
 */
#include "visa/devicenode.h"

#include "visa/visastatus.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// getline already drops the newline, and the loop also trims trailing CR and spaces, so "1234 \r"
// becomes "1234"; a file that cannot be opened yields an empty string.
std::string readFirstLine(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Returns an empty string when the path cannot be resolved, leaving errno from realpath for check
// to report.
std::string realPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string baseName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns "/" for a path with no slash or only a leading one, so both "a" and "/a" give "/".
std::string parentDir(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The whole string must parse as hexadecimal: "0a" matches 10, but "0a x" stops at the space and
// never matches.
bool hexEquals(const std::string &text, unsigned value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    return end && *end == '\0' && parsed == value;
}

// Unix98 pty slaves (/dev/pts/N): majors 136 to 143.
bool isPtySlave(unsigned major)
{
    return major >= 136 && major <= 143;
}

} // namespace

namespace DeviceNode {

ViStatus check(const std::string &path, Kind kind, const std::string &sysRoot, std::string *resolved,
               std::string *why)
{
    const std::string real = realPath(path);
    if (real.empty()) {
        *why = path + ": " + visaErrnoText(errno);
        return VI_ERROR_RSRC_NFOUND;
    }
    // Tested on the resolved path, so a link from /dev/serial/by-id passes while a link that leads
    // outside /dev does not.
    if (real.compare(0, 5, "/dev/") != 0) {
        *why = path + " is not a device under /dev";
        return VI_ERROR_RSRC_NFOUND;
    }
    struct stat info{};
    if (::stat(real.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        *why = real + " is not a character device";
        return VI_ERROR_RSRC_NFOUND;
    }
    const unsigned maj = major(info.st_rdev);
    const unsigned min = minor(info.st_rdev);
    // For major 4, minor 64 this is sysRoot + "/dev/char/4:64"; the last component of its
    // subsystem link names the kernel class, or is empty if the link is missing.
    const std::string sysDev = sysRoot + "/dev/char/" + std::to_string(maj) + ":" + std::to_string(min);
    const std::string subsystem = baseName(realPath(sysDev + "/subsystem"));

    bool accepted = false;
    // An empty subsystem means only pty slaves and major 4 at minor 64 or above can still pass as
    // serial.
    if (kind == Kind::Serial) {
        // major 4 below minor 64 are virtual consoles, major 5 is /dev/tty, console, ptmx
        if (maj == 4)
            accepted = min >= 64;
        else if (maj == 5)
            accepted = false;
        else
            accepted = isPtySlave(maj) || subsystem == "tty";
    } else {
        // The dev/char entry itself resolves to the node's sysfs directory, whose last component
        // is the node name, such as usbtmc0.
        const std::string name = baseName(realPath(sysDev));
        accepted = (subsystem == "usbmisc" || subsystem == "usb") && name.compare(0, 6, "usbtmc") == 0;
    }
    if (!accepted) {
        *why = real + (kind == Kind::Serial ? " is not a serial port" : " is not a USBTMC device");
        return VI_ERROR_RSRC_NFOUND;
    }
    *resolved = real;
    return VI_SUCCESS;
}

ViStatus findUsbtmc(const std::string &sysRoot, std::uint16_t vendorId, std::uint16_t productId,
                    const std::string &serialNumber, int interfaceNumber, std::string *devicePath,
                    std::string *why)
{
    // snprintf bounds the text to 96 bytes, cutting a long serial short rather than overflowing.
    char wanted[96];
    std::snprintf(wanted, sizeof wanted, "USB device %04x:%04x serial '%s'", vendorId, productId,
                  serialNumber.c_str());
    bool sawUsbtmc = false;
    // usbmisc is searched before usb, and the first match in either one wins.
    for (const char *classDir : {"/class/usbmisc", "/class/usb"}) {
        const std::string dirPath = sysRoot + classDir;
        DIR *dir = ::opendir(dirPath.c_str());
        if (!dir)
            continue;
        std::string found;
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, 6, "usbtmc") != 0)
                continue;
            // Lets the final message tell "no usbtmc entries at all" apart from "entries that
            // belong to other devices".
            sawUsbtmc = true;
            const std::string interfaceDir = realPath(dirPath + "/" + name + "/device");
            if (interfaceDir.empty())
                continue;
            // The entry's device link resolves to the USB interface directory, and its parent
            // holds the device-wide idVendor, idProduct and serial files.
            const std::string deviceDir = parentDir(interfaceDir);
            // Ids are compared as hex numbers, the serial as exact text.
            if (!hexEquals(readFirstLine(deviceDir + "/idVendor"), vendorId)
                || !hexEquals(readFirstLine(deviceDir + "/idProduct"), productId)
                || readFirstLine(deviceDir + "/serial") != serialNumber)
                continue;
            // A negative interfaceNumber skips this test, so the first matching interface of the
            // device is taken.
            if (interfaceNumber >= 0
                && !hexEquals(readFirstLine(interfaceDir + "/bInterfaceNumber"), static_cast<unsigned>(interfaceNumber)))
                continue;
            found = "/dev/" + name;
            break;
        }
        ::closedir(dir);
        if (!found.empty()) {
            *devicePath = found;
            return VI_SUCCESS;
        }
    }
    *why = std::string(wanted) + (sawUsbtmc ? " is not attached" : " not found: no USBTMC device is attached");
    return VI_ERROR_RSRC_NFOUND;
}

} // namespace DeviceNode
