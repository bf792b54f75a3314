// Resource strings come from the command line: any text gives a clear status,
// and a serial resource always names an absolute path (the opener then
// refuses anything that is not a serial device under /dev).
#include "visa/visaresource.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    VisaResource resource;
    std::string why;
    const ViStatus status = parseVisaResource(name.c_str(), &resource, &why);
    if (status != VI_SUCCESS && why.empty())
        std::abort();
    if (status == VI_SUCCESS && resource.kind == VisaResource::Kind::Serial
        && (resource.serialPath.empty() || resource.serialPath[0] != '/'))
        std::abort();
    return 0;
}
