#ifndef VISADEADLINE_H
#define VISADEADLINE_H

#include "visa/visa.h"

#include <chrono>
#include <climits>

// The end of one VISA operation's timeout (VI_TMO_INFINITE never ends).
class VisaDeadline
{
public:
    explicit VisaDeadline(ViUInt32 timeoutMs)
        : m_infinite(timeoutMs == VI_TMO_INFINITE)
        , m_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_infinite ? 0 : timeoutMs))
    {
    }

    bool infinite() const { return m_infinite; }

    // Milliseconds left, rounded up, as poll() takes them: -1 for no end.
    int pollMs() const
    {
        if (m_infinite)
            return -1;
        const auto left = m_at - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

private:
    bool m_infinite;
    std::chrono::steady_clock::time_point m_at;
};

#endif
