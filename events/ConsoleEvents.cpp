#include "events/ConsoleEvents.h"

#include "core/YDate.h"
#include "events/ErrorLog.h"

void ConsoleEvents::serverStarted() {
    ::logMessage("Webserver running ...", 1);
    if (onStarted) onStarted();
}

void ConsoleEvents::serverStopped() {
    ::logMessage("Webserver stopped", 1);
    if (onStopped) onStopped();
}

void ConsoleEvents::logMessage(const char* text, int level) {
    if (level > maxLevel) return;
    if (level == -1) appendErrorLog(text);
    std::lock_guard<std::mutex> hold(printLock);
    fprintf(out, "%s %s%s\n", YDate::now().toString().c_str(), level == -1 ? "ERROR: " : "", text);
    fflush(out);
}
