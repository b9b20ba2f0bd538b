#pragma once
// What a handler decided on an event loop and left to a worker. It travels with the request, so
// that the worker runs what was decided instead of deciding again.

class RequestTask {
public:
    virtual ~RequestTask() = default;
};
