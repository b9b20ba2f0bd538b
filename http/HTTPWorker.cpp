#include "http/HTTPWorker.h"

#include "events/ServerEvents.h"
#include "http/HTTPFailure.h"
#include "http/RequestHandler.h"

namespace {
constexpr auto DRAIN_TIME = std::chrono::milliseconds(2000);
constexpr uint64_t DRAIN_LIMIT = 64u << 20;
}

void HTTPWorker::run() {
    {
        std::lock_guard<std::mutex> hold(lock);
        interrupted = false;
    }
    while (std::unique_ptr<HTTPExchange> exchange = queue->pop()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            current = &exchange->connection;
            if (interrupted) current->shutdown();
        }
        serve(*exchange);
        std::lock_guard<std::mutex> hold(lock);
        current = nullptr;
    }
}

void HTTPWorker::interrupt() {
    std::lock_guard<std::mutex> hold(lock);
    interrupted = true;
    if (current) current->shutdown();
}

void HTTPWorker::serve(HTTPExchange& exchange) {
    YSocket& connection = exchange.connection;
    HTTPRequest& request = exchange.request;
    HTTPResponse& response = exchange.response;
    connection.setRecvTimeout(static_cast<unsigned>(receiveTimeout.count()));
    try {
        handler->handle(request, response);
    } catch (...) {
        answerFailure(request, response, receiveTimeout);
    }
    drainUnreadBody(exchange);
    exchange.logAnswer();
    connection.close();
}

// A body nobody read would make the close a reset, and the client would miss the answer.
void HTTPWorker::drainUnreadBody(HTTPExchange& exchange) {
    const HTTPRequest& request = exchange.request;
    // A body the event loop read whole is no longer on the connection.
    if (exchange.response.getBody()) return;
    bool unread = request.isChunked() || exchange.response.getBodyBytesRead() < static_cast<uint64_t>(request.contentLength);
    if (!unread || exchange.response.isAbandoned()) return;
    YSocket& connection = exchange.connection;
    try {
        connection.shutdownWrite();
        connection.setReadDeadline(YSocket::Clock::now() + DRAIN_TIME);
        char block[16384];
        uint64_t drained = 0;
        while (drained <= DRAIN_LIMIT) {
            size_t got = connection.recv(block, sizeof block);
            if (got == 0) break;
            drained += got;
        }
    } catch (const YSocketException&) {
    }
}
