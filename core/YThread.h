#pragma once
// Threads of the server: a YRunable run by a YThread, joined by its owner and never cancelled.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore.h>
#include <thread>

class YRunable {
public:
    virtual ~YRunable() = default;
    virtual void run() = 0;
};

class YThread {
public:
    YThread() = default;
    YThread(const YThread&) = delete;
    YThread& operator=(const YThread&) = delete;
    ~YThread() { join(); }

    // Joins a thread that ended before, then runs `runable` on a new thread.
    void start(YRunable& runable);
    bool isActive() const { return active.load(); }
    // Waits until the thread has ended; true when it ended within `milliseconds` (-1: no limit).
    bool join(long milliseconds = -1);

private:
    std::thread thread;
    std::atomic<bool> active{false};
    std::mutex lock;
    std::condition_variable ended;
};

// A counting semaphore that sleeps in the kernel at once; the standard library's spins and
// yields first, which costs a busy server more than it saves.
class YSemaphore {
public:
    explicit YSemaphore(unsigned count = 0) { sem_init(&semaphore, 0, count); }
    YSemaphore(const YSemaphore&) = delete;
    YSemaphore& operator=(const YSemaphore&) = delete;
    ~YSemaphore() { sem_destroy(&semaphore); }
    // True when signalled within `milliseconds` (-1: no limit).
    bool wait(long milliseconds);
    void signal() { sem_post(&semaphore); }

private:
    sem_t semaphore;
};
