#include "http/HTTPEventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>

#include "events/ServerEvents.h"
#include "http/LiveFeed.h"

namespace {
constexpr int EVENT_CAPACITY = 256;
// Connections taken per readiness notice, so that one loop cannot hoard a burst.
constexpr int ACCEPTS_PER_TURN = 64;
// After accept failed for want of descriptors or memory: give connections time to end.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
}

HTTPEventLoop::HTTPEventLoop(YServerSocket& listening, HTTPWorkQueue& queue, std::atomic<long long>& lastAcceptError)
    : listening(listening), queue(queue), lastAcceptError(lastAcceptError) {}

HTTPEventLoop::~HTTPEventLoop() {
    requestStop();
    thread.join();
}

void HTTPEventLoop::requestStop() {
    stopRequested = true;
    epoll.wake();
}

void HTTPEventLoop::start() {
    // Cleared before the thread runs: a stop requested before it gets going must hold.
    stopRequested = false;
    thread.start(*this);
}

void HTTPEventLoop::run() {
    acceptPausedUntil = {};
    // Exclusive: a new connection wakes one loop, not all of them.
    epoll.add(listening.getDescriptor(), EPOLLIN | EPOLLEXCLUSIVE, &listenTag);
    listenRegistered = true;
    if (context.liveFeed) {
        context.liveFeed->attach(epoll);
        liveSeen = context.liveFeed->lastChange();
    }
    // Deadlines are checked a few times per head timeout, at least every 100 ms.
    auto tickEvery = std::clamp(context.headTimeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(100));
    Clock::time_point nextTick = Clock::now() + tickEvery;
    epoll_event events[EVENT_CAPACITY];
    while (!stopRequested) {
        bool idle = connections.empty() && listenRegistered;
        int ready = 0;
        try {
            ready = epoll.wait(events, EVENT_CAPACITY, idle ? -1 : static_cast<int>(tickEvery.count()));
        } catch (const YException& e) {
            logException(e);
        }
        Clock::time_point now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == epoll.wakeTag()) continue;
            if (tag == &listenTag) {
                acceptAll(now);
                continue;
            }
            // Watchers carry a mark in the lowest bit of their tag; connections none.
            auto raw = reinterpret_cast<uintptr_t>(tag);
            if (raw & 1) {
                reinterpret_cast<HTTPLoopWatcher*>(raw & ~uintptr_t{1})->onReady();
                continue;
            }
            auto* connection = static_cast<HTTPConnection*>(tag);
            if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) connection->onReadable(now);
            if (events[i].events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) connection->onWritable(now);
            settle(connection);
        }
        if (context.liveFeed && context.liveFeed->lastChange() != liveSeen) passLiveChanges();
        if (now >= nextTick || idle) {
            tick(now);
            nextTick = now + tickEvery;
        }
    }
    if (context.liveFeed) context.liveFeed->detach(epoll);
    if (listenRegistered) epoll.remove(listening.getDescriptor());
    listenRegistered = false;
    connections.clear();
    count = 0;
}

void HTTPEventLoop::watch(int fd, HTTPLoopWatcher* watcher) {
    epoll.add(fd, EPOLLIN | EPOLLRDHUP, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(watcher) | 1));
}

void HTTPEventLoop::unwatch(int fd) { epoll.remove(fd); }

void HTTPEventLoop::acceptAll(Clock::time_point now) {
    for (int i = 0; i < ACCEPTS_PER_TURN; ++i) {
        // The last try finds nobody waiting: its exchange is kept for the next turn.
        std::unique_ptr<HTTPExchange> exchange = spare ? std::move(spare) : std::make_unique<HTTPExchange>();
        int error = listening.tryAccept(exchange->connection);
        if (error != 0) spare = std::move(exchange);
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        if (error != 0) {
            // Out of descriptors or memory: the queue keeps the clients; try again shortly.
            reportAcceptError(error);
            epoll.remove(listening.getDescriptor());
            listenRegistered = false;
            acceptPausedUntil = now + ACCEPT_PAUSE;
            return;
        }
        accepted(std::move(exchange), now);
    }
}

void HTTPEventLoop::reportAcceptError(int error) {
    long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    long long last = lastAcceptError.load();
    if (nowMs - last < 1000 || !lastAcceptError.compare_exchange_strong(last, nowMs)) return;
    logMessage(systemErrorText("Cannot accept a connection", error).c_str(), -1);
}

void HTTPEventLoop::accepted(std::unique_ptr<HTTPExchange> exchange, Clock::time_point now) {
    auto connection = std::make_unique<HTTPConnection>(std::move(exchange), context, now);
    HTTPConnection* key = connection.get();
    connections.emplace(key, std::move(connection));
    ++count;
    // The head has usually come with the connection (deferred accept): read it at once.
    key->onReadable(now);
    settle(key);
}

// Registers what the connection waits for next, or lets it go.
void HTTPEventLoop::settle(HTTPConnection* connection) {
    switch (connection->getPhase()) {
        case HTTPConnection::Phase::CLOSED:
            // Closing the descriptor took it out of the epoll set.
            break;
        case HTTPConnection::Phase::TO_WORKER: {
            if (connection->registered) epoll.remove(connection->descriptor());
            std::unique_ptr<HTTPExchange> exchange = connection->takeExchange();
            RequestTask* task = exchange->request.task.get();
            // Work that needs no thread (a PHP engine) starts from here; the rest goes to a worker.
            if (!task || !task->startOnLoop(exchange, *this)) queue.push(std::move(exchange));
            break;
        }
        default: {
            uint32_t wanted = connection->wantedEvents();
            if (connection->registered == 0)
                epoll.add(connection->descriptor(), wanted, connection);
            else if (connection->registered != wanted)
                epoll.modify(connection->descriptor(), wanted, connection);
            connection->registered = wanted;
            return;
        }
    }
    connections.erase(connection);
    --count;
}

void HTTPEventLoop::tick(Clock::time_point now) {
    if (!listenRegistered && now >= acceptPausedUntil) {
        epoll.add(listening.getDescriptor(), EPOLLIN | EPOLLEXCLUSIVE, &listenTag);
        listenRegistered = true;
    }
    std::vector<HTTPConnection*> due;
    for (auto& [key, connection] : connections) {
        HTTPConnection::Phase before = connection->getPhase();
        connection->onTick(now);
        // A live page's ping may wait for the client: its events change without a new phase.
        if (connection->getPhase() != before || before == HTTPConnection::Phase::CLOSED ||
            connection->wantedEvents() != connection->registered)
            due.push_back(key);
    }
    for (HTTPConnection* key : due) settle(key);
}

void HTTPEventLoop::passLiveChanges() {
    std::string events;
    for (const std::string& path : context.liveFeed->changesAfter(liveSeen)) events += liveEventOf(path);
    std::vector<HTTPConnection*> live;
    for (auto& [key, connection] : connections)
        if (connection->getPhase() == HTTPConnection::Phase::LIVE) live.push_back(key);
    for (HTTPConnection* connection : live) {
        connection->sendLive(events);
        settle(connection);
    }
}
