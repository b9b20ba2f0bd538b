#include "http/HTTPServer.h"

#include "content/CGIRunner.h"
#include "content/PHPBridge.h"
#include "core/YException.h"
#include "core/YSystem.h"
#include "events/ServerEvents.h"

namespace {
constexpr int BUFFER_SIZE = 65535;
constexpr unsigned SEND_TIMEOUT_MS = 60000;
constexpr long WORKER_JOIN_MS = 2000;
}

HTTPServer::HTTPServer() {
    YSystem::ignoreBrokenPipes();
    PHPBridge::start();
}

HTTPServer::~HTTPServer() {
    stop(true, -1);
    // Workers outlive the listener only after a listener failure; none may outlive us.
    stopWorkers();
    PHPBridge::stop();
}

void HTTPServer::start() {
    if (listener.isActive()) return;
    // Serving a folder that is not there would answer every request with 404 and say nothing.
    if (!YSystem::isDirectory(settings.documentPath.c_str()))
        throw YException(YFormattedString("Document path not found or not a folder: %s",
                                          settings.documentPath.c_str()), -1);
    YIPAddress address(settings.host.c_str(), settings.port);
    serverSocket.init(address);
    serverSocket.backlog = 10;
    serverSocket.setConnectionOptions(BUFFER_SIZE, BUFFER_SIZE, SEND_TIMEOUT_MS);
    serverSocket.create();
    boundPort = serverSocket.getLocalName().getPort();
    // Cleared here, not by the listener: a stop that comes before the listener runs must hold.
    stopRequested = false;
    listener.start(*this);
    listener.setPriority(2);
}

bool HTTPServer::stop(bool wait, long timeoutMs) {
    if (!listener.isActive()) {
        listener.join();
        return true;
    }
    // Only the first stop wakes the listener: a later one would race with it closing the socket.
    if (!stopRequested.exchange(true)) {
        YSocketUtils::ping(serverSocket);
        idleNotice.freed.signal();
    }
    if (!wait) return false;
    return listener.join(timeoutMs);
}

void HTTPServer::run() {
    notifyServerStarted();
    try {
        if (isLogged(0)) {
            logMessage(YFormattedString("Create HTTP server: Host=%s, Port=%u", settings.host.c_str(), boundPort.load()).c_str(), 0);
            logMessage(YFormattedString("Document path: %s", settings.documentPath.c_str()).c_str(), 0);
        }
        for (HTTPWorker& worker : workers) {
            worker.settings = settings;
            worker.headTimeout = receiveTimeout;
            worker.configDirectory = configDirectory;
            worker.idleNotice = &idleNotice;
            if (!worker.thread.isActive()) {
                // Set before the thread runs, so that a hand-off can never race with them.
                worker.stopRequested = false;
                worker.busy = false;
                worker.thread.start(worker);
                worker.thread.setPriority(2);
            }
        }
        YSocket accepted;
        int rotation = 0;
        while (serverSocket.accept(accepted) && !stopRequested) {
            while (!handOver(accepted, rotation)) {
                waitForIdleWorker();
                if (stopRequested) break;
            }
            accepted.close();
        }
        // A connection accepted after the stop request gets no answer and need not wait for the pool.
        accepted.close();
        stopWorkers();
    } catch (const YException& e) {
        logException(e);
    }
    serverSocket.close();
    notifyServerStopped();
}

// Gives the connection to the next idle worker in rotation; false when all are busy.
bool HTTPServer::handOver(YSocket& accepted, int& rotation) {
    for (int examined = 0; examined < WORKER_COUNT; ++examined) {
        int index = rotation;
        rotation = (rotation + 1) % WORKER_COUNT;
        HTTPWorker& worker = workers[index];
        if (worker.busy) continue;
        worker.connection.moveFrom(accepted);
        worker.connection.setRecvTimeout(static_cast<unsigned>(receiveTimeout.count()));
        worker.busy = true;
        lastWorkerIndex = index;
        worker.wakeup.signal();
        return true;
    }
    return false;
}

// All workers were busy: waits at most 200 ms, but no longer than until one is idle again.
void HTTPServer::waitForIdleWorker() {
    idleNotice.listenerWaiting = true;
    bool anyIdle = false;
    for (const HTTPWorker& worker : workers) anyIdle = anyIdle || !worker.busy;
    if (!anyIdle) idleNotice.freed.wait(200);
    idleNotice.listenerWaiting = false;
    while (idleNotice.freed.wait(0)) {
    }
}

// Ends every worker thread: flag, wake, 2000 ms to finish; then its connection is shut down
// so that blocked I/O returns, and it is joined.
void HTTPServer::stopWorkers() {
    // Scripts still running end now, so that no worker waits for them.
    PHPBridge::cancelRunning();
    CGIRunner::cancelRunning();
    for (HTTPWorker& worker : workers) {
        if (worker.thread.isActive()) {
            worker.stopRequested = true;
            worker.wakeup.signal();
            if (!worker.thread.join(WORKER_JOIN_MS)) worker.connection.shutdown();
        }
        worker.thread.join();
        // A wake-up that a busy worker never took must not serve a closed connection next time.
        while (worker.wakeup.wait(0)) {
        }
        worker.busy = false;
    }
}
