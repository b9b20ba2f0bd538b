#pragma once
// One of the 15 workers: takes requests whose answer may block (scripts) from the queue and
// answers them on a plain blocking connection.

#include <chrono>
#include <mutex>

#include "core/YThread.h"
#include "http/HTTPWorkQueue.h"

class RequestHandler;

class HTTPWorker : public YRunable {
public:
    HTTPWorker() = default;
    void run() override;
    // Makes blocked I/O on the current connection return, and any later one at once.
    void interrupt();

    // Set before the thread starts.
    HTTPWorkQueue* queue = nullptr;
    RequestHandler* handler = nullptr;
    // Longest wait for any single receive of a body.
    std::chrono::milliseconds receiveTimeout{30000};
    YThread thread;

private:
    void serve(HTTPExchange& exchange);

    std::mutex lock;
    YSocket* current = nullptr;
    bool interrupted = false;
};
