#pragma once
// The listening side: the listening socket, one event loop per core that accepts connections,
// reads heads and sends what needs no waiting, and a fixed pool of 15 workers for requests
// whose answer may block.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "core/ServerSettings.h"
#include "core/YServerSocket.h"
#include "core/YThread.h"
#include "http/HTTPEventLoop.h"
#include "http/HTTPWorkQueue.h"
#include "http/HTTPWorker.h"
#include "http/LiveFeed.h"

class RequestHandler;

class HTTPServer : public YRunable {
public:
    static constexpr int WORKER_COUNT = 15;

    // `handler` answers every request and must outlive the server.
    explicit HTTPServer(RequestHandler& handler);
    ~HTTPServer() override;
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    void setSettings(const ServerSettings& newSettings) { settings = newSettings; }
    const ServerSettings& getSettings() const { return settings; }
    // Opens the handler, binds (to the host's address, or to every address of the machine when
    // the settings make it reachable from the network) and starts the threads; throws YException
    // (document path that is no folder, the handler refuses, unresolvable host, port in use, port
    // above 65535) and then stays stopped. Does nothing while running.
    void start();
    // Asks the server to end, without waiting.
    void requestStop();
    // Asks the server to end and waits up to `timeoutMs` (-1: no limit). Returns whether it has
    // ended.
    bool stop(long timeoutMs = -1);
    bool isRunning() const { return controller.isActive(); }
    // The port actually bound (the one the kernel chose when the settings say 0).
    unsigned getBoundPort() const { return boundPort; }
    // Head deadline and body receive timeout for every connection; shorter in tests.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout = timeout; }
    // How long a client may take no byte of an answer before it is dropped; shorter in tests.
    void setSendTimeout(std::chrono::milliseconds timeout) { sendTimeout = timeout; }
    // Connections the event loops hold now.
    size_t getConnectionCount() const;

    // The controller thread: starts the loops and workers, waits for the stop, ends them.
    void run() override;

private:
    void stopWorkers();

    RequestHandler& handler;
    ServerSettings settings;
    YServerSocket serverSocket;
    std::atomic<bool> stopRequested{false};
    YSemaphore stopSignal{0};
    HTTPWorkQueue queue;
    std::array<HTTPWorker, WORKER_COUNT> workers;
    std::vector<std::unique_ptr<HTTPEventLoop>> loops;
    std::atomic<long long> lastAcceptError{0};
    // While live reload is on; kept until the next start, beyond the handler's watch.
    std::unique_ptr<LiveFeed> liveFeed;
    YThread controller;
    std::atomic<unsigned> boundPort{0};
    std::chrono::milliseconds receiveTimeout{30000};
    std::chrono::milliseconds sendTimeout{60000};
};
