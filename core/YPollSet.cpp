/*
 * Collects up to CAPACITY pollfd entries through add, and one wait polls them all. isReadable and
 * isWritable then read the revents of the entry whose index add gave.
 */
#include "core/YPollSet.h"

#include <cerrno>

#include "core/YException.h"

int YPollSet::add(int fd, bool read, bool write) {
    if (count == CAPACITY) throw YException("Too many descriptors to wait on.", -1);
    short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    entries[count] = pollfd{fd, events, 0};
    return count++;
}

bool YPollSet::wait(int timeoutMs) {
    for (;;) {
        int ready = ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
        // A signal that interrupts poll restarts it with the whole timeoutMs again, so the total
        // wait can be longer than asked.
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) throw YException(systemErrorText("poll", errno), -1);
    }
}

bool YPollSet::isReadable(int index) const {
    return index >= 0 && (entries[index].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool YPollSet::isWritable(int index) const {
    return index >= 0 && (entries[index].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
