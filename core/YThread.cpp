#include "core/YThread.h"

#include <chrono>

void YThread::start(YRunable& runable) {
    if (thread.joinable()) thread.join();
    active = true;
    thread = std::thread([this, &runable] {
        runable.run();
        std::lock_guard<std::mutex> hold(lock);
        active = false;
        ended.notify_all();
    });
}

bool YThread::join(long milliseconds) {
    if (!thread.joinable()) return true;
    if (milliseconds >= 0) {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return !active.load(); }))
            return false;
    }
    thread.join();
    return true;
}

bool YSemaphore::wait(long milliseconds) {
    if (milliseconds < 0) {
        semaphore.acquire();
        return true;
    }
    return semaphore.try_acquire_for(std::chrono::milliseconds(milliseconds));
}
