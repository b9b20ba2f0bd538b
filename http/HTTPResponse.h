#pragma once
// The answering side of one connection: status, ordered header lines, the header block, body
// bytes, the error page and the redirect. Every line written ends with CR LF.

#include <cstdint>
#include <vector>

#include <string>

#include "core/YDescriptor.h"
#include "core/YSocket.h"
#include "http/HTTPRequestBody.h"
#include "http/HTTPStatus.h"

class HTTPResponse {
public:
    // How far the answer has gone: an error page can still replace it only while nothing is sent.
    enum class State { NOTHING_SENT, HEAD_SENT, BODY_UNDER_WAY };

    // What a queued response still has to send: bytes, then a range of a file.
    struct Outbox {
        std::string bytes;
        size_t sent = 0;
        YDescriptor file;
        uint64_t fileOffset = 0;
        uint64_t fileEnd = 0;
        bool isEmpty() const { return sent == bytes.size() && fileOffset == fileEnd; }
    };

    explicit HTTPResponse(YSocket& connection) : connection(connection) {}

    void setStatus(unsigned code) { lookupStatus(code, status); }
    void setStatus(const HTTPStatus& newStatus) { status = newStatus; }
    const HTTPStatus& getStatus() const { return status; }
    void addHeader(const char* name, const char* value);
    void addHeaderLine(const char* line) { headerLines.emplace_back(line); }
    void clearHeaders() { headerLines.clear(); }
    // A script's answer carries the time it was made unless the script set one itself.
    void addDateUnlessSet();
    const std::vector<YString>& getHeaderLines() const { return headerLines; }
    void setSendHeadersFirst(bool on) { sendHeadersFirst = on; }
    void setContentEndsHeaders(bool on) { contentEndsHeaders = on; }
    // The next header block is held back until body bytes follow, so both can share a packet.
    void setBodyFollows(bool on) { bodyFollows = on; }
    // A HEAD request: header blocks go out, body bytes and page bodies do not.
    void setHeadOnly(bool on) { headOnly = on; }
    bool isHeadOnly() const { return headOnly; }
    bool areHeadersSent() const { return state != State::NOTHING_SENT; }
    State getState() const { return state; }
    // Queued: nothing written waits for the client; an event loop sends the outbox.
    void setQueued(bool on) { queued = on; }
    Outbox& getOutbox() { return outbox; }
    // A failure after part of the answer went out: the connection is to be reset, not ended.
    bool isAbandoned() const { return abandoned; }
    // Body bytes the handlers have taken through read().
    uint64_t getBodyBytesRead() const { return bodyBytesRead; }
    // The answer went out from another process (a PHP engine) on this connection: its status and
    // size, for the request log; no error page follows it.
    void noteSentElsewhere(unsigned code, uint64_t bytes) {
        setStatus(code);
        state = bytes > 0 ? State::BODY_UNDER_WAY : State::HEAD_SENT;
        bytesSentElsewhere = bytes;
    }
    // Bytes of the answer that reached the socket, from this process or an engine's.
    void countSent(uint64_t bytes) { bytesSent += bytes; }
    uint64_t getBytesSent() const { return bytesSent + bytesSentElsewhere; }
    // The header block as written (status line first, each line ended by CR LF, without the empty
    // line), kept for the request view only when asked; an engine's answer brings its own.
    void setKeepSentHead(bool on) { keepSentHead = on; }
    bool isKeepingSentHead() const { return keepSentHead; }
    void setSentHead(YString head) { sentHead = std::move(head); }
    const YString& getSentHead() const { return sentHead; }
    // What the script that answered raised (PHP's notices, warnings and errors), for the request
    // view; never part of the answer.
    void addScriptMessage(YString text) { scriptMessages.push_back(std::move(text)); }
    const std::vector<YString>& getScriptMessages() const { return scriptMessages; }

    // Throws YSocketException.
    void writeHeaders(bool connectionClose);
    void write(const void* data, unsigned long length);
    // Body bytes: from the body the event loop read whole, or else from the connection.
    unsigned long read(void* buffer, unsigned long length) {
        unsigned long got = body ? body->read(buffer, length) : connection.recv(buffer, length);
        bodyBytesRead += got;
        return got;
    }
    // The request's body, read whole before the handler runs (not owned).
    void setBody(HTTPRequestBody* wholeBody) { body = wholeBody; }
    HTTPRequestBody* getBody() const { return body; }
    // Whether read() can give bytes without waiting for the client.
    bool hasBodyInHand() const { return body ? body->remaining() > 0 : connection.hasBufferedData(); }
    // Whether a failed write of an error page throws, or is left for the caller's close to end.
    enum class OnSocketError { THROW, IGNORE };
    // The error page while nothing has been sent; after that the connection is abandoned.
    void sendError(const HTTPStatus& errorStatus, const char* description,
                   OnSocketError onSocketError = OnSocketError::THROW);
    void redirect(const char* location);
    // After the header block: `length` bytes of `file` from `first`, queued for the event loop or
    // copied by the kernel at once. Throws YSocketException.
    void writeFile(YDescriptor file, uint64_t first, uint64_t length);

    YSocket& getConnection() { return connection; }

private:
    void emit(const void* data, size_t length, bool more);
    void abandon();

    YSocket& connection;
    std::vector<YString> headerLines;
    HTTPStatus status = HTTPStatus::OK;
    bool sendHeadersFirst = false;
    bool contentEndsHeaders = false;
    State state = State::NOTHING_SENT;
    bool headOnly = false;
    bool queued = false;
    bool abandoned = false;
    Outbox outbox;
    uint64_t bodyBytesRead = 0;
    // The body follows the header block at once (it may share its packet).
    bool bodyFollows = false;
    bool keepSentHead = false;
    YString sentHead;
    uint64_t bytesSentElsewhere = 0;
    uint64_t bytesSent = 0;
    HTTPRequestBody* body = nullptr;
    std::vector<YString> scriptMessages;
};

// Escapes <, >, & and " for HTML text.
YString escapeHtml(const char* text);
