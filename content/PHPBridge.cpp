#include "content/PHPBridge.h"

#include <mutex>

#include "content/PHPEnginePool.h"
#include "core/YException.h"
#include "core/YSystem.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace {
std::mutex usersLock;
int users = 0;
std::string configDirectory = "cfg";
std::string hostProgram;
PHPEnginePool pool;
}

void PHPBridge::setConfigDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) configDirectory = directory;
}

void PHPBridge::setHostProgram(const char* path) {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0) hostProgram = path;
}

bool PHPBridge::isRunning() { return pool.isRunning(); }

void PHPBridge::start() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users++ > 0) return;
    pool.start(hostProgram.empty() ? YSystem::getProgramPath().str() : hostProgram, configDirectory);
}

void PHPBridge::stop() {
    std::lock_guard<std::mutex> lock(usersLock);
    if (users == 0 || --users > 0) return;
    pool.stop();
}

void PHPBridge::execute(HTTPRequest& request) {
    // A missing script is a missing page, not a PHP warning with status 200.
    if (!YSystem::existsFile(request.scriptFileName.c_str())) {
        request.response.sendError(HTTPStatus::NOT_FOUND, request.scriptName.c_str(), false);
        return;
    }
    if (!pool.isRunning()) throw YException("PHP is not running.", -1);
    pool.execute(request);
}

void PHPBridge::cancelRunning() { pool.cancelRunning(); }
