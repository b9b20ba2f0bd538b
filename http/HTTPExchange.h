#pragma once
// One connection's request and response, kept together on the heap so that an event loop can
// hand them to a worker in one piece.

#include "core/YSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

struct HTTPExchange {
    HTTPExchange() = default;
    HTTPExchange(const HTTPExchange&) = delete;
    HTTPExchange& operator=(const HTTPExchange&) = delete;

    YSocket connection;
    HTTPResponse response{connection};
    HTTPRequest request{response};
};
