#include "content/StaticFileSender.h"

#include <cinttypes>
#include <string>

#include "content/ByteRange.h"
#include "core/YDate.h"
#include "core/YFile.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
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

YString formatHttpDate(time_t when) { return YDate(when).toHttpString(); }

void HTTPResponse::sendFile(const char* path, const char* mimeType, bool headRequest, const char* ifModifiedSince,
                            const char* range, const char* ifRange) {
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
        ByteRange part = ByteRange::select(range ? range : "", ifRange ? ifRange : "", lastModified, info.size);
        addHeader("Date", date.c_str());
        if (part.kind == ByteRange::Kind::Unsatisfiable) {
            addHeader("Content-Range", ("bytes */" + std::to_string(info.size)).c_str());
            addHeader("Content-Length", "0");
            setStatus(HTTPStatus::RANGE_NOT_SATISFIABLE);
            writeHeaders(true);
            return;
        }
        uint64_t first = 0, length = info.size;
        addHeader("Last-Modified", lastModified.c_str());
        addHeader("Accept-Ranges", "bytes");
        addHeader("Content-Type", mimeType);
        if (part.kind == ByteRange::Kind::Part) {
            first = part.first;
            length = part.length();
            addHeader("Content-Range", ("bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" +
                                        std::to_string(info.size)).c_str());
            setStatus(HTTPStatus::PARTIAL_CONTENT);
        } else {
            setStatus(HTTPStatus::OK);
        }
        addHeader("Content-Length", std::to_string(length).c_str());
        bool sendBody = !headRequest && !headOnly && length > 0;
        bodyFollows = sendBody;
        writeHeaders(true);
        bodyFollows = false;
        if (!sendBody) return;
        state = State::BODY_UNDER_WAY;
        if (queued) {
            // The event loop sends it as the client takes it.
            outbox.file = YDescriptor(file.release());
            outbox.fileOffset = first;
            outbox.fileEnd = first + length;
            return;
        }
        // The kernel copies the file to the socket in steps of one send buffer.
        for (uint64_t offset = first, end = first + length; offset < end;) {
            uint64_t step = end - offset < BLOCK ? end - offset : BLOCK;
            long sent = connection.sendFileSome(file.descriptor(), offset, step);
            if (sent <= 0) break;
            bytesSent += static_cast<uint64_t>(sent);
        }
    } catch (const YSocketException&) {
    } catch (const YException& e) {
        logMessage(YFormattedString("Cannot send file: %s, %s", path, e.toString().c_str()).c_str(), -1);
        sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str(), false);
    }
}
