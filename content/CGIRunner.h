#pragma once
// Runs a script as a CGI/1.1 program in a child process.

class HTTPRequest;

class CGIRunner {
public:
    // Runs one request to its end; throws YException (code -1) when the child cannot be started.
    void run(const char* commandLine, HTTPRequest& request);
};
