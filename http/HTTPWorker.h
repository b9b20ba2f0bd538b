#pragma once
// One of the pooled connection workers: waits on its semaphore, serves one connection, waits again.

#include <atomic>
#include <chrono>

#include "core/ServerSettings.h"
#include "core/YSocket.h"
#include "core/YThread.h"

class HTTPRequest;
class HTTPResponse;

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
    // Where the site tables are read from.
    YString configDirectory = "cfg";

private:
    void serve(struct SiteTables& tables);
    void fillAddresses(HTTPRequest& request);

    YString cachedLocalAddress;
    YString cachedLocalHostname;
};
