#pragma once
// The one queue from the event loops to the workers: requests whose answer may block.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "http/HTTPExchange.h"

class HTTPWorkQueue {
public:
    // False when the queue is closed; the exchange is then dropped (its connection closed).
    bool push(std::unique_ptr<HTTPExchange> exchange);
    // Waits for the next exchange; nullptr once the queue is closed.
    std::unique_ptr<HTTPExchange> pop();
    // Wakes every waiter and drops what is still queued; reopen() for the next start.
    void close();
    void reopen();

private:
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::unique_ptr<HTTPExchange>> waiting;
    bool closed = false;
};
