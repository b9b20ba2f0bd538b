#include "http/HTTPServer.h"

#include <thread>

#include "core/YException.h"
#include "core/YSystem.h"
#include "events/ServerEvents.h"
#include "http/RequestHandler.h"

namespace {
// A blocking write on a worker that makes no progress for this long fails.
constexpr unsigned SEND_TIMEOUT_MS = 60000;
constexpr long WORKER_STOP_MS = 2000;
// The kernel holds a connection back until its first bytes arrive, or about this long.
constexpr int DEFER_ACCEPT_SECONDS = 1;
}

HTTPServer::HTTPServer(RequestHandler& handler) : handler(handler) {
    YSystem::ignoreBrokenPipes();
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    for (unsigned i = 0; i < cores; ++i) loops.push_back(std::make_unique<HTTPEventLoop>(serverSocket, queue, lastAcceptError));
}

HTTPServer::~HTTPServer() { stop(); }

void HTTPServer::start() {
    if (controller.isActive()) return;
    controller.join();
    // Serving a folder that is not there would answer every request with 404 and say nothing.
    if (!YSystem::isDirectory(settings.documentPath.c_str()))
        throw YException(YFormattedString("Document path not found or not a folder: %s",
                                          settings.documentPath.c_str()), -1);
    // Reachable from the network: every address, and the host only the name the site is shown
    // under on this machine.
    if (settings.reachableFromNetwork)
        serverSocket.initAllAddresses(settings.port);
    else
        serverSocket.init(YIPAddress(settings.host.c_str(), settings.port));
    handler.open(settings);
    try {
        liveFeed.reset();
        if (settings.liveReload) {
            liveFeed = std::make_unique<LiveFeed>();
            handler.watchForChanges(*liveFeed);
        }
        serverSocket.setConnectionOptions(0, 0, SEND_TIMEOUT_MS);
        serverSocket.setDeferAccept(DEFER_ACCEPT_SECONDS);
        serverSocket.setNonBlocking(true);
        serverSocket.create();
    } catch (...) {
        handler.close();
        throw;
    }
    boundPort = serverSocket.getLocalName().getPort();
    // Cleared here, not by the controller: a stop that comes before it runs must hold.
    stopRequested = false;
    while (stopSignal.wait(0)) {
    }
    controller.start(*this);
}

void HTTPServer::requestStop() {
    if (controller.isActive() && !stopRequested.exchange(true)) stopSignal.signal();
}

bool HTTPServer::stop(long timeoutMs) {
    if (!controller.isActive()) {
        controller.join();
        return true;
    }
    requestStop();
    return controller.join(timeoutMs);
}

size_t HTTPServer::getConnectionCount() const {
    size_t total = 0;
    for (const auto& loop : loops) total += loop->connectionCount();
    return total;
}

void HTTPServer::run() {
    notifyServerStarted();
    if (isLogged(0)) {
        logMessage(YFormattedString("Create HTTP server: Host=%s, Port=%u", settings.host.c_str(), boundPort.load()).c_str(), 0);
        if (settings.reachableFromNetwork) logMessage("Listening on all addresses of this machine", 0);
        logMessage(YFormattedString("Document path: %s", settings.documentPath.c_str()).c_str(), 0);
    }
    queue.reopen();
    for (HTTPWorker& worker : workers) {
        worker.queue = &queue;
        worker.handler = &handler;
        worker.receiveTimeout = receiveTimeout;
        worker.thread.start(worker);
    }
    for (auto& loop : loops) {
        loop->context.handler = &handler;
        loop->context.settings = settings;
        loop->context.headTimeout = receiveTimeout;
        loop->context.sendTimeout = sendTimeout;
        loop->context.liveFeed = liveFeed.get();
        loop->start();
    }
    stopSignal.wait(-1);
    for (auto& loop : loops) loop->requestStop();
    for (auto& loop : loops) loop->thread.join();
    stopWorkers();
    serverSocket.close();
    handler.close();
    notifyServerStopped();
}

// Requests still queued are dropped; a worker gets 2000 ms to finish its request, then its
// connection is shut down so that blocked I/O returns.
void HTTPServer::stopWorkers() {
    // Scripts still running end now, so that no worker waits for them.
    handler.cancelRunning();
    queue.close();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WORKER_STOP_MS);
    for (HTTPWorker& worker : workers) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!worker.thread.join(left > 0 ? left : 0)) worker.interrupt();
    }
    for (HTTPWorker& worker : workers) {
        worker.interrupt();
        worker.thread.join();
    }
}
