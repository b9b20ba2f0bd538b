#pragma once
// An epoll set with a wake-up descriptor of its own, so that another thread can end a wait.

#include <cstdint>
#include <sys/epoll.h>

class YEpoll {
public:
    // Throws YException when the kernel refuses the set or the wake-up descriptor.
    YEpoll();
    ~YEpoll();
    YEpoll(const YEpoll&) = delete;
    YEpoll& operator=(const YEpoll&) = delete;

    // `tag` comes back with every event of the descriptor. Throws YException.
    void add(int fd, uint32_t events, void* tag);
    void modify(int fd, uint32_t events, void* tag);
    void remove(int fd);
    // Waits up to `timeoutMs` (-1: no limit); gives the number of events (0 on a timeout or a
    // signal). Events of the wake-up descriptor carry the tag wakeTag() and are consumed here.
    int wait(epoll_event* events, int capacity, int timeoutMs);
    // Ends a wait on another thread (safe from any thread).
    void wake();
    void* wakeTag() { return &wakeFd; }

private:
    int fd = -1;
    int wakeFd = -1;
};
