#pragma once
// The answering side of one connection: status, ordered header lines, the header block, body
// bytes, the error page and the redirect. Every line written ends with CR LF.

#include <cstdint>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPStatus.h"

class HTTPResponse {
public:
    explicit HTTPResponse(YSocket& connection) : connection(connection) {}

    void setStatus(unsigned code) { lookupStatus(code, status); }
    void setStatus(const HTTPStatus& newStatus) { status = newStatus; }
    const HTTPStatus& getStatus() const { return status; }
    void addHeader(const char* name, const char* value);
    void addHeaderLine(const char* line) { headerLines.emplace_back(line); }
    void clearHeaders() { headerLines.clear(); }
    const std::vector<YString>& getHeaderLines() const { return headerLines; }
    void setSendHeadersFirst(bool on) { sendHeadersFirst = on; }
    void setContentEndsHeaders(bool on) { contentEndsHeaders = on; }
    // The next header block is held back until body bytes follow, so both can share a packet.
    void setBodyFollows(bool on) { bodyFollows = on; }
    // A HEAD request: header blocks go out, body bytes and page bodies do not.
    void setHeadOnly(bool on) { headOnly = on; }
    bool isHeadOnly() const { return headOnly; }
    bool areHeadersSent() const { return headersSent; }
    // The answer went out from another process (a PHP engine) on this connection: its status and
    // size, for the request log; no error page follows it.
    void noteSentElsewhere(unsigned code, uint64_t bytes) {
        setStatus(code);
        headersSent = true;
        bytesSentElsewhere = bytes;
    }
    uint64_t getBytesSentElsewhere() const { return bytesSentElsewhere; }

    // Throws YSocketException.
    void writeHeaders(bool connectionClose);
    void write(const void* data, unsigned long length);
    unsigned long read(void* buffer, unsigned long length) { return connection.recv(buffer, length); }
    void sendError(const HTTPStatus& errorStatus, const char* description, bool ignoreSocketErrors);
    void redirect(const char* location);
    // Answers with a file: Date, Last-Modified, Content-Type, Content-Length; 304 on an exact
    // If-Modified-Since match; header block alone for HEAD.
    void sendFile(const char* path, const char* mimeType, bool headRequest, const char* ifModifiedSince);

    YSocket& getConnection() { return connection; }

private:
    YSocket& connection;
    std::vector<YString> headerLines;
    HTTPStatus status = HTTPStatus::OK;
    bool sendHeadersFirst = false;
    bool contentEndsHeaders = false;
    bool headersSent = false;
    bool headOnly = false;
    // The body follows the header block at once (it may share its packet).
    bool bodyFollows = false;
    uint64_t bytesSentElsewhere = 0;
};

// Escapes <, >, & and " for HTML text.
YString escapeHtml(const char* text);
