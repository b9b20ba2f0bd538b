#pragma once
// Answering with a file: what to send (304, a range, 416, the whole file) is decided here; the
// response sends the bytes.

#include <cstdint>
#include <ctime>

#include "core/YString.h"

// The fixed-length RFC 1123 form in GMT with English names, e.g. "Sat, 01 Jan 2000 00:00:00 GMT".
YString formatHttpDate(time_t when);

class HTTPResponse;

// Answers with a file: Date, Last-Modified, Accept-Ranges, Content-Type, Content-Length; 304 on
// an exact If-Modified-Since match; header block alone for HEAD. A single byte range (`range`,
// with `ifRange` the file's date or empty) gives 206 with Content-Range, one past the end 416.
void sendStaticFile(HTTPResponse& response, const char* path, const char* mimeType, bool headRequest,
                    const char* ifModifiedSince, const char* range = "", const char* ifRange = "");
// Pages larger than this go out as they are, without live reload's script.
inline constexpr uint64_t LIVE_PAGE_LIMIT = 8u << 20;
// An HTML file with live reload's script in it: its length and byte ranges count the script; it
// is never answered with 304.
void sendLivePage(HTTPResponse& response, const char* path, const char* mimeType, bool headRequest, const char* range,
                  const char* ifRange);
