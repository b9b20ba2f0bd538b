#pragma once
// Answering with a file: what to send (304, a range, 416, the whole file) is decided here; the
// response sends the bytes.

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
