/*
 * Both operations hold one mutex, so appends from several threads never interleave and a path
 * change never overlaps an append. Any YException raised while opening or writing is swallowed.
 */
#include "events/ErrorLog.h"

#include <mutex>

#include "core/YDate.h"
#include "core/YFile.h"

namespace {
std::mutex appendLock;
std::string defaultPath = "error.log";
}

void setErrorLogPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(appendLock);
    defaultPath = path;
}

void appendErrorLog(const char* text, const char* fileName) {
    std::lock_guard<std::mutex> hold(appendLock);
    try {
        YFile file;
        file.create(fileName ? fileName : defaultPath.c_str(), true);
        file.writeln(YFormattedString("%s: %s", YDate::now().toString().c_str(), text));
        file.close();
    } catch (const YException&) {
    }
}
