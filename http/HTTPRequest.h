#pragma once
// One parsed request: method, normalised target, selected header fields, all header fields,
// both ends of the connection, and the fields the dispatcher fills in.

#include <cstdint>
#include <memory>

#include "core/PropertyMap.h"
#include "core/YException.h"
#include "core/YIPAddress.h"
#include "core/YString.h"
#include "http/RequestTask.h"

class HTTPResponse;

// A malformed request; answered with 400.
class HTTPHeaderException : public YException {
public:
    explicit HTTPHeaderException(YString message) : YException(std::move(message), -1) {}
};

// A request line over the limit; answered with 414.
class HTTPURITooLongException : public HTTPHeaderException {
public:
    using HTTPHeaderException::HTTPHeaderException;
};

// A request body over the upload limit; answered with 413.
class HTTPEntityTooLargeException : public HTTPHeaderException {
public:
    using HTTPHeaderException::HTTPHeaderException;
};

class HTTPRequest {
public:
    static constexpr const char* METHODS[] = {"GET", "HEAD", "POST", "PUT", "DELETE"};
    static constexpr int METHOD_GET = 0, METHOD_HEAD = 1, METHOD_POST = 2;

    explicit HTTPRequest(HTTPResponse& response) : response(response) {}

    const YString& getHeader(const char* name) const { return headers.get(name); }
    // The body comes in chunks (Transfer-Encoding: chunked) and has no length yet.
    bool isChunked() const { return headers.find("TRANSFER-ENCODING") != nullptr; }
    // The path as the client sent it: requestUri before its "?", still percent-encoded.
    YString getRawPath() const;
    // False for a "%" that is not followed by two hex digits (a "%" at the very end is allowed).
    static bool checkQueryString(const YString& text);

    YString protocol;
    YString method;
    int32_t methodIndex = 0;
    PropertyMap headers;
    YString requestUri;
    YString queryString;
    YString host;
    // The Host field as sent, port included (HTTP_HOST of scripts).
    YString hostWithPort;
    YString userAgent;
    int32_t contentLength = 0;
    YString contentType;
    YString contentTypeFull;
    YString scriptName;
    YString scriptFileName;
    YString pathInfo;
    YString pathTranslated;
    YString fileName;
    YString fileExtension;
    YString scriptExtension;
    YString mimeType;
    YIPAddress localAddress;
    YString serverAddr;
    YString serverPort;
    YString serverHost;
    YIPAddress remoteAddress;
    YString remoteAddr;
    YString remotePort;
    YString remoteHost;
    YString documentRoot;
    // An HTML answer gets live reload's script (set by the handler).
    bool withLiveScript = false;
    // Set by the handler on the event loop when a worker is to finish the answer.
    std::unique_ptr<RequestTask> task;
    HTTPResponse& response;
};
