#pragma once
// What a handler decided on an event loop and left for later. It travels with the request, so
// that what was decided is run, not decided again: on a worker, or, for work that needs no
// thread, straight from the loop once the request is whole.

#include <memory>

struct HTTPExchange;
class HTTPLoopPort;

class RequestTask {
public:
    virtual ~RequestTask() = default;
    // On the event loop, once the body is whole: takes the exchange and starts the answer without
    // waiting and without a worker, or returns false, the exchange untouched, for a worker.
    virtual bool startOnLoop(std::unique_ptr<HTTPExchange>& /*exchange*/, HTTPLoopPort& /*port*/) { return false; }
};
