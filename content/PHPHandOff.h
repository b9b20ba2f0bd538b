#pragma once
// The messages between a worker and a PHP engine. The worker sends the request (the fields the
// engine's callbacks read and the body bytes it has already taken from the socket) together with
// the client connection; the engine answers on the connection itself and reports back. Both sides
// are this program, so the layout is plain bytes in host order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HTTPRequest;

struct PHPHandOff {
    // Message kinds, the first byte of every message.
    static constexpr char REQUEST = 'Q';       // worker to engine, with the connection
    static constexpr char REPORT = 'R';        // engine: the request has ended
    static constexpr char HELLO = 'H';         // host: PHP has started; its limits follow
    static constexpr char FAILED = 'F';        // host: PHP could not start; a message follows
    static constexpr char SPAWN = 'S';         // server to host: one more engine, please
    static constexpr char ENGINE = 'E';        // host: the new engine's pid, with its channel

    // Room for what a script raised (notices, warnings, errors) in one report; the last part of
    // it is kept for the error that ends the script.
    static constexpr size_t SCRIPT_MESSAGES_SIZE = 8192;
    static constexpr size_t SCRIPT_MESSAGE_SIZE = 2048;
    static constexpr size_t MESSAGE_SIZE = 1024;
    // Room for the header block the engine sent, when the server asked for it (the request view
    // shows it); a longer one is cut after its last whole line that fits.
    static constexpr size_t HEAD_SIZE = 4096;

    // The end of one request, as the engine saw it. Plain data: the engine's fault handler fills
    // and sends it. Only the used part of `text` travels (wireLength()).
    struct Report {
        char kind = REPORT;
        bool headersSent = false;
        // The engine is ending after this request (a fault or a hard time-out).
        bool engineEnds = false;
        uint32_t status = 0;
        uint64_t bytesSent = 0;
        // The first bytes of `text`: the script's messages, each ended by NUL.
        uint32_t scriptMessagesLength = 0;
        // Messages that did not fit.
        uint32_t scriptMessagesLeftOut = 0;
        // The first bytes of `text`, before the messages: the header block sent, whole lines
        // ended by CR LF (without the empty line); 0 until the request has ended.
        uint32_t headLength = 0;
        // Lines of the header block that did not fit.
        bool headCut = false;
        // The header block, the script's messages, then the engine's own message for the error
        // log (a fault or time-out), NUL-terminated and empty when none.
        char text[HEAD_SIZE + SCRIPT_MESSAGES_SIZE + MESSAGE_SIZE] = {};

        char* scriptMessagesStart() { return text + headLength; }
        char* message() { return text + headLength + scriptMessagesLength; }
        const char* message() const { return text + headLength + scriptMessagesLength; }
        static constexpr size_t messageSize() { return MESSAGE_SIZE; }
        // Puts the header block the engine sent in front of the messages, cut after the last
        // whole line within HEAD_SIZE; once, when the request has ended. Async-signal-safe.
        void placeHead(const char* block, size_t length);
        std::string head() const { return std::string(text, headLength); }
        // The header, the header block, the script's messages and the engine's message with its NUL.
        size_t wireLength() const;
        // Takes a report as received; false for one that is not whole.
        bool readWire(const std::string& wire);
        // Each message the script raised, in order.
        std::vector<std::string> scriptMessages() const;
    };

    // What the host reports once PHP has started, read from php.ini.
    struct Hello {
        char kind = HELLO;
        uint32_t maxEngines = 0;
        uint32_t requestsPerEngine = 0;
    };

    static std::string encodeRequest(const HTTPRequest& request, const std::string& bodyStart, unsigned receiveTimeoutMs);
    // False for a message that is not a whole request.
    static bool decodeRequest(const std::string& message, HTTPRequest& request, std::string& bodyStart,
                              unsigned& receiveTimeoutMs);
};
