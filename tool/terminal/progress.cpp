#include "tool/terminal/progress.h"

#include <poll.h>

#include <cerrno>

namespace tool
{

// Waits in poll, starting again whenever a signal interrupts it, and never reports a stop.
bool quiet_progress::wait(int fd, short events, int timeout_ms)
{
    struct pollfd watched = {fd, events, 0};
    while (::poll(&watched, 1, timeout_ms) < 0 && errno == EINTR)
        ;
    return false;
}

} // namespace tool
