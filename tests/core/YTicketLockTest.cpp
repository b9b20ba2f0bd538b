/*
 * Tests that YTicketLock admits threads in the order they arrived, using waiting() to see how many
 * threads are queued behind the holder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/YTicketLock.h"

namespace {
// Waits (bounded) until `count` threads are queued behind the holder.
bool waitForWaiters(YTicketLock& lock, unsigned count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond and gives up after ten seconds, so a lock that never counts a waiter
    // fails the test instead of hanging.
    while (lock.waiting() < count)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
}

TEST(YTicketLock, AdmitsWaitersInTheOrderTheyCame) {
    YTicketLock lock;
    std::vector<int> order;
    std::vector<std::thread> threads;
    lock.lock();
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&lock, &order, i] {
            std::lock_guard<YTicketLock> turn(lock);
            order.push_back(i);
        });
        // The next thread starts only once this one is queued, which fixes the arrival order the
        // result is compared with.
        ASSERT_TRUE(waitForWaiters(lock, static_cast<unsigned>(i + 1)));
    }
    lock.unlock();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(lock.waiting(), 0u);
}
