/*
 * A mutex-guarded first-in first-out queue of exchanges with a condition variable: push wakes one
 * waiting pop, and close wakes all of them and makes pop return nullptr.
 */
#include "http/HTTPWorkQueue.h"

bool HTTPWorkQueue::push(std::unique_ptr<HTTPExchange> exchange) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (closed) return false;
        waiting.push_back(std::move(exchange));
    }
    ready.notify_one();
    return true;
}

std::unique_ptr<HTTPExchange> HTTPWorkQueue::pop() {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [this] { return closed || !waiting.empty(); });
    if (closed) return nullptr;
    std::unique_ptr<HTTPExchange> next = std::move(waiting.front());
    waiting.pop_front();
    return next;
}

void HTTPWorkQueue::close() {
    // Queued exchanges move here under the lock and are destroyed when close returns, outside the
    // lock.
    std::deque<std::unique_ptr<HTTPExchange>> dropped;
    {
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
        dropped.swap(waiting);
    }
    ready.notify_all();
}

void HTTPWorkQueue::reopen() {
    std::lock_guard<std::mutex> hold(lock);
    closed = false;
}
