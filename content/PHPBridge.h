#pragma once
// PHP scripts run in engine processes of their own (see PHPEnginePool); this is the server's one
// door to them. The server's process itself never starts PHP.

#include <memory>
#include <string>

struct HTTPExchange;
class HTTPLoopPort;
class HTTPRequest;

struct PHPBridge {
    // Starts the engine host for the first user and counts later ones; stop() ends the host and
    // every engine when the last user has gone. A failed start is logged and leaves PHP scripts
    // answered with 500.
    static void start();
    static void stop();
    // Where PHP reads its php.ini from; "cfg" below the current directory unless set before the
    // engines start.
    static void setConfigDirectory(const char* directory);
    // Where php.ini's relative paths lead: `logs` (php_error.log), and `temporary` for those below
    // "tmp/" (sessions); the current directory and its tmp/ unless set before the engines start.
    static void setFileDirectories(const std::string& logs, const std::string& temporary);
    // The program started as the engine host; this program unless set before the engines start.
    static void setHostProgram(const char* path);
    static bool isRunning();
    // Hands the request to an engine, which sends the script's output; returns once the engine has
    // reported, also after a fatal error, a time-out or a fault. Throws YException only when no
    // engine runs.
    static void execute(HTTPRequest& request);
    // From an event loop, for a request whose body is whole: takes the exchange and hands it to an
    // engine now or when one is free, without waiting; the report is read on `port`'s loop.
    // False, the exchange untouched, when PHP does not run.
    static bool submit(std::unique_ptr<HTTPExchange>& exchange, HTTPLoopPort& port);
    // Ends the scripts running now, for a prompt stop of the server.
    static void cancelRunning();
};
