#pragma once
// Who holds a TCP port, and which port is free: what a user needs when the server cannot bind.

#include <cstdint>
#include <sys/types.h>

#include "core/YIPAddress.h"
#include "core/YString.h"

struct YPortHolder {
    pid_t pid = -1;     // -1: the socket's process could not be read (another user's)
    YString name;       // the program's name, from /proc/PID/comm
    bool found = false; // a listening socket on the port was found at all
};

struct YPortUsage {
    // The process listening on `port` (IPv4 or IPv6), from /proc/net/tcp, /proc/net/tcp6 and the
    // descriptors of the processes this user may read.
    static YPortHolder findListener(uint16_t port);
    // Whether a socket can be bound to `address` now (to "::": on every address).
    static bool isFree(const YIPAddress& address);
    // The first port from `from` on (at most 100 tried) that can be bound on `host`; 0 when none.
    static uint16_t nextFreePort(const char* host, uint32_t from);
};
