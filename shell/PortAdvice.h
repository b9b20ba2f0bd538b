#pragma once
// What to tell a user whose port cannot be bound: who holds it, and a port that is free.

#include <cstdint>

#include "core/ServerSettings.h"
#include "core/YString.h"

struct PortAdvice {
    YString text;          // "" when the failure is no matter of the port
    uint16_t freePort = 0; // a port to offer instead; 0 when none was found
};

// Advice for a bind that failed with `systemError` (errno) on the settings' host (or every
// address, for a server reachable from the network) and port.
PortAdvice advisePort(const ServerSettings& settings, int systemError);
