/*
 * Answers a request with a file from disk, including conditional and range requests.
 * sendStaticFile answers 304 when If-Modified-Since equals the exact Last-Modified text. Otherwise
 * it picks a byte range, writeHead writes the status and headers, and the open descriptor is
 * handed to the response. sendLivePage reads a small page whole, passes it through LivePage::of
 * and sends the changed bytes from memory. A larger page goes to sendStaticFile unchanged. A
 * socket exception ends the answer silently; other YExceptions are logged and turned into a 500.
 */
#include "content/StaticFileSender.h"

#include <cinttypes>
#include <string>

#include "content/ByteRange.h"
#include "content/LivePage.h"
#include "core/YDate.h"
#include "core/YFile.h"
#include "events/ServerEvents.h"
#include "http/HTTPResponse.h"

namespace {
// The last file date formatted on this thread: the same files are asked for again and again.
struct DateCache {
    // -1 means nothing is cached yet, so the first call formats.
    time_t when = -1;
    YString text;
};

const YString& cachedHttpDate(DateCache& cache, time_t when) {
    // Formats only when the time differs from the last one; the cache is per thread, so it needs
    // no lock.
    if (cache.when != when) {
        cache.text = formatHttpDate(when);
        cache.when = when;
    }
    return cache.text;
}

// The header block for the part of a body of `size` bytes that `part` selects; whether body bytes
// follow it, and which.
bool writeHead(HTTPResponse& response, const ByteRange& part, uint64_t size, const YString& lastModified,
               const char* mimeType, bool headRequest, uint64_t& first, uint64_t& length) {
    response.addHeader("Date", YDate::httpNow().c_str());
    if (part.kind == ByteRange::Kind::Unsatisfiable) {
        response.addHeader("Content-Range", ("bytes */" + std::to_string(size)).c_str());
        response.addHeader("Content-Length", "0");
        response.setStatus(HTTPStatus::RANGE_NOT_SATISFIABLE);
        response.writeHeaders(true);
        return false;
    }
    first = 0;
    length = size;
    response.addHeader("Last-Modified", lastModified.c_str());
    response.addHeader("Accept-Ranges", "bytes");
    response.addHeader("Content-Type", mimeType);
    // A selected part gets 206 and a Content-Range such as "bytes 100-199/1000"; its length
    // becomes Content-Length.
    if (part.kind == ByteRange::Kind::Part) {
        first = part.first;
        length = part.length();
        response.addHeader("Content-Range", ("bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) +
                                             "/" + std::to_string(size)).c_str());
        response.setStatus(HTTPStatus::PARTIAL_CONTENT);
    } else {
        response.setStatus(HTTPStatus::OK);
    }
    response.addHeader("Content-Length", std::to_string(length).c_str());
    // No body for HEAD, for a response marked head-only, or for zero bytes; the headers still
    // carry the full length.
    bool sendBody = !headRequest && !response.isHeadOnly() && length > 0;
    response.setBodyFollows(sendBody);
    response.writeHeaders(true);
    // The body flag is set only while the headers are written, then cleared.
    response.setBodyFollows(false);
    return sendBody;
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
        // Every thread keeps its own cache.
        thread_local DateCache modified;
        const YString& lastModified = cachedHttpDate(modified, info.modificationTime);
        const YString& date = YDate::httpNow();
        // Compares the text, not the date: a header with the same moment in another format gets
        // the full answer. A null or empty header never matches.
        if (ifModifiedSince && *ifModifiedSince && lastModified == ifModifiedSince) {
            response.addHeader("Date", date.c_str());
            response.setStatus(HTTPStatus::NOT_MODIFIED);
            response.writeHeaders(true);
            return;
        }
        // A missing Range or If-Range header is passed as an empty string.
        ByteRange part = ByteRange::select(range ? range : "", ifRange ? ifRange : "", lastModified, info.size);
        uint64_t first = 0, length = 0;
        bool sendBody = writeHead(response, part, info.size, lastModified, mimeType, headRequest, first, length);
        // release() gives the descriptor to the response, so the file does not close it here.
        if (sendBody) response.writeFile(YDescriptor(file.release()), first, length);
    } catch (const YSocketException&) {
    } catch (const YException& e) {
        logMessage(YFormattedString("Cannot send file: %s, %s", path, e.toString().c_str()).c_str(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str());
    }
}

void sendLivePage(HTTPResponse& response, const char* path, const char* mimeType, bool headRequest, const char* range,
                  const char* ifRange) {
    try {
        YFile file;
        file.open(path);
        YFileInfo info = file.getFileInfo();
        // Above the limit the page is sent unchanged and without the script. The empty
        // If-Modified-Since means it never gets a 304.
        if (info.size > LIVE_PAGE_LIMIT) return sendStaticFile(response, path, mimeType, headRequest, "", range, ifRange);
        std::string bytes(info.size, '\0');
        file.read(bytes.data(), bytes.size());
        std::string page = LivePage::of(bytes.data(), bytes.size());
        if (isLogged(2))
            logMessage(YFormattedString("Send File: %s, Size=%zu, MimeType=%s, with live reload", path, page.size(), mimeType).c_str(), 2);
        // Never kept by the browser: a copy cached before live reload was on would lack the script.
        response.addHeader("Cache-Control", "no-store");
        // Ranges select bytes of the changed page, so the totals in the headers are page.size(),
        // not the file's size.
        YString lastModified = formatHttpDate(info.modificationTime);
        ByteRange part = ByteRange::select(range ? range : "", ifRange ? ifRange : "", lastModified, page.size());
        uint64_t first = 0, length = 0;
        // The body is sent from memory, starting `first` bytes into the page.
        if (writeHead(response, part, page.size(), lastModified, mimeType, headRequest, first, length))
            response.write(page.data() + first, static_cast<unsigned long>(length));
    } catch (const YSocketException&) {
    } catch (const YException& e) {
        logMessage(YFormattedString("Cannot send file: %s, %s", path, e.toString().c_str()).c_str(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str());
    }
}
