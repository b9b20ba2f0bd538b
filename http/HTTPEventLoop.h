#pragma once
// One event loop thread: accepts connections from the shared listening socket, reads their
// heads, answers what needs no waiting and sends it as clients take it; requests whose answer
// may block go to the workers' queue. One loop per core.

#include <atomic>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "core/YEpoll.h"
#include "core/YServerSocket.h"
#include "core/YThread.h"
#include "http/HTTPConnection.h"
#include "http/HTTPLoopPort.h"
#include "http/HTTPWorkQueue.h"

class HTTPEventLoop : public YRunable, public HTTPLoopPort {
public:
    using Clock = std::chrono::steady_clock;

    // `lastAcceptError` is shared by the loops, so that accept failures are logged at most once
    // a second in all.
    HTTPEventLoop(YServerSocket& listening, HTTPWorkQueue& queue, std::atomic<long long>& lastAcceptError);
    ~HTTPEventLoop() override;

    // Before the thread starts.
    HTTPLoopContext context;
    YThread thread;

    // Runs the loop on its thread.
    void start();
    void run() override;
    // Ends the loop soon; every connection it holds is closed.
    void requestStop();
    // Connections the loop holds now (for tests and the stop).
    size_t connectionCount() const { return count.load(); }

    void watch(int fd, HTTPLoopWatcher* watcher) override;
    void unwatch(int fd) override;

private:
    void acceptAll(Clock::time_point now);
    void accepted(std::unique_ptr<HTTPExchange> exchange, Clock::time_point now);
    void settle(HTTPConnection* connection);
    void tick(Clock::time_point now);
    void reportAcceptError(int error);
    // Passes the changes published since the last call to every live page this loop holds.
    void passLiveChanges();

    YServerSocket& listening;
    HTTPWorkQueue& queue;
    std::atomic<long long>& lastAcceptError;
    YEpoll epoll;
    std::unordered_map<HTTPConnection*, std::unique_ptr<HTTPConnection>> connections;
    std::unique_ptr<HTTPExchange> spare;
    std::atomic<size_t> count{0};
    std::atomic<bool> stopRequested{false};
    bool listenRegistered = false;
    Clock::time_point acceptPausedUntil{};
    int listenTag = 0;
    uint64_t liveSeen = 0;
};
