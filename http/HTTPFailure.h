#pragma once
// One place that turns a failed request into its error page, for the event loops and workers.

#include <chrono>

class HTTPRequest;
class HTTPResponse;

// Call from a catch block: answers the exception in flight with 414, 413, 400, 408 (a receive
// timeout, `timeout` for its description) or 500, and logs it; other socket failures get no answer.
void answerFailure(HTTPRequest& request, HTTPResponse& response, std::chrono::milliseconds timeout);
