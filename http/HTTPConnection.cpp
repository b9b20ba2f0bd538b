#include "http/HTTPConnection.h"

#include <algorithm>
#include <sys/epoll.h>

#include "events/ServerEvents.h"
#include "http/HTTPFailure.h"
#include "http/HTTPRequestReader.h"
#include "http/LiveFeed.h"
#include "http/RequestHandler.h"

namespace {
constexpr size_t READ_BLOCK = 8192;
constexpr uint64_t DRAIN_LIMIT = 64u << 20;
constexpr uint64_t SENDFILE_STEP = 256u << 10;
// A page that takes none of its changes is dropped before it holds more than this.
constexpr size_t LIVE_BACKLOG = 1u << 20;
}

HTTPConnection::HTTPConnection(std::unique_ptr<HTTPExchange> exchange, HTTPLoopContext& context, Clock::time_point now)
    : exchange(std::move(exchange)), context(context), deadline(now + context.headTimeout) {}

uint32_t HTTPConnection::wantedEvents() const {
    switch (phase) {
        case Phase::SENDING: return EPOLLOUT;
        case Phase::HEAD:
        case Phase::BODY:
        case Phase::DRAINING: return EPOLLIN | EPOLLRDHUP;
        // Reading tells when the page has gone.
        case Phase::LIVE: return EPOLLIN | EPOLLRDHUP | (exchange->response.getOutbox().isEmpty() ? 0u : EPOLLOUT);
        default: return 0;
    }
}

void HTTPConnection::onReadable(Clock::time_point now) {
    try {
        if (phase == Phase::HEAD) readHead(now);
        else if (phase == Phase::BODY) readBody(now);
        else if (phase == Phase::DRAINING || phase == Phase::LIVE) drain();
    } catch (const YSocketException&) {
        close();
    }
}

void HTTPConnection::onWritable(Clock::time_point now) {
    if (phase != Phase::SENDING && phase != Phase::LIVE) return;
    try {
        if (phase == Phase::LIVE) return flushLive();
        send(now);
    } catch (const YSocketException&) {
        close();
    }
}

void HTTPConnection::onTick(Clock::time_point now) {
    if (now < deadline) return;
    switch (phase) {
        case Phase::HEAD: {
            // A connection opened in advance and never used gets no answer.
            if (!scanner.hasStarted()) return close();
            exchange->begin(scanner.getLines());
            fillAddresses(exchange->request);
            exchange->response.setQueued(true);
            answerTimeout(now);
            break;
        }
        case Phase::BODY:
            // The body did not come in time either: answered like a slow head.
            answerTimeout(now);
            break;
        case Phase::SENDING:
            // The client took no byte for the whole send timeout.
            exchange->connection.setResetOnClose();
            close();
            break;
        case Phase::DRAINING:
            close();
            break;
        case Phase::LIVE:
            pingLive(now);
            break;
        default:
            break;
    }
}

// A request that did not arrive in time gets 408, as the workers answer a receive timeout.
void HTTPConnection::answerTimeout(Clock::time_point now) {
    try {
        throw YSocketException("Receive timeout", YSocketException::RECEIVE_TIMEOUT);
    } catch (...) {
        answerFailure(exchange->request, exchange->response, context.headTimeout);
    }
    early.clear();
    startSending(now);
}

void HTTPConnection::readHead(Clock::time_point now) {
    char block[READ_BLOCK];
    for (;;) {
        long got = exchange->connection.recvSome(block, sizeof block);
        if (got < 0) return;
        size_t used = 0;
        try {
            if (!scanner.feed(block, static_cast<size_t>(got), got == 0, used)) continue;
        } catch (const HTTPHeaderException&) {
            // A limit was passed, or the bytes cannot be a request: answered now, not at the deadline.
            return route(std::current_exception(), now);
        }
        // Closed before a request began, maybe after empty lines: nothing to answer.
        if (scanner.getLines().empty()) return close();
        early.assign(block + used, static_cast<size_t>(got) - used);
        return route(nullptr, now);
    }
}

void HTTPConnection::fillAddresses(HTTPRequest& request) {
    YSocket& connection = exchange->connection;
    request.remoteAddress = connection.getPeerName();
    request.remoteAddr = request.remoteAddress.getIpAddressStr();
    request.remotePort = std::to_string(request.remoteAddress.getPort());
    request.localAddress = connection.getLocalName();
    request.serverAddr = request.localAddress.getIpAddressStr();
    request.serverPort = std::to_string(request.localAddress.getPort());
    request.documentRoot = context.settings.documentPath;
}

void HTTPConnection::route(std::exception_ptr failure, Clock::time_point now) {
    HTTPRequest& request = exchange->request;
    HTTPResponse& response = exchange->response;
    exchange->begin(scanner.getLines());
    response.setQueued(true);
    try {
        fillAddresses(request);
        if (isLogged(2)) logMessage(YFormattedString("Client connected: %s", request.remoteAddr.c_str()).c_str(), 2);
        if (failure) std::rethrow_exception(failure);
        HTTPRequestReader::traceHead(scanner.getLines());
        HTTPRequestReader::parse(scanner.getLines(), request);
        // The name the client asked for; a reverse lookup of the local address named another.
        request.serverHost = request.host.isEmpty() ? context.settings.host : request.host;
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        if (isLiveRequest()) return startLive(now);
        if (!context.handler->handleWithoutBlocking(request, response)) return startBody(now);
    } catch (...) {
        answerFailure(request, response, context.headTimeout);
    }
    startSending(now);
}

// The request goes to a worker once its whole body is here; a chunked body is decoded first.
void HTTPConnection::startBody(Clock::time_point now) {
    HTTPRequest& request = exchange->request;
    if (!request.isChunked() && request.contentLength == 0) {
        phase = Phase::TO_WORKER;
        return;
    }
    try {
        // Refused before a byte of it is read, and before any script starts.
        if (static_cast<uint64_t>(request.contentLength) > HTTPRequestBody::UPLOAD_LIMIT)
            throw HTTPEntityTooLargeException("The request body is larger than the upload limit.");
        if (request.isChunked()) chunked = std::make_unique<HTTPChunkedBody>(HTTPRequestBody::UPLOAD_LIMIT);
        phase = Phase::BODY;
        deadline = now + context.headTimeout;
        std::string arrived;
        arrived.swap(early);
        if (!takeBody(arrived.data(), arrived.size())) readBody(now);
    } catch (...) {
        answerFailure(request, exchange->response, context.headTimeout);
        startSending(now);
    }
}

void HTTPConnection::readBody(Clock::time_point now) {
    char block[65536];
    try {
        for (;;) {
            long got = exchange->connection.recvSome(block, sizeof block);
            if (got < 0) return;
            // The client gave up before its body was complete: nobody waits for an answer.
            if (got == 0) return close();
            // A body that keeps coming may take its time; a silent one gets 408.
            deadline = now + context.headTimeout;
            if (takeBody(block, static_cast<size_t>(got))) return;
        }
    } catch (const YSocketException&) {
        throw;
    } catch (...) {
        answerFailure(exchange->request, exchange->response, context.headTimeout);
        startSending(now);
    }
}

bool HTTPConnection::takeBody(const char* data, size_t length) {
    HTTPRequest& request = exchange->request;
    HTTPRequestBody& body = exchange->body;
    if (chunked) {
        size_t used = 0;
        bool done = chunked->feed(data, length, used);
        std::string decoded = chunked->takeDecoded();
        body.append(decoded.data(), decoded.size());
        if (!done) return false;
        chunked.reset();
        // Scripts get the plain body with its length.
        request.contentLength = static_cast<int32_t>(body.size());
        request.headers.remove("TRANSFER-ENCODING");
    } else {
        // Bytes past the length are no part of this request.
        uint64_t due = static_cast<uint64_t>(request.contentLength) - body.size();
        body.append(data, static_cast<size_t>(std::min<uint64_t>(due, length)));
        if (body.size() < static_cast<uint64_t>(request.contentLength)) return false;
    }
    body.finish();
    exchange->response.setBody(&body);
    phase = Phase::TO_WORKER;
    return true;
}

void HTTPConnection::startSending(Clock::time_point now) {
    phase = Phase::SENDING;
    deadline = now + context.sendTimeout;
    send(now);
}

void HTTPConnection::send(Clock::time_point now) {
    YSocket& connection = exchange->connection;
    HTTPResponse::Outbox& box = exchange->response.getOutbox();
    bool fileFollows = box.fileOffset < box.fileEnd;
    while (box.sent < box.bytes.size()) {
        long sent = connection.sendSome(box.bytes.data() + box.sent, box.bytes.size() - box.sent, fileFollows);
        if (sent < 0) return;
        box.sent += static_cast<size_t>(sent);
        exchange->response.countSent(static_cast<uint64_t>(sent));
        deadline = now + context.sendTimeout;
    }
    while (box.fileOffset < box.fileEnd) {
        // Steps of a few hundred KiB keep what the kernel copies in the processor's caches; one
        // call for the whole file ran at half the speed.
        long sent = connection.sendFileSome(box.file.get(), box.fileOffset, std::min(box.fileEnd - box.fileOffset, SENDFILE_STEP));
        if (sent < 0) return;
        exchange->response.countSent(static_cast<uint64_t>(sent));
        // The file became shorter than its Content-Length: the answer cannot be completed.
        if (sent == 0) {
            connection.setResetOnClose();
            return close();
        }
        deadline = now + context.sendTimeout;
    }
    finishSending(now);
}

// A body nobody read is drained before the close, so that the client reads the answer instead
// of a reset.
void HTTPConnection::finishSending(Clock::time_point now) {
    HTTPRequest& request = exchange->request;
    bool bodyLeft = !exchange->body.isFinished() &&
                    (request.isChunked() || static_cast<uint64_t>(request.contentLength) > early.size() + exchange->body.size());
    if (exchange->response.isAbandoned() || !bodyLeft) return close();
    exchange->connection.shutdownWrite();
    phase = Phase::DRAINING;
    deadline = now + context.drainTimeout;
    drain();
}

void HTTPConnection::drain() {
    char block[16384];
    for (;;) {
        long got = exchange->connection.recvSome(block, sizeof block);
        if (got < 0) return;
        drained += static_cast<uint64_t>(got);
        if (got == 0 || drained > DRAIN_LIMIT) return close();
    }
}

bool HTTPConnection::isLiveRequest() const {
    const HTTPRequest& request = exchange->request;
    return context.liveFeed && request.methodIndex == HTTPRequest::METHOD_GET && request.getRawPath() == LiveFeed::PATH;
}

// The page's script holds this answer open; it ends when the page goes, or with the server.
void HTTPConnection::startLive(Clock::time_point now) {
    HTTPResponse& response = exchange->response;
    response.setStatus(HTTPStatus::OK);
    response.addHeader("Content-Type", "text/event-stream");
    response.addHeader("Cache-Control", "no-store");
    response.writeHeaders(true);
    // Pages try again a second after the server went away, so that a restart finds them.
    static const char RETRY[] = "retry: 1000\n\n";
    response.write(RETRY, sizeof RETRY - 1);
    phase = Phase::LIVE;
    deadline = now + context.livePing;
    early.clear();
    flushLive();
}

void HTTPConnection::sendLive(const std::string& events) {
    HTTPResponse::Outbox& box = exchange->response.getOutbox();
    if (box.bytes.size() - box.sent + events.size() > LIVE_BACKLOG) return close();
    box.bytes.append(events);
    try {
        flushLive();
    } catch (const YSocketException&) {
        close();
    }
}

void HTTPConnection::flushLive() {
    HTTPResponse::Outbox& box = exchange->response.getOutbox();
    while (box.sent < box.bytes.size()) {
        long sent = exchange->connection.sendSome(box.bytes.data() + box.sent, box.bytes.size() - box.sent, false);
        if (sent < 0) return;
        box.sent += static_cast<size_t>(sent);
        exchange->response.countSent(static_cast<uint64_t>(sent));
    }
    box.bytes.clear();
    box.sent = 0;
}

// A page that has not taken the last ping has stopped reading (or its machine went away).
void HTTPConnection::pingLive(Clock::time_point now) {
    if (!exchange->response.getOutbox().isEmpty()) {
        exchange->connection.setResetOnClose();
        return close();
    }
    deadline = now + context.livePing;
    sendLive(": ping\n\n");
}

void HTTPConnection::close() {
    exchange->logAnswer();
    exchange->connection.close();
    phase = Phase::CLOSED;
}

std::unique_ptr<HTTPExchange> HTTPConnection::takeExchange() {
    exchange->response.setQueued(false);
    exchange->connection.setNonBlocking(false);
    exchange->connection.preload(early.data(), early.size());
    return std::move(exchange);
}
