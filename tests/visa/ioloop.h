#ifndef IOLOOP_H
#define IOLOOP_H

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

// Moves length bytes with op(offset, remaining), which returns what read(),
// write(), send() or recv() return; false when the descriptor gives out first.
template <typename Op>
bool transferAll(std::size_t length, Op op)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = op(done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

#endif
