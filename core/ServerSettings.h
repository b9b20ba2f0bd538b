#pragma once
// The four server settings, copied by value from the shell to the server and its workers.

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
};
