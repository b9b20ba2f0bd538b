#pragma once
// The messages between a worker and a PHP engine. The worker sends the request (the fields the
// engine's callbacks read and the body bytes it has already taken from the socket) together with
// the client connection; the engine answers on the connection itself and reports back. Both sides
// are this program, so the layout is plain bytes in host order.

#include <cstdint>
#include <string>

class HTTPRequest;

struct PHPHandOff {
    // Message kinds, the first byte of every message.
    static constexpr char REQUEST = 'Q';       // worker to engine, with the connection
    static constexpr char REPORT = 'R';        // engine: the request has ended
    static constexpr char HELLO = 'H';         // host: PHP has started; its limits follow
    static constexpr char FAILED = 'F';        // host: PHP could not start; a message follows
    static constexpr char SPAWN = 'S';         // server to host: one more engine, please
    static constexpr char ENGINE = 'E';        // host: the new engine's pid, with its channel

    // The end of one request, as the engine saw it. Plain data: the engine's fault handler fills
    // and sends it.
    struct Report {
        char kind = REPORT;
        bool headersSent = false;
        // The engine is ending after this request (a fault or a hard time-out).
        bool engineEnds = false;
        uint32_t status = 0;
        uint64_t bytesSent = 0;
        // For the error log: a fault or time-out message, NUL-terminated; empty when none.
        char message[1024] = {};
    };

    // What the host reports once PHP has started, read from php.ini.
    struct Hello {
        char kind = HELLO;
        uint32_t maxEngines = 0;
        uint32_t requestsPerEngine = 0;
    };

    static std::string encodeRequest(HTTPRequest& request, const std::string& bodyStart, unsigned receiveTimeoutMs);
    // False for a message that is not a whole request.
    static bool decodeRequest(const std::string& message, HTTPRequest& request, std::string& bodyStart,
                              unsigned& receiveTimeoutMs);
};
