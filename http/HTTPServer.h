#pragma once
// The listening side: the listening socket, the listener thread and a fixed pool of 15 workers.

#include <array>
#include <atomic>
#include <chrono>

#include "core/ServerSettings.h"
#include "core/YServerSocket.h"
#include "core/YThread.h"
#include "http/HTTPWorker.h"

class HTTPServer : public YRunable {
public:
    static constexpr int WORKER_COUNT = 15;

    // Starts the PHP engines, which live as long as this object.
    HTTPServer();
    ~HTTPServer() override;
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    void setSettings(const ServerSettings& newSettings) { settings = newSettings; }
    const ServerSettings& getSettings() const { return settings; }
    // Binds and starts the listener; throws YException (document path that is no folder,
    // unresolvable host, port in use, port above 65535) and then stays stopped. Does nothing while running.
    void start();
    // Asks the listener to end; with `wait`, waits up to `timeoutMs` (-1: no limit). Returns
    // whether the listener has ended.
    bool stop(bool wait, long timeoutMs);
    bool isRunning() const { return listener.isActive(); }
    // The port actually bound (the one the kernel chose when the settings say 0).
    unsigned getBoundPort() const { return boundPort; }
    // Receive timeout and head deadline for every connection; shorter in tests.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout = timeout; }
    // Directory of the site tables ("cfg" beside the program unless a test says otherwise).
    void setConfigDirectory(const YString& directory) { configDirectory = directory; }
    // Which worker got each of the last connections (for tests of the rotation).
    int getLastWorkerIndex() const { return lastWorkerIndex; }

    void run() override;

private:
    bool handOver(YSocket& accepted, int& rotation);
    void waitForIdleWorker();
    void stopWorkers();

    ServerSettings settings;
    YServerSocket serverSocket;
    std::atomic<bool> stopRequested{false};
    std::array<HTTPWorker, WORKER_COUNT> workers;
    WorkerIdleNotice idleNotice;
    YThread listener;
    std::atomic<unsigned> boundPort{0};
    std::atomic<int> lastWorkerIndex{-1};
    std::chrono::milliseconds receiveTimeout{30000};
    YString configDirectory = "cfg";
};
