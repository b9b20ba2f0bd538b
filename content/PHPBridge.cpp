#include "content/PHPBridge.h"

#include <fstream>
#include <mutex>

#include "content/PHPEnginePool.h"
#include "core/YException.h"
#include "core/YSystem.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
std::mutex usersLock;
int users = 0;
bool startPending = false;
std::string configDirectory = "cfg";
PHPEnginePool pool;

// Set from other files' static initialisers (the tests'), so it must exist before them.
std::string& hostProgram() {
    static std::string program;
    return program;
}

// Whether the script table hands any extension to PHP.
bool scriptTableNamesPHP() {
    std::ifstream table(configDirectory + "/cgi.txt");
    std::string line;
    while (std::getline(table, line))
        if (!line.empty() && line[0] != '#' && line.find(";PHPBuildIn") != std::string::npos) return true;
    return false;
}

void startPool() {
    startPending = false;
    pool.start(hostProgram().empty() ? YSystem::getProgramPath().str() : hostProgram(), configDirectory);
}
}

void PHPBridge::setConfigDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) configDirectory = directory;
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

void PHPBridge::execute(HTTPRequest& request) {
    if (!pool.isRunning()) {
        std::lock_guard<std::mutex> lock(usersLock);
        if (startPending) startPool();
    }
    if (!pool.isRunning()) throw YException("PHP is not running.", -1);
    pool.execute(request);
}

void PHPBridge::cancelRunning() { pool.cancelRunning(); }
