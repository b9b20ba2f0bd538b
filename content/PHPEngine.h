#pragma once
// PHP inside an engine process: our server-API module, started once in the engine host, and the
// serving loop of each engine forked from it. Only the engine host runs this code; the server's
// own process never starts PHP.

#include <string>

#include "content/PHPHandOff.h"

class YUnixChannel;

struct PHPEngine {
    // Starts PHP with the php.ini of `configDirectory` (relative to the current directory), its
    // relative paths taken from `logDirectory` ("tmp/..." from `temporaryDirectory`), and fills
    // `hello` with the engine limits php.ini sets. False, with `failure` said, when PHP does not
    // start.
    static bool startup(const char* configDirectory, const std::string& logDirectory, const std::string& temporaryDirectory,
                        PHPHandOff::Hello& hello, std::string& failure);
    // Removes the session files that have outlived session.gc_maxlifetime from PHP's session
    // folder; the host does it now and then, so that no request pays for scanning the folder.
    static void removeExpiredSessions();
    // The life of one engine, right after the host has forked it: requests from `channel` until
    // the channel ends (the server closed it or has gone), then the process ends.
    [[noreturn]] static void serve(YUnixChannel& channel, int hostPid);
};
