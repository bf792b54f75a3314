/*
 * Implements the C VISA entry points over a process-wide handle registry. viOpenDefaultRM
 * registers a resource manager. viOpen parses a resource string, opens the matching transport and
 * registers a VisaSession tagged with its manager's handle. viRead, viWrite and viSetAttribute
 * look the handle up and forward to that session, working outside the registry lock on a
 * shared_ptr copy. Every entry point except viStatusDesc first clears the calling thread's failure
 * detail, so viStatusDesc only reports detail from the latest call.
 */
#include "visa/visa.h"

#include "visa/devicenode.h"
#include "visa/serialtransport.h"
#include "visa/sockettransport.h"
#include "visa/usbtmctransport.h"
#include "visa/visaresource.h"
#include "visa/visasession.h"
#include "visa/visastatus.h"
#include "visa/vxi11transport.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Bound on connecting a TCP socket, so an unreachable host fails quickly.
constexpr int kSocketConnectTimeoutMs = 3000;

// A registry slot is either a resource manager, marked by the flag and holding no session, or an
// instrument session whose shared_ptr keeps it alive while calls use it.
struct Entry
{
    bool resourceManager = false;
    std::shared_ptr<VisaSession> session; // null for a resource manager
};

// Handles of open sessions. Calls look a session up and work on it outside
// this lock; a session closed meanwhile lives on until those calls end.
class Registry
{
public:
    // Hands out the next free handle, skipping VI_NULL and any handle still in use, which matters
    // once the counter wraps around.
    ViSession add(Entry entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        do {
            ++m_next;
        } while (m_next == VI_NULL || m_entries.count(m_next) != 0);
        m_entries.emplace(m_next, std::move(entry));
        return m_next;
    }

    bool isResourceManager(ViSession handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(handle);
        return it != m_entries.end() && it->second.resourceManager;
    }

    // Returns a shared copy, so the caller can keep using the session after the lock is dropped;
    // manager handles and unknown handles both give null.
    std::shared_ptr<VisaSession> session(ViSession handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(handle);
        return it == m_entries.end() ? nullptr : it->second.session;
    }

    // Closing a resource manager closes every session opened through it.
    bool remove(ViSession handle)
    {
        // Declared before the lock guard, so it is destroyed after the mutex is released and
        // session destructors, which close their transports, run unlocked.
        std::vector<std::shared_ptr<VisaSession>> released; // destroyed outside the lock
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(handle);
        if (it == m_entries.end())
            return false;
        if (it->second.resourceManager) {
            for (auto child = m_entries.begin(); child != m_entries.end();) {
                // Only instrument entries carry a session, so the manager's own entry is never
                // erased here and the at() below still finds it.
                if (child->second.session && child->second.session->resourceManager() == handle) {
                    released.push_back(std::move(child->second.session));
                    child = m_entries.erase(child);
                } else {
                    ++child;
                }
            }
        }
        // For a manager this moves a null pointer; for an instrument it drops the registry's
        // reference, and the session lives on only while another call still holds one.
        released.push_back(std::move(m_entries.at(handle).session));
        m_entries.erase(handle);
        return true;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<ViSession, Entry> m_entries;
    ViSession m_next = 0;
};

// Never destroyed: sessions may be used from static initialisation until the
// very end of the process, and the system closes whatever is left open.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

// Serial and USB nodes are first checked against /sys and opened through the path the check
// returns; each failure records its reason with visaFail.
ViStatus openTransport(const VisaResource &resource, std::unique_ptr<VisaTransport> *transport)
{
    std::string why;
    std::string path;
    switch (resource.kind) {
    case VisaResource::Kind::Socket:
        return SocketTransport::open(resource.host, resource.port, kSocketConnectTimeoutMs, transport);
    case VisaResource::Kind::Vxi11:
        return Vxi11Transport::open(resource.host, resource.deviceName, transport);
    case VisaResource::Kind::Serial: {
        const ViStatus checked =
            DeviceNode::check(resource.serialPath, DeviceNode::Kind::Serial, "/sys", &path, &why);
        if (checked != VI_SUCCESS)
            return visaFail(checked, why);
        return SerialTransport::open(path, transport);
    }
    case VisaResource::Kind::Usb: {
        std::string node;
        ViStatus status = DeviceNode::findUsbtmc("/sys", resource.vendorId, resource.productId,
                                                 resource.serialNumber, resource.interfaceNumber, &node, &why);
        if (status == VI_SUCCESS)
            status = DeviceNode::check(node, DeviceNode::Kind::Usbtmc, "/sys", &path, &why);
        if (status != VI_SUCCESS)
            return visaFail(status, why);
        return UsbtmcTransport::open(path, transport);
    }
    }
    return visaFail(VI_ERROR_RSRC_NFOUND, "unknown interface");
}

// Checks shared by viRead and viWrite before the session moves the bytes.
template <typename Move>
ViStatus transfer(ViSession vi, const void *buffer, ViUInt32 count, ViPUInt32 retCnt, Move move)
{
    visaClearDetail();
    ViUInt32 ignored = 0;
    // retCnt is optional; it is zeroed before any check so every early failure reports zero bytes
    // moved.
    ViPUInt32 returned = retCnt ? retCnt : &ignored;
    *returned = 0;
    const std::shared_ptr<VisaSession> session = registry().session(vi);
    if (!session)
        return VI_ERROR_INV_OBJECT;
    if (!buffer && count > 0)
        return VI_ERROR_USER_BUF;
    return move(*session, count, returned);
}

} // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi)
{
    visaClearDetail();
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    Entry entry;
    entry.resourceManager = true;
    *vi = registry().add(std::move(entry));
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi)
{
    (void)timeout; // no locking, so nothing to wait for
    visaClearDetail();
    // A valid out pointer is set to VI_NULL before any other check, so every later failure leaves
    // no usable handle.
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    if (!registry().isResourceManager(sesn))
        return visaFail(VI_ERROR_INV_OBJECT, "no resource manager session");
    // Only the lock and config flags are accepted; beyond this check the mode is not used.
    if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) != 0)
        return VI_ERROR_INV_ACC_MODE;

    VisaResource resource;
    std::string why;
    const ViStatus parsed = parseVisaResource(name, &resource, &why);
    if (parsed != VI_SUCCESS)
        return visaFail(parsed, why);

    std::unique_ptr<VisaTransport> transport;
    const ViStatus opened = openTransport(resource, &transport);
    if (opened != VI_SUCCESS)
        return opened;

    Entry entry;
    // The session records its manager's handle so closing the manager finds and closes it too.
    entry.session = std::make_shared<VisaSession>(sesn, std::move(transport));
    *vi = registry().add(std::move(entry));
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi)
{
    visaClearDetail();
    if (vi == VI_NULL)
        return VI_WARN_NULL_OBJECT;
    return registry().remove(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue)
{
    visaClearDetail();
    const std::shared_ptr<VisaSession> session = registry().session(vi);
    if (!session)
        return registry().isResourceManager(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
    return session->setAttribute(attrName, attrValue);
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[])
{
    (void)vi; // texts do not depend on the session
    // Does not clear the thread's detail, so the reason recorded by the previous failing call can
    // still be appended.
    if (!desc)
        return VI_ERROR_INV_PARAMETER;
    return visaDescribe(status, desc);
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
{
    // The lambda captures buf with its own type, so the session gets a ViByte pointer; transfer
    // uses its untyped copy only for the null check.
    return transfer(vi, buf, cnt, retCnt,
                    [buf](VisaSession &session, ViUInt32 count, ViUInt32 *returned) {
                        return session.read(buf, count, returned);
                    });
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
{
    return transfer(vi, buf, cnt, retCnt,
                    [buf](VisaSession &session, ViUInt32 count, ViUInt32 *returned) {
                        return session.write(buf, count, returned);
                    });
}

} // extern "C"
