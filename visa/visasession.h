#ifndef VISASESSION_H
#define VISASESSION_H

#include "visa/visatransport.h"

#include <memory>
#include <mutex>
#include <vector>

// One instrument session: its attributes and the bytes received but not yet
// read, so a read that stops at the count or at the term char leaves the rest
// for the next read.
class VisaSession
{
public:
    VisaSession(ViSession resourceManager, std::unique_ptr<VisaTransport> transport);

    VisaSession(const VisaSession &) = delete;
    VisaSession &operator=(const VisaSession &) = delete;

    ViSession resourceManager() const { return m_resourceManager; }

    ViStatus setAttribute(ViAttr attribute, ViAttrState value);
    ViStatus read(ViByte *buffer, ViUInt32 count, ViUInt32 *returned);
    ViStatus write(const ViByte *data, ViUInt32 count, ViUInt32 *returned);

private:
    const ViSession m_resourceManager;
    std::mutex m_mutex;
    std::unique_ptr<VisaTransport> m_transport;

    ViUInt32 m_timeoutMs = 2000;
    ViByte m_termChar = '\n';
    bool m_termCharEnabled = false;

    std::vector<ViByte> m_pending;
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    bool m_endAtTail = false; // the transport marked a message end after m_tail
    bool m_lost = false;      // the connection is gone; later calls fail at once
};

#endif
