#include "http/HTTPWorker.h"

#include "events/ServerEvents.h"
#include "http/HTTPFailure.h"
#include "http/RequestHandler.h"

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
    // The event loop read the body whole before the request came here: nothing of it is left on
    // the connection to drain before the close.
    exchange.logAnswer();
    connection.close();
}
