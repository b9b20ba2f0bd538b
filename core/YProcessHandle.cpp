/*
 * Wraps a pidfd from pidfd_open. duplicate copies it close-on-exec to a number of 3 or above, and
 * signal sends through pidfd_send_signal to that process.
 */
#include "core/YProcessHandle.h"

#include <csignal>
#include <fcntl.h>
extern "C" {  // this system header does not say so itself
#include <sys/pidfd.h>
}

YProcessHandle YProcessHandle::open(pid_t pid) { return YProcessHandle(::pidfd_open(pid, 0)); }

YProcessHandle YProcessHandle::duplicate() const {
    return YProcessHandle(handle.isOpen() ? ::fcntl(handle.get(), F_DUPFD_CLOEXEC, 3) : -1);
}

bool YProcessHandle::signal(int number) const {
    return handle.isOpen() && ::pidfd_send_signal(handle.get(), number, nullptr, 0) == 0;
}
