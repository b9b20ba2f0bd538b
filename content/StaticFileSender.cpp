#include "content/StaticFileSender.h"

#include <cinttypes>
#include <string>

#include "content/ByteRange.h"
#include "core/YDate.h"
#include "core/YFile.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
}

namespace {
// The last file date formatted on this thread: the same files are asked for again and again.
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

YString formatHttpDate(time_t when) { return YDate(when).toHttpString(); }

void sendStaticFile(HTTPResponse& response, const char* path, const char* mimeType, bool headRequest,
                    const char* ifModifiedSince, const char* range, const char* ifRange) {
    try {
        YFile file;
        file.open(path);
        YFileInfo info = file.getFileInfo();
        if (isLogged(2))
            logMessage(YFormattedString("Send File: %s, Size=%" PRIu64 ", MimeType=%s", path, info.size, mimeType).c_str(), 2);
        thread_local DateCache modified;
        const YString& lastModified = cachedHttpDate(modified, info.modificationTime);
        const YString& date = YDate::httpNow();
        if (ifModifiedSince && *ifModifiedSince && lastModified == ifModifiedSince) {
            response.addHeader("Date", date.c_str());
            response.setStatus(HTTPStatus::NOT_MODIFIED);
            response.writeHeaders(true);
            return;
        }
        ByteRange part = ByteRange::select(range ? range : "", ifRange ? ifRange : "", lastModified, info.size);
        response.addHeader("Date", date.c_str());
        if (part.kind == ByteRange::Kind::Unsatisfiable) {
            response.addHeader("Content-Range", ("bytes */" + std::to_string(info.size)).c_str());
            response.addHeader("Content-Length", "0");
            response.setStatus(HTTPStatus::RANGE_NOT_SATISFIABLE);
            response.writeHeaders(true);
            return;
        }
        uint64_t first = 0, length = info.size;
        response.addHeader("Last-Modified", lastModified.c_str());
        response.addHeader("Accept-Ranges", "bytes");
        response.addHeader("Content-Type", mimeType);
        if (part.kind == ByteRange::Kind::Part) {
            first = part.first;
            length = part.length();
            response.addHeader("Content-Range", ("bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) +
                                                 "/" + std::to_string(info.size)).c_str());
            response.setStatus(HTTPStatus::PARTIAL_CONTENT);
        } else {
            response.setStatus(HTTPStatus::OK);
        }
        response.addHeader("Content-Length", std::to_string(length).c_str());
        bool sendBody = !headRequest && !response.isHeadOnly() && length > 0;
        response.setBodyFollows(sendBody);
        response.writeHeaders(true);
        response.setBodyFollows(false);
        if (sendBody) response.writeFile(YDescriptor(file.release()), first, length);
    } catch (const YSocketException&) {
    } catch (const YException& e) {
        logMessage(YFormattedString("Cannot send file: %s, %s", path, e.toString().c_str()).c_str(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str(), false);
    }
}
