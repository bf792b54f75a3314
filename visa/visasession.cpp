/*
 * Serves reads from a buffer refilled by the transport, so bytes beyond the requested count or
 * past a term char wait in m_pending, between m_head and m_tail, for the next read. One mutex
 * serialises attribute changes, reads and writes. Each read or write builds a single deadline that
 * covers every transport call it makes. A lost connection is remembered so later calls fail
 * instead of using the transport again.
 */
#include "visa/visasession.h"

#include "visa/visastatus.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kReceiveChunk = 64 * 1024;

} // namespace

VisaSession::VisaSession(ViSession resourceManager, std::unique_ptr<VisaTransport> transport)
    : m_resourceManager(resourceManager)
    , m_transport(std::move(transport))
    , m_pending(kReceiveChunk)
{
}

ViStatus VisaSession::setAttribute(ViAttr attribute, ViAttrState value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (attribute) {
    case VI_ATTR_TMO_VALUE:
        if (value > VI_TMO_INFINITE)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_timeoutMs = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_termChar = static_cast<ViByte>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
        if (value != VI_TRUE && value != VI_FALSE)
            return VI_ERROR_NSUP_ATTR_STATE;
        m_termCharEnabled = value == VI_TRUE;
        return VI_SUCCESS;
    default:
        // Other attributes go to the transport while the session lock is still held.
        return m_transport->setAttribute(attribute, value);
    }
}

ViStatus VisaSession::read(ViByte *buffer, ViUInt32 count, ViUInt32 *returned)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Built once, so every refill in this call shares one timeout budget.
    const VisaDeadline deadline(m_timeoutMs);
    ViUInt32 done = 0;
    for (;;) {
        if (m_head < m_tail && done < count) {
            const std::size_t available = std::min<std::size_t>(m_tail - m_head, count - done);
            const ViByte *start = m_pending.data() + m_head;
            // With term char newline enabled and pending bytes A, B, newline, C, D, a read of 10
            // takes three bytes, returns VI_SUCCESS_TERM_CHAR and leaves C, D for the next read.
            const void *term = m_termCharEnabled ? std::memchr(start, m_termChar, available) : nullptr;
            const std::size_t take = term ? static_cast<std::size_t>(static_cast<const ViByte *>(term) - start) + 1
                                          : available;
            std::memcpy(buffer + done, start, take);
            m_head += take;
            done += static_cast<ViUInt32>(take);
            if (term) {
                if (m_head == m_tail)
                    m_endAtTail = false; // that end closed this very message
                *returned = done;
                return VI_SUCCESS_TERM_CHAR;
            }
        }
        // Checked before the count test, so a read that fills count exactly at a message end
        // reports VI_SUCCESS rather than VI_SUCCESS_MAX_CNT.
        if (m_head == m_tail) {
            // Without a term char a read returns what has arrived; with one,
            // only a transport's message end stops it early.
            if (m_endAtTail || (!m_termCharEnabled && done > 0)) {
                m_endAtTail = false;
                *returned = done;
                return VI_SUCCESS;
            }
        }
        if (done == count) {
            *returned = done;
            return VI_SUCCESS_MAX_CNT;
        }
        if (m_lost) {
            *returned = done;
            return visaFail(VI_ERROR_CONN_LOST, "the connection was lost earlier");
        }
        // Reached only once pending is drained, so resetting both indices discards nothing.
        m_head = m_tail = 0;
        std::size_t received = 0;
        bool end = false;
        const ViStatus status = m_transport->read(m_pending.data(), m_pending.size(), deadline, &received, &end);
        if (status != VI_SUCCESS) {
            // Only a lost connection is sticky; a timeout or I/O error leaves the session usable,
            // and bytes already copied are still reported.
            m_lost = status == VI_ERROR_CONN_LOST;
            *returned = done;
            return status;
        }
        m_tail = received;
        m_endAtTail = end;
    }
}

ViStatus VisaSession::write(const ViByte *data, ViUInt32 count, ViUInt32 *returned)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lost) {
        *returned = 0;
        return visaFail(VI_ERROR_CONN_LOST, "the connection was lost earlier");
    }
    const VisaDeadline deadline(m_timeoutMs);
    std::size_t written = 0;
    const ViStatus status = m_transport->write(data, count, deadline, &written);
    m_lost = status == VI_ERROR_CONN_LOST;
    *returned = static_cast<ViUInt32>(written);
    return status;
}
