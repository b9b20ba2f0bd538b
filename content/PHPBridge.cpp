#include "content/PHPBridge.h"

#include <atomic>
#include <mutex>

#include "content/PHPEnginePool.h"
#include "content/SiteTables.h"
#include "core/YException.h"
#include "core/YSystem.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
std::mutex usersLock;
int users = 0;
std::atomic<bool> startPending{false};
std::string configDirectory = "cfg";
std::string logDirectory;
std::string temporaryDirectory;
PHPEnginePool pool;

// Set from other files' static initialisers (the tests'), so it must exist before them.
std::string& hostProgram() {
    static std::string program;
    return program;
}

// Whether the script table hands any extension to PHP, read as the router reads it.
bool scriptTableNamesPHP() {
    PropertyMap handlers;
    SiteTables::loadScriptHandlers((configDirectory + "/cgi.txt").c_str(), handlers);
    for (const auto& entry : handlers)
        if (entry.value == PHP_HANDLER) return true;
    return false;
}

// With usersLock held. Pending ends only once the pool runs (or failed to start), so that no
// request finds it neither pending nor running.
void startPool() {
    pool.start(hostProgram().empty() ? YSystem::getProgramPath().str() : hostProgram(), configDirectory, logDirectory,
               temporaryDirectory);
    startPending = false;
}
}

void PHPBridge::setConfigDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) configDirectory = directory;
}

void PHPBridge::setFileDirectories(const std::string& logs, const std::string& temporary) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users > 0) return;
    logDirectory = logs;
    temporaryDirectory = temporary;
}

void PHPBridge::setHostProgram(const char* path) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) hostProgram() = path;
}

bool PHPBridge::isRunning() { return pool.isRunning(); }

// The engines start with the server when its script table names PHP; otherwise with the first
// PHP request, if one ever comes.
void PHPBridge::start() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users++ > 0) return;
    if (scriptTableNamesPHP())
        startPool();
    else
        startPending = true;
}

void PHPBridge::stop() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0 || --users > 0) return;
    startPending = false;
    pool.stop();
}

namespace {
// The engines that start with the first PHP request: concurrent first requests all wait for the
// one start.
void startIfPending() {
    if (!startPending.load()) return;
    std::lock_guard<std::mutex> lock(usersLock);
    if (startPending) startPool();
}
}

void PHPBridge::execute(HTTPRequest& request) {
    startIfPending();
    if (!pool.isRunning()) throw YException("PHP is not running.", -1);
    pool.execute(request);
}

bool PHPBridge::submit(std::unique_ptr<HTTPExchange>& exchange, HTTPLoopPort& port) {
    startIfPending();
    return pool.submit(exchange, port);
}

void PHPBridge::cancelRunning() { pool.cancelRunning(); }
