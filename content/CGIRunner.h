#pragma once
// Runs a script as a CGI/1.1 program in a child process. The request body goes to its standard
// input while its CGI response (header block, then body) goes to the client and its standard
// error to the error log, all at the same time, so no child can stall a request for ever.

#include <chrono>

class HTTPRequest;

class CGIRunner {
public:
    // Runs the request's script (`scriptFileName`, one argument after the handler's command line)
    // to its end; the child has been reaped when it returns. Throws YException (code -1) when the
    // pipes cannot be made or the program cannot be started.
    void run(const char* commandLine, HTTPRequest& request);

    // A child that writes nothing for this long is killed with its process group (60 s).
    static void setSilenceLimit(std::chrono::milliseconds limit);
    // For a prompt stop: SIGTERM to every child's group now, SIGKILL a second later.
    static void cancelRunning();
};
