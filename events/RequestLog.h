#pragma once
// The request view: one record per answered request (static, CGI, PHP and error answers alike),
// handed to a sink of its own so that the server builds it only when someone shows it.

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/YString.h"

struct RequestRecord {
    std::chrono::system_clock::time_point time;  // when the request head was complete
    YString client;                              // the client's IP address
    YString method;
    YString target;                              // as the client sent it
    int status = 0;
    uint64_t bytes = 0;                          // bytes of the response sent, head included
    double milliseconds = 0;
    // What the script raised: "PHP Warning:  ... in /path/a.php on line 3", one per message.
    std::vector<YString> messages;
    // The request line and header fields as the client sent them, and the answer's status line
    // and header fields as sent, without line ends; kept only for a sink that shows them.
    std::vector<YString> requestHead;
    std::vector<YString> responseHead;

    // "2026-12-12 20:55:01 127.0.0.1 GET /index.html 200 1234 0.4 ms"
    YString toLine() const;
    bool isError() const { return status >= 400; }
};

class RequestSink {
public:
    // Called on the thread that answered the request; must return quickly.
    virtual void requestDone(const RequestRecord& record) = 0;

protected:
    ~RequestSink() = default;
};

// Registers the sink (not owned; nullptr clears it and returns once no thread is inside it).
// `withHeads`: the records carry both header blocks, which costs a copy of each per request.
void setRequestSink(RequestSink* sink, bool withHeads = false);
// Whether a record would reach a sink: callers skip building it otherwise.
bool isRequestLogged();
// Whether that sink wants the header blocks too.
bool areRequestHeadsLogged();
void logRequest(const RequestRecord& record);
