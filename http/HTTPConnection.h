#pragma once
// One connection on an event loop: reads its head without waiting, has it routed, and sends a
// queued answer as the client takes it. A request whose answer may block leaves for a worker.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/ServerSettings.h"
#include "http/HTTPChunkedBody.h"
#include "http/HTTPExchange.h"
#include "http/HTTPHeadScanner.h"

class LiveFeed;
class RequestHandler;

// What an event loop shares with its connections; each loop has its own (no locks).
struct HTTPLoopContext {
    RequestHandler* handler = nullptr;
    ServerSettings settings;
    // The whole head must arrive within this; a client that takes no byte of the answer for
    // sendTimeout is dropped; an unread body is drained for drainTimeout at most.
    std::chrono::milliseconds headTimeout{30000};
    std::chrono::milliseconds sendTimeout{60000};
    std::chrono::milliseconds drainTimeout{2000};
    // Live reload's changes, when it is on; pages that hold the stream get a ping this often, and
    // one that has not taken the last ping by the next is dropped.
    LiveFeed* liveFeed = nullptr;
    std::chrono::milliseconds livePing{20000};
};

class HTTPConnection {
public:
    using Clock = std::chrono::steady_clock;
    // BODY: a script's request body is read whole here (a chunked one decoded) before a worker
    // or an engine gets the request, so that a slow upload holds a connection and nothing else.
    // LIVE: an open page's stream of live reload changes; it has no deadline but the pings.
    enum class Phase { HEAD, BODY, SENDING, DRAINING, LIVE, CLOSED, TO_WORKER };

    // The head deadline runs from `now`.
    HTTPConnection(std::unique_ptr<HTTPExchange> exchange, HTTPLoopContext& context, Clock::time_point now);

    int descriptor() const { return exchange->connection.getDescriptor(); }
    Phase getPhase() const { return phase; }
    // The epoll events the current phase waits for.
    uint32_t wantedEvents() const;
    void onReadable(Clock::time_point now);
    void onWritable(Clock::time_point now);
    // Applies the deadlines.
    void onTick(Clock::time_point now);
    // For a connection in TO_WORKER: the exchange, its socket blocking again and the bytes
    // after the head put back in front of the body.
    std::unique_ptr<HTTPExchange> takeExchange();
    // For a connection in LIVE: passes changes (events of the stream) to the page.
    void sendLive(const std::string& events);

    // The events the loop has registered for this connection (0: not registered).
    uint32_t registered = 0;

private:
    void readHead(Clock::time_point now);
    void startBody(Clock::time_point now);
    void readBody(Clock::time_point now);
    // Takes body bytes; true once the body is complete.
    bool takeBody(const char* data, size_t length);
    // Answers `failure` (a head refused while it was scanned) or has the scanned head handled.
    void route(std::exception_ptr failure, Clock::time_point now);
    void fillAddresses(HTTPRequest& request);
    void answerTimeout(Clock::time_point now);
    void startSending(Clock::time_point now);
    void send(Clock::time_point now);
    void finishSending(Clock::time_point now);
    void drain();
    void close();
    bool isLiveRequest() const;
    void startLive(Clock::time_point now);
    void flushLive();
    void pingLive(Clock::time_point now);

    std::unique_ptr<HTTPExchange> exchange;
    HTTPLoopContext& context;
    Phase phase = Phase::HEAD;
    HTTPHeadScanner scanner;
    // The bytes that came after the head.
    std::string early;
    Clock::time_point deadline;
    uint64_t drained = 0;
    std::unique_ptr<HTTPChunkedBody> chunked;
};
