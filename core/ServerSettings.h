#pragma once
// The server settings, copied by value from the shell to the server and its workers.

#include <cstdint>

#include "core/YString.h"
#include "core/YSystem.h"

// Fixed administrator address; also the CGI programs' SERVER_ADMIN.
inline constexpr const char* DEFAULT_ADMIN_ADDRESS = "webmaster@localhost";

struct ServerSettings {
    YString host = "localhost";
    uint32_t port = 80;
    YString documentPath = YSystem::getCurrentDirectory().replace('\\', '/');
    YString adminAddress = DEFAULT_ADMIN_ADDRESS;
    // Pages reload when their files change (a script is added to HTML answers).
    bool liveReload = false;
    // Listen on every address of the machine, not only on the host's.
    bool reachableFromNetwork = false;
};
