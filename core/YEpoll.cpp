/*
 * Wraps an epoll set that holds an eventfd under the tag wakeTag(), so a call to wake() from any
 * thread makes a pending wait() return.
 */
#include "core/YEpoll.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/YException.h"

YEpoll::YEpoll() {
    fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) throw YException(systemErrorText("epoll_create1", errno));
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        // errno is saved first because close() may overwrite it before the message is built.
        int error = errno;
        ::close(fd);
        throw YException(systemErrorText("eventfd", error));
    }
    add(wakeFd, EPOLLIN, wakeTag());
}

YEpoll::~YEpoll() {
    ::close(wakeFd);
    ::close(fd);
}

void YEpoll::add(int descriptor, uint32_t events, void* tag) {
    epoll_event event{events, {.ptr = tag}};
    if (::epoll_ctl(fd, EPOLL_CTL_ADD, descriptor, &event) != 0) throw YException(systemErrorText("epoll_ctl", errno));
}

void YEpoll::modify(int descriptor, uint32_t events, void* tag) {
    epoll_event event{events, {.ptr = tag}};
    if (::epoll_ctl(fd, EPOLL_CTL_MOD, descriptor, &event) != 0) throw YException(systemErrorText("epoll_ctl", errno));
}

void YEpoll::remove(int descriptor) { ::epoll_ctl(fd, EPOLL_CTL_DEL, descriptor, nullptr); }

int YEpoll::wait(epoll_event* events, int capacity, int timeoutMs) {
    int count = ::epoll_wait(fd, events, capacity, timeoutMs);
    if (count < 0) {
        // A signal during the wait is reported as zero events, like a timeout, so callers simply
        // loop.
        if (errno == EINTR) return 0;
        throw YException(systemErrorText("epoll_wait", errno));
    }
    for (int i = 0; i < count; ++i)
        if (events[i].data.ptr == wakeTag()) {
            uint64_t value;
            // The non-blocking eventfd read empties the counter, and the next read fails, which
            // ends the loop; the wake entry still counts in the result, so callers skip entries
            // tagged wakeTag().
            while (::read(wakeFd, &value, sizeof value) > 0) {
            }
        }
    return count;
}

void YEpoll::wake() {
    uint64_t one = 1;
    ssize_t wrote = ::write(wakeFd, &one, sizeof one);
    (void)wrote;  // a full counter still wakes the waiter
}
