#include "content/StaticFileSender.h"

#include <cinttypes>
#include <string>

#include "core/YFile.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint64_t BLOCK = 65535;
}

namespace {
// The last date formatted on this thread: a busy server formats the same second again and again.
struct DateCache {
    time_t when = -1;
    YString text;
};

const YString& cachedHttpDate(DateCache& cache, time_t when) {
    if (cache.when != when) {
        cache.text = formatHttpDate(when);
        cache.when = when;
    }
    return cache.text;
}
}

YString formatHttpDate(time_t when) {
    struct tm broken;
    gmtime_r(&when, &broken);
    char pattern[64];
    snprintf(pattern, sizeof pattern, "%s, %%d %s %%Y %%H:%%M:%%S GMT", dayNames[broken.tm_wday], monthNames[broken.tm_mon]);
    char text[64];
    size_t length = strftime(text, sizeof text, pattern, &broken);
    return YString(text, length);
}

void HTTPResponse::sendFile(const char* path, const char* mimeType, bool headRequest, const char* ifModifiedSince) {
    try {
        YFile file;
        file.open(path);
        YFileInfo info = file.getFileInfo();
        if (isLogged(2))
            logMessage(YFormattedString("Send File: %s, Size=%" PRIu64 ", MimeType=%s", path, info.size, mimeType).c_str(), 2);
        thread_local DateCache modified, now;
        const YString& lastModified = cachedHttpDate(modified, info.modificationTime);
        const YString& date = cachedHttpDate(now, time(nullptr));
        if (ifModifiedSince && *ifModifiedSince && lastModified == ifModifiedSince) {
            addHeader("Date", date.c_str());
            setStatus(HTTPStatus::NOT_MODIFIED);
            writeHeaders(true);
            return;
        }
        addHeader("Date", date.c_str());
        addHeader("Last-Modified", lastModified.c_str());
        addHeader("Content-Type", mimeType);
        addHeader("Content-Length", std::to_string(info.size).c_str());
        setStatus(HTTPStatus::OK);
        bool sendBody = !headRequest && !headOnly && info.size > 0;
        bodyFollows = sendBody;
        writeHeaders(true);
        bodyFollows = false;
        if (!sendBody) return;
        state = State::BODY_UNDER_WAY;
        if (queued) {
            // The event loop sends it as the client takes it.
            outbox.file = YDescriptor(file.release());
            outbox.fileOffset = 0;
            outbox.fileEnd = info.size;
            return;
        }
        // The kernel copies the file to the socket in steps of one send buffer.
        for (uint64_t sent = 0; sent < info.size;) {
            uint64_t step = info.size - sent < BLOCK ? info.size - sent : BLOCK;
            uint64_t moved = connection.sendFile(file.descriptor(), step);
            if (moved == 0) break;
            sent += moved;
        }
    } catch (const YSocketException&) {
    } catch (const YException& e) {
        logMessage(YFormattedString("Cannot send file: %s, %s", path, e.toString().c_str()).c_str(), -1);
        sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str(), false);
    }
}
