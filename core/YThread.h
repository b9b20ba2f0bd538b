#pragma once
// Threads of the server: a YRunable run by a YThread, joined by its owner and never cancelled.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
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
    void setPriority(int) {}
    bool isActive() const { return active.load(); }
    // Waits until the thread has ended; true when it ended within `milliseconds` (-1: no limit).
    bool join(long milliseconds = -1);

private:
    std::thread thread;
    std::atomic<bool> active{false};
    std::mutex lock;
    std::condition_variable ended;
};

class YSemaphore {
public:
    explicit YSemaphore(int count = 0) : semaphore(count) {}
    // True when signalled within `milliseconds` (-1: no limit).
    bool wait(long milliseconds);
    void signal() { semaphore.release(); }

private:
    std::counting_semaphore<> semaphore;
};
