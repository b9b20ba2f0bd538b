#pragma once
// The seam between the server and what answers requests: the server knows only this interface;
// the content side implements it.

#include "core/ServerSettings.h"

class HTTPRequest;
class HTTPResponse;
class LiveFeed;

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Once per server start, before the first request: reads what stays fixed while the server
    // runs. Throws YException to refuse the start.
    virtual void open(const ServerSettings& settings) = 0;
    // Once per stop, after the last request has ended.
    virtual void close() = 0;
    // After open(), when live reload is on: publishes changes of the site's files to `feed` until
    // close(), and adds the page script to HTML answers.
    virtual void watchForChanges(LiveFeed& /*feed*/) {}
    // At a stop: ends what the workers still run (scripts), so that none has to be waited for.
    virtual void cancelRunning() {}
    // On an event loop, which must never wait: answers through `response`, whose output is
    // queued, and returns true; or returns false, having sent nothing, when answering may block
    // (a script), and the request goes to a worker, with what was decided in its `task`.
    virtual bool handleWithoutBlocking(HTTPRequest& request, HTTPResponse& response) = 0;
    // On a worker, which may block: answers the request.
    virtual void handle(HTTPRequest& request, HTTPResponse& response) = 0;
};
