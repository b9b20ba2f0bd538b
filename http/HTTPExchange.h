#pragma once
// One connection's request and response, kept together on the heap so that an event loop can
// hand them to a worker in one piece.

#include <chrono>
#include <vector>

#include "core/YSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPRequestBody.h"
#include "http/HTTPResponse.h"

struct HTTPExchange {
    HTTPExchange() = default;
    HTTPExchange(const HTTPExchange&) = delete;
    HTTPExchange& operator=(const HTTPExchange&) = delete;

    // The request is being answered from now on: its head (`head`, the lines received) is
    // complete, or has failed.
    void begin(const std::vector<YString>& head);
    // The answer has ended: one line for the request view, once, when someone shows it.
    void logAnswer();

    YSocket connection;
    // Read by the event loop before a script runs; the response reads from it.
    HTTPRequestBody body;
    HTTPResponse response{connection};
    HTTPRequest request{response};

private:
    std::chrono::system_clock::time_point receivedAt;
    std::chrono::steady_clock::time_point startedAt;
    std::vector<YString> requestHead;
    bool begun = false;
};
