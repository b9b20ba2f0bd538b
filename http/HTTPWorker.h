#pragma once
// One of the pooled connection workers: waits on its semaphore, serves one connection, waits again.

#include <atomic>
#include <chrono>

#include "core/ServerSettings.h"
#include "core/YSocket.h"
#include "core/YThread.h"

class HTTPRequest;
class HTTPResponse;

// Lets a listener that found every worker busy sleep only until one becomes idle.
struct WorkerIdleNotice {
    std::atomic<bool> listenerWaiting{false};
    YSemaphore freed{0};
};

class HTTPWorker : public YRunable {
public:
    HTTPWorker() = default;
    void run() override;

    ServerSettings settings;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> busy{false};
    YSemaphore wakeup{0};
    YSocket connection;
    YThread thread;
    // Longest time for the whole request head (and any single receive).
    std::chrono::milliseconds headTimeout{30000};
    // Told when this worker becomes idle while the listener waits for one (not owned).
    WorkerIdleNotice* idleNotice = nullptr;
    // Where the site tables are read from.
    YString configDirectory = "cfg";

private:
    void serve(struct SiteTables& tables);
    void fillAddresses(HTTPRequest& request);

    YString cachedLocalAddress;
    YString cachedLocalHostname;
};
