/*
 * Starts a YRunable on a std::thread and lets the owner wait for it with or without a time limit.
 * Also waits on a POSIX semaphore against a monotonic deadline.
 */
#include "core/YThread.h"

#include <cerrno>
#include <chrono>
#include <ctime>

void YThread::start(YRunable& runable) {
    if (thread.joinable()) thread.join();
    active = true;
    // runable is held by reference, so it must outlive the thread.
    thread = std::thread([this, &runable] {
        runable.run();
        // Clearing active under the lock keeps join's wait from missing the notification.
        std::lock_guard<std::mutex> hold(lock);
        active = false;
        ended.notify_all();
    });
}

bool YThread::join(long milliseconds) {
    if (!thread.joinable()) return true;
    if (milliseconds >= 0) {
        std::unique_lock<std::mutex> hold(lock);
        // On a timeout the thread stays joinable for a later join.
        if (!ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return !active.load(); }))
            return false;
    }
    thread.join();
    return true;
}

bool YSemaphore::wait(long milliseconds) {
    if (milliseconds < 0) {
        while (sem_wait(&semaphore) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR) return false;
    return true;
}
