#include "events/ErrorLog.h"

#include <mutex>

#include "core/YDate.h"
#include "core/YFile.h"

void appendErrorLog(const char* text, const char* fileName) {
    static std::mutex appendLock;
    std::lock_guard<std::mutex> hold(appendLock);
    try {
        YFile file;
        file.create(fileName, true);
        file.writeln(YFormattedString("%s: %s", YDate::now().toString().c_str(), text));
        file.close();
    } catch (const YException&) {
    }
}
