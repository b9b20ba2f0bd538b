#pragma once
// PHP scripts run inside the server process through a server-API module of our own. The engine
// is built without thread safety, so one script runs at a time; other requests keep being served.

class HTTPRequest;

struct PHPBridge {
    // Starts the engine for the first user and counts later ones; stop() shuts it down when the
    // last user has gone. A failed start is logged and leaves PHP scripts answered with 500.
    static void start();
    static void stop();
    // Where PHP reads its php.ini from; "cfg" below the current directory unless set before the
    // engine starts.
    static void setConfigDirectory(const char* directory);
    static bool isRunning();
    // Runs the request's script and sends its output; returns after PHP's request has ended,
    // also after a fatal error, a timeout or a hardware fault inside PHP. Throws YException only
    // when the engine is not running.
    static void execute(HTTPRequest& request);
    // Tells the error log and the client that PHP faulted while running the current script.
    static void reportFault(const char* message, unsigned length);
};
